from typing import SupportsFloat
__all__ = ["MergeLinesSpec"]

class MergeLinesSpec:
    """Holds the parameters of the MergeLines transformer.
    """

    def __init__(self, tolerance: SupportsFloat) -> None: ...
    @property
    def tolerance(self) -> float:
        """Greatest distance at which lines count as collinear, in mm."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
