"""Ramp entry path generation for milling.

Provides linear and zig-zag ramp generation for tool entry into material,
with automatic extension when the ramp angle exceeds the maximum.
"""

from typing import List

from tolvik.geo.types import Point, Point3D
from typing import SupportsFloat

class RampStyle:
    """The shape of a ramp entry: LINEAR (0), straight, or ZIG_ZAG (1), weaving sideways in a sine wave."""

    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    LINEAR: RampStyle
    ZIG_ZAG: RampStyle

def generate_ramp_3d(start: Point, end: Point, z_start: SupportsFloat, z_end: SupportsFloat, max_ramp_angle_deg: SupportsFloat = 45.0, style: RampStyle = RampStyle.LINEAR, lateral_amplitude: SupportsFloat = 1.0) -> List[Point3D]:
    """Generate a ramp entry polyline.

    If the direct ramp angle exceeds max_ramp_angle_deg, the ramp is
    extended in both directions along the same line.

    :param start: Start XY position.
    :param end: End XY position.
    :param z_start: Starting Z height.
    :param z_end: Ending Z height (must be lower than z_start).
    :param max_ramp_angle_deg: Maximum allowed ramp angle in degrees (default 45).
    :param style: Ramp style — LINEAR or ZIG_ZAG (default LINEAR).
    :param lateral_amplitude: Lateral oscillation amplitude for ZigZag (default 1.0).
    :returns: List of (x, y, z) points along the ramp.
    """
