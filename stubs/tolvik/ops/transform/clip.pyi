from collections.abc import Sequence
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

__all__ = ["CropSpec"]

class CropSpec:
    """Holds the parameters of the Crop transformer.

    The regions are already resolved by the host into the coordinate space of
    the Ops, each a polygon of (x, y) vertices.
    """

    def __init__(self, tolerance: SupportsFloat, offset: SupportsFloat, regions: Sequence[PointsLike]) -> None: ...
    @property
    def tolerance(self) -> float:
        """Approximation tolerance for refitting primitives after clipping."""
    @property
    def offset(self) -> float:
        """Distance the host grew the stock geometry by; carried for traceability only."""
    @property
    def regions(self) -> list[list[tuple[float, float]]]:
        """Clip regions, each a list of (x, y) tuples."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
