from tolvik.ops.assembly import AssemblyResult
from tolvik.ops.part import Part
from typing import SupportsFloat, SupportsIndex

def adaptive_wavefronts(part: Part, step_over: SupportsFloat = 2.0, z: SupportsFloat = 0.0, area_tolerance: SupportsFloat = 1.0,
                        precision: SupportsFloat = 0.0, cut_feed_rate: SupportsIndex = 1200, cut_power: SupportsFloat = 1.0,
                        profile: bool = False) -> AssemblyResult:
    """Clear a pocket from the inside out in growing wavefronts.

    Seeds concentric circles one ``step_over`` apart around the pole of inaccessibility of the
    default face's stock region, adds the emitted ones to the face's cleared area, then grows
    the cleared area by ``step_over`` per wave (at most 1000 waves), cutting each wave's new
    outer front at height ``z``. When no seed circle reaches ``area_tolerance`` (a region narrower
    than a step-over), the largest inscribed circle seeds the waves, unless the whole region is
    smaller than the tolerance.

    :param part: The Part; its default face is worked and its cleared area grows.
    :param step_over: Spacing of the seed circles and growth per wave, mm.
    :param z: Height of every command, mm.
    :param area_tolerance: Smallest area of an emitted contour and of a wave's growth, mm^2.
    :param precision: Above 0: resampling step of the contours and frontier tolerance, mm.
    :param cut_feed_rate: Feed rate, mm/min (32-bit integer).
    :param cut_power: Power of the state.
    :param profile: Print the thread's profiling report after the run.
    :returns: The AssemblyResult with the Ops, the poses and one move event per motion command.
    :raises ValueError: More than 10,000 seed circles.
    :raises TypeError: An argument of the wrong type, naming the parameter.
    :complexity: At most 1000 waves, each one local merge and one frontier.
    """

class AdaptiveWavefrontSpec:
    """Parameters for the inside-out adaptive wavefront assembler."""

    def __init__(self, step_over: SupportsFloat = 2.0, z: SupportsFloat = 0.0, area_tolerance: SupportsFloat = 1.0,
                 precision: SupportsFloat = 0.0) -> None:
        """Values are stored unchanged; nothing is validated."""
    @property
    def step_over(self) -> float:
        """Spacing of the seed circles and growth per wave, mm."""
    @property
    def z(self) -> float:
        """Height of every generated command, mm."""
    @property
    def area_tolerance(self) -> float:
        """Smallest area of an emitted contour and of a wave's growth, mm^2."""
    @property
    def precision(self) -> float:
        """Above 0: resampling step of the contours and frontier tolerance, mm."""
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
