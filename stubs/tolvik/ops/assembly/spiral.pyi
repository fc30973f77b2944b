from typing import Optional, Tuple

from tolvik.ops.state import State
from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat

_Point = Tuple[float, float]

def generate_spiral(part: Part, center: _Point, z: SupportsFloat, start_radius: SupportsFloat, end_radius: SupportsFloat,
                    revolutions: SupportsFloat, direction: str = "CW", angular_step: SupportsFloat = 0.1, start_angle: SupportsFloat = 0.0,
                    state: Optional[State] = None) -> AssemblyResult:
    """Generate a flat spiral entry path.

    Runs on the part's default face: applies ``state``, one travel move to the first spiral
    point, cutting moves along the spiral and one finishing circle at ``end_radius``; records
    the disk of radius ``end_radius``.

    :param part: The Part; its default face is worked.
    :param center: Spiral centre (x, y), mm.
    :param z: Constant Z of the motion, mm.
    :param start_radius: Radius at the first point, mm.
    :param end_radius: Radius at the end of the spiral and of the finishing circle, mm.
    :param revolutions: Number of turns, may be fractional.
    :param direction: "CCW" (exactly) for counter-clockwise; any other text is clockwise.
    :param angular_step: Largest angle between consecutive points, radians.
    :param start_angle: Angle of the first point, radians from +X.
    :param state: Machine State applied before the motion, or None.
    :returns: The AssemblyResult with the Ops, the start and end poses and the trace.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :raises ValueError: Non-finite revolutions or angular_step, or more than 1,000,000 segments.
    :complexity: O(n) in the number of points.
    """

class SpiralSpec:
    """Parameters of the spiral assembler (flat Archimedean spiral)."""

    def __init__(self, center: _Point, z: SupportsFloat, start_radius: SupportsFloat, end_radius: SupportsFloat, revolutions: SupportsFloat,
                 direction: str = "CW", angular_step: SupportsFloat = 0.1, start_angle: SupportsFloat = 0.0) -> None:
        """Values are stored unchanged; ``direction`` is resolved when the spec runs."""
    @property
    def center(self) -> _Point:
        """Spiral centre (x, y), mm."""
    @property
    def z(self) -> float:
        """Constant Z of the motion, mm."""
    @property
    def start_radius(self) -> float:
        """Radius at the first point, mm."""
    @property
    def end_radius(self) -> float:
        """Radius at the end and of the finishing circle, mm."""
    @property
    def revolutions(self) -> float:
        """Number of turns, may be fractional."""
    @property
    def direction(self) -> str:
        """"CW" or "CCW"."""
    @property
    def angular_step(self) -> float:
        """Largest angle between consecutive points, radians."""
    @property
    def start_angle(self) -> float:
        """Angle of the first point, radians from +X."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
