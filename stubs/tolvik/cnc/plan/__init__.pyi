"""Plan-time description of machining operations.

Plans are produced by planners and consumed by a downstream runtime
to derive its own executable steps.  They are never executed directly.

A plan describes motion only: its steps carry no feed rate and no spindle
speed. The host sets both on the job it builds around the steps' Ops
(``set_spindle_rpm`` and ``set_feed_rate`` before the steps); see
:mod:`tolvik.cnc.execution.intent`.
"""

from typing import Any, Dict, Optional, Sequence, Tuple

from . import clearing as clearing
from . import entry as entry
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

_Point = Tuple[float, float]

class Plan:
    """A descriptive Plan produced by planners."""

    def __init__(
        self, pocket_boundary: PointsLike, islands: Optional[Sequence[PointsLike]] = None, safe_z: SupportsFloat = 2.0
    ) -> None:
        """Create a Plan from a pocket boundary with optional islands.

        :param pocket_boundary: Outer boundary of the pocket, (x, y) pairs.
        :param islands: Island polygons inside the pocket; None means none.
        :param safe_z: Safe Z height for retract moves, mm.
        """
    @property
    def steps(self) -> list[PlanStep]:
        """The list of PlanSteps in this plan."""
    @property
    def safe_z(self) -> float:
        """The safe Z height for retract moves."""
    @property
    def step_count(self) -> int:
        """Number of PlanSteps in this plan."""
    def extend(self, steps: Sequence[PlanStep]) -> None:
        """Append PlanSteps to this plan.

        :param steps: The steps to append, in order; each is copied, sharing its spec.
        """
    def __getstate__(self) -> bytes:
        """The pickle state: the pocket, safe_z and every step with its face, region and whole
        spec, so that pickle and copy.deepcopy give an equal plan.

        :raises TypeError: "cannot pickle a Plan step of kind '...'" for a spec no planner makes.
        """
    def __setstate__(self, state: bytes) -> None:
        """Rebuild from ``__getstate__``'s bytes.

        :param state: Bytes of ``__getstate__``; anything else raises ValueError.
        """
    def __repr__(self) -> str: ...

class PlanStep:
    """One step in a Plan: a face_id and an assembler spec."""

    @property
    def kind(self) -> str:
        """The assembler kind (e.g. "helix", "adaptive_clearing")."""
    @property
    def face_id(self) -> str:
        """The face this step targets."""
    def spec_params(self) -> Dict[str, Any]:
        """All spec parameters as a Python dict.

        :returns: "kind" first, then the parameters of the spec's kind in a fixed order.
        """
    def __repr__(self) -> str: ...
