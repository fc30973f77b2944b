"""Image processing functions for CNC engraving applications.

This module provides:
- sRGB to linear and linear to sRGB colour-space conversion
- RGBA buffer to grayscale conversion with alpha unpremultiplication
- RGBA buffer to binary image conversion
- Grayscale normalisation with auto-levels
- Dithering of grayscale to binary output (Floyd-Steinberg, Bayer, minimum run length)
- Rasterisation of the scan lines of an Ops into pixel buffers
"""

import numpy as np
import numpy.typing as npt

from tolvik.ops import Ops

from tolvik.compressed_array import CompressedArray
from . import composite as composite
from . import convert as convert
from . import dither as dither
from . import grayscale as grayscale
from . import pbr as pbr
from . import preprocess as preprocess
from . import render as render
from . import scan as scan
from . import srgb as srgb
from . import transparency as transparency
from typing import SupportsIndex

__all__ = ["composite", "convert", "dither", "grayscale", "pbr", "preprocess", "rasterize_scanlines", "render",
           "scan", "srgb", "transparency"]

def rasterize_scanlines(
    ops: Ops,
    width_px: SupportsIndex,
    height_px: SupportsIndex,
    px_per_mm: tuple[float, float],
    origin_mm: tuple[float, float] | None = None,
    radius_px: SupportsIndex = 0,
) -> CompressedArray | npt.NDArray[np.bytes_]:
    """Rasterise the ScanLine commands of *ops* into a 2D power-map buffer.

    Their millimetre coordinates are converted to pixels with *px_per_mm* (the map's origin at
    *origin_mm*, default (0.0, 0.0)); every pixel holds the maximum power value written to it. When
    *radius_px* is greater than zero each rasterised sample is widened to a square brush of side
    2 * radius_px + 1, merged by maximum, which equals a square morphological dilation of the thin
    raster, with coverage clipped at the texture edges (no wraparound).

    :param ops: The Ops to read; borrowed read-only during the call.
    :param width_px: Map width in pixels.
    :param height_px: Map height in pixels.
    :param px_per_mm: Pixels per millimetre in x and y.
    :param origin_mm: Millimetre position of the map's origin.
    :param radius_px: Half-size of the dilation brush in pixels.
    :returns: A CompressedArray of shape (height_px, width_px) and element type uint8, or
        numpy.array(b"") when the map holds no non-zero byte (also for a zero-sized map).
    :raises OverflowError: A negative or too large width_px, height_px or radius_px.
    :raises ValueError: width_px * height_px above 2147483647 pixels.
    :raises TypeError: ops is not an Ops, or a malformed pair.
    :complexity: O(scanline pixels * (2 * radius_px + 1))
    """
