"""The folded state of one stock: an immutable snapshot."""

from tolvik.compressed_array import CompressedArray

from .spec import GridSpec

__all__ = ["MaterialState"]

class MaterialState:
    """The folded state of one stock: an immutable snapshot."""

    def __repr__(self) -> str: ...
    @property
    def profile(self) -> str:
        """The profile that produced the state: "prismatic" or "cylindrical" (folded unrolled)."""
    @property
    def void_polygons(self) -> list[list[tuple[float, float]]]:
        """Regions removed through the full stock thickness, in world mm (empty for a cylinder)."""
    @property
    def depth_field(self) -> CompressedArray | None:
        """A removal-depth heightmap in mm on the grid, or None (no fold fills it yet)."""
    @property
    def surface_map(self) -> CompressedArray | None:
        """Per-pixel maximum laser fluence in J/cm^2 as a CompressedArray of shape (H, W), row 0 at the
        lowest y; None when no raster effect contributed."""
    @property
    def grid(self) -> GridSpec | None:
        """The world placement (GridSpec) of surface_map, or None."""
    @property
    def provenance(self) -> list[str]:
        """Source keys of the entries whose effects the fold took in, sorted and unique."""
    @property
    def escalation(self) -> str | None:
        """The first effect the profile cannot represent: "top_open_violation",
        "solid_profile_required" or None."""
    @property
    def wavelength_nm(self) -> float:
        """Laser emission wavelength in nm copied from the spec; 0 means unconfigured."""
    @property
    def max_power_watts(self) -> float:
        """Laser output power in watts copied from the spec; 0 means unconfigured."""
