"""The fold kernel: aggregate material effects against one stock."""

from .spec import MaterialFoldSpec
from .state import MaterialState

__all__ = ["fold_effects"]

def fold_effects(spec: MaterialFoldSpec) -> MaterialState:
    """Fold the spec's entries against its stock into a MaterialState snapshot.

    Classifies through cuts, unions the voids and clips them to the stock,
    builds the burn surface map, and records provenance and escalation
    signals. The interpreter lock is released while folding.

    :param spec: The stock, the entries and the grid budget.
    :returns: A new, immutable MaterialState.
    :raises ValueError: "invalid fold spec: ..." for an invalid stock or grid budget,
        or a surface map past its memory budget.
    :raises TypeError: "effects must be VectorEffect, RasterEffect, or VolumeEffect".
    :complexity: O(P * R) for P surface pixels and R raster effects, rows in parallel.
    """
