__all__ = ["TangentialKnifeSpec"]

class TangentialKnifeSpec:
    """Holds the parameters of the TangentialKnife transformer.
    """

    def __init__(self, angle_tolerance_deg: float, radius_tolerance_mm: float, safe_z: float) -> None: ...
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
