"""Pure-geometry fillet operations.

Domain-neutral utilities for creating circular fillet arcs, appending
them to polylines and trimming to safe spans.

- create_fillet_polyline: a circular fillet arc tangent to a direction at a point.
- append_end_fillets: fillet arcs at both ends of an open polyline.
- trim_to_safe_fillet_span: the longest sub-span whose end fillets avoid obstacles.
- get_descending_radius_fillet: fillets at descending radii until one fits.
"""

from typing import List, Optional, Sequence, Tuple

from tolvik.geo.types import Point
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def create_fillet_polyline(p: Point, dir: Point, radius: SupportsFloat, sweep_angle: SupportsFloat, side: SupportsFloat, reverse: bool) -> Tuple[Point, List[Point]]:
    """Create a circular fillet arc tangent to *dir* at *p*.

    :param p: Point (x, y) where the fillet starts.
    :param dir: Direction (x, y) the fillet is tangent to at *p*.
    :param radius: Fillet radius.
    :param sweep_angle: Sweep in radians.
    :param side: +1.0 for a centre left of *dir*, -1.0 for right (a factor, not a sign).
    :param reverse: Leave *p* against *dir* instead of along it.
    :returns: ((cx, cy), [(x, y), ...]): the centre and the fillet points starting at *p*.
    """

def append_end_fillets(polyline: PointsLike, radius: SupportsFloat, sweep_angle: SupportsFloat, start_side: SupportsFloat, end_side: SupportsFloat) -> List[Point]:
    """Append fillet arcs to both ends of an open polyline.

    :param polyline: Sequence of (x, y) points.
    :param radius: Fillet radius.
    :param sweep_angle: Sweep of each fillet in radians.
    :param start_side: Side factor of the start fillet.
    :param end_side: Side factor of the end fillet.
    :returns: [(x, y), ...]: the start fillet, the polyline, the end fillet.
    """

def trim_to_safe_fillet_span(polyline: PointsLike, outer_boundary: PointsLike, inner_obstacles: Optional[Sequence[PointsLike]] = None, radius: SupportsFloat = 3.0, margin: SupportsFloat = 0.0) -> Optional[Tuple[Point, Point]]:
    """Find the longest sub-span whose end fillets avoid obstacles.

    :param polyline: Sequence of (x, y) points.
    :param outer_boundary: Boundary polygon the tool must stay inside.
    :param inner_obstacles: Sequence of obstacle polygons, or None.
    :param radius: Fillet (tool) radius.
    :param margin: Extra clearance beyond the radius.
    :returns: ((x, y), (x, y)): the enter and exit points, or None.
    """

def fillet_arc_ends(arc: PointsLike, pocket_boundary: PointsLike, islands: Optional[Sequence[PointsLike]] = None, tool_radius: SupportsFloat = 3.0, wall_margin: SupportsFloat = 0.0) -> List[Point]:
    """Round both ends of a cutting arc with quarter-circle fillets.

    :param arc: Sequence of (x, y) points.
    :param pocket_boundary: Pocket boundary polygon.
    :param islands: Sequence of island polygons, or None.
    :param tool_radius: Tool radius, used as the fillet radius.
    :param wall_margin: Extra clearance beyond the tool radius.
    :returns: [(x, y), ...]: the filleted arc, or the arc unchanged when no safe span exists.
    """

def find_safe_sweep_end(arc: PointsLike, pocket_boundary: PointsLike, islands: Optional[Sequence[PointsLike]] = None, tool_radius: SupportsFloat = 3.0, wall_margin: SupportsFloat = 0.0) -> Optional[Tuple[Point, Point]]:
    """Find the longest safe sub-arc by iterative sweep shortening.

    :param arc: Sequence of (x, y) points.
    :param pocket_boundary: Pocket boundary polygon.
    :param islands: Sequence of island polygons, or None.
    :param tool_radius: Tool radius, used as the fillet radius.
    :param wall_margin: Extra clearance beyond the tool radius.
    :returns: ((x, y), (x, y)): the enter and exit points, or None when no usable safe sub-arc remains.
    """

def try_fillet_one_end(arc: PointsLike, outer_boundary: PointsLike, inner_obstacles: Optional[Sequence[PointsLike]] = None, radius: SupportsFloat = 3.0, margin: SupportsFloat = 0.0) -> List[Point]:
    """Try a fillet at just one end of an arc when both ends don't fit.

    :param arc: Sequence of (x, y) points.
    :param outer_boundary: Boundary polygon the tool must stay inside.
    :param inner_obstacles: Sequence of obstacle polygons, or None.
    :param radius: Fillet (tool) radius.
    :param margin: Extra clearance beyond the radius.
    :returns: [(x, y), ...]: the arc with a fillet at its start or end, or an unchanged copy.
    """

def get_descending_radius_fillet(arc: PointsLike, outer_boundary: PointsLike, inner_obstacles: Optional[Sequence[PointsLike]] = None, radius: SupportsFloat = 3.0, margin: SupportsFloat = 0.0) -> List[Point]:
    """Try fillets at descending radii until one fits.

    The safety distance radius + margin stays fixed while the radius shrinks.

    :param arc: Sequence of (x, y) points.
    :param outer_boundary: Boundary polygon the tool must stay inside.
    :param inner_obstacles: Sequence of obstacle polygons, or None.
    :param radius: Starting fillet radius.
    :param margin: Extra clearance beyond the radius.
    :returns: [(x, y), ...]: the filleted arc, or an empty list when no radius down to 0.1 fits.
    """
