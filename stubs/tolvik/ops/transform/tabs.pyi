from collections.abc import Sequence
from typing import SupportsFloat

__all__ = ["TabsSpec"]

class TabsSpec:
    """Holds the parameters of the Tabs transformer.

    The clips are tab positions (x, y, width) already scaled by the host into
    the coordinate space of the Ops. When ``tab_power`` is greater than 0.0 the
    power inside each tab is lowered to ``tab_power`` x ``original_power``;
    otherwise (0.0, negative or NaN) a gap is cut.
    """

    def __init__(self, tab_power: SupportsFloat, original_power: SupportsFloat, clips: Sequence[tuple[float, float, float]]) -> None: ...
    @property
    def tab_power(self) -> float:
        """Power inside a tab as a fraction 0.0 to 1.0; 0.0 selects gap mode."""
    @property
    def original_power(self) -> float:
        """Normal cutting power restored after each tab."""
    @property
    def clips(self) -> list[tuple[float, float, float]]:
        """Tab positions as (x, y, width) tuples."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
