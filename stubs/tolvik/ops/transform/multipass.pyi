from typing import SupportsFloat, SupportsIndex
__all__ = ["MultiPassSpec"]

class MultiPassSpec:
    """Holds the parameters of the MultiPass transformer.

    Run through ``Ops.apply_transformers`` (phase 2), it does what
    ``Ops.apply_multipass`` does.

    :param passes: Total number of passes, the sequence itself being the first; an integer
        0 to 2**32 - 1, where 0 and 1 change nothing.
    :param z_step_down: Depth in mm added per further pass; its sign is ignored (always
        downward), 0 for passes at the same depth (a laser).

    Example:

    >>> from tolvik.ops import Ops
    >>> from tolvik.ops.transform.multipass import MultiPassSpec
    >>> o = Ops()
    >>> o.move_to(0, 0); o.line_to(10, 0)
    >>> o.apply_transformers([MultiPassSpec(2, 0.0)])
    >>> len(o)
    4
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
