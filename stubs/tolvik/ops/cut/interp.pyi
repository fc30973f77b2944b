from collections.abc import Sequence
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

__all__ = ["Interpolation", "point_in_valid_area", "rotate"]

_Point = tuple[float, float]

class Interpolation:
    """Bracket of steering angle against cut-area error.

    Holds at most two evaluated samples, one on each side of zero error when such
    samples exist, and proposes the next trial angle between them.
    """

    def __init__(self) -> None: ...
    def add(self, error: SupportsFloat, angle: SupportsFloat, pos: _Point) -> None:
        """Record an evaluated sample, keeping the two that bracket zero error best."""
    def has_pos(self, pos: _Point) -> bool:
        """Whether a held sample lies exactly at this position."""
    def min_angle(self) -> float:
        """The lower steering bound, proposed while no sample is held."""
    def max_angle(self) -> float:
        """The upper steering bound, proposed while one sample is held."""
    def clamp_angle(self, angle: SupportsFloat, max_deflection: SupportsFloat) -> float:
        """Clamp an angle to [-max_deflection, +max_deflection]; the bounds play no part."""
    def interpolate(self) -> float:
        """Linear interpolation between min and max to the angle of zero error,
        clamped to [0.2, 0.8] in parameter space."""
    def joint_is_valid(self) -> bool:
        """Whether min lies below zero error and max at or above it."""
    def __repr__(self) -> str: ...

def point_in_valid_area(pt: _Point, area: Sequence[PointsLike]) -> bool:
    """Whether the point lies inside a counter-clockwise ring of the area and inside no
    other ring; points on an edge count as inside."""

def rotate(v: _Point, angle: SupportsFloat) -> _Point:
    """Rotate the vector counter-clockwise by the angle in radians."""
