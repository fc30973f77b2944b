from collections.abc import Sequence

from tolvik.geo.algo.medial_axis import MedialAxis
from tolvik.ops import Ops
from tolvik.ops.assembly.adaptive.tool import Tool
from tolvik.ops.part import Part
from tolvik.ops.part.cleared_area import ClearedArea
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

__all__ = ["emit_resume_travel", "try_resume"]

_Point = tuple[float, float]
_Point3 = tuple[float, float, float]

def emit_resume_travel(
    part: Part,
    ops: Ops,
    to_pt: _Point3,
    radius: SupportsFloat = 3.0,
    cut_z: SupportsFloat = -5.0,
    cleared: ClearedArea | None = None,
    from_pt: _Point3 = (0.0, 0.0, 0.0),
    axis: MedialAxis | None = None,
) -> None:
    """Emit a resume travel to *to_pt* using the routing strategies.

    :param part: Part whose default face supplies the stock region, islands and, by default, the cleared area.
    :param ops: Ops that receives the travel moves, appended after its commands.
    :param to_pt: Travel destination (x, y, z).
    :param radius: Tool radius in mm.
    :param cut_z: Cutting height in mm.
    :param cleared: Cleared area for the obstacles; None: the default face's own.
    :param from_pt: The tool's current position (x, y, z).
    :param axis: Medial axis offered to the mat routing strategy, or None.
    :raises ValueError: radius is not positive and finite; the part has no default face.
    :raises RoutingError: no travel route exists.
    """

def try_resume(
    part: Part,
    cleared: ClearedArea,
    ops: Ops,
    tool: Tool,
    radius: SupportsFloat = 3.0,
    step_over: SupportsFloat = 1.5,
    cut_z: SupportsFloat = -5.0,
    max_deflection_deg: SupportsFloat = 30.0,
    valid_tool_area: Sequence[PointsLike] | None = None,
    axis: MedialAxis | None = None,
    last_resume_area: SupportsFloat = -1.0,
    cut_direction: str = "ccw",
    segment_start: _Point3 = (0.0, 0.0, 0.0),
    segment_heading: SupportsFloat = 0.0,
) -> bool:
    """Try to recover after the tool stalls or is detected as stuck.

    :param part: Part whose default face is being cleared.
    :param cleared: Cleared area used for the obstacles of the travel.
    :param ops: Ops that receives the travel moves, appended after its commands; when the
        pose's tool disk meets stock, the travel ends at depth over cleared area and one feed
        move (not recorded in ``cleared``) takes the tool to the pose.
    :param tool: The adaptive Tool; moved to the resume pose on success.
    :param radius: Tool radius in mm.
    :param step_over: Step-over in mm.
    :param cut_z: Cutting height in mm.
    :param max_deflection_deg: Maximum steering deflection per step in degrees.
    :param valid_tool_area: Valid tool-centre region as polygons, or None for an empty region.
    :param axis: Medial axis for the mat strategy, or None.
    :param last_resume_area: Cleared area at the previous resume in mm².
    :param cut_direction: "cw" or "ccw".
    :param segment_start: Where the current cutting segment began (x, y, z).
    :param segment_heading: Heading at segment_start in radians.
    :returns: True when the tool was repositioned, False otherwise.
    :raises ValueError: radius or the step length made from step_over is not
        positive and finite; the part has no default face.
    :raises RoutingError: the chosen resume pose cannot be reached.
    """
