"""CNC entry strategy orchestration.

Plan entry moves to a pocket entry point using the most efficient
assembler (helix, spiral, ramp or toroidal-clear).
"""

from typing import Optional, Sequence, Tuple

from tolvik.cnc.plan import PlanStep
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

_Point = Tuple[float, float]

def plan_entry(
    region_polygon: PointsLike,
    entry_point: _Point,
    r_max: SupportsFloat,
    islands: Optional[Sequence[PointsLike]] = None,
    tool_radius: SupportsFloat = 3.0,
    step_over: SupportsFloat = 2.0,
    safe_z: SupportsFloat = 2.0,
    target_z: SupportsFloat = -5.0,
    plunge_pitch: SupportsFloat = 1.0,
    safe_margin: SupportsFloat = 1.0,
    angular_step: SupportsFloat = 0.1,
    min_entry_radius: Optional[SupportsFloat] = None,
) -> list[PlanStep]:
    """Plan the entry moves into one region.

    Every entry goes down into uncut stock on a circle of at least ``min_entry_radius``
    (a ramp at least that long), no steeper than ``plunge_pitch`` per turn of that
    circle. A helix followed by a widening spiral when ``r_max`` is at least four tool
    radii; else a toroidal clear along a ramp carrier when one exists, the smallest
    loops fit beside it with their side clearance and it is long enough; else, where
    the tool fits (at the entry point, or at the pole of the region's tool-centre area
    when ``r_max`` is below the tool radius) with room for the least circle, a helix as
    wide as the room there with a closing spiral; else a slot along the longest chord
    of the tool-centre area through the entry point, ramping down to and fro along it;
    else nothing.

    :param region_polygon: The region's boundary.
    :param entry_point: Centre of the region's largest inscribed circle.
    :param r_max: Radius of that circle, mm.
    :param islands: Islands of the pocket; the ramp-carrier search and the tool-centre area read them.
    :param target_z: Depth at which every entry ends; default -5.0.
    :param min_entry_radius: The least radius of a helix, and the least length of a ramp,
        into uncut stock, mm; None takes a quarter of ``tool_radius``.
    :returns: One or two steps, each with the empty face id; none where no entry fits.
    :raises ValueError: tool_radius, step_over, plunge_pitch or angular_step not positive and finite;
        any other number, point or vertex not finite, naming it; min_entry_radius negative;
        safe_z not above target_z.
    """
