from typing import SupportsFloat
__all__ = ["DragKnifeSpec"]

class DragKnifeSpec:
    """Holds the parameters of the DragKnife transformer.

    Run through ``Ops.apply_transformers`` (phase 2), it does what
    ``Ops.apply_drag_knife`` does.

    :param offset_mm: Distance in mm from the blade tip to the pivot; 0, negative or NaN
        for none.
    :param swivel_angle_deg: Largest direction change in degrees (0 to 180) swivelled with
        the blade down.

    Example:

    >>> from tolvik.ops import Ops
    >>> from tolvik.ops.transform.drag_knife import DragKnifeSpec
    >>> o = Ops()
    >>> o.set_power(0.5)
    >>> o.move_to(0, 0); o.line_to(10, 0)
    >>> o.apply_transformers([DragKnifeSpec(1.0, 30.0)])
    >>> o.endpoint(1)
    (-1.0, 0.0, 0.0)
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
