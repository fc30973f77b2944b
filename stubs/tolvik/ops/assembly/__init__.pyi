"""Motion-path assembly: turning raw geometry primitives into Ops.

The functions of this package compose geometry primitives (polylines, arcs,
polygons) into complete motion sequences represented as Ops objects. They decide
traversal order, linking strategy, lead-in/out, overscan and tab insertion:
concerns that belong to motion assembly rather than to pure geometry.

Each assembler exposes a spec class (for example ContourSpec) implementing the
Assembler interface; the class Assembler wraps any spec so that callers can
drive it through that interface.
"""

from typing import Any

from typing_extensions import TypeAlias

from tolvik.ops import Ops
from tolvik.ops.material import RasterEffect, VectorEffect, VolumeEffect
from tolvik.ops.cut.search import ToolPose
from . import adaptive as adaptive
from . import contour as contour
from . import frame as frame
from . import helix as helix
from . import material_test_grid as material_test_grid
from . import profile as profile
from . import ramp as ramp
from . import raster as raster
from . import shrinkwrap as shrinkwrap
from . import slot as slot
from . import spiral as spiral
from . import toroid as toroid
from . import wavefront as wavefront
from .adaptive import AdaptiveClearingSpec
from .contour import ContourSpec
from .frame import FrameSpec
from .helix import HelixSpec
from .material_test_grid import MaterialTestGridSpec
from .profile import ProfileSpec
from .ramp import RampSpec
from .raster import RasterSpec
from .shrinkwrap import ShrinkwrapSpec
from .slot import SlotSpec
from .spiral import SpiralSpec
from .toroid import ToroidalClearSpec, ToroidSpec
from .wavefront import AdaptiveWavefrontSpec

# The spec classes an Assembler drives.
_AssemblerSpec: TypeAlias = (
    AdaptiveClearingSpec | AdaptiveWavefrontSpec | ContourSpec | FrameSpec | HelixSpec | MaterialTestGridSpec
    | ProfileSpec | RampSpec | RasterSpec | ShrinkwrapSpec | SlotSpec | SpiralSpec | ToroidSpec | ToroidalClearSpec
)

class Assembler:
    """A wrapper around an assembler spec.

    Construct it as ``Assembler(spec)`` where ``spec`` is an instance of one of the
    spec classes under ``tolvik.ops.assembly``; callers that drive the assembler
    interface hold an ``Assembler``.
    """
    def __init__(self, spec: _AssemblerSpec) -> None:
        """Wraps `spec`, stored unchanged.

        :param spec: An assembler spec object; its type matters only when the pipeline converts it.
        """
    @property
    def spec(self) -> _AssemblerSpec:
        """The wrapped spec object."""
    def __repr__(self) -> str: ...

class AssemblyOutput:
    """The output of an assembler, packaged for caching.

    Carries the assembled Ops, metadata, and optional post-assembly cleared
    fragments for face-state restoration on a cache hit.
    """
    def __init__(self, ops: Ops, is_scalable: bool = False, source_dimensions: tuple[float, float] | None = None,
                 cleared_fragments: list[list[tuple[float, float]]] | None = None) -> None:
        """An output of `ops` alone: no warnings, no material effects.

        :param ops: The assembled Ops; the output shares its command list.
        :param is_scalable: Whether the Ops may be uniformly scaled during aggregation.
        :param source_dimensions: (width, height) in mm of the producing part, or None.
        :param cleared_fragments: Polygons of (x, y) tuples, or None.
        :raises TypeError: An argument of the wrong type (the message names it).
        """
    @property
    def ops(self) -> Ops:
        """The assembled Ops."""
    @property
    def is_scalable(self) -> bool:
        """Whether the Ops may be uniformly scaled during aggregation."""
    @property
    def source_dimensions(self) -> tuple[float, float] | None:
        """Size (width_mm, height_mm) of the part that produced the Ops, or None."""
    @property
    def cleared_fragments(self) -> list[list[tuple[float, float]]] | None:
        """The face's cleared-area fragments after assembly, or None."""
    @property
    def warnings(self) -> list[AssemblyWarning]:
        """Non-fatal per-face or per-region failures, in order."""
    @property
    def material_effects(self) -> list[VectorEffect | RasterEffect | VolumeEffect] | None:
        """The material effects of the assembler, or None."""
    def __repr__(self) -> str: ...

class AssemblyResult:
    """The universal return type of every assembly-level generator.

    generate_helix, generate_toroidal_clear, generate_slot and all other
    assembly-level motion functions return it: it holds the generated Ops and the
    tool pose at the start and at the end of the path.
    """
    def __init__(self) -> None:
        """An empty result: empty Ops, no trace, both poses at the origin with heading 0."""
    @staticmethod
    def from_ops(ops: Ops, start: tuple[float, float, float], end: tuple[float, float, float]) -> AssemblyResult:
        """Construct an AssemblyResult from ops, start, and end poses.

        :param ops: The generated Ops; the result shares its command list.
        :param start: (x, y, z) of the start pose; heading 0.
        :param end: (x, y, z) of the end pose; heading 0.
        :returns: A result without trace events.
        :raises TypeError: An argument of the wrong type (the message names it).
        """
    @property
    def ops(self) -> Ops:
        """The generated Ops."""
    @property
    def start(self) -> ToolPose:
        """Tool pose at the start."""
    @property
    def end(self) -> ToolPose:
        """Tool pose at the end."""
    @property
    def trace(self) -> dict[str, Any] | None:
        """The recorded trace: {"attrs": dict, "events": [dict, ...]}, or None when empty."""
    def write_trace(self, path: str, source: str, label: str) -> None:
        """Write the trace events to a trace file.

        The file holds a root "workplan" span with one child assembler span that holds
        either the recorded events or a minimal init/exit pair.

        :param path: The file to create (or truncate).
        :param source: Source name of the assembler span and its events.
        :param label: Label of the assembler span.
        :raises OSError: The file cannot be created or written completely.
        :raises TypeError: An argument that is not a str (the message names it).
        """
    def __repr__(self) -> str: ...

class AssemblyWarning:
    """A non-fatal warning emitted during assembly.

    Assemblers push these instead of aborting when a single face or region fails:
    the failed face or region is skipped and the rest of the part is still
    machined. Use ``kind`` to pick a translation template and ``detail`` for the
    raw diagnostic.
    """
    @property
    def kind(self) -> AssemblyWarningKind:
        """What failed."""
    @property
    def face_id(self) -> str:
        """Id of the face; "" for the default face."""
    @property
    def region(self) -> int | None:
        """Index of the region within the face, or None for a whole-face failure."""
    @property
    def detail(self) -> str:
        """The assembler's error text."""
    def __repr__(self) -> str: ...

class AssemblyWarningKind:
    """Machine-readable category for a non-fatal AssemblyWarning.

    The consumer maps each member to a translatable message template.
    """
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    FACE_FAILED: AssemblyWarningKind
    REGION_FAILED: AssemblyWarningKind
    @property
    def value(self) -> str:
        """The member's text value."""
