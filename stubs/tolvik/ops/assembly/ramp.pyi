from typing import Optional, Tuple

from tolvik.ops.state import State
from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat

_Point = Tuple[float, float]

def generate_ramp(part: Part, start: _Point, end: _Point, z_start: SupportsFloat, z_end: SupportsFloat,
                  max_ramp_angle_deg: SupportsFloat = 45.0, style: str = "zigzag", lateral_amplitude: SupportsFloat = 2.0,
                  state: Optional[State] = None) -> AssemblyResult:
    """Generate a ramp entry path.

    Runs on the part's default face: applies ``state``, one travel move to the ramp's first
    point, then cutting moves descending along the line from ``start`` to ``end`` (lengthened
    at both ends when steeper than ``max_ramp_angle_deg``). A ramp that moves records the band
    of radius ``lateral_amplitude`` swept from ``start`` to ``end``; an empty ramp records nothing.

    :param part: The Part; its default face is worked.
    :param start: Start of the ramp line (x, y), mm.
    :param end: End of the ramp line (x, y), mm.
    :param z_start: Z at the start of the descent, mm.
    :param z_end: Z at the end of the descent, mm; below z_start, else no motion.
    :param max_ramp_angle_deg: Steepest allowed descent against the XY plane, degrees.
    :param style: "linear" (exactly) for a straight ramp; any other text weaves (zig-zag).
    :param lateral_amplitude: Sideways zig-zag amplitude and band radius, mm.
    :param state: Machine State applied before the motion, or None.
    :returns: The AssemblyResult with the Ops, the start and end poses and the trace.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :complexity: O(n) for n <= 1,000,000 samples every 0.1 mm.
    """

class RampSpec:
    """Parameters of the ramp assembler (straight or zig-zag ramped entry)."""

    def __init__(self, start: _Point, end: _Point, z_start: SupportsFloat, z_end: SupportsFloat, max_ramp_angle_deg: SupportsFloat = 45.0,
                 style: str = "zigzag", lateral_amplitude: SupportsFloat = 2.0) -> None:
        """Values are stored unchanged; ``style`` is resolved when the spec runs."""
    @property
    def start(self) -> _Point:
        """Start of the ramp line (x, y), mm."""
    @property
    def end(self) -> _Point:
        """End of the ramp line (x, y), mm."""
    @property
    def z_start(self) -> float:
        """Z at the start of the descent, mm."""
    @property
    def z_end(self) -> float:
        """Z at the end of the descent, mm."""
    @property
    def max_ramp_angle_deg(self) -> float:
        """Steepest descent angle, degrees."""
    @property
    def style(self) -> str:
        """"linear" or "zigzag"."""
    @property
    def lateral_amplitude(self) -> float:
        """Sideways zig-zag amplitude, mm."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
