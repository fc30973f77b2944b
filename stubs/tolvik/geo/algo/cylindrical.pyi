"""Cylindrical coordinate transformation utilities."""

import numpy as np
import numpy.typing as npt
from typing import SupportsFloat

__all__ = ["transform_to_cylinder"]

def transform_to_cylinder(
    verts: npt.ArrayLike,
    diameter: SupportsFloat,
    colors: npt.ArrayLike | None = None,
    degrees_input: bool = False,
    radial_offset: SupportsFloat = 0.0,
) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.float32] | None, npt.NDArray[np.int32]]:
    """Wrap flat rotary line geometry onto a cylinder.

    The input has angular values on axis 1 (Y) and linear position on axis 0 (X); the output
    maps to X = linear position along the cylinder, Y = r * sin(theta), Z = r * cos(theta).
    Line segments are subdivided to follow the cylinder surface instead of cutting through
    the interior.

    :param verts: float32 array of shape (N, 3), vertices in pairs (line-list order).
    :param diameter: Cylinder diameter in mm; 0 or less returns the input unchanged.
    :param colors: Optional float32 array of shape (N, 4), RGBA per vertex.
    :param degrees_input: When False the Y values are motor units (mm along the surface)
        converted to degrees.
    :param radial_offset: Lifts overlay lines off the surface to avoid Z-fighting.
    :returns: (vertices (M, 3) float32, colours (M, 4) float32 or None, cum_subs int32 with
        one entry per input segment plus one).
    :raises ValueError: For a non-finite coordinate, or when the subdivision would exceed
        20000000 output vertices.
    :raises IndexError: When ``colors`` holds fewer than 8 values per segment.
    :complexity: O(N x subdivisions)
    """
