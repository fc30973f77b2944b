"""Helical and conical helical path generation.

Provides generation of 3D helical polylines (cylindrical or conical)
with configurable direction (CW/CCW), pitch, and expansion/reduction.
"""

from typing import List, Optional

from tolvik.geo.types import Point, Point3D

class HelixDirection:
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    CW: HelixDirection
    CCW: HelixDirection

def generate_helix_3d(center: Point, start_radius: float, end_radius: float, z_start: float, z_end: float, pitch: float, direction: HelixDirection, angular_step: float = 0.1, min_revolutions: Optional[int] = None) -> List[Point3D]:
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
