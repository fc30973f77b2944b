from typing import SupportsFloat
__all__ = ["TangentialKnifeSpec"]

class TangentialKnifeSpec:
    """Holds the parameters of the TangentialKnife transformer.
    """

    def __init__(self, angle_tolerance_deg: SupportsFloat, radius_tolerance_mm: SupportsFloat, safe_z: SupportsFloat) -> None: ...
    @property
    def angle_tolerance_deg(self) -> float:
        """Largest heading change, in degrees, rotated with the knife down."""
    @property
    def radius_tolerance_mm(self) -> float:
        """Arcs with a smaller radius, in mm, force a lift."""
    @property
    def safe_z(self) -> float:
        """Height to which the knife is lifted at sharp corners."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
