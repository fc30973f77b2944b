"""Image processing functions for CNC engraving applications.

This module provides:
- sRGB to linear and linear to sRGB colour-space conversion
- RGBA buffer to grayscale conversion with alpha unpremultiplication
- RGBA buffer to binary image conversion
- Grayscale normalisation with auto-levels
- Dithering of grayscale to binary output (Floyd-Steinberg, Bayer, minimum run length)
- Rasterisation of the scan lines of an Ops into pixel buffers
"""

from typing import Any

from tolvik.ops import Ops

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

__all__ = ["composite", "convert", "dither", "grayscale", "pbr", "preprocess", "render",
           "scan", "srgb", "transparency"]


