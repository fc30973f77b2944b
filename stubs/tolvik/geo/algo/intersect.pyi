"""Geometry intersection utilities.

Low-level intersection primitives for ray-segment and segment-segment tests,
plus higher-level self-intersection and cross-intersection checks on
geometry command arrays.
"""

from typing import Optional, Sequence

from tolvik.geo.types import Point
from tolvik.geo.types import PointsLike
def get_ray_line_intersection(origin: Point, direction: Point, a: Point, b: Point) -> Optional[Point]:
    """First hit of a ray on the segment a-b.

    :param origin: Ray origin (x, y).
    :param direction: Ray direction (dx, dy), any length.
    :param a: First end of the segment (x, y).
    :param b: Second end of the segment (x, y).
    :returns: The hit (x, y), or None when the ray misses, is parallel or starts on the segment.
    :complexity: O(1)
    """

def get_ray_polygon_intersection(origin: Point, direction: Point, polygon: PointsLike) -> Optional[Point]:
    """Nearest hit of a ray on a polygon's boundary, closing edge included.

    :param origin: Ray origin (x, y).
    :param direction: Ray direction (dx, dy), any length.
    :param polygon: List of (x, y) vertices.
    :returns: The nearest hit (x, y), or None.
    :complexity: O(n)
    """
