"""Helical and conical helical path generation.

Provides generation of 3D helical polylines (cylindrical or conical)
with configurable direction (CW/CCW), pitch, and expansion/reduction.
"""

from typing import List, Optional

from tolvik.geo.types import Point, Point3D
from typing import SupportsFloat, SupportsIndex

class HelixDirection:
    """The turning sense of a helix or spiral: CW (0) or CCW (1), counter-clockwise with y up."""

    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    CW: HelixDirection
    CCW: HelixDirection

def generate_helix_3d(center: Point, start_radius: SupportsFloat, end_radius: SupportsFloat, z_start: SupportsFloat, z_end: SupportsFloat, pitch: SupportsFloat, direction: HelixDirection, angular_step: SupportsFloat = 0.1, min_revolutions: Optional[SupportsIndex] = None) -> List[Point3D]:
    """Generate a 3D helical polyline.

    :param center: Center (x, y) of the helix.
    :param start_radius: Starting radius at z_start.
    :param end_radius: Ending radius at z_end.
    :param z_start: Starting Z height.
    :param z_end: Ending Z height (must be lower than z_start).
    :param pitch: Z descent per full revolution.
    :param direction: CW or CCW revolution.
    :param angular_step: Angular step in radians per vertex (default 0.1).
    :param min_revolutions: Minimum number of revolutions (optional).
    :returns: List of (x, y, z) points approximating the helix.
    """
