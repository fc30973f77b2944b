from collections.abc import Sequence

from tolvik.ops.part.cleared_area import ClearedArea
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

__all__ = ["StepStatus", "StepResult", "StepperOptions", "step"]

_Point = tuple[float, float]

class StepStatus:
    """Outcome of a single step.

    Ok: normal completion; BoundaryHit: hit pocket boundary; LostEngagement: no
    uncut material; NoConvergence: solver failed to converge.
    """

    @staticmethod
    def ok() -> StepStatus:
        """Normal completion: returns a new Ok status."""
    @staticmethod
    def boundary_hit() -> StepStatus:
        """Hit pocket boundary: returns a new BoundaryHit status."""
    @staticmethod
    def lost_engagement() -> StepStatus:
        """No uncut material: returns a new LostEngagement status."""
    @staticmethod
    def no_convergence() -> StepStatus:
        """Solver failed to converge: returns a new NoConvergence status."""
    def __repr__(self) -> str: ...

class StepResult:
    """Result of a single forward step.

    Contains the next centre position, updated heading,
    solver iteration count, and the final status.
    """

    @property
    def next(self) -> _Point:
        """The next tool-centre position (x, y)."""
    @property
    def heading(self) -> float:
        """Updated heading angle in radians."""
    @property
    def cut_area(self) -> float:
        """The incremental cut area (crescent) for this step."""
    @property
    def iters(self) -> int:
        """Number of solver iterations used."""
    @property
    def iteration_angle(self) -> float:
        """The solver steering angle in radians."""
    @property
    def status(self) -> StepStatus:
        """Step completion status."""
    def __repr__(self) -> str: ...

class StepperOptions:
    """Configuration options of step."""

    def __init__(
        self,
        target_area_pd: SupportsFloat,
        step_length: SupportsFloat,
        radius: SupportsFloat,
        max_deflection: SupportsFloat,
        valid_area: Sequence[PointsLike],
        angle_min: SupportsFloat = -0.7853981633974483,
        angle_max: SupportsFloat = 0.7853981633974483,
        dir_sign: SupportsFloat = 0.0,
    ) -> None:
        """:raises ValueError: step_length is not positive and finite."""
    @property
    def target_area_pd(self) -> float:
        """Target fresh cut area per unit of travel (mm²/mm)."""
    @target_area_pd.setter
    def target_area_pd(self, value: SupportsFloat) -> None: ...
    @property
    def step_length(self) -> float:
        """Length of one step (mm)."""
    @step_length.setter
    def step_length(self, value: SupportsFloat) -> None: ...
    @property
    def radius(self) -> float:
        """Tool radius (mm)."""
    @radius.setter
    def radius(self, value: SupportsFloat) -> None: ...
    @property
    def max_deflection(self) -> float:
        """Largest steering angle magnitude (radians); must not be negative."""
    @max_deflection.setter
    def max_deflection(self, value: SupportsFloat) -> None: ...
    @property
    def valid_area(self) -> list[list[_Point]]:
        """Where the tool centre may stand: counter-clockwise rings are shells, the others holes."""
    @valid_area.setter
    def valid_area(self, value: Sequence[PointsLike]) -> None: ...
    @property
    def angle_min(self) -> float:
        """Lower trial steering angle (radians)."""
    @angle_min.setter
    def angle_min(self, value: SupportsFloat) -> None: ...
    @property
    def angle_max(self) -> float:
        """Upper trial steering angle (radians)."""
    @angle_max.setter
    def angle_max(self, value: SupportsFloat) -> None: ...
    @property
    def dir_sign(self) -> float:
        """Cutting-side bias: +1.0 clockwise, -1.0 counter-clockwise, 0.0 none."""
    @dir_sign.setter
    def dir_sign(self, value: SupportsFloat) -> None: ...
    def __repr__(self) -> str: ...

def step(cleared: ClearedArea, pos: _Point, heading: SupportsFloat, predicted_angle: SupportsFloat, opts: StepperOptions) -> StepResult:
    """One forward step of the area-based adaptive solver.

    :param cleared: The cleared area.
    :param pos: The current centre position (x, y).
    :param heading: The smoothed heading in radians.
    :param predicted_angle: The predicted steering angle from history, in radians.
    :param opts: The fixed options.
    :returns: A StepResult.
    :raises RuntimeError: max_deflection is negative or NaN, or angle_min exceeds
        angle_max when the fallback sweep runs.
    """
