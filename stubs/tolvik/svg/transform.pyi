"""SVG transform attribute parsing.

Parses a transform attribute value (translate, scale, rotate, skewX,
skewY, matrix, or a space-separated combination) into a 3x3 matrix.
"""

import numpy as np
import numpy.typing as npt

def parse_svg_transform(transform_str: str) -> npt.NDArray[np.float64]:
    """Parse a transform attribute into a 3x3 matrix.

    :param transform_str: The transform attribute text.
    :returns: float64 array [[a, c, e], [b, d, f], [0, 0, 1]]; the identity for empty text.
    :complexity: O(n)
    """
