from typing import SupportsFloat
__all__ = ["LeadInOutSpec"]

class LeadInOutSpec:
    """Holds the parameters of the LeadInOut transformer.

    Run through ``Ops.apply_transformers`` (phase 1), it does what
    ``Ops.apply_lead_in_out`` does.

    :param lead_in_mm: Approach length in mm before each contour; 0, negative or NaN for none.
    :param lead_out_mm: Run-out length in mm after each contour; 0, negative or NaN for none.

    Example:

    >>> from tolvik.ops import Ops
    >>> from tolvik.ops.transform.lead_in_out import LeadInOutSpec
    >>> o = Ops()
    >>> o.set_power(0.8)
    >>> o.move_to(0, 0); o.line_to(10, 0)
    >>> o.apply_transformers([LeadInOutSpec(2.0, 0.0)])
    >>> o.endpoint(1)
    (-2.0, 0.0, 0.0)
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
