from typing import SupportsFloat, SupportsIndex
__all__ = ["MultiPassSpec"]

class MultiPassSpec:
    """Holds the parameters of the MultiPass transformer.
    """

    def __init__(self, passes: SupportsIndex, z_step_down: SupportsFloat) -> None: ...
    @property
    def passes(self) -> int:
        """Total number of passes, at least 1."""
    @property
    def z_step_down(self) -> float:
        """Distance moved down in Z after each pass, in mm."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
