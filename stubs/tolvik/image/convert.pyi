import numpy as np
import numpy.typing as npt
from typing import SupportsIndex

__all__ = ["rgba_to_grayscale", "rgba_to_binary", "rgba_to_grayscale_inplace"]

def rgba_to_grayscale(
    rgba: npt.ArrayLike, width: SupportsIndex, height: SupportsIndex, stride: SupportsIndex
) -> tuple[npt.NDArray[np.uint8], npt.NDArray[np.float32]]:
    """Convert a BGRA buffer to grayscale with proper alpha unpremultiplication.

    Pixels are premultiplied BGRA (ARGB32 in little-endian memory), rows *stride* pixels apart.
    Colours are unpremultiplied, blended onto a white background in linear light and reduced with
    BT.601 luminance weights.

    :param rgba: Flat buffer of at least ((height - 1) * stride + width) * 4 bytes.
    :param width: Image width in pixels.
    :param height: Image height in pixels.
    :param stride: Row stride in pixels.
    :returns: (gray, alpha): uint8 gray codes and float32 alpha (A / 255), each of shape (height, width).
    :raises ValueError: The buffer is shorter than width, height and stride require.
    :raises OverflowError: A negative width, height or stride, or an element outside 0..255.
    :complexity: O(width * height)
    """

def rgba_to_binary(
    rgba: npt.ArrayLike, width: SupportsIndex, height: SupportsIndex, stride: SupportsIndex, threshold: SupportsIndex = 128, invert: bool = False
) -> npt.NDArray[np.uint8]:
    """Convert a BGRA buffer to a binary image (1 = burn).

    Transparent pixels (alpha 0) are always white (0). Otherwise a pixel darker than the threshold
    becomes black (1); with invert True, pixels brighter than the threshold become black (1).

    :param rgba: Flat buffer of at least ((height - 1) * stride + width) * 4 bytes.
    :param width: Image width in pixels.
    :param height: Image height in pixels.
    :param stride: Row stride in pixels.
    :param threshold: Gray code 0..255.
    :param invert: Mark the light pixels instead of the dark ones.
    :returns: uint8 array of 0 and 1, shape (height, width).
    :raises ValueError: The buffer is shorter than width, height and stride require.
    :complexity: O(width * height)
    """

def rgba_to_grayscale_inplace(rgba: npt.ArrayLike, width: SupportsIndex, height: SupportsIndex, stride: SupportsIndex) -> None:
    """Write the gray code of each pixel over its blue, green and red bytes; alpha is untouched.

    The change reaches the caller when *rgba* is a one-dimensional numpy array (the flat buffer);
    for a list the result is lost.

    :param rgba: Flat buffer of at least ((height - 1) * stride + width) * 4 - 1 bytes.
    :param width: Image width in pixels.
    :param height: Image height in pixels.
    :param stride: Row stride in pixels.
    :raises ValueError: The buffer is shorter than width, height and stride require.
    :complexity: O(width * height)
    """
