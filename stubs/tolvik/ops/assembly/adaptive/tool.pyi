from collections.abc import Sequence
from typing import SupportsFloat

__all__ = ["Tool"]

class Tool:
    """Cutting-tool state for adaptive clearing.

    Holds the tool centre position, heading and radius, the steering predictor and
    the gyroscope buffer of recent travel directions whose mean gives the smoothed
    heading; feed it direction vectors with push_gyro between solver steps.
    """

    def __init__(self, pos: Sequence[float], heading: SupportsFloat, radius: SupportsFloat) -> None: ...
    @property
    def pos(self) -> tuple[float, float, float]:
        """The tool centre (x, y, z) in mm."""
    @pos.setter
    def pos(self, value: Sequence[float]) -> None: ...
    @property
    def heading(self) -> float:
        """The current heading in radians; setting it leaves the direction history."""
    @heading.setter
    def heading(self, value: SupportsFloat) -> None: ...
    @property
    def radius(self) -> float:
        """The tool radius in mm."""
    def smoothed_heading(self) -> float:
        """The heading of the mean of the counted direction vectors."""
    def push_gyro(self, dir: Sequence[float]) -> None:
        """Push a travel direction (dx, dy), unnormalised, as the newest history slot."""
    def reset_gyro(self) -> None:
        """Refill the history with the current heading, counting one slot, and zero the predictor."""
    def update_predictor(self, delta: SupportsFloat) -> None:
        """Blend a steering angle into the predictor: 0.5 * delta + 0.5 * predictor."""
    def predicted_angle(self, max_deflection: SupportsFloat) -> float:
        """The predictor clamped to [-max_deflection / 2, +max_deflection / 2].

        :raises ValueError: max_deflection is negative or NaN.
        """
    def raw_predictor(self) -> float:
        """The predictor, unclamped."""
    def __repr__(self) -> str: ...
