"""Collision detection for nesting algorithms.

Provides overlap checks with bounding-box, convex hull, and detailed
polygon intersection, including hierarchical variants for performance.
"""

from collections.abc import Sequence

import numpy as np
import numpy.typing as npt

from tolvik.geo.algo.spatial_grid2d import SpatialGrid
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

__all__ = ["is_contained", "does_any_overlap", "does_any_overlap_hierarchical", "does_any_overlap_hierarchical_grid"]

_Array = npt.NDArray[np.float64]

def is_contained(inner: Sequence[PointsLike], outer: PointsLike) -> bool:
    """Check if inner polygons are fully contained within outer polygon.

    :param inner: Polygons to test.
    :param outer: Containing polygon.
    :returns: True if every inner ring of 3 or more points lies inside outer.
    :complexity: O(n * m) where n = inner polygons, m = outer polygon vertices.
    """

def does_any_overlap(
    candidate: PointsLike, placed: Sequence[PointsLike], min_area: SupportsFloat
) -> bool:
    """Check if a candidate polygon overlaps any placed polygon.

    :param candidate: Candidate polygon.
    :param placed: Placed polygons.
    :param min_area: Minimum intersection area (in clipper coords).
    :returns: True if any overlap is found.
    :complexity: O(n * m) where n = candidate vertices, m = placed polygon vertices.
    """

def does_any_overlap_hierarchical(
    candidate_polys: Sequence[_Array],
    candidate_hulls: Sequence[_Array],
    placed_polys_groups: Sequence[Sequence[_Array]],
    placed_hulls_groups: Sequence[Sequence[_Array]],
    min_area: SupportsFloat,
) -> bool:
    """Hierarchical overlap: bbox -> hull -> detailed polygon.

    :param candidate_polys: Candidate part polygons as (N, 2) float64 arrays.
    :param candidate_hulls: Candidate convex hulls as (N, 2) float64 arrays.
    :param placed_polys_groups: Polygons of each placed part.
    :param placed_hulls_groups: Convex hulls of each placed part; empty, or one list per placed part.
    :param min_area: Minimum intersection area (in clipper coords).
    :returns: True if any overlap is found.
    :raises IndexError: A placed part reaching the hull level has no hull list.
    :raises ValueError: An array has rows but fewer than 2 columns.
    :complexity: O(n * m) with bbox/hull early-exit acceleration.
    """

def does_any_overlap_hierarchical_grid(
    candidate_polys: Sequence[_Array],
    candidate_hulls: Sequence[_Array],
    placed_polys_groups: Sequence[Sequence[_Array]],
    placed_hulls_groups: Sequence[Sequence[_Array]],
    spatial_grid: SpatialGrid,
    candidate_bbox: tuple[float, float, float, float],
    min_area: SupportsFloat,
) -> bool:
    """Hierarchical overlap with spatial grid: bbox -> hull -> detailed polygon.

    :param candidate_polys: Candidate part polygons as (N, 2) float64 arrays.
    :param candidate_hulls: Candidate convex hulls as (N, 2) float64 arrays.
    :param placed_polys_groups: Polygons of each placed part.
    :param placed_hulls_groups: Convex hulls of each placed part.
    :param spatial_grid: SpatialGrid indexing the placed parts by bounding box.
    :param candidate_bbox: (min_x, min_y, max_x, max_y) of the candidate.
    :param min_area: Minimum intersection area (in clipper coords).
    :returns: True if any overlap is found.
    """
