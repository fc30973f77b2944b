from . import execution as execution
from . import plan as plan
from . import tool as tool
