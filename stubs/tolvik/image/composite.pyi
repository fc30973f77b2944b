from collections.abc import Iterable

import numpy as np
import numpy.typing as npt

__all__ = ["composite_views_into"]

def composite_views_into(
    target: npt.NDArray[np.uint8],
    views: Iterable[tuple[npt.NDArray[np.uint8], float, float, float, float]],
) -> None:
    """Composite several ARGB32 bitmaps into a target buffer with per-view positioning and scaling.

    Each source is placed at (dst_x, dst_y) in target pixel coordinates and scaled by
    (scale_x, scale_y); nearest-neighbour sampling; alpha blending follows the premultiplied
    "over" operator. All views are checked and copied before the target changes.

    :param target: Writeable, C-contiguous (H, W, 4) uint8 buffer (zero-initialised ARGB32
        premultiplied), changed in place.
    :param views: (source, dst_x, dst_y, scale_x, scale_y) tuples with (H, W, 4) uint8 sources.
    :raises TypeError: "target must be a numpy.uint8 3-D array", "source must be a numpy.uint8 3-D
        array", or a view that is not a tuple.
    :raises ValueError: "target must have shape (H, W, 4) with H, W > 0", "source must have shape
        (H, W, 4) with H, W > 0", "each view must be a tuple (source, dst_x, dst_y, scale_x,
        scale_y)", or a target that is not writeable or not C-contiguous.
    :complexity: O(covered target pixels)
    """
