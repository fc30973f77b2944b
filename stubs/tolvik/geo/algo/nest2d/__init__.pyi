"""2D Nesting algorithms (NFP, IFP, placement)."""

from . import collision as collision
from . import genetic as genetic
from . import gravity as gravity
from . import ifp as ifp
from . import nfp as nfp
from . import placement as placement

__all__ = ["nfp", "ifp", "placement", "gravity", "genetic", "collision"]
