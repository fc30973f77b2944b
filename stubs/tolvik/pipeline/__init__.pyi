from . import cache as cache
from . import stage as stage
from . import request as request
from . import completed as completed
from . import execute as execute
