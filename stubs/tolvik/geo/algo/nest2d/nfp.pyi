"""No-Fit Polygon calculation for nesting algorithms.

Provides functions for computing No-Fit Polygons (NFP) using Minkowski
sums, both for convex and general polygon pairs.
"""

from collections.abc import Sequence
from tolvik.geo.types import PointsLike

__all__ = ["no_fit_polygon", "nfp_minkowski", "normalize_polygon", "polygon_to_key"]

def no_fit_polygon(
    static_poly: PointsLike, orbiting: PointsLike
) -> list[list[tuple[float, float]]]:
    """Compute the No-Fit Polygon (NFP) for two polygons.

    :param static_poly: The polygon that stays in place.
    :param orbiting: The polygon moved around it.
    :returns: Rings of positions of orbiting's first vertex at which it touches static_poly.
    :complexity: O(n * m) where n, m = vertex counts of input polygons.
    """

def nfp_minkowski(
    static_poly: PointsLike, orbiting: PointsLike
) -> list[list[tuple[float, float]]]:
    """General NFP using Minkowski sum with Clipper union.

    Only the convolution pieces that carry a segment of the reduced convolution (an edge of one
    polygon moved to a vertex of the other whose turn holds the edge's direction) are united, with
    both polygons moved; the outer rings are those of the whole sum.

    :param static_poly: The polygon that stays in place.
    :param orbiting: The polygon moved around it.
    :returns: Counter-clockwise outer rings of the no-fit polygon; never a hole.
    :raises KeyboardInterrupt: On Ctrl-C; the union runs in batches that check for it.
    :complexity: O(n * m) where n, m = vertex counts.
    """

def normalize_polygon(poly: PointsLike) -> tuple[list[tuple[float, float]], float, float]:
    """Shift a polygon so its bounding box minimum is at (0, 0).

    :param poly: Polygon as (x, y) points.
    :returns: (shifted polygon, offset_x, offset_y).
    :complexity: O(n) where n = vertex count.
    """

def polygon_to_key(poly: PointsLike) -> list[tuple[int, int]]:
    """Convert a polygon to a rounded integer key for caching.

    :param poly: Polygon as (x, y) points.
    :returns: (round(x * 10000), round(y * 10000)) per point.
    :complexity: O(n) where n = vertex count.
    """
