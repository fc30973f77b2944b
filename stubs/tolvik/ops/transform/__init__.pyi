from typing import ClassVar

from typing_extensions import TypeAlias

from .bidir_scan_offset import BidirScanOffsetSpec
from .clip import CropSpec
from .drag_knife import DragKnifeSpec
from .lead_in_out import LeadInOutSpec
from .merge_lines import MergeLinesSpec
from .multipass import MultiPassSpec
from .optimize import OptimizeSpec
from .overscan import OverscanSpec
from .smooth import SmoothSpec
from .tabs import TabsSpec
from .tangential_knife import TangentialKnifeSpec

from . import bidir_scan_offset as bidir_scan_offset
from . import clip as clip
from . import drag_knife as drag_knife
from . import lead_in_out as lead_in_out
from . import link as link
from . import merge_lines as merge_lines
from . import multipass as multipass
from . import optimize as optimize
from . import overscan as overscan
from . import smooth as smooth
from . import tabs as tabs
from . import tangential_knife as tangential_knife

__all__ = [
    "ExecutionPhase",
    "is_position_sensitive",
    "bidir_scan_offset",
    "clip",
    "drag_knife",
    "lead_in_out",
    "link",
    "merge_lines",
    "multipass",
    "optimize",
    "overscan",
    "smooth",
    "tabs",
    "tangential_knife",
]

# The spec classes a transformer list may hold.
_TransformerSpec: TypeAlias = (
    SmoothSpec | OptimizeSpec | MergeLinesSpec | OverscanSpec | LeadInOutSpec | MultiPassSpec | CropSpec | TabsSpec
    | BidirScanOffsetSpec | DragKnifeSpec | TangentialKnifeSpec
)

class ExecutionPhase:
    """Execution phase of a transformer.

    Phases are applied in the order GEOMETRY_REFINEMENT, PATH_INTERRUPTION,
    POST_PROCESSING.
    """

    GEOMETRY_REFINEMENT: ClassVar[ExecutionPhase]
    PATH_INTERRUPTION: ClassVar[ExecutionPhase]
    POST_PROCESSING: ClassVar[ExecutionPhase]
    def __int__(self) -> int: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    def __hash__(self) -> int: ...
    def __repr__(self) -> str: ...
    def __str__(self) -> str: ...

def is_position_sensitive(ob: object) -> bool:
    """Return True when the transformer's output depends on absolute placement.

    True for a ``CropSpec``; False for every other spec and for objects of any
    other type.

    :param ob: Any object; a transformer spec is converted, anything else gives False.
    :returns: Whether the transform depends on where the Ops lies.
    :complexity: O(1) plus the copy of the spec's lists.
    """
