"""Feature detection for machining analysis."""

from . import narrow as narrow
from . import near as near
from . import ramp as ramp
from . import region as region
from . import slot_path as slot_path

__all__ = ["narrow", "near", "ramp", "region", "slot_path"]
