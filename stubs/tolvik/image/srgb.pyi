import numpy as np
import numpy.typing as npt

__all__ = ["srgb_to_linear", "linear_to_srgb"]

def srgb_to_linear(array: npt.ArrayLike) -> npt.NDArray[np.float32]:
    """Convert sRGB pixel values (uint8) to linear light float32 values of the same shape.

    :param array: Integer codes 0..255, any shape.
    :returns: float32 array of the input's shape.
    :raises TypeError: An element is not an integer.
    :raises OverflowError: An element is outside 0..255.
    :complexity: O(n), one table read per element
    """

def linear_to_srgb(array: npt.ArrayLike, dither: bool = False) -> npt.NDArray[np.uint8]:
    """Convert linear light float32 values in [0, 1] to sRGB uint8 values of the same shape.

    Values are cast to float32 first and clamped to [0, 1]; NaN gives 0.

    :param array: Linear light values, any numeric dtype and shape.
    :param dither: Add uniform noise of one table step (unseeded) against banding.
    :returns: uint8 array of the input's shape.
    :raises TypeError: dither is not a bool.
    :complexity: O(n), one table read per element
    """
