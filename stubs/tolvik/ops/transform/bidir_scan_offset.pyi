from typing import SupportsFloat
__all__ = ["BidirScanOffsetSpec"]

class BidirScanOffsetSpec:
    """Holds the parameters of the BidirScanOffset transformer.

    An ``offset_mm`` of 0.0 is a valid spec that changes nothing.
    """

    def __init__(self, offset_mm: SupportsFloat) -> None: ...
    @property
    def offset_mm(self) -> float:
        """Offset in X applied to right-to-left raster passes, in mm."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
