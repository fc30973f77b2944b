from collections.abc import Callable
from typing import Any

from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from . import resume as resume
from . import routing as routing
from . import tool as tool
from typing import SupportsFloat, SupportsIndex

__all__ = ["RoutingError", "ResumePointNotFoundError", "AdaptiveClearingSpec", "adaptive_clearing", "target_area_per_distance"]

_Point = tuple[float, float]

class RoutingError(RuntimeError):
    """Raised when all route strategies fail to find a path."""

class ResumePointNotFoundError(RuntimeError):
    """Raised when all resume strategies fail to find an engagement point."""

class AdaptiveClearingSpec:
    """Parameters for the adaptive-clearing assembler.

    Without a region the assembler seeds the face at its pole and clears it; where the tool-centre area
    splits into pieces that none of the run's travels at depth reaches, each piece that still holds stock
    within the tool's reach is bored at its deepest point (a helix, then a spiral) and cleared from there.
    A piece it cannot enter is reported as a warning: "adaptive_clearing: {area} mm2 of stock within reach
    of the tool-centre area at x {x0} to {x1}, y {y0} to {y1} left uncut: no entry reaches it".
    """

    def __init__(
        self,
        tool_radius: SupportsFloat = 3.0,
        step_over: SupportsFloat = 1.5,
        step_length: SupportsFloat = 0.6,
        target_z: SupportsFloat = -5.0,
        safe_z: SupportsFloat = 2.0,
        max_deflection_deg: SupportsFloat = 30.0,
        wall_margin: SupportsFloat = 0.0,
        area_tolerance: SupportsFloat = 1.0,
        cut_direction: str = "ccw",
        start_pos: _Point | None = None,
        start_heading: SupportsFloat | None = None,
        expansion_batch_size: SupportsIndex = 20,
        trace_path: str | None = None,
        tolerance: SupportsFloat = 0.1,
    ) -> None: ...
    @property
    def tool_radius(self) -> float: ...
    @property
    def step_over(self) -> float: ...
    @property
    def step_length(self) -> float: ...
    @property
    def target_z(self) -> float: ...
    @property
    def safe_z(self) -> float: ...
    @property
    def max_deflection_deg(self) -> float: ...
    @property
    def wall_margin(self) -> float: ...
    @property
    def area_tolerance(self) -> float: ...
    @property
    def cut_direction(self) -> str:
        """Cutting direction: "cw" (clockwise) or "ccw" (counter-clockwise)."""
    @property
    def start_pos(self) -> _Point | None:
        """Optional override of the start (x, y)."""
    @property
    def start_heading(self) -> float | None: ...
    @property
    def expansion_batch_size(self) -> int: ...
    @property
    def trace_path(self) -> str | None:
        """Optional path to write a binary trace file."""
    @property
    def tolerance(self) -> float: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]

