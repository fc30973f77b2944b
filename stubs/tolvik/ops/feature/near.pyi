"""Plunge-point finder for adaptive clearing entry."""

from collections.abc import Sequence
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

__all__ = ["find_plunge_point"]

def find_plunge_point(
    near: tuple[float, float],
    cleared_polygons: Sequence[PointsLike],
    boundary: PointsLike,
    islands: Sequence[PointsLike] | None = None,
    tool_radius: SupportsFloat = 3.0,
    search_radius: SupportsFloat = 10.0,
) -> tuple[float, float] | None:
    """Find a plunge point near the given position within the cleared area.

    The valid region is the cleared area shrunk by the tool radius, inside the
    boundary shrunk by it and clear of the islands grown by it.

    :param near: The wished tool-centre position.
    :param cleared_polygons: Polygons of material already cleared.
    :param boundary: Outer boundary of the pocket.
    :param islands: Island polygons, or None for none.
    :param tool_radius: Tool radius in mm.
    :param search_radius: Largest distance in mm from near to an accepted point.
    :returns: near itself when it lies inside the valid region, else the region's closest
        boundary point when it is at most search_radius away, else None.
    :raises TypeError: When an argument cannot be converted; the message names it.
    """
