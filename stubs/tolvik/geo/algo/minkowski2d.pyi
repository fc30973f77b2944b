"""Minkowski sum operations for 2D polygon toolpath generation.

Provides convolution of point sequences and segments, Minkowski sums
for convex polygons, and no-fit polygon / inner fit polygon calculations
used in nesting and packing algorithms.
"""

from collections.abc import Sequence

import numpy as np
import numpy.typing as npt
from tolvik.geo.types import PointsLike

__all__ = [
    "get_polygon_minkowski_sum_convex",
    "get_inner_fit_polygon",
    "get_no_fit_polygon",
    "calculate_input_scale",
    "convolve_two_segments",
    "convolve_point_sequences",
]

def get_polygon_minkowski_sum_convex(
    poly_a: PointsLike, poly_b: PointsLike
) -> list[list[tuple[float, float]]]:
    """Compute the Minkowski sum of two convex polygons.

    :param poly_a: First polygon as (x, y) tuples.
    :param poly_b: Second polygon as (x, y) tuples.
    :returns: The convex hull of all pairwise sums as the only polygon, or an empty list.
    :complexity: O(n + m) time, O(n + m) space
    """

def get_inner_fit_polygon(
    outer: PointsLike, inner: PointsLike
) -> list[list[tuple[float, float]]]:
    """Compute the inner fit polygon (no-fit polygon for nesting).

    :param outer: Outer polygon; only its bounding box is used.
    :param inner: Inner polygon; only its bounding box is used.
    :returns: One rectangle of translations keeping inner's box inside outer's, or an empty list.
    :complexity: O(n * m) time, O(n + m) space
    """

def get_no_fit_polygon(
    subject: PointsLike, tool: PointsLike
) -> list[list[tuple[float, float]]]:
    """Compute the no-fit polygon for two 2D polygons.

    Both polygons are treated as convex.

    :param subject: Static polygon.
    :param tool: Orbiting polygon.
    :returns: At most one polygon, in positions of the tool's first vertex.
    :complexity: O(n * m) time, O(n + m) space
    """

def calculate_input_scale(
    polygons: Sequence[PointsLike], max_int: int = 2147483647
) -> float:
    """Calculate the optimal input scale for clipper operations.

    :param polygons: Polygons as point lists or (N, 2) float64 arrays.
    :param max_int: Largest integer coordinate allowed.
    :returns: max_int * 0.1 / max(1, largest absolute coordinate).
    :complexity: O(n) time, O(1) space
    """

def convolve_two_segments(
    a1: tuple[float, float], a2: tuple[float, float], b1: tuple[float, float], b2: tuple[float, float]
) -> list[tuple[float, float]]:
    """Convolve two line segments.

    :param a1: Start of the first segment.
    :param a2: End of the first segment.
    :param b1: Start of the second segment.
    :param b2: End of the second segment.
    :returns: The four corners [a1 + b2, a1 + b1, a2 + b1, a2 + b2].
    :complexity: O(1) time, O(1) space
    """

def convolve_point_sequences(
    seq_a: PointsLike, seq_b: PointsLike
) -> list[list[tuple[float, float]]]:
    """Convolve two sequences of points.

    :param seq_a: First closed point sequence.
    :param seq_b: Second closed point sequence.
    :returns: n * m four-point pieces, or an empty list when either has fewer than 2 points.
    :complexity: O(n * m) time, O(n * m) space
    """
