"""Pole-of-inaccessibility computation via Polylabel."""

from typing import Optional, Sequence, Tuple

from tolvik.geo.types import Point
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def find_largest_circle(
    shell: PointsLike, holes: Optional[Sequence[PointsLike]] = None, precision: SupportsFloat = 0.5
) -> Optional[Tuple[Point, float]]:
    """Find the centre and radius of the largest inscribed circle.

    :param shell: Outer boundary polygon.
    :param holes: List of hole polygons to exclude (default []).
    :param precision: Desired precision (default 0.5).
    :returns: ((x, y), radius) or None for degenerate polygons.
    """

def get_polylabel(
    shell: PointsLike, holes: Optional[Sequence[PointsLike]] = None, precision: SupportsFloat = 0.5
) -> Optional[Point]:
    """Find the pole of inaccessibility of a polygon (with optional holes).

    A priority queue of grid cells over the polygon is repeatedly subdivided,
    most promising cell first, until the cell radius drops below the precision.

    :param shell: Outer boundary polygon.
    :param holes: List of hole polygons to exclude (default []).
    :param precision: Desired precision (default 0.5).
    :returns: (x, y) of the most interior point, or None for degenerate polygons.
    :complexity: O(n log n) where n is the number of cells explored.
    """
