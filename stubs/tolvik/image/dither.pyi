import numpy as np
import numpy.typing as npt
from typing import SupportsIndex

__all__ = ["apply_floyd_steinberg_dither", "apply_minimum_run_length", "apply_bayer_dither"]

def apply_floyd_steinberg_dither(grayscale: npt.ArrayLike, invert: bool) -> npt.NDArray[np.uint8]:
    """Floyd-Steinberg error diffusion in linear light.

    :param grayscale: 2-D array of gray codes 0..255.
    :param invert: Swap black and white.
    :returns: uint8 array of 0 and 1 (1 = burn), shape (height, width).
    :complexity: O(width * height)
    """

def apply_minimum_run_length(binary: npt.ArrayLike, min_run_length: SupportsIndex) -> npt.NDArray[np.uint8]:
    """Remove runs shorter than the minimum.

    Each row is scanned on its own; runs of 1 shorter than *min_run_length* become 0.

    :param binary: 2-D array of bytes.
    :param min_run_length: Shortest run kept; 0 and 1 change nothing.
    :returns: New uint8 array, shape (height, width).
    :complexity: O(width * height)
    """

def apply_bayer_dither(
    grayscale: npt.ArrayLike, bayer_matrix: npt.ArrayLike, invert: bool, cell_size: SupportsIndex = 1
) -> npt.NDArray[np.uint8]:
    """Ordered dithering with a threshold matrix.

    :param grayscale: 2-D array of gray codes 0..255.
    :param bayer_matrix: Square n x n index matrix holding 0 to n * n - 1.
    :param invert: Mark the pixels above the threshold instead of those at or below it.
    :param cell_size: Pixels per matrix entry in each direction.
    :returns: uint8 array of 0 and 1 (1 = burn), shape (height, width).
    :raises ValueError: The matrix is not square, or (for a non-empty image) is empty or cell_size is 0.
    :complexity: O(width * height)
    """
