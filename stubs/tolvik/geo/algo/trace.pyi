"""Contour extraction from binary images.

Provides boundary tracing of foreground regions in a boolean image,
returning ordered point loops around each component in pixel
coordinates (y increases downward).
"""

from typing import List

import numpy.typing

from tolvik.geo.types import Point
def find_external_contours(boolean_image: numpy.typing.ArrayLike) -> List[List[Point]]:
    """Trace the outer boundary of each foreground region.

    Pixels with value 0 are background, non-zero values foreground. Each
    contour is an ordered loop of (x, y) points in pixel coordinates;
    contours with fewer than 3 points are dropped.

    :param boolean_image: 2D boolean array.
    :returns: List of contours, each a list of (x, y) points.
    :complexity: O(w*h) time, O(w*h) space where w*h is the image size
    """
