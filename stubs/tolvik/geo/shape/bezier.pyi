"""Cubic bezier curve queries and conversions.

Point evaluation at a parameter t, splitting into two halves, bounding
rectangle, flattening both fixed-step and adaptive, rectangle clipping,
flatness testing, perpendicular distance, conversion from cubic to
quadratic form.
"""

from typing import Iterable, List, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

from tolvik.geo.types import CubicBezier, Point, Point2DOr3D, Point3D, Polygon, Polygon3D, Rect
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

_Array = numpy.typing.NDArray[numpy.float64]

def get_bezier_point_at(p0: Point, p1: Point, p2: Point, p3: Point, t: SupportsFloat) -> Point:
    """Point of the curve at parameter t (not clamped; values outside [0, 1] extrapolate).

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :param t: curve parameter
    :returns: (x, y)
    :complexity: O(1)
    """

def split_bezier(p0: Point, p1: Point, p2: Point, p3: Point, t: SupportsFloat) -> Tuple[CubicBezier, CubicBezier]:
    """Splits the curve at t by de Casteljau.

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :param t: split parameter (not clamped)
    :returns: ((p0, a, b, m), (m, c, d, p3))
    :complexity: O(1)
    """

def get_bezier_bounds(p0: Point, p1: Point, p2: Point, p3: Point) -> Rect:
    """Exact bounding rectangle of the curve.

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :returns: (x_min, y_min, x_max, y_max)
    :complexity: O(1)
    """

def get_bezier_rect_intersections(p0: Point, p1: Point, p2: Point, p3: Point, rect: Rect) -> List[float]:
    """Parameters at which the curve crosses the rectangle's edge lines.

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :param rect: (x_min, y_min, x_max, y_max)
    :returns: ascending list of floats, always holding 0.0 and 1.0
    :complexity: O(1)
    """

def clip_bezier_with_rect(p0: Point, p1: Point, p2: Point, p3: Point, rect: Rect) -> List[CubicBezier]:
    """Pieces of the curve inside the rectangle.

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :param rect: (x_min, y_min, x_max, y_max)
    :returns: list of (p0, c1, c2, p3) in parameter order
    :complexity: O(1)
    """

def convert_cubic_bezier_to_quadratic(p0: Point, p1: Point, p2: Point, p3: Point) -> Tuple[Point, Point, Point]:
    """Quadratic approximation of the cubic.

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :returns: (p0, q, p3)
    :complexity: O(1)
    """

def is_bezier_flat(p0: Point, p1: Point, p2: Point, p3: Point, tolerance_sq: SupportsFloat) -> bool:
    """Whether both controls lie within the tolerance of the chord.

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :param tolerance_sq: squared distance
    :returns: bool
    :complexity: O(1)
    """

def is_bezier_inside_polygons(p0: Point, p1: Point, p2: Point, p3: Point, polygons: Iterable[Union[Sequence[Point], _Array]]) -> bool:
    """Whether seven sample points of the curve each lie inside some polygon.

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :param polygons: list of polygons (arrays or point sequences)
    :returns: bool
    :raises TypeError: a polygon that is neither an array nor a sequence of points
    :complexity: O(total polygon points)
    """

def linearize_bezier(p0: Point2DOr3D, p1: Point2DOr3D, p2: Point2DOr3D, p3: Point2DOr3D, num_steps: SupportsIndex) -> List[Tuple[Point3D, Point3D]]:
    """Segments between num_steps + 1 equally spaced parameters.

    :param p0, p1, p2, p3: start, controls and end, (x, y, z)
    :param num_steps: number of segments
    :returns: list of ((x, y, z), (x, y, z))
    :raises ValueError: num_steps above 1000000
    :complexity: O(num_steps)
    """

def linearize_bezier_adaptive(p0: Point, p1: Point, p2: Point, p3: Point, tolerance_sq: SupportsFloat, max_subdivisions: SupportsIndex = 20) -> Polygon:
    """Flattens by halving until each piece is flat or max_subdivisions deep.

    :param p0, p1, p2, p3: start, controls and end, (x, y)
    :param tolerance_sq: squared flatness tolerance
    :param max_subdivisions: halving depth limit (at most 20)
    :returns: list of (x, y) from p0 to p3
    :raises ValueError: tolerance_sq negative or NaN, or max_subdivisions above 20
    :complexity: O(2^max_subdivisions) at worst
    """

