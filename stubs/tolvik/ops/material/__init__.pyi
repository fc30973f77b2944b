"""Material-effect folding: classifying what operations removed.

Assemblers emit MaterialEffects alongside their Ops — a unified
description of the material they remove, for CNC and laser alike.
fold_effects() aggregates the effects of many operations against one
stock into an immutable MaterialState snapshot: through-cut voids,
the burn surface map, provenance, and escalation signals for geometry
the current profiles cannot represent exactly.
"""

from collections.abc import Sequence

import numpy as np
import numpy.typing as npt

from tolvik.compressed_array import CompressedArray

from . import fold as fold
from . import grid as grid
from . import spec as spec
from . import state as state
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

__all__ = ["VectorEffect", "RasterEffect", "VolumeEffect", "spec", "state", "fold", "grid"]

class VectorEffect:
    """Material removed through a footprint over a Z interval.

    The stock surface is z = 0 and its bottom z = -thickness, so values
    inside the stock are negative. An absent z_from is open to the
    surface; an absent z_to goes through the bottom.
    """

    def __init__(
        self, polygons: Sequence[PointsLike], z_from: SupportsFloat | None = None, z_to: SupportsFloat | None = None
    ) -> None: ...
    def __repr__(self) -> str: ...
    @property
    def polygons(self) -> list[list[tuple[float, float]]]:
        """The footprint rings in workpiece-local millimetres."""
    @property
    def z_from(self) -> float | None:
        """Top of the removed interval in mm, or None when open to the stock surface."""
    @property
    def z_to(self) -> float | None:
        """Bottom of the removed interval in mm, or None when through the bottom."""

class RasterEffect:
    """A laser fluence map on a pixel grid, in J/cm^2.

    The grid is y-up: row 0 holds the lowest y and origin_mm is the
    corner of pixel (0, 0) in the effect's frame.
    """

    def __init__(
        self,
        fluence: npt.NDArray[np.float32],
        origin_mm: tuple[float, float],
        px_per_mm: tuple[float, float],
        cut_fluence_threshold: SupportsFloat | None = None,
    ) -> None:
        """:raises ValueError: "fluence map must be non-empty" for zero rows or columns."""
    def __repr__(self) -> str: ...
    @property
    def fluence(self) -> CompressedArray:
        """The fluence map (J/cm^2) as a CompressedArray of shape (height, width), row 0 at the lowest y."""
    @property
    def origin_mm(self) -> tuple[float, float]:
        """Position (x, y) of the corner of pixel (0, 0) in the effect's frame, in mm."""
    @property
    def px_per_mm(self) -> tuple[float, float]:
        """Pixels per millimetre along x and along y."""
    @property
    def cut_fluence_threshold(self) -> float | None:
        """Fluence in J/cm^2 at or above which the material is cut through, or None."""

class VolumeEffect:
    """Closed solids to be removed, in world millimetres.

    No assembler emits volume effects yet; the fold reports one as the
    escalation "solid_profile_required".
    """

    def __init__(
        self, positions: Sequence[tuple[float, float, float]], triangles: Sequence[tuple[int, int, int]]
    ) -> None: ...
    def __repr__(self) -> str: ...
    @property
    def positions(self) -> list[tuple[float, float, float]]:
        """Vertex positions (x, y, z) of the solid, in world millimetres."""
    @property
    def triangles(self) -> list[tuple[int, int, int]]:
        """Vertex index triples of the solid's triangles."""
