"""Wide-region detection for adaptive clearing."""

from collections.abc import Sequence
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

__all__ = ["find_regions"]

def find_regions(
    boundary: PointsLike,
    islands: Sequence[PointsLike] | None = None,
    tool_radius: SupportsFloat = 3.0,
    tolerance: SupportsFloat = 0.5,
) -> list[tuple[list[tuple[float, float]], float, tuple[float, float], float]]:
    """Detect disconnected wide sub-regions of a pocket.

    The pocket minus its narrow passages (grown by 0.1 mm) and islands splits
    into sub-regions; those whose largest inscribed circle holds the tool are
    returned.

    :param boundary: Outer boundary of the pocket as (x, y) tuples.
    :param islands: Island polygons, or None for none.
    :param tool_radius: Tool radius in mm.
    :param tolerance: Additional clearance in mm of the passage analysis.
    :returns: One (polygon, area, entry_pt, r_max) tuple per region, largest area first: the
        region's outer ring, its area in mm² (holes not subtracted), the centre of its largest
        inscribed circle and that circle's radius. Empty when the analysis fails (for example a
        boundary of fewer than 3 points) or the whole pocket is narrow.
    :raises ValueError: A tool_radius or tolerance beyond ±1e11 mm, naming it.
    :raises TypeError: When an argument cannot be converted; the message names it.
    """
