from typing import Optional, Tuple

from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat, SupportsIndex

_Point = Tuple[float, float]

def profile_outer(part: Part, tool_radius: SupportsFloat, step_over: SupportsFloat, step_length: SupportsFloat, target_z: SupportsFloat,
                  safe_z: SupportsFloat, wall_margin: SupportsFloat, cut_feed_rate: SupportsIndex, cut_power: SupportsFloat,
                  start_pos: Optional[_Point] = None, cut_direction: str = "ccw", stock_to_leave: SupportsFloat = 0.0,
                  engagement_area_threshold: SupportsFloat = 0.0, engagement_angle_threshold: SupportsFloat = 3.141592653589793,
                  trace_path: Optional[str] = None) -> AssemblyResult:
    """Profile the outer boundary of a pocket.

    Walks the default face's geometry boundary grown by tool_radius + wall_margin +
    stock_to_leave, starting at its first vertex in stored order: a travel move above the
    start at ``safe_z``, the state (power ``cut_power``, feed ``cut_feed_rate``), a feed
    descent to ``target_z``, steps of ``step_length`` along the contour and a retract.

    :param part: The Part; its default face is worked and its cleared area grows.
    :param tool_radius: Tool radius, mm.
    :param step_over: Carried; does not change the walk.
    :param step_length: Step of the walk along the contour, mm; positive and finite.
    :param target_z: Cutting depth, mm.
    :param safe_z: Retract height, mm.
    :param wall_margin: Added to the offset distance, mm.
    :param cut_feed_rate: Feed rate, mm/min (32-bit integer).
    :param cut_power: Power of the state.
    :param start_pos: Carried; the walk starts at the contour's first vertex.
    :param cut_direction: Lower-cased and compared with "cw"; does not change the walk.
    :param stock_to_leave: Added to the offset distance, mm; above 0 turns engagement control on.
    :param engagement_area_threshold: Over-engagement area, mm^2; 0 or less is automatic.
    :param engagement_angle_threshold: Over-engagement angle, radians.
    :param trace_path: Carried; no trace file is written.
    :returns: The AssemblyResult with the Ops, the poses and the trace (events and attributes).
    :raises RuntimeError: "degenerate geometry: Part has no extractable boundary geometry", or
        "degenerate geometry: offset produced no polygons".
    :raises ValueError: A step_length that is not positive and finite, a tool_radius, wall_margin or
        stock_to_leave that is NaN or beyond ±1e11 mm (naming it), or a walk of more than
        10,000,000 steps.
    :raises KeyboardInterrupt: A pending signal (Ctrl-C) stops the profile after a retract.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :complexity: O(perimeter / step_length) steps, each one local cleared-area merge.
    """

