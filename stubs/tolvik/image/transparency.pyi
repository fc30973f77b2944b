import numpy.typing as npt
from typing import SupportsIndex

__all__ = ["make_transparent_by_brightness", "make_transparent_except_color"]

def make_transparent_by_brightness(
    rgba: npt.ArrayLike, width: SupportsIndex, height: SupportsIndex, stride: SupportsIndex, threshold: SupportsIndex = 250
) -> None:
    """Clear alpha in place for pixels whose BT.601-weighted brightness is at least the threshold.

    The change reaches the caller when *rgba* is a one-dimensional numpy array.

    :param rgba: Flat BGRA buffer, rows *stride* pixels apart.
    :param width: Image width in pixels.
    :param height: Image height in pixels.
    :param stride: Row stride in pixels.
    :param threshold: Brightness 0..255.
    :raises ValueError: The buffer is shorter than width, height and stride require.
    :complexity: O(width * height)
    """

def make_transparent_except_color(
    rgba: npt.ArrayLike, width: SupportsIndex, height: SupportsIndex, stride: SupportsIndex, target_r: SupportsIndex, target_g: SupportsIndex, target_b: SupportsIndex
) -> None:
    """Clear alpha in place for pixels that do not match the target colour.

    :param rgba: Flat BGRA buffer, rows *stride* pixels apart.
    :param width: Image width in pixels.
    :param height: Image height in pixels.
    :param stride: Row stride in pixels.
    :param target_r: Red 0..255.
    :param target_g: Green 0..255.
    :param target_b: Blue 0..255.
    :raises ValueError: The buffer is shorter than width, height and stride require.
    :complexity: O(width * height)
    """
