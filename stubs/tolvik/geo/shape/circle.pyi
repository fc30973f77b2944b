"""Circle geometry queries.

- circle-circle and circle-rectangle intersection detection
- segment-versus-circle intersection points
- circle-in-rectangle containment
- segment-versus-circle tests
- point projection onto a circle
"""

from typing import List, Optional, Sequence, Tuple

from tolvik.geo.types import Point, Rect
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def get_circle_circle_intersections(c1: Point, r1: SupportsFloat, c2: Point, r2: SupportsFloat) -> List[Point]:
    """Intersection points of two circles.

    :param c1: first centre (x, y).
    :param r1: first radius.
    :param c2: second centre (x, y).
    :param r2: second radius.
    :returns: list of 0, 1 (touching) or 2 (x, y) points, the one right of c1 -> c2 first;
        empty for concentric circles.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def get_line_circle_intersections(p1: Point, p2: Point, center: Point, radius: SupportsFloat) -> List[Point]:
    """Points where a segment crosses a circle.

    :param p1: segment start (x, y).
    :param p2: segment end (x, y).
    :param center: circle centre (x, y).
    :param radius: circle radius.
    :returns: list of 0, 1 or 2 (x, y) points on the segment, in order from p1.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def is_circle_inside_rect(center: Point, radius: SupportsFloat, rect: Rect) -> bool:
    """Whether a circle lies inside a rectangle.

    :param center: centre (x, y).
    :param radius: radius.
    :param rect: (x_min, y_min, x_max, y_max).
    :returns: True when the circle lies inside; touching the sides from inside counts.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def does_circle_intersect_rect(center: Point, radius: SupportsFloat, rect: Rect) -> bool:
    """Whether a circle's outline meets a closed rectangle.

    :param center: centre (x, y).
    :param radius: radius.
    :param rect: (x_min, y_min, x_max, y_max).
    :returns: True when the outline meets the rectangle; False when the circle lies inside
        it, apart from it, or encloses it.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def line_segment_intersects_circle(p1: Point, p2: Point, circle_center: Point, circle_radius: SupportsFloat) -> bool:
    """Whether a segment comes within a disk.

    :param p1: segment start (x, y).
    :param p2: segment end (x, y).
    :param circle_center: centre (x, y).
    :param circle_radius: radius.
    :returns: True when the segment's nearest point lies in the closed disk (inside or tangent).
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def project_point_onto_circle(point: Point, center: Point, radius: SupportsFloat) -> Optional[Point]:
    """Projection of a point onto a circle.

    :param point: the point (x, y).
    :param center: centre (x, y).
    :param radius: radius, used as given.
    :returns: (x, y), or None for a point at the centre.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def find_tangent_circle_centers(pass_through: Point, seg_a: Point, seg_b: Point, radius: SupportsFloat) -> List[Tuple[Point, Point]]:
    """Circles of a radius through a point that touch a segment.

    :param pass_through: the point the circles pass through (x, y).
    :param seg_a: segment start (x, y).
    :param seg_b: segment end (x, y).
    :param radius: circle radius.
    :returns: list of up to four ((cx, cy), (tx, ty)) centre and tangent point pairs, the
        left side first; a tangential solution is listed twice.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def nearest_tangent_circle_on_polyline(point: Point, polyline: PointsLike, radius: SupportsFloat, from_end: bool, containment: PointsLike) -> Optional[Tuple[Point, Point, int]]:
    """Tangent circle through a point nearest to one end of a polyline.

    :param point: the point the circle passes through (x, y).
    :param polyline: sequence of (x, y) vertices.
    :param radius: circle radius.
    :param from_end: measure from the last vertex instead of the first.
    :param containment: ring of (x, y) points that must hold the centre (edges included).
    :returns: ((cx, cy), (tx, ty), segment index), or None when no candidate qualifies.
    :raises TypeError: when an argument does not convert.
    :complexity: O(n) segments, stopping early once a candidate is found.
    """