def profile_inner(part: Part, tool_radius: SupportsFloat = 3.0, step_over: SupportsFloat = 1.5, step_length: SupportsFloat = 0.6,
                  target_z: SupportsFloat = -5.0, safe_z: SupportsFloat = 2.0, wall_margin: SupportsFloat = 0.0, stock_to_leave: SupportsFloat = 0.0,
                  cut_feed_rate: SupportsIndex = 1000, cut_power: SupportsFloat = 0.0, start_pos: Optional[_Point] = None,
                  cut_direction: str = "ccw", engagement_area_threshold: SupportsFloat = 0.0,
                  engagement_angle_threshold: SupportsFloat = 3.141592653589793,
                  trace_path: Optional[str] = None) -> AssemblyResult:
    """Profile the inner boundary of a pocket, around islands.

    Walks the default face's stock boundary inset by tool_radius + wall_margin + stock_to_leave,
    then each island grown by the same distance whose centroid lies in the inset region, nearest
    first. Each walk: a travel move above its start at ``safe_z``, the state (power
    ``cut_power``, feed ``cut_feed_rate``), a way down that never lands on stock, steps of
    ``step_length`` that shorten (and lower the feed) where the tool would bite too deep, and a
    retract. The way down: a feed descent to ``target_z`` at the contour's first point whose tool
    disk lies in the face's cleared area (its first vertex when that one does); else a feed
    descent at a point of cleared area within a tool diameter of the contour and a straight cut
    to it; else (nothing beside the contour is cleared) a feed descent to the stock top, z 0, and
    a ramp down the contour, no steeper than 5 degrees, to its start. Cuts shorter than 0.05 mm
    are merged where the longer move stays within 0.01 mm of the contour. Nothing is written
    when the inset vanishes.

    :param part: The Part; its default face is worked and its cleared area grows.
    :param tool_radius: Tool radius, mm.
    :param step_over: Carried; does not change the walk.
    :param step_length: Step of the walk along the contour, mm; positive and finite.
    :param target_z: Cutting depth, mm.
    :param safe_z: Retract height, mm.
    :param wall_margin: Added to the offset distance, mm.
    :param stock_to_leave: Added to the offset distance, mm; above 0 turns engagement control on.
    :param cut_feed_rate: Feed rate, mm/min (32-bit integer).
    :param cut_power: Power of the state.
    :param start_pos: Carried; each walk starts where its way down allows.
    :param cut_direction: Lower-cased and compared with "cw"; does not change the walk.
    :param engagement_area_threshold: Over-engagement area, mm^2; 0 or less is automatic. A
        quarter step still over it is cut at the twice-reduced feed.
    :param engagement_angle_threshold: Over-engagement angle, radians.
    :param trace_path: Carried; no trace file is written.
    :returns: The AssemblyResult with the Ops, the poses and the trace (events and attributes).
    :raises ValueError: A step_length that is not positive and finite, a tool_radius, wall_margin or
        stock_to_leave that is NaN or beyond ±1e11 mm (naming it), or a walk of more than
        10,000,000 steps.
    :raises KeyboardInterrupt: A pending signal (Ctrl-C) stops the profile after a retract.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :complexity: O(perimeter / step_length) steps, each one local cleared-area merge.
    """

class ProfileSpec:
    """Parameters for the adaptive-profile assembler."""

    def __init__(self, kind: str = "inner", tool_radius: SupportsFloat = 3.0, step_over: SupportsFloat = 1.5,
                 step_length: SupportsFloat = 0.6, target_z: SupportsFloat = -5.0, safe_z: SupportsFloat = 2.0, wall_margin: SupportsFloat = 0.0,
                 stock_to_leave: SupportsFloat = 0.0, cut_direction: str = "ccw", start_pos: Optional[_Point] = None,
                 tolerance: SupportsFloat = 0.1, expansion_batch_size: SupportsIndex = 20, engagement_area_threshold: SupportsFloat = 0.0,
                 engagement_angle_threshold: SupportsFloat = 3.141592653589793, feed_reduction_factor: SupportsFloat = 0.5,
                 trace_path: Optional[str] = None) -> None:
        """Values are stored unchanged; nothing is validated."""
    @property
    def kind(self) -> str:
        """"inner" or "outer"."""
    @property
    def tool_radius(self) -> float:
        """Tool radius, mm."""
    @property
    def step_over(self) -> float:
        """Step-over, mm."""
    @property
    def step_length(self) -> float:
        """Step of the walk along the wall, mm."""
    @property
    def target_z(self) -> float:
        """Cutting depth, mm."""
    @property
    def safe_z(self) -> float:
        """Retract height, mm."""
    @property
    def wall_margin(self) -> float:
        """Added to the offset distance, mm."""
    @property
    def stock_to_leave(self) -> float:
        """Added to the offset distance, mm; engagement control only when above 0."""
    @property
    def cut_direction(self) -> str:
        """"cw" or "ccw"."""
    @property
    def start_pos(self) -> Optional[_Point]:
        """Optional start override (x, y)."""
    @property
    def tolerance(self) -> float:
        """Snap and compaction tolerance, mm."""
    @property
    def expansion_batch_size(self) -> int:
        """Expansion batch size."""
    @property
    def engagement_area_threshold(self) -> float:
        """Over-engagement area, mm^2; 0 or less selects the automatic value."""
    @property
    def engagement_angle_threshold(self) -> float:
        """Over-engagement angle, radians."""
    @property
    def feed_reduction_factor(self) -> float:
        """Factor (0 to 1) by which the feed is reduced on over-engagement."""
    @property
    def trace_path(self) -> Optional[str]:
        """Optional path of a binary trace file."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
