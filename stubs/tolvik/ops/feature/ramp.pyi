"""Ramp carrier finder for adaptive clearing entry."""

from collections.abc import Sequence
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

__all__ = ["find_ramp_carrier"]

def find_ramp_carrier(
    boundary: PointsLike,
    islands: Sequence[PointsLike] | None = None,
    tool_radius: SupportsFloat = 3.0,
    max_ramp_angle_deg: SupportsFloat = 45.0,
) -> tuple[tuple[float, float], tuple[float, float]] | None:
    """Find the longest straight carrier segment suitable for ramp entry.

    Scans the valid tool-centre region (the boundary shrunk by the tool radius
    minus the islands grown by it) along x and along y for the longest
    straight segment of at least max(tool_radius, tool_radius / tan(angle)).

    :param boundary: Outer boundary as (x, y) tuples.
    :param islands: Island polygons, or None for none.
    :param tool_radius: Tool radius in mm.
    :param max_ramp_angle_deg: Maximum ramp angle in degrees.
    :returns: ((x1, y1), (x2, y2)), starting at the smaller coordinate of the region's wider
        axis, or None when no carrier is found.
    :raises TypeError: When an argument cannot be converted; the message names it.
    :complexity: At most 64 scan lines, each clipped against every edge of the region.
    """
