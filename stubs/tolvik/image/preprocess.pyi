from collections.abc import Sequence

import numpy as np
import numpy.typing as npt
from typing import SupportsFloat, SupportsIndex

__all__ = ["grayscale_to_binary", "get_component_areas", "filter_components", "denoise_binary",
           "compute_adaptive_threshold"]

def grayscale_to_binary(
    gray: npt.ArrayLike, threshold: SupportsFloat = 0.5, invert: bool = False, auto_threshold: bool = True
) -> npt.NDArray[np.uint8]:
    """Binarise a grayscale image.

    Pixels at or below the threshold become foreground (1); *invert* makes pixels above it
    foreground. With *auto_threshold* the threshold comes from Otsu's method.

    :param gray: 2-D array of gray codes 0..255.
    :param threshold: Threshold in [0, 1] (times 255, truncated); used when auto_threshold is False.
    :param invert: Mark the pixels above the threshold.
    :param auto_threshold: Use Otsu's method.
    :returns: uint8 array of 0 and 1, shape (height, width).
    :complexity: O(width * height)
    """

def get_component_areas(binary: npt.ArrayLike) -> list[int]:
    """Areas of the 8-connected components, background excluded, ascending.

    :param binary: 2-D array; any non-zero byte is foreground.
    :returns: Pixel counts, ascending; [] without foreground.
    :complexity: O(width * height)
    """

def filter_components(binary: npt.ArrayLike, min_area: SupportsIndex) -> npt.NDArray[np.uint8]:
    """Remove components smaller than min_area, 8-connectivity.

    :param binary: 2-D array; any non-zero byte is foreground.
    :param min_area: Smallest area kept; 0 and 1 return the input unchanged.
    :returns: New uint8 array, shape (height, width).
    :complexity: O(width * height)
    """

def denoise_binary(binary: npt.ArrayLike) -> npt.NDArray[np.uint8]:
    """Remove noise components.

    Computes the components, finds the largest gap in the distribution of their areas to separate
    noise from content, and removes the small components.

    :param binary: 2-D array; any non-zero byte is foreground.
    :returns: New uint8 array, shape (height, width).
    :complexity: O(width * height)
    """

def compute_adaptive_threshold(areas: Sequence[int]) -> int:
    """Area threshold separating noise from content.

    :param areas: The sorted list of component areas (the result does not depend on the order).
    :returns: 0 for no areas, else a threshold between 2 and 100.
    :complexity: O(n log n)
    """
