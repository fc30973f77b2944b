from typing import SupportsFloat
__all__ = ["OverscanSpec"]

class OverscanSpec:
    """Holds the parameters of the Overscan transformer.
    """

    def __init__(self, distance_mm: SupportsFloat) -> None: ...
    @property
    def distance_mm(self) -> float:
        """Overscan distance, in mm."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