def linearize_bezier_segment(p0: Point2DOr3D, p1: Point2DOr3D, p2: Point2DOr3D, p3: Point2DOr3D, tolerance: SupportsFloat = 0.1) -> Polygon3D:
    """Flattens by recursive halving to a distance tolerance (at most 10 halvings).

    :param p0, p1, p2, p3: start, controls and end, (x, y, z)
    :param tolerance: distance tolerance
    :returns: list of (x, y, z) from p0 to p3
    :raises ValueError: tolerance negative or NaN
    :complexity: O(1024) at worst
    """

def flatten_bezier(p0: Point2DOr3D, p1: Point2DOr3D, p2: Point2DOr3D, p3: Point2DOr3D, tolerance: SupportsFloat, max_subdivisions: SupportsIndex, pts: List[Point3D]) -> None:
    """Appends the flattened curve, without p0, to pts.

    :param p0, p1, p2, p3: start, controls and end, (x, y, z)
    :param tolerance: squared flatness tolerance, used as given
    :param max_subdivisions: depth the curve starts at (10 or more appends only p3)
    :param pts: list to append (x, y, z) tuples to
    :returns: None
    :raises ValueError: tolerance negative or NaN
    :complexity: O(1024) at worst
    """

def get_bezier_flatness_sq(a: Point2DOr3D, b: Point2DOr3D, c: Point2DOr3D, d: Point2DOr3D) -> float:
    """Larger squared distance of the controls from the chord line.

    :param a, b, c, d: start, controls and end, (x, y, z)
    :returns: float
    :complexity: O(1)
    """

def get_perpendicular_dist_sq(pt: Point2DOr3D, origin: Point2DOr3D, vx: SupportsFloat, vy: SupportsFloat, vz: SupportsFloat = 0.0, norm_sq: SupportsFloat = 0.0) -> float:
    """Squared perpendicular distance ``|(pt - origin) x v|^2 / norm_sq``, norm_sq used as given.

    :param pt: (x, y, z)
    :param origin: (x, y, z)
    :param vx, vy, vz: direction
    :param norm_sq: divisor, normally |v|^2
    :returns: float
    :complexity: O(1)
    """

def get_bezier_length(p0: Point, c1: Point, c2: Point, p1: Point) -> float:
    """Arc length in XY, a chord sum with one step per 0.1 of control-polygon length.

    :param p0, c1, c2, p1: start, controls and end, (x, y) tuples
    :returns: float
    :complexity: O(control-polygon length / 0.1), at most 1000000 steps
    """

def fit_cubic_bezier(points: Union[PointsLike, Tuple[Point, ...]]) -> Optional[CubicBezier]:
    """Least-squares cubic through the first and last point.

    :param points: list or tuple of (x, y) tuples
    :returns: (p0, c1, c2, p3), or None for fewer than 2 points
    :complexity: O(n)
    """

def nearest_tangent_circle_on_bezier(point: Point, bezier: CubicBezier, radius: SupportsFloat) -> Optional[Tuple[Point, Point, float]]:
    """Circle of the radius tangent to the curve that passes closest to point.

    :param point: (x, y)
    :param bezier: (p0, c1, c2, p3) of (x, y) tuples
    :param radius: circle radius
    :returns: (centre, tangent_point, t), or None when no sample comes within 0.3 * radius
    :complexity: O(201)
    """

def get_bezier_closest_point(start: Point2DOr3D, control1: Point2DOr3D, control2: Point2DOr3D, end: Point2DOr3D, x: SupportsFloat, y: SupportsFloat) -> Tuple[float, Point, float]:
    """Closest point of the curve to (x, y).

    :param start, control1, control2, end: the curve
    :param x, y: query point
    :returns: (t, (x, y), squared distance)
    :complexity: O(1)
    """
