"""Individual point operations.

Equality testing within a tolerance, the midpoint of two points, the
circumcentre of three points in 2D and 3D, a 4x4 affine matrix applied to
one point, interpolation along a point sequence and moving-average smoothing.
"""

from typing import List, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

from tolvik.geo.types import Point, Point2DOr3D, Point3D
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

def get_midpoint_3d(p1: Point2DOr3D, p2: Point2DOr3D) -> Point3D:
    """Midpoint of two points.

    :param p1, p2: (x, y, z) or (x, y)
    :returns: (x, y, z)
    :complexity: O(1)
    """

def are_points_equal_3d(p1: Point3D, p2: Point3D, tolerance: SupportsFloat) -> bool:
    """Whether every coordinate differs by at most the tolerance.

    :param p1, p2: (x, y, z)
    :param tolerance: per-axis tolerance
    :returns: bool
    :complexity: O(1)
    """

def transform_point_3d(matrix: Union[Sequence[Sequence[float]], numpy.typing.NDArray[numpy.float64]], x: SupportsFloat, y: SupportsFloat, z: SupportsFloat) -> Point3D:
    """Applies a 4x4 affine matrix (rows of numbers) to a point; the fourth row is ignored.

    :param matrix: sequence of 4 rows of at least 4 numbers
    :param x, y, z: the point
    :returns: (x, y, z)
    :raises IndexError: fewer than 4 rows or columns
    :complexity: O(1)
    """

def get_circumcenter(a: Point, b: Point, c: Point) -> Tuple[Point, float]:
    """Circle through three points.

    :param a, b, c: (x, y)
    :returns: ((x, y), radius); ((0.0, 0.0), -1.0) for collinear points
    :complexity: O(1)
    """

def get_circumcenter_3d(a: Point2DOr3D, b: Point2DOr3D, c: Point2DOr3D) -> Optional[Point3D]:
    """Centre of the circle through three points in 3D.

    :param a, b, c: (x, y, z)
    :returns: (x, y, z), or None for collinear or coincident points
    :complexity: O(1)
    """

def rotate_point(point: Point, angle: SupportsFloat) -> Point:
    """Rotates a point about the origin.

    :param point: (x, y)
    :param angle: radians, counter-clockwise
    :returns: (x, y)
    :complexity: O(1)
    """

def get_point_at_fraction(points: PointsLike, fraction: SupportsFloat) -> Point:
    """Interpolates over the point indices (0.0 the first point, 1.0 the last).

    :param points: sequence of (x, y)
    :param fraction: position over the indices
    :returns: (x, y)
    :raises IndexError: an empty sequence, or a fraction beyond the last point
    :complexity: O(n)
    """

def get_points_moving_average(points: PointsLike, radius: SupportsIndex) -> List[Point]:
    """Window mean of each point with radius neighbours on each side, cut off at the ends.

    :param points: sequence of (x, y)
    :param radius: neighbours per side (n - 1 or more averages all points)
    :returns: list of (x, y)
    :complexity: O(n * min(radius, n))
    """
