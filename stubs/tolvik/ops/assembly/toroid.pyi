from typing import List, Optional, Sequence, Tuple

from tolvik.ops.state import State
from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

_Point = Tuple[float, float]
_Point3 = Tuple[float, float, float]

class ToroidSpec:
    """Parameters of the toroid assembler (constant-Z trochoid along a carrier)."""

    def __init__(self, carrier: PointsLike, tool_radius: SupportsFloat, step_over: SupportsFloat, target_z: SupportsFloat,
                 direction: str = "CW", angular_step: SupportsFloat = 0.1) -> None:
        """Values are stored unchanged; ``direction`` and ``angular_step`` do not change the path."""
    @property
    def carrier(self) -> List[_Point]:
        """The carrier waypoints."""
    @property
    def tool_radius(self) -> float:
        """Tool radius, mm."""
    @property
    def step_over(self) -> float:
        """Forward advance per trochoid loop, mm."""
    @property
    def target_z(self) -> float:
        """Cutting Z, mm."""
    @property
    def direction(self) -> str:
        """"CW" or "CCW"."""
    @property
    def angular_step(self) -> float:
        """Angular step, radians."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

class ToroidalClearSpec:
    """Parameters of the toroidal clear assembler (ramped Z-descending trochoid)."""

    def __init__(self, carrier: PointsLike, start: _Point3, target_z: SupportsFloat, tool_radius: SupportsFloat,
                 step_over: SupportsFloat, max_ramp_angle_deg: SupportsFloat = 5.0, direction: str = "CW",
                 angular_step: SupportsFloat = 0.1) -> None:
        """Values are stored unchanged; ``direction`` and ``angular_step`` do not change the path."""
    @property
    def carrier(self) -> List[_Point]:
        """The carrier waypoints."""
    @property
    def start(self) -> _Point3:
        """Entry point (x, y, z); its z is the entry height."""
    @property
    def target_z(self) -> float:
        """Final cutting Z, mm."""
    @property
    def tool_radius(self) -> float:
        """Tool radius, mm."""
    @property
    def step_over(self) -> float:
        """Forward advance per trochoid loop, mm."""
    @property
    def max_ramp_angle_deg(self) -> float:
        """Steepest descent angle, degrees."""
    @property
    def direction(self) -> str:
        """"CW" or "CCW"."""
    @property
    def angular_step(self) -> float:
        """Angular step, radians."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...

def generate_toroid(part: Part, carrier: PointsLike, tool_radius: SupportsFloat, step_over: SupportsFloat, target_z: SupportsFloat,
                    direction: str = "CW", angular_step: SupportsFloat = 0.1, state: Optional[State] = None) -> AssemblyResult:
    """Generate a toroidal (trochoidal) path along a carrier.

    Runs on the part's default face: applies ``state``, then trochoidal loops of diameter
    2 * tool_radius advancing ``step_over`` per loop at ``target_z``; records the band of
    half-width tool_radius along the carrier.

    :param part: The Part; its default face is worked.
    :param carrier: The slot axis, a sequence of (x, y) tuples, mm.
    :param tool_radius: Tool radius, mm.
    :param step_over: Forward advance per loop, mm.
    :param target_z: Cutting Z, mm.
    :param direction: Stored; does not change the path.
    :param angular_step: Stored; does not change the path.
    :param state: Machine State applied before the motion, or None.
    :returns: The AssemblyResult with the Ops, the start and end poses and the trace.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :raises ValueError: More than 1,000,000 trochoid segments.
    :complexity: O(n) in the number of points.
    """

def generate_toroidal_clear(part: Part, carrier: PointsLike, start: _Point3, target_z: SupportsFloat,
                            tool_radius: SupportsFloat, step_over: SupportsFloat, max_ramp_angle_deg: SupportsFloat = 5.0,
                            direction: str = "CW", angular_step: SupportsFloat = 0.1,
                            state: Optional[State] = None) -> AssemblyResult:
    """Generate a ramp-down toroidal clear path along a carrier.

    Descends from ``start``'s z to ``target_z`` in ramped trochoidal passes that alternate
    direction along the carrier, each dropping at most carrier length * tan(max_ramp_angle_deg),
    then runs one flat pass at ``target_z``.

    :param part: The Part; its default face is worked.
    :param carrier: The slot axis, a sequence of (x, y) tuples, mm.
    :param start: Entry point (x, y, z); only z, the entry height, is read.
    :param target_z: Final cutting Z, mm.
    :param tool_radius: Tool radius, mm.
    :param step_over: Forward advance per loop, mm.
    :param max_ramp_angle_deg: Steepest descent against the XY plane, degrees.
    :param direction: Stored; does not change the path.
    :param angular_step: Stored; does not change the path.
    :param state: Machine State applied before the motion, or None.
    :returns: The AssemblyResult with the Ops, the start and end poses and the trace.
    :raises RuntimeError: "internal error: toroidal clear exceeded maximum number of passes" when the
        descent needs more than 10,000 passes (or cannot descend); nothing is generated.
    :raises ValueError: More than 1,000,000 points over all passes.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :complexity: O(n) in the number of points.
    """
