"""SVG color attribute selection.

Selects which color attribute (fill, stroke, fill-else-stroke, or any)
determines the color bucket of a shape.
"""

from collections.abc import Callable

class ColorAttr:
    """Which color attribute of a shape determines its color bucket.

    ``FILL_ELSE_STROKE`` uses the fill color when present, otherwise the
    stroke color. ``ANY`` buckets a shape by both its fill and its stroke
    when they differ, producing two layers (one per color).
    """

    FILL: ColorAttr
    """Bucket by the resolved `fill` paint."""
    STROKE: ColorAttr
    """Bucket by the resolved `stroke` paint."""
    FILL_ELSE_STROKE: ColorAttr
    """Use the fill paint when present, otherwise the stroke paint."""
    ANY: ColorAttr
    """Bucket by both fill and stroke when they differ, producing two
    layers (one per color)."""

    @property
    def name(self) -> str:
        """The member's name."""
    @property
    def value(self) -> str:
        """The member's value text."""
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    def __reduce__(self) -> tuple[Callable[[type[ColorAttr], str], ColorAttr], tuple[type[ColorAttr], str]]:
        """Reconstruct a member from getattr(ColorAttr, name) so that members can be pickled and deep-copied."""
    def __deepcopy__(self, memo: dict[int, object]) -> ColorAttr:
        """Enum members are singletons: copying returns the canonical member."""
