"""Inner-Fit Polygon (IFP) calculation for nesting algorithms.

Provides functions for computing Inner-Fit Polygons, which define the valid
placement region for a part inside a bin.
"""

from collections.abc import Sequence
from tolvik.geo.types import PointsLike

__all__ = ["inner_fit_polygon", "build_no_go_zones", "sweep_hull_for_edge"]

def inner_fit_polygon(
    bin: PointsLike, part: PointsLike
) -> list[list[tuple[float, float]]]:
    """Compute the Inner-Fit Polygon (IFP) for a part inside a bin.

    :param bin: Bin outline as (x, y) points.
    :param part: Part polygon as (x, y) points.
    :returns: Rings of positions of the part's origin that keep it inside the bin (hole rings included);
        a region of the bin minus the no-go zones in which the part lies wholly outside the bin (beyond
        a convex corner) is left out.
    :complexity: O(n * m) where n, m = vertex counts of bin and part.
    """

def build_no_go_zones(
    bin: PointsLike, part_neg: PointsLike
) -> list[list[tuple[float, float]]]:
    """Build the no-go zones for a bin-part pair.

    :param bin: Bin outline as (x, y) points.
    :param part_neg: Orbiting polygon negated as (x, y) points.
    :returns: Vertex zones, then edge zones beginning with the closing edge.
    :complexity: O(n * m) where n, m = vertex counts.
    """

def sweep_hull_for_edge(
    p1: Sequence[float], p2: Sequence[float], part_neg: PointsLike
) -> list[tuple[float, float]]:
    """Compute the convex hull sweep of part_neg along the edge p1->p2.

    :param p1: Start of the bin edge.
    :param p2: End of the bin edge.
    :param part_neg: Orbiting polygon negated as (x, y) points.
    :returns: The counter-clockwise convex hull of part_neg placed at both ends.
    :complexity: O(n log n) for convex hull computation.
    """
