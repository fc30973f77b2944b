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
    dpi. The wire-frame strokes get basic anti-aliasing; each subpath of the fills is closed and a
    pixel is filled when its centre lies inside them under the even-odd rule, arcs and curves
    followed exactly (a centre on the outline is inside on left and top edges and outside on
    right and bottom ones, as renderers decide); strokes are drawn black and fills light grey on white. A side is the size times
    dpi / 25.4 rounded up, a millionth of a pixel or less over a whole count being that count.

    :param strokes: Geometry drawn as lines (arcs and curves within a fraction of a pixel).
    :param fills: Geometry filled as regions.
    :param size_mm: Physical (width, height) in mm.
    :param dpi: Resolution; defaults to 96.
    :returns: Read-only uint8 array of shape (H, W, 4); (0, 0, 4) when a side rounds to 0 pixels.
    :raises TypeError: strokes or fills is not a Geometry, or size_mm is malformed.
    :raises ValueError: A side above the limit of 32768 pixels.
    :complexity: O(W * H + fill edges log fill edges + H * edges crossing a row + stroke length in pixels)
    """
