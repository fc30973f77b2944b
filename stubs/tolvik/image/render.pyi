import numpy as np
import numpy.typing as npt

from tolvik.geo import Geometry
from typing import SupportsFloat

__all__ = ["geometry_to_image"]

def geometry_to_image(
    strokes: Geometry, fills: Geometry, size_mm: tuple[float, float], dpi: SupportsFloat = 96.0
) -> npt.NDArray[np.uint8]:
    """Rasterise vector geometry into an RGBA uint8 image.

    Converts millimetre, Y-up geometry into a pixel buffer (Y down, origin top left) at the given
    dpi. The wire-frame strokes get basic anti-aliasing and the closed polygons scan-line filling
    (even-odd); strokes are drawn black and fills light grey on white.

    :param strokes: Geometry drawn as lines.
    :param fills: Geometry filled as polygons (straight edges; arcs and curves by their chords).
    :param size_mm: Physical (width, height) in mm.
    :param dpi: Resolution; defaults to 96.
    :returns: Read-only uint8 array of shape (H, W, 4); (0, 0, 4) when a side rounds to 0 pixels.
    :raises TypeError: strokes or fills is not a Geometry, or size_mm is malformed.
    :raises ValueError: A side above the limit of 32768 pixels.
    :complexity: O(W * H + H * fill edges + stroke length in pixels)
    """
