from typing import Optional, Tuple

from tolvik.ops.state import State
from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat

_Point = Tuple[float, float]

def generate_helix(part: Part, center: _Point, start_radius: SupportsFloat, z_start: SupportsFloat, z_end: SupportsFloat, pitch: SupportsFloat,
                   direction: str = "CW", angular_step: SupportsFloat = 0.1, state: Optional[State] = None) -> AssemblyResult:
    """Generate a helical entry path.

    Runs on the part's default face: applies ``state`` (the default State when None), one
    travel move to the first point at ``z_start``, then cutting moves down the cylindrical
    helix; records the disk of radius ``start_radius`` in the face's cleared area.

    :param part: The Part; its default face is worked.
    :param center: Helix axis (x, y), mm.
    :param start_radius: Radius of the tool-centre path, mm; also the recorded disk's radius.
    :param z_start: Z of the first point, mm.
    :param z_end: Z of the last point, mm; below z_start, else no motion.
    :param pitch: Z descent per full revolution, mm.
    :param direction: "CCW" (exactly) for counter-clockwise; any other text is clockwise, with a
        UserWarning when it is not "CW".
    :param angular_step: Largest angle between consecutive points, radians.
    :param state: Machine State applied before the motion, or None.
    :returns: The AssemblyResult with the Ops, the start and end poses and the trace.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :raises ValueError: A non-finite pitch or angular_step, or more than 1,000,000 segments.
    :complexity: O(n) for n = ceil(2 pi (z_start - z_end) / (pitch * angular_step)) points.
    """

class HelixSpec:
    """Parameters of the helix assembler (cylindrical helical entry)."""

    def __init__(self, center: _Point, start_radius: SupportsFloat, z_start: SupportsFloat, z_end: SupportsFloat, pitch: SupportsFloat,
                 direction: str = "CW", angular_step: SupportsFloat = 0.1) -> None:
        """Values are stored unchanged; ``direction`` is resolved when the spec runs."""
    @property
    def center(self) -> _Point:
        """Helix axis (x, y), mm."""
    @property
    def start_radius(self) -> float:
        """Radius of the tool-centre path, mm."""
    @property
    def z_start(self) -> float:
        """Z of the first point, mm."""
    @property
    def z_end(self) -> float:
        """Z of the last point, mm."""
    @property
    def pitch(self) -> float:
        """Z descent per revolution, mm."""
    @property
    def direction(self) -> str:
        """"CW" or "CCW"."""
    @property
    def angular_step(self) -> float:
        """Largest angle between consecutive points, radians."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
