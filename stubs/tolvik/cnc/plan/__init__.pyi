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
    """A descriptive Plan produced by planners.

    The steps in execution order, the pocket they were made for and the retract height.
    A plan is only read: :func:`~tolvik.cnc.execution.intent.create_intent` turns it into
    pipeline nodes. It pickles and deep-copies with every step.

    Example:

    >>> from tolvik.cnc.plan import Plan
    >>> plan = Plan([(0, 0), (30, 0), (30, 20), (0, 20)], safe_z=5.0)
    >>> plan, plan.step_count, plan.steps
    (Plan(steps=0, safe_z=5), 0, [])
    """

    def __init__(
        self, pocket_boundary: PointsLike, islands: Optional[Sequence[PointsLike]] = None, safe_z: SupportsFloat = 2.0
    ) -> None:
        """Create a Plan from a pocket boundary with optional islands.

        :param pocket_boundary: Outer boundary of the pocket, (x, y) pairs in mm.
        :param islands: Island polygons inside the pocket, each (x, y) pairs in mm; None means none.
        :param safe_z: Safe Z height for retract moves, mm (0 at the stock top); any float.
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

        Example:

        >>> from tolvik.geo import Geometry
        >>> from tolvik.ops.part import Part
        >>> from tolvik.cnc.plan import Plan
        >>> from tolvik.cnc.plan.clearing import plan_clearing
        >>> square = Part(Geometry().move_to(0, 0).line_to(30, 0).line_to(30, 20).line_to(0, 20).close_path())
        >>> entry_only = Plan([(0, 0), (30, 0), (30, 20), (0, 20)])
        >>> entry_only.extend(plan_clearing(square, tool_radius=2.0, target_z=-2.0).steps[:2])
        >>> entry_only
        Plan(steps=2, safe_z=2)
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
    """One step in a Plan: a face_id and an assembler spec.

    Steps come from the planners and from ``Plan.steps``; the class cannot be called.

    Example:

    >>> from tolvik.geo import Geometry
    >>> from tolvik.ops.part import Part
    >>> from tolvik.cnc.plan.clearing import plan_clearing
    >>> square = Part(Geometry().move_to(0, 0).line_to(30, 0).line_to(30, 20).line_to(0, 20).close_path())
    >>> step = plan_clearing(square, tool_radius=2.0, step_over=1.0, target_z=-2.0).steps[2]
    >>> step
    PlanStep(face_id=, spec=adaptive_clearing)
    >>> step.spec_params()
    {'kind': 'adaptive_clearing', 'tool_radius': 2.0, 'step_over': 1.0, 'step_length': 0.6, 'target_z': -2.0, 'safe_z': 2.0, 'max_deflection_deg': 30.0, 'wall_margin': 0.0, 'area_tolerance': 1.0, 'angular_step': 0.01}
    """

    @property
    def kind(self) -> str:
        """The assembler kind (e.g. "helix", "adaptive_clearing")."""
    @property
    def face_id(self) -> str:
        """The face this step targets."""
    def spec_params(self) -> Dict[str, Any]:
        """All spec parameters as a Python dict.

        Lengths in mm, angles of "max_deflection_deg" and "max_ramp_angle_deg" in degrees,
        "angular_step" in radians (for "adaptive_clearing" its geometric tolerance, mm),
        "direction" "CW" or "CCW".

        :returns: "kind" first, then the parameters of the spec's kind in a fixed order.
        """
    def __repr__(self) -> str: ...
