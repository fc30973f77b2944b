"""Axis bitflag for multi-axis machines.

Represents a single axis or combination of axes (X, Y, Z, A, B, C, U).
Axis values can be combined using bitwise operators (|, &, ^, ~) to
represent multiple axes at once, useful when specifying which axes
participate in a coordinated move or transformation.
"""

from collections.abc import Iterator

class Axis:
    """Represents a single axis or a combination of axes (X, Y, Z, A, B, C, U).

    Axis values can be combined using bitwise operators (``|``, ``&``, ``^``, ``~``)
    to represent multiple axes at once.
    """
    @property
    def value(self) -> int:
        """The raw bit value of the axis."""
    @property
    def label(self) -> str:
        """The uppercase label of the axis (e.g. ``"X"``, ``"Y"``, ``"Z"``)."""
    @property
    def name(self) -> str:
        """The uppercase name of the axis (e.g. ``"X"``, ``"Y"``, ``"Z"``).

        Legacy alias for :attr:`label` to match Python ``IntFlag.name``.
        """
    @classmethod
    def from_name(cls, name: str) -> Axis:
        """Look up an Axis by its uppercase name.

        :param name: The uppercase letter (``"X"``, ``"Y"``, etc.).
        :returns: The corresponding Axis constant.
        :raises ValueError: If the name is unknown.
        """
    def assert_single_axis(self) -> None:
        """Assert that this Axis represents exactly one axis (not a combination).

        :raises ValueError: If the axis mask contains multiple or zero bits set.
        :returns: The single active axis.
        """
    def __or__(self, arg: Axis, /) -> Axis:
        """Combine two axis masks with bitwise OR."""
    def __and__(self, arg: Axis, /) -> Axis:
        """Intersect two axis masks with bitwise AND."""
    def __xor__(self, arg: Axis, /) -> Axis:
        """Compute the symmetric difference of two axis masks."""
    def __invert__(self) -> Axis:
        """Invert (complement) the axis mask."""
    def __eq__(self, arg: object, /) -> bool:
        """Check equality with another Axis."""
    def __ne__(self, arg: object, /) -> bool:
        """Check inequality with another Axis."""
    def __hash__(self) -> int: ...
    def __bool__(self) -> bool:
        """Check whether the axis mask is non-zero."""
    def __iter__(self) -> Iterator[Axis]:
        """Iterate over individual axes set in this mask.

        Yields each single-axis value (e.g. iterating ``Axis.X | Axis.Z``
        yields ``Axis.X`` then ``Axis.Z``).
        """
    def __repr__(self) -> str:
        """Return a string representation like ``Axis.X``."""
    X: Axis
    Y: Axis
    Z: Axis
    A: Axis
    B: Axis
    C: Axis
    U: Axis
