"""Burn-grid helpers: per-vertex power UVs for a stock mesh."""

import numpy as np
import numpy.typing as npt

__all__ = ["compute_power_uvs"]

def compute_power_uvs(
    positions: npt.NDArray[np.float32],
    origin_mm: tuple[float, float],
    px_per_mm: tuple[float, float],
    size_px: tuple[int, int],
) -> npt.NDArray[np.float32]:
    """Map stock mesh vertices onto a burn grid as texture coordinates.

    u = (x - origin_x) * px_per_mm_x / max(width, 1) and
    v = (y - origin_y) * px_per_mm_y / max(height, 1); z is not used and
    nothing is clamped. A vertex at the grid's origin corner maps to (0, 0)
    and one at the far corner to (1, 1). The result is a float32 array of
    shape (N, 2), index-aligned with positions.

    :param positions: A float32 array of shape (N, 3).
    :param origin_mm: The grid's origin corner (x, y) in mm.
    :param px_per_mm: Pixels per mm along x and y.
    :param size_px: The grid's (width, height) in pixels.
    :returns: A float32 array of shape (N, 2).
    :raises ValueError: "positions must be an (N, 3) array".
    :complexity: O(N).
    """
