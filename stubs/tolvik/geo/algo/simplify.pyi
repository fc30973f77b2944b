"""Polyline simplification using the Ramer-Douglas-Peucker algorithm.

Reduces the number of points in a polyline while preserving the overall
shape within a given tolerance.
"""

from typing import List, Sequence

from tolvik.geo.types import Point, Point2DOr3D, Point3D
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def simplify_polyline(points: PointsLike, tolerance: SupportsFloat) -> List[Point]:
    """Simplify a 2D polyline using the Ramer-Douglas-Peucker algorithm.

    Reduces the number of points while preserving shape within tolerance.

    :param points: Sequence of (x, y) points.
    :param tolerance: Simplification tolerance.
    :returns: Simplified 2D point sequence.
    :complexity: O(n^2) at worst, O(n log n) typically
    """

def simplify_polyline_3d(points: Sequence[Point2DOr3D], tolerance: SupportsFloat) -> List[Point3D]:
    """Simplify a 3D polyline using the Ramer-Douglas-Peucker algorithm.

    The simplification uses XY distance, but preserves Z coordinates
    of kept points.

    :param points: Sequence of (x, y, z) points.
    :param tolerance: Simplification tolerance.
    :returns: Simplified 3D point sequence.
    :complexity: O(n^2) at worst, O(n log n) typically
    """
