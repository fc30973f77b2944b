"""Narrow-passage classification for machining analysis."""

from collections.abc import Sequence
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

__all__ = ["analyze_pocket"]

def analyze_pocket(
    polygon: PointsLike,
    holes: Sequence[PointsLike] | None = None,
    tool_radius: SupportsFloat = 3.0,
    tolerance: SupportsFloat = 0.5,
    min_slot_width: SupportsFloat | None = None,
) -> list[tuple[list[tuple[float, float]], str, float, list[int]]]:
    """Analyze a pocket and return classified narrow regions.

    Finds the passages narrower than 1.5 tool diameters and classifies each:
    "narrow" when it still holds the tool diameter plus the tolerance
    (toroidal clearing), "slot" when it holds only the minimum slot width,
    "unreachable" otherwise.

    :param polygon: Outer boundary of the pocket as (x, y) tuples.
    :param holes: Island polygons, or None for none.
    :param tool_radius: Tool radius in mm.
    :param tolerance: Additional clearance in mm demanded for the narrow class.
    :param min_slot_width: Minimum slot width in mm; None (or 0 or less) means the tool diameter.
    :returns: One (polygon, class, min_width, entry_edge_indices) tuple per passage, widest first;
        entry edge k runs from point k to point k + 1 of the passage polygon and opens onto the rest
        of the pocket.
    :raises ValueError: "polygon must have at least 3 vertices, got {}" with the vertex count;
        "tool_radius must be positive and finite, got {}"; a tool_radius, tolerance or min_slot_width
        beyond ±1e11 mm, naming it.
    :raises TypeError: When an argument cannot be converted; the message names it.
    """
