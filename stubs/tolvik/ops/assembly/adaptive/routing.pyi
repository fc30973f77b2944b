from collections.abc import Sequence
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

__all__ = ["smooth_route"]

_Point = tuple[float, float]

def smooth_route(
    from_pt: Sequence[float],
    raw: Sequence[Sequence[float]],
    obstacles: Sequence[PointsLike] | None = None,
    clearance: SupportsFloat = 1.0,
) -> list[tuple[float, float, float]]:
    """Smooth and shorten a cleared-territory travel path.

    :param from_pt: Start point (x, y, z).
    :param raw: The route, a sequence of (x, y, z) points ending where the travel ends.
    :param obstacles: Polygons the tool must keep clear of, or None.
    :param clearance: Distance kept from the obstacles in mm.
    :returns: The smoothed path as (x, y, z) tuples.
    """
