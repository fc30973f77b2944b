from collections.abc import Sequence
from typing import ClassVar, Protocol

import numpy as np
import numpy.typing as npt
from typing import SupportsFloat, SupportsIndex

__all__ = ["ScanMode", "ScanLine", "find_mask_bounding_box", "find_segments", "line_pixels",
           "generate_scan_lines", "generate_horizontal_scan_positions", "resample_rows",
           "downsample_power_values", "extract_zero_power_segments"]

class _HasToList(Protocol):
    # A numpy array or anything else whose tolist() gives the values.
    def tolist(self) -> object: ...

class ScanMode:
    """Scan mode for raster operations.

    SEGMENTED: skip zero-power gaps within a scan line.
    FULL_SWEEP: emit the full line with power values, zeros included.
    """

    SEGMENTED: ClassVar[ScanMode]
    FULL_SWEEP: ClassVar[ScanMode]
    @property
    def name(self) -> str: ...
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...

class ScanLine:
    """A single scan line with its pixel coverage and mm-space endpoints.

    Produced by generate_scan_lines; holds a unique index on the global grid, its start and end
    positions in mm and the pixels it intersects.
    """

    def __init__(
        self,
        index: SupportsIndex,
        start_mm: tuple[float, float],
        end_mm: tuple[float, float],
        pixels: Sequence[tuple[int, int]],
        line_interval_mm: SupportsFloat,
    ) -> None: ...
    @property
    def index(self) -> int: ...
    @property
    def start_mm(self) -> tuple[float, float]: ...
    @property
    def end_mm(self) -> tuple[float, float]: ...
    @property
    def pixels(self) -> list[tuple[int, int]]: ...
    @property
    def line_interval_mm(self) -> float: ...
    def length_mm(self) -> float:
        """The Euclidean distance from start_mm to end_mm."""
    def direction(self) -> tuple[float, float]:
        """The unit direction from start_mm to end_mm; (1.0, 0.0) for a line shorter than 1e-9."""
    def pixel_to_mm(self, px: SupportsIndex, py: SupportsIndex, pixels_per_mm: tuple[float, float]) -> tuple[float, float]:
        """The centre of a pixel in image millimetres, projected onto the line.

        :param px: The pixel's column.
        :param py: The pixel's row.
        :param pixels_per_mm: (x, y) resolution in px/mm.
        :returns: The projection of ((px + 0.5) / x, (py + 0.5) / y) onto the line through start_mm and
            end_mm; start_mm for a line shorter than 1e-9.
        """

def find_mask_bounding_box(mask: npt.ArrayLike) -> tuple[int, int, int, int] | None:
    """Bounding box of the non-zero pixels of a mask.

    :param mask: 2-D array of bytes or bools.
    :returns: (y_min, y_max, x_min, x_max), all inclusive, or None when no pixel is set.
    :complexity: O(width * height)
    """

def find_segments(values: _HasToList) -> list[tuple[int, int]]:
    """Runs of consecutive non-zero values.

    :param values: An object whose tolist() yields integers 0..255 (a numpy array).
    :returns: (start, end) index pairs, start inclusive and end exclusive, in increasing order.
    :complexity: O(n)
    """

def line_pixels(start: tuple[float, float], end: tuple[float, float], width: SupportsIndex, height: SupportsIndex) -> list[tuple[int, int]]:
    """Pixels of a width x height image crossed by the segment from start to end (pixel units).

    :returns: (x, y) tuples inside the image, in walking order (a row or column by increasing index);
        [] when an end point is not finite.
    :complexity: O(min(max(|dx|, |dy|), width + height)): only the stretch over the image is walked.
    """

def generate_scan_lines(
    bbox: tuple[int, int, int, int],
    image_size: tuple[int, int],
    pixels_per_mm: tuple[float, float],
    line_interval_mm: SupportsFloat,
    direction_degrees: SupportsFloat = 0.0,
    offset_x_mm: SupportsFloat = 0.0,
    offset_y_mm: SupportsFloat = 0.0,
    global_center_mm: tuple[float, float] | None = None,
) -> list[ScanLine]:
    """Generate scan lines covering a bounding box.

    Lines lie on a grid fixed in global millimetres (image mm plus the offsets), so images engraved
    side by side with the same interval and direction share their lines. A line along a pixel row
    or column lists the row or column it lies in; a slanted line the pixels whose centres lie
    nearest to it.

    :param bbox: (y_min, y_max, x_min, x_max) pixel box, inclusive.
    :param image_size: (width, height) in pixels.
    :param pixels_per_mm: Pixel density in x and y.
    :param line_interval_mm: Spacing of the lines; a negative interval gives no lines.
    :param direction_degrees: Line direction; 0 runs along +x, 90 along +y (down the image).
    :param offset_x_mm: Global x of the image's left edge.
    :param offset_y_mm: Global y of the image's top edge.
    :param global_center_mm: Centre the line segments on the foot of this point instead of the box centre.
    :returns: Lines that cross the image, in increasing index order.
    :raises ValueError: A zero or non-finite interval, a non-finite pixel density, direction, offset or
        global centre, or more than 1000000 lines.
    :complexity: O(lines * line length in pixels)
    """

def generate_horizontal_scan_positions(
    y_min_px: SupportsIndex,
    y_max_px: SupportsIndex,
    height_px: SupportsIndex,
    pixels_per_mm: tuple[float, float],
    line_interval_mm: SupportsFloat,
    offset_y_mm: SupportsFloat,
) -> tuple[list[float], list[float]]:
    """Positions of horizontal scan lines on the global grid.

    :returns: (y_coords_mm, y_coords_px): positions in image mm and as fractional pixel rows
        clamped to the image.
    :raises ValueError: A zero or non-finite interval, a non-finite y pixel density or offset, more than
        1000000 positions, or height_px below 1 when a position is produced.
    :complexity: O(positions)
    """

def resample_rows(image: npt.ArrayLike, y_coords_px: _HasToList) -> npt.NDArray[np.float64]:
    """Rows linearly interpolated at fractional row positions.

    :param image: 2-D array of bytes.
    :param y_coords_px: Row positions; an object whose tolist() yields floats (a numpy array).
        Positions beyond the first or last row repeat the edge row.
    :returns: float64 array of shape (len(y_coords_px), width).
    :raises ValueError: When positions are asked of an image without rows.
    :complexity: O(len(y_coords_px) * width)
    """

def downsample_power_values(
    power_values: _HasToList, start_mm: tuple[float, float], end_mm: tuple[float, float], sample_interval_mm: SupportsFloat
) -> tuple[bytes, list[float], list[float]]:
    """Downsample power values along a scan segment.

    If the sample interval is larger than the native pixel spacing the values are resampled at the
    target spacing, otherwise the values are returned unchanged with their positions.

    :param power_values: An object whose tolist() yields integers 0..255 (a numpy array).
    :returns: (power bytes, x positions in mm, y positions in mm).
    :complexity: O(output samples)
    """

def extract_zero_power_segments(
    start: tuple[float, float, float], end: tuple[float, float, float], power_values: bytes | _HasToList
) -> list[float]:
    """Find the contiguous runs of zero values and their 3D start and end points.

    Points are interpolated linearly along the scan line; step i of n covers [i / n, (i + 1) / n].

    :param power_values: bytes, or an object whose tolist() yields integers 0..255.
    :returns: Flat [sx, sy, sz, ex, ey, ez, ...] of f32 precision.
    :complexity: O(n)
    """
