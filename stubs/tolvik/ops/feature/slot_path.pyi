"""Slot carrier finder for adaptive clearing."""

from collections.abc import Sequence
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

__all__ = ["find_slot_path"]

def find_slot_path(
    slot_polygon: PointsLike,
    entry_edges: Sequence[int],
    entry_point: tuple[float, float],
    tool_radius: SupportsFloat = 3.0,
) -> list[tuple[float, float]] | None:
    """Find the 2D carrier axis for a slot clearing operation.

    Walks from the entry side along the slot's long axis in steps of
    0.4 x tool_radius, each step pulled into the middle of the slot eroded by
    the tool radius, until the far end.

    :param slot_polygon: The slot polygon as (x, y) tuples.
    :param entry_edges: Indices of the slot polygon's entry edges (edge k runs from point k to
        point k + 1); the first one tells the entry side.
    :param entry_point: Decides the entry side when the first entry edge lies at the slot's middle.
    :param tool_radius: Tool radius in mm.
    :returns: The carrier as 2 to 513 (x, y) tuples, entry side first, or None when the slot is
        too narrow for the tool.
    :raises ValueError: When an entry edge index is not below the slot polygon's point count.
    :raises OverflowError: When an entry edge index is negative.
    :raises TypeError: When an argument cannot be converted; the message names it.
    :complexity: At most 512 steps of at most 19 disk probes each.
    """
