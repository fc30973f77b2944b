import numpy as np
import numpy.typing as npt
from typing import SupportsFloat, SupportsIndex

__all__ = ["compute_auto_levels", "normalize_grayscale"]

def compute_auto_levels(gray_image: npt.ArrayLike, clip_percent: SupportsFloat = 1.0) -> tuple[int, int]:
    """Compute black and white levels from the histogram.

    :param gray_image: Gray codes 0..255, any shape.
    :param clip_percent: Percent of the pixels clipped at each end.
    :returns: (black_point, white_point); (0, 255) for an empty image.
    :complexity: O(n)
    """

def normalize_grayscale(
    gray_image: npt.ArrayLike, black_point: SupportsIndex = 0, white_point: SupportsIndex = 255
) -> npt.NDArray[np.uint8]:
    """Stretch the codes between black_point and white_point to the full range 0..255.

    :param gray_image: Gray codes 0..255, any shape.
    :param black_point: Code mapped to 0.
    :param white_point: Code mapped to 255.
    :returns: uint8 array of the input's shape.
    :raises ValueError: "black_point must be less than white_point".
    :complexity: O(n)
    """
