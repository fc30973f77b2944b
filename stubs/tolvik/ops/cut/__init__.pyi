from . import interp as interp
from . import search as search
from . import stepper as stepper
