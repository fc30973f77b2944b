"""Flat Archimedean spiral path generation.

Produces a constant-Z spiral from a start radius to an end radius with
configurable direction, revolutions, and angular resolution. Used for
widening after a helical entry (EntryStrategy.Helix expand_to_diameter).
"""

from typing import List

from tolvik.geo.algo.helix import HelixDirection
from tolvik.geo.types import Point, Point3D
from typing import SupportsFloat

def generate_spiral_3d(center: Point, z: SupportsFloat, start_radius: SupportsFloat, end_radius: SupportsFloat, revolutions: SupportsFloat, direction: HelixDirection, angular_step: SupportsFloat = 0.1, start_angle: SupportsFloat = 0.0) -> List[Point3D]:
    """Generate a flat Archimedean spiral at constant Z.

    The spiral sweeps linearly from `start_radius` to `end_radius`
    over the requested number of revolutions.

    :param center: Center (x, y) of the spiral.
    :param z: Constant Z height of the spiral.
    :param start_radius: Starting radius.
    :param end_radius: Ending radius.
    :param revolutions: Total turns (may be fractional).
    :param direction: CW or CCW revolution.
    :param angular_step: Angular step in radians per vertex (default 0.1).
    :param start_angle: Starting angle in radians, 0 = +X axis (default 0.0).
    :returns: List of (x, y, z) points approximating the spiral.
    """
