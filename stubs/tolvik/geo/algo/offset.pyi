"""Polygon offsetting operations for geometry data.

Provides concentric inward offset generation for adaptive clearing
and pocketing toolpath generation.
"""

from typing import List, Sequence, Tuple

from tolvik.geo import Geometry
from tolvik.geo.shape.polygon import JoinStyle
from tolvik.geo.types import Point, Polygon
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def concentric_offsets(geom: Geometry, step: SupportsFloat, max_passes: int = 10, min_area: SupportsFloat = 1.0) -> List[Geometry]:
    """Generate concentric inward offsets of a geometry.

    :param geom: The geometry to offset; it is not changed.
    :param step: The inward offset distance per pass.
    :param max_passes: The largest number of passes.
    :param min_area: Offsets enclosing less area than this end the sequence.
    :returns: New Geometry objects, outermost first; empty when step is not positive or max_passes is 0.
    """

def find_deepest_cores(regions: Sequence[PointsLike], step_over: SupportsFloat) -> List[Point]:
    """Find the deepest (most open) regions of a polygon set.

    :param regions: The polygons.
    :param step_over: The step-over; nothing is found when it is not positive.
    :returns: At most one point, the deepest over all polygons; empty when none qualifies.
    """

def offset_contour_group(
    solid_path: PointsLike, hole_paths: Sequence[PointsLike], offset: SupportsFloat, join_style: JoinStyle = JoinStyle.MITER
) -> List[Polygon]:
    """Offset a solid contour with its hole contours.

    :param solid_path: The solid contour; only x and y of each point are used.
    :param hole_paths: The hole contours.
    :param offset: Positive grows the solid, negative shrinks it.
    :param join_style: The corner joins (default ``JoinStyle.MITER``).
    :returns: The offset polygons.
    """

def compute_inset_region(
    boundary: PointsLike, radius: SupportsFloat, obstacles: Sequence[PointsLike]
) -> Tuple[List[Polygon], float]:
    """The region a tool centre may reach: the boundary shrunk by the radius, minus the obstacles each expanded by
    the radius.

    :param boundary: The boundary polygon.
    :param radius: The tool radius.
    :param obstacles: The obstacle polygons (pass [] for none).
    :returns: (region_polygons, total_area).
    """