def adaptive_clearing(
    part: Part,
    tool_radius: SupportsFloat = 3.0,
    step_over: SupportsFloat = 1.5,
    step_length: SupportsFloat = 0.6,
    target_z: SupportsFloat = -5.0,
    safe_z: SupportsFloat = 2.0,
    max_deflection_deg: SupportsFloat = 30.0,
    wall_margin: SupportsFloat = 0.0,
    area_tolerance: SupportsFloat = 1.0,
    cut_feed_rate: SupportsIndex = 1200,
    cut_power: SupportsFloat = 1.0,
    start_pos: _Point | None = None,
    start_heading: SupportsFloat | None = None,
    expansion_batch_size: SupportsIndex = 20,
    profile: bool = False,
    trace_path: str | None = None,
    cut_direction: str = "ccw",
    on_progress: Callable[[dict[str, Any]], object] | None = None,
    batch_size: SupportsIndex = 128,
) -> AssemblyResult:
    """Clear a pocket adaptively with controlled engagement.

    Grows the seed clearing of the part's default face out to the walls in
    engagement-controlled steps at ``target_z``, resuming and travelling when a
    run stalls, and records what it removed in the face's cleared area. The
    result's Ops hold the state block, the travel to the start, one line-to per
    cutting step and the resume travel; its trace holds the span attributes and
    the init, move, resume and exit events. A start whose tool disk meets stock
    with no cleared ground beside it to feed over from is gone down to by a
    helix (at most 0.8 of ``tool_radius`` in radius, moved off the walls until
    it has the room) before the travel, and the run starts at its centre.

    The clearing does not cut the walls to size: it leaves a thin band of
    stock along them for a finishing pass. The run ends when less than
    ``area_tolerance`` is left in the actionable zone, the pocket shrunk by
    1.5 step lengths (0.9 mm at the default ``step_length``) where the tool
    disk reaches it (or, once no resume is found, when what is left there
    is only slivers thinner than 0.3 of the target cut per mm); stock
    between that zone and the walls does not count, and what the steps
    leave there stays. With ``tool_radius`` 3 and ``step_over`` 1.2 that
    is pieces wider than 0.2 mm adding up to about 0.06-0.07 mm² per mm of
    wall (19-24 mm² on a 100 x 60 pocket, 83 mm² on a 300 x 300 square),
    up to about 1 mm wide, all within the outer 0.9 mm of the area the
    tool disk can reach. The trace's remaining area counts that band and
    the corners no tool disk reaches, so it stays above ``area_tolerance``.
    A host that needs the walls cut follows the clearing with a profile
    pass along them (the planned clearing's finishing step).

    :param part: The part; its default face must already hold a seed clearing.
    :param tool_radius: Tool radius in mm.
    :param step_over: Step-over (radial engagement) in mm.
    :param step_length: Length of one cutting step in mm; positive and finite. Steps longer than a
        fifth of ``tool_radius`` are shortened to that.
    :param target_z: Cutting depth in mm.
    :param safe_z: Retract height for lifted travel in mm.
    :param max_deflection_deg: Largest steering angle per step in degrees.
    :param wall_margin: Extra wall clearance in mm (carried, not used).
    :param area_tolerance: The run ends when less actionable area than this remains, mm².
    :param cut_feed_rate: Feed rate of the cut.
    :param cut_power: Power fraction of the cut (0 to 1).
    :param start_pos: Optional start (x, y) overriding the automatic one; a point where the tool disk
        would stand in the walls is replaced by the nearest point where it fits.
    :param start_heading: Optional start heading in radians.
    :param expansion_batch_size: Cutting steps per cleared-area batch.
    :param profile: Print the profiling summary after a successful run.
    :param trace_path: Carried only; write the trace with the result's write_trace.
    :param cut_direction: "cw" (any case) cuts clockwise, anything else counter-clockwise.
    :param on_progress: Called with a progress dict per flushed chunk of Ops; its errors are ignored.
    :param batch_size: Commands per chunk delivered to on_progress.
    :returns: The AssemblyResult with Ops, start and end poses and trace.
    :raises ValueError: step_length is not positive and finite.
    :raises ResumePointNotFoundError: No resume strategy found a place to cut.
    :raises RoutingError: Every resume candidate failed routing.
    :raises KeyboardInterrupt: Ctrl-C during the run.
    :warns RuntimeWarning: The stepper-call or resume cap ended the run with actionable area left; or
        a start over stock had no room for a helix: "adaptive_clearing: the run's start at ({x}, {y})
        lies over stock with no cleared ground beside it and no room for a helix: it was not entered,
        {area} mm2 of actionable area left uncut" (nothing is written).
    """

def target_area_per_distance(radius: SupportsFloat, advance: SupportsFloat, step_length: SupportsFloat) -> float:
    """Target cut-area per unit distance for the engagement solver.

    :param radius: Tool radius in mm.
    :param advance: Step-over distance in mm.
    :param step_length: Forward step length in mm.
    :returns: Target area per distance (mm).
    """
