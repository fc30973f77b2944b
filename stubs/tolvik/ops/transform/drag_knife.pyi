from typing import SupportsFloat
__all__ = ["DragKnifeSpec"]

class DragKnifeSpec:
    """Holds the parameters of the DragKnife transformer.
    """

    def __init__(self, offset_mm: SupportsFloat, swivel_angle_deg: SupportsFloat) -> None: ...
    @property
    def offset_mm(self) -> float:
        """Distance between blade tip and pivot, in mm."""
    @property
    def swivel_angle_deg(self) -> float:
        """Largest direction change, in degrees, swivelled with the blade down."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
