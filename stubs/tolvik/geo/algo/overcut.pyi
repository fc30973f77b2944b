"""Overcut operations for closed contours.

Extends closed contours past their start point to ensure complete cuts
through the material, particularly in cutting applications where the
tool may not fully penetrate at the start and end point.
"""

from tolvik.geo import Geometry
from typing import SupportsFloat

def apply_overcut(geometry: Geometry, overcut: SupportsFloat) -> Geometry:
    """Extend a closed contour past its start point.

    The tool slows down at corners and may not cut through completely where
    the contour starts and ends; the path is extended by the overcut distance
    past the start point to ensure a clean cut.

    A geometry that is not closed or is empty, or an overcut of 0 or less,
    gives the geometry back unchanged.

    :param geometry: The input geometry (must be closed).
    :param overcut: Distance to extend past the start point.
    :returns: A new geometry with the overcut applied.
    :complexity: O(n) in the number of commands
    """
