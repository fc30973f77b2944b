"""Adaptive stepping solver and resume-point search for material removal.

Provides the forward-stepping engagement solver, angle interpolation,
and frontier-walk search used by the adaptive clearing assembler.
"""

from . import interp as interp
from . import search as search
from . import stepper as stepper
