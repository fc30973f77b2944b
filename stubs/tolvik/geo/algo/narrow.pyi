"""Narrow-passage detection via per-edge distance evaluation."""

from typing import List, Optional, Sequence

from tolvik.geo.types import Point, Polygon
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def find_narrow_passages(
    polygon: PointsLike, holes: Optional[Sequence[PointsLike]] = None, max_width: SupportsFloat = 10.0
) -> List[Polygon]:
    """Detect narrow passages in a polygon.

    A passage is narrow when it is narrower than ``max_width``. Every boundary
    edge is evaluated against every other boundary edge through a spatial
    index; two close non-adjacent edges produce the convex hull of their four
    endpoints, and all such quadrilaterals are unioned and clipped to the pocket.

    :param polygon: The outer boundary.
    :param holes: The hole polygons (default none).
    :param max_width: The width threshold in millimetres.
    :returns: The narrow-passage polygons.
    :raises ValueError: "polygon must have at least 3 vertices, got {}" with the vertex count, or
        "max_width must be positive" ("... and finite, got {}" for NaN and infinity).
    """
