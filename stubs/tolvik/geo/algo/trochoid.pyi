"""Trochoidal path generation along a carrier polyline.

Provides generation of trochoidal paths with configurable diameter,
engagement angle, and step-over ratio.
"""

from typing import List, Sequence

from tolvik.geo.types import Point, Point3D
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def get_trochoid_along_3d(carrier: PointsLike, diameter: SupportsFloat, engagement_angle_deg: SupportsFloat = 90.0, step_over_ratio: SupportsFloat = 0.2, min_loop_radius: SupportsFloat = 0.5, z: SupportsFloat = 0.0) -> List[Point3D]:
    """Generate a trochoidal path along a carrier polyline.

    :param carrier: Sequence of (x, y) points defining the centerline.
    :param diameter: Trochoid generating circle diameter.
    :param engagement_angle_deg: Engagement angle in degrees (default 90).
    :param step_over_ratio: Forward advance per loop as fraction of diameter (default 0.2).
    :param min_loop_radius: Minimum trochoid loop radius in mm (default 0.5).
    :param z: Z height for all points (default 0.0).
    :returns: List of (x, y, z) points forming the trochoidal path.
    """

def get_trochoid_along_3d_ramped(carrier: PointsLike, diameter: SupportsFloat, z_start: SupportsFloat, z_end: SupportsFloat, engagement_angle_deg: SupportsFloat = 90.0, step_over_ratio: SupportsFloat = 0.2, min_loop_radius: SupportsFloat = 0.5) -> List[Point3D]:
    """Generate a trochoidal path with Z ramped along the carrier.

    The Z coordinate descends linearly from ``z_start`` to ``z_end``
    as a function of cumulative arc-length along the carrier.

    :param carrier: Sequence of (x, y) points defining the centerline.
    :param diameter: Trochoid generating circle diameter.
    :param z_start: Z height at the start of the carrier.
    :param z_end: Z height at the end of the carrier.
    :param engagement_angle_deg: Engagement angle in degrees (default 90).
    :param step_over_ratio: Forward advance per loop as fraction of diameter (default 0.2).
    :param min_loop_radius: Minimum trochoid loop radius in mm (default 0.5).
    :returns: List of (x, y, z) points forming the ramped trochoidal path.
    """
