"""Rectangle intersection and containment tests.

Whether two axis-aligned rectangles intersect, whether one fully contains
another, and the union bounding rectangle of several geometries.
"""

from typing import Iterable

from tolvik.geo import Geometry
from tolvik.geo.types import Point, Rect

def is_point_inside_rect(point: Point, rect: Rect) -> bool:
    """Whether the point lies in the closed rectangle.

    :param point: (x, y)
    :param rect: (x_min, y_min, x_max, y_max)
    :returns: bool
    :complexity: O(1)
    """

def does_rect_contain_rect(outer: Rect, inner: Rect) -> bool:
    """Whether inner lies wholly in outer (a rectangle contains itself).

    :param outer: (x_min, y_min, x_max, y_max)
    :param inner: (x_min, y_min, x_max, y_max)
    :returns: bool
    :complexity: O(1)
    """

def do_rects_intersect(r1: Rect, r2: Rect) -> bool:
    """Whether the closed rectangles share a point (a shared edge or corner counts).

    :param r1: (x_min, y_min, x_max, y_max)
    :param r2: (x_min, y_min, x_max, y_max)
    :returns: bool
    :complexity: O(1)
    """

def get_combined_rect(geometries: Iterable[Geometry]) -> Rect:
    """The bounding rectangle of all geometries.

    :param geometries: iterable of Geometry
    :returns: (x_min, y_min, x_max, y_max); (0.0, 0.0, 0.0, 0.0) for none
    :raises TypeError: when an item is not a Geometry
    :complexity: O(total commands)
    """
