"""Fold input types: the stock, the entries, and the grid budget."""

from collections.abc import Sequence
from tolvik.geo import Matrix

from . import RasterEffect, VectorEffect, VolumeEffect
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

__all__ = ["PrismaticStock", "CylinderStock", "GridBudget", "FoldEntry", "MaterialFoldSpec", "GridSpec"]

class PrismaticStock:
    """A prismatic stock: an outline in world millimetres (holes as further
    rings) extruded over its thickness. The top surface is z = 0 and the
    bottom z = -thickness.
    """

    def __init__(self, polygons: Sequence[PointsLike], thickness: SupportsFloat) -> None: ...
    @property
    def polygons(self) -> list[list[tuple[float, float]]]:
        """The stock outline and its holes, in world millimetres."""
    @property
    def thickness(self) -> float:
        """Stock thickness in mm."""

class CylinderStock:
    """A rotary stock folded in unrolled space: the axial coordinate maps to
    world x in [0, length], the circumference (arc length) to world y in
    [-pi*diameter/2, pi*diameter/2].
    """

    def __init__(self, diameter: SupportsFloat, length: SupportsFloat) -> None: ...
    @property
    def diameter(self) -> float:
        """Cylinder diameter in mm."""
    @property
    def length(self) -> float:
        """Cylinder length in mm."""

class GridBudget:
    """The resolution budget of the fold's raster outputs: the requested
    density and the cap on the pixels along either side. The fold scales
    the density down until both sides fit.
    """

    def __init__(self, px_per_mm: SupportsFloat = 50.0, max_px: SupportsIndex = 8192) -> None: ...
    @property
    def px_per_mm(self) -> float:
        """Requested density in pixels per mm."""
    @property
    def max_px(self) -> int:
        """Cap on the number of pixels along either side."""

class FoldEntry:
    """One compute node's contribution to a fold: its source key, the
    placement from the effects' workpiece-local millimetres to world
    millimetres, and its effects in the order they were emitted.
    """

    def __init__(self, source_key: str, placement: Matrix, effects: Sequence[VectorEffect | RasterEffect | VolumeEffect]) -> None: ...
    @property
    def source_key(self) -> str:
        """The node key of the compute node that produced the effects."""
    @property
    def placement(self) -> Matrix:
        """The Matrix from the effects' workpiece-local mm to world mm."""
    @property
    def effects(self) -> list[VectorEffect | RasterEffect | VolumeEffect]:
        """The effects, as given."""

class MaterialFoldSpec:
    """The full input of a fold: the stock, the entries, the grid budget
    and the laser values carried to the resulting state (0 means
    unconfigured).
    """

    def __init__(
        self,
        stock: PrismaticStock | CylinderStock,
        entries: Sequence[FoldEntry],
        grid: GridBudget | None = None,
        wavelength_nm: SupportsFloat = 0.0,
        max_power_watts: SupportsFloat = 0.0,
    ) -> None:
        """:raises TypeError: "stock must be a PrismaticStock or CylinderStock"."""
    @property
    def stock(self) -> PrismaticStock | CylinderStock:
        """The stock: a PrismaticStock or a CylinderStock."""
    @property
    def entries(self) -> list[FoldEntry]:
        """The fold entries (copies sharing the same effect objects)."""
    @property
    def grid(self) -> GridBudget:
        """The grid budget."""
    @property
    def wavelength_nm(self) -> float:
        """Laser emission wavelength in nm; 0 means unconfigured."""
    @wavelength_nm.setter
    def wavelength_nm(self, value: SupportsFloat) -> None: ...
    @property
    def max_power_watts(self) -> float:
        """Optical output power in watts at full power; 0 means unconfigured."""
    @max_power_watts.setter
    def max_power_watts(self, value: SupportsFloat) -> None: ...

class GridSpec:
    """The placement of a raster output in world millimetres: the corner of
    pixel (0, 0), the density and the size in pixels. Row 0 holds the
    lowest y.
    """

    @property
    def origin_mm(self) -> tuple[float, float]:
        """World position (x, y) of the corner of pixel (0, 0), in mm."""
    @property
    def px_per_mm(self) -> tuple[float, float]:
        """Pixels per millimetre along x and along y."""
    @property
    def size_px(self) -> tuple[int, int]:
        """Size (width, height) in pixels."""
