from . import length as length
from . import metadata as metadata
from . import transform as transform
from . import color as color
