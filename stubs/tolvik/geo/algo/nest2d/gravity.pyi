"""Gravity optimization for nesting layouts.

Provides binary-search gravity sliding to tighten packing by sliding
parts down and left as far as possible without overlapping.
"""

from collections.abc import Sequence
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

__all__ = ["find_max_slide", "apply_gravity"]

def find_max_slide(
    polys: Sequence[PointsLike],
    other_polys_list: Sequence[Sequence[PointsLike]],
    sheet_bounds: tuple[float, float, float, float],
    sheet_poly: PointsLike,
    axis: str,
    spacing: SupportsFloat,
) -> float:
    """Find the maximum distance a part can slide in the negative axis direction.

    Uses binary search with polygon overlap and containment checks.

    :param polys: The sliding part's polygons.
    :param other_polys_list: The other parts, one polygon group each.
    :param sheet_bounds: (min_x, min_y, max_x, max_y) of the sheet.
    :param sheet_poly: The sheet outline.
    :param axis: "x" slides along x; any other string along y.
    :param spacing: Gap kept to the sheet's lower or left bound.
    :returns: The slide distance, 0 or positive.
    :raises ValueError: A non-finite spacing or sheet bound, or a slide distance that overflows.
    :complexity: O(log range * n * m) for binary search with overlap checks.
    """

def apply_gravity(
    placement_groups: Sequence[Sequence[PointsLike]],
    sheet_poly: PointsLike,
    spacing: SupportsFloat,
) -> list[tuple[float, float]]:
    """Apply gravity sliding to tighten a nesting layout.

    Iterates Y and X passes until no movement occurs (max 10 passes).
    Returns a ``(dx, dy)`` adjustment for each input group in order.

    :param placement_groups: The polygons of each placed part.
    :param sheet_poly: The sheet outline in the same coordinates.
    :param spacing: Gap kept to the sheet's lower and left bounds.
    :returns: One (dx, dy) per group, both 0 or negative.
    :raises ValueError: A non-finite spacing or sheet coordinate, with two or more groups.
    :raises KeyboardInterrupt: On Ctrl-C during the slides.
    :complexity: O(passes * n * m) where passes ≤ 10.
    """
