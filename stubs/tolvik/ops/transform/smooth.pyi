from typing import SupportsFloat, SupportsIndex
__all__ = ["SmoothSpec"]

class SmoothSpec:
    """Holds the parameters of the Smooth transformer.
    """

    def __init__(self, amount: SupportsIndex, corner_angle_threshold: SupportsFloat) -> None: ...
    @property
    def amount(self) -> int:
        """Smoothing strength from 0 to 100; 0 is a no-op."""
    @property
    def corner_angle_threshold(self) -> float:
        """Internal angle in degrees: sharper corners are preserved."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
