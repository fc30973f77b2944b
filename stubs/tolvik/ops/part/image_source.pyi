"""In-memory and lazy sources of pixel data for raster/shrinkwrap assemblers."""

from typing import Optional, Protocol, Tuple

import numpy.typing as npt
from typing import SupportsIndex

__all__ = ["WholeImageSource", "VipsChunkSource"]

class _VipsImage(Protocol):
    # What the chunked source reads of a pyvips.Image.
    @property
    def bands(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    def crop(self, left: SupportsIndex, top: SupportsIndex, width: SupportsIndex, height: SupportsIndex, /) -> _VipsImage: ...
    def write_to_memory(self) -> bytes: ...

class WholeImageSource:
    """An image held in memory: one byte per pixel, rows top to bottom."""

    def __init__(self, image: npt.ArrayLike) -> None:
        """Copy a 2-D array-like (numpy.asarray, cast to uint8 as numpy casts).

        :param image: Array of shape (height, width).
        :raises ValueError: The array is not 2-D or has a zero dimension.
        """
    @property
    def width(self) -> int:
        """Pixels per row."""
    @property
    def height(self) -> int:
        """Rows."""
    @property
    def dimensions(self) -> Tuple[int, int]:
        """(width, height)."""
    def read_slab(self, y_start: SupportsIndex, y_end: SupportsIndex) -> bytes:
        """Rows [y_start, min(y_end, height)) as bytes; empty when that range is empty.

        :param y_start: First row.
        :param y_end: End row (exclusive), clamped to the height.
        """
    def read_all(self) -> bytes:
        """A copy of all pixels, width * height bytes."""
    def is_cancelled(self) -> bool:
        """Always False."""
    def __getstate__(self) -> Tuple[int, int, bytes]:
        """The pickle state: (width, height, pixels)."""
    def __setstate__(self, state: Tuple[int, int, bytes]) -> None:
        """Rebuild from ``__getstate__``'s tuple.

        :param state: (width, height, pixels) with width * height bytes; anything else raises ValueError.
        """
    def __repr__(self) -> str: ...

class VipsChunkSource:
    """A pyvips image read lazily in slabs of rows."""

    def __init__(self, vips_image: _VipsImage, in_memory_threshold_mb: SupportsIndex = 256) -> None:
        """Wrap a single-band 8-bit pyvips image (any object with bands, width, height,
        crop and write_to_memory).

        :param vips_image: The image; a new reference is kept.
        :param in_memory_threshold_mb: Largest image (MiB) that read_all materialises; default 256.
        :raises ValueError: Not single-band, or a zero dimension.
        """
    @property
    def width(self) -> int:
        """Pixels per row."""
    @property
    def height(self) -> int:
        """Rows."""
    @property
    def dimensions(self) -> Tuple[int, int]:
        """(width, height)."""
    def read_slab(self, y_start: SupportsIndex, y_end: SupportsIndex) -> bytes:
        """Rows [y_start, min(y_end, height)) as bytes, cropped from the image; empty when
        that range is empty.

        :param y_start: First row.
        :param y_end: End row (exclusive), clamped to the height.
        :raises RuntimeError: The image gave no (or too little) data for the rows.
        """
    def read_all(self) -> Optional[bytes]:
        """All pixels as bytes, or None above the threshold or when the image gives too little data."""
    def is_cancelled(self) -> bool:
        """Always False."""
    def __repr__(self) -> str: ...
