from . import resume as resume
from . import routing as routing
from . import tool as tool

__all__ = ["RoutingError", "ResumePointNotFoundError", "AdaptiveClearingSpec", "target_area_per_distance"]

_Point = tuple[float, float]

class RoutingError(RuntimeError):
    """Raised when all route strategies fail to find a path."""

class ResumePointNotFoundError(RuntimeError):
    """Raised when all resume strategies fail to find an engagement point."""

class AdaptiveClearingSpec:
    """Parameters for the adaptive-clearing assembler."""

    def __init__(
        self,
        tool_radius: float = 3.0,
        step_over: float = 1.5,
        step_length: float = 0.6,
        target_z: float = ...,
        safe_z: float = 2.0,
        max_deflection_deg: float = 30.0,
        wall_margin: float = 0.0,
        area_tolerance: float = 1.0,
        cut_direction: str = "ccw",
        start_pos: _Point | None = None,
        start_heading: float | None = None,
        expansion_batch_size: int = 20,
        trace_path: str | None = None,
        tolerance: float = 0.1,
    ) -> None: ...
    @property
    def tool_radius(self) -> float: ...
    @property
    def step_over(self) -> float: ...
    @property
    def step_length(self) -> float: ...
    @property
    def target_z(self) -> float: ...
    @property
    def safe_z(self) -> float: ...
    @property
    def max_deflection_deg(self) -> float: ...
    @property
    def wall_margin(self) -> float: ...
    @property
    def area_tolerance(self) -> float: ...
    @property
    def cut_direction(self) -> str:
        """Cutting direction: "cw" (clockwise) or "ccw" (counter-clockwise)."""
    @property
    def start_pos(self) -> _Point | None:
        """Optional override of the start (x, y)."""
    @property
    def start_heading(self) -> float | None: ...
    @property
    def expansion_batch_size(self) -> int: ...
    @property
    def trace_path(self) -> str | None:
        """Optional path to write a binary trace file."""
    @property
    def tolerance(self) -> float: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]

def target_area_per_distance(radius: float, advance: float, step_length: float) -> float:
    """Target cut-area per unit distance for the engagement solver.

    :param radius: Tool radius in mm.
    :param advance: Step-over distance in mm.
    :param step_length: Forward step length in mm.
    :returns: Target area per distance (mm).
    """
