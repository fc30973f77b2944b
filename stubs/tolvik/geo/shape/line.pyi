"""Line segment geometry queries.

Line-line intersection of infinite lines, segment intersection, closest
points on a line or segment, segment-versus-polygon intersections,
point-on-segment tests, rectangle tests and angles at a vertex.
"""

from typing import List, Optional, Sequence, Tuple

from tolvik.geo.types import Edge, Point, Polygon3D, Rect
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

def get_line_line_intersection(p1: Point, p2: Point, p3: Point, p4: Point) -> Optional[Point]:
    """Intersection of the infinite lines p1-p2 and p3-p4.

    :param p1, p2: first line
    :param p3, p4: second line
    :returns: (x, y), or None for exactly parallel lines
    :complexity: O(1)
    """

def get_line_segment_intersection(p1: Point, p2: Point, p3: Point, p4: Point) -> Optional[Point]:
    """Crossing point of the segments p1-p2 and p3-p4.

    :param p1, p2: first segment
    :param p3, p4: second segment
    :returns: (x, y), or None when they do not cross or are parallel
    :complexity: O(1)
    """

def get_line_closest_point(line_p1: Point, line_p2: Point, x: SupportsFloat, y: SupportsFloat) -> Point:
    """Projection of (x, y) onto the infinite line.

    :param line_p1, line_p2: the line
    :param x, y: the point
    :returns: (x, y)
    :complexity: O(1)
    """

def get_line_segment_closest_point(seg_p1: Point, seg_p2: Point, x: SupportsFloat, y: SupportsFloat) -> Tuple[float, Point, float]:
    """Closest point of the segment to (x, y).

    :param seg_p1, seg_p2: the segment
    :param x, y: the point
    :returns: (t, (x, y), squared distance)
    :complexity: O(1)
    """

def get_point_line_distance(point: Point, line_p1: Point, line_p2: Point) -> float:
    """Distance from the point to the segment line_p1-line_p2.

    :param point: (x, y)
    :param line_p1, line_p2: the segment
    :returns: float
    :complexity: O(1)
    """

def get_segment_segment_distance(a: Point, b: Point, c: Point, d: Point) -> float:
    """Minimum distance between the segments a-b and c-d.

    :param a, b: first segment
    :param c, d: second segment
    :returns: float
    :complexity: O(1)
    """

def is_point_on_line_segment(point: Point, seg_p1: Point, seg_p2: Point) -> bool:
    """Whether the point lies on the segment.

    :param point: (x, y)
    :param seg_p1, seg_p2: the segment
    :returns: bool
    :complexity: O(1)
    """

def does_line_segment_intersect_rect(p1: Point, p2: Point, rect: Rect) -> bool:
    """Whether the segment touches the closed rectangle.

    :param p1, p2: the segment
    :param rect: (x_min, y_min, x_max, y_max)
    :returns: bool
    :complexity: O(1)
    """

def does_line_segment_intersect_circle(p1: Point, p2: Point, circle_center: Point, circle_radius: SupportsFloat) -> bool:
    """Whether the segment touches the closed disk.

    :param p1, p2: the segment
    :param circle_center: (x, y)
    :param circle_radius: radius
    :returns: bool
    :complexity: O(1)
    """

def get_line_segment_polygon_intersections(p1: Point, p2: Point, polygon: Sequence[PointsLike]) -> List[float]:
    """Parameters along p1-p2 at which it crosses the rings' edges.

    :param p1, p2: the segment
    :param polygon: list of rings, each a list of (x, y)
    :returns: ascending list of floats beginning with 0.0 and ending with 1.0
    :complexity: O(edges x crossings)
    """

def does_line_cross_polygon(a: Point, b: Point, polygon: PointsLike) -> bool:
    """Whether the segment meets the ring's boundary strictly between its ends.

    :param a, b: the segment
    :param polygon: list of (x, y)
    :returns: bool
    :complexity: O(edges x crossings)
    """

def get_angle_at_vertex(p0: Point, p1: Point, p2: Point) -> float:
    """Angle at p1 between p1-p0 and p1-p2 (pi when either is degenerate).

    :param p0, p1, p2: (x, y)
    :returns: float, radians
    :complexity: O(1)
    """

def get_interior_angle(p0: Point, p1: Point, p2: Point) -> float:
    """Angle at p1 in [0, pi] (0.0 when either side is degenerate).

    :param p0, p1, p2: (x, y)
    :returns: float, radians
    :complexity: O(1)
    """

def get_line_segment_length(p1: Point, p2: Point) -> float:
    """Length of the segment.

    :param p1, p2: (x, y)
    :returns: float
    :complexity: O(1)
    """

def interpolated_segment_3d(from_x: SupportsFloat, from_y: SupportsFloat, to_x: SupportsFloat, to_y: SupportsFloat, z: SupportsFloat, n: SupportsIndex) -> Polygon3D:
    """n evenly spaced points after the start, ending at the end point, at height z.

    :param from_x, from_y: start
    :param to_x, to_y: end
    :param z: height
    :param n: number of points
    :returns: list of (x, y, z)
    :raises ValueError: n above 1000000
    :complexity: O(n)
    """

def longest_line_through_point(pt: Point, bbox: Rect) -> Edge:
    """Axis-aligned line through pt spanning the box along its longer side.

    :param pt: (x, y)
    :param bbox: (x_min, y_min, x_max, y_max)
    :returns: ((x1, y1), (x2, y2))
    :complexity: O(1)
    """
