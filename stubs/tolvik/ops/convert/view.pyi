"""Rasterise Ops into premultiplied ARGB32 bitmaps on the worker pool.

Offers the free functions (render_ops, render_ops_batch, render_ops_into) and,
for the pipeline, the encoder spec class tolvik.ops.convert.ViewSpec.
"""

import numpy as np
import numpy.typing as npt

from tolvik.ops import Ops
from tolvik.ops.convert import ViewSpec

__all__ = ["RenderResult", "render_ops", "render_ops_batch", "render_ops_into"]

class RenderResult:
    """Result of render_ops: the premultiplied ARGB32 bitmap as a (H, W, 4) numpy
    uint8 array in byte order B, G, R, A, with the bbox and the effective pixels
    per millimetre applied by the renderer.
    """
    @property
    def bitmap(self) -> npt.NDArray[np.uint8]:
        """``(H, W, 4)`` ARGB32 bitmap (BGRA on little-endian)."""
    @property
    def bbox_mm(self) -> tuple[float, float, float, float]:
        """Geometry bbox in mm as ``(min_x, min_y, max_x, max_y)``."""
    @property
    def effective_ppm(self) -> tuple[float, float]:
        """Effective pixels-per-mm applied by the renderer after
        clamping to ``max_dimension_px`` / ``max_total_pixels``.
        """

def render_ops(ops: Ops, spec: ViewSpec) -> RenderResult | None:
    """Render an Ops into a new bitmap sized by the spec's pixels_per_mm and render_bbox.

    :param ops: The toolpath; read with the interpreter lock released.
    :param spec: The view parameters.
    :returns: The RenderResult, or None when the bbox is degenerate on both axes.
    :raises TypeError: When ``ops`` is no Ops or ``spec`` no ViewSpec.
    :complexity: O(pixels + segments)
    """

def render_ops_batch(items: list[tuple[Ops, ViewSpec]]) -> list[RenderResult | None]:
    """Render many (Ops, ViewSpec) pairs in parallel on the worker pool.

    :param items: A list of tuples whose first element is an Ops and second a ViewSpec.
    :returns: One RenderResult (or None) per item, in the order of ``items``.
    :raises TypeError: When ``items`` is no list or an item is malformed; nothing is rendered.
    :raises IndexError: For a tuple shorter than two.
    :complexity: O(total pixels + segments) spread over the worker threads.
    """

def render_ops_into(
    ops: Ops, spec: ViewSpec, bitmap: npt.NDArray[np.uint8], view_bbox: tuple[float, float, float, float]
) -> bool:
    """Draw an Ops over a caller's bitmap covering ``view_bbox``.

    Only the colours, LUTs and show_travel_moves of the spec are used. Do not touch the array
    while the call runs: it is written with the interpreter lock released.

    :param ops: The toolpath.
    :param spec: The view parameters.
    :param bitmap: A C-contiguous, writable numpy uint8 array of shape (H, W, 4).
    :param view_bbox: (min_x, min_y, max_x, max_y) in mm.
    :returns: True, or False (drawing nothing) when the view bbox is degenerate.
    :raises TypeError: "bitmap must be a numpy.uint8 3-D array".
    :raises ValueError: "bitmap must have shape (H, W, 4) with H, W > 0", "bitmap must be C-contiguous"
        or "bitmap must be writable".
    :complexity: O(pixels + segments)
    """
