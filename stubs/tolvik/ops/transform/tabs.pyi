from collections.abc import Sequence
from typing import SupportsFloat

__all__ = ["TabsSpec"]

class TabsSpec:
    """Holds the parameters of the Tabs transformer.

    The clips are tab positions (x, y, width) already scaled by the host into
    the coordinate space of the Ops. When ``tab_power`` is greater than 0.0 the
    power inside each tab is lowered to ``tab_power`` x ``original_power``;
    otherwise (0.0, negative or NaN) a gap is cut. Run through
    ``Ops.apply_transformers``, it does what ``Ops.apply_tab_power`` or
    ``Ops.apply_tab_gaps`` does.

    :param tab_power: Power inside a tab as a fraction 0.0 to 1.0 of ``original_power``;
        0.0 (or negative, or NaN) cuts a gap instead.
    :param original_power: Normal cutting power restored after each tab, a fraction 0.0 to 1.0.
    :param clips: (x, y, width) triples in mm in the coordinates of the Ops: a point at or
        near the outline and the length of path the tab covers; a negative or non-finite
        value leaves no tab.

    Example:

    >>> from tolvik.ops import Ops
    >>> from tolvik.ops.transform.tabs import TabsSpec
    >>> o = Ops()
    >>> o.set_power(1.0)
    >>> o.move_to(0, 0); o.line_to(40, 0)
    >>> o.apply_transformers([TabsSpec(0.0, 1.0, [(20.0, 0.0, 2.0)])])
    >>> o.cut_distance()
    38.0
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
