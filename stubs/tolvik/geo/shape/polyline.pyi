from typing import List, Optional, Sequence, Tuple

from tolvik.geo.types import Point, Rect
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

def get_polyline_bounds(polyline: PointsLike) -> Rect:
    """The bounding rectangle of a polyline.

    :param polyline: The polyline.
    :returns: (x_min, y_min, x_max, y_max); all zeros for an empty polyline.
    :complexity: O(n)
    """

def get_polyline_closest_point(polyline: PointsLike, point: Point) -> Optional[Tuple[int, float]]:
    """The position on a polyline closest to a point.

    :param polyline: The polyline, as (x, y) tuples.
    :param point: The query point (x, y).
    :returns: (edge_index, t) with t in [0, 1] along that edge, or None for fewer than 2 points.
    :complexity: O(n)
    """

def resample_polyline(polyline: PointsLike, max_len: SupportsFloat) -> List[Point]:
    """Subdivide the edges of a polyline so that none is longer than max_len.

    :param polyline: The polyline.
    :param max_len: The longest edge; 0 or a negative value returns the input.
    :returns: The resampled polyline.
    :complexity: O(n + L / max_len) for length L.
    """

def split_polyline_at_v_junctions(polyline: PointsLike, angle_threshold: SupportsFloat) -> List[List[Point]]:
    """Split a polyline at its sharp turns.

    :param polyline: The polyline.
    :param angle_threshold: Interior angles below this, in radians, split the polyline.
    :returns: The pieces; neighbouring pieces share the split point.
    :complexity: O(n)
    """

def trim_polyline_angular_ends(
    polygon: PointsLike, start: SupportsIndex, length: SupportsIndex, angle_threshold_rad: SupportsFloat
) -> Tuple[int, int]:
    """Shorten a run of ring vertices so that it neither starts nor ends at a sharp corner.

    :param polygon: The ring, as (x, y) tuples.
    :param start: The index of the first vertex of the run.
    :param length: The number of vertices in the run.
    :param angle_threshold_rad: Corners sharper than this, in radians, are trimmed.
    :returns: (new_start, new_length).
    :complexity: O(length)
    """

def trim_polyline_at(polyline: PointsLike, a: Point, b: Point) -> List[Point]:
    """The part of a polyline between the points closest to a and b.

    :param polyline: The polyline, as (x, y) tuples.
    :param a: One end point (projected onto the polyline).
    :param b: The other end point (projected onto the polyline).
    :returns: The piece, in the polyline's own direction.
    :complexity: O(n)
    """
