from typing import SupportsFloat
__all__ = ["LeadInOutSpec"]

class LeadInOutSpec:
    """Holds the parameters of the LeadInOut transformer.
    """

    def __init__(self, lead_in_mm: SupportsFloat, lead_out_mm: SupportsFloat) -> None: ...
    @property
    def lead_in_mm(self) -> float:
        """Lead-in distance, in mm."""
    @property
    def lead_out_mm(self) -> float:
        """Lead-out distance, in mm."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
