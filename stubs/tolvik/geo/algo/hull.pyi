"""Hull computation from binary images.

Provides convex and concave (shrink-wrap) hull generation from boolean images, using contour tracing and a vacuum-like pull of the hull toward the content. Coordinates are returned in image pixel space (y increases downward).
"""

from typing import List, Optional

import numpy.typing

from tolvik.geo import Geometry
from typing import SupportsFloat
def get_enclosing_hull(boolean_image: numpy.typing.ArrayLike) -> Optional[Geometry]:
    """Compute a single convex hull enclosing all content.

    :param boolean_image: 2D array; non-zero elements are content.
    :returns: Closed Geometry in pixel coordinates, or None when there is no hull.
    :complexity: O(w*h) time and space for a w x h image
    """

def get_hulls_from_image(boolean_image: numpy.typing.ArrayLike) -> List[Geometry]:
    """Compute a separate convex hull for each distinct component.

    :param boolean_image: 2D array; non-zero elements are content.
    :returns: List of closed Geometry objects, one per component.
    :complexity: O(w*h) time and space for a w x h image
    """

def get_concave_hull(boolean_image: numpy.typing.ArrayLike, gravity: SupportsFloat = 0.1, allow_self_intersections: bool = False) -> Optional[Geometry]:
    """Compute a concave (shrink-wrap) hull around the content.

    :param boolean_image: 2D array; non-zero elements are content.
    :param gravity: Shrink-wrap factor in 0.0-1.0; 0 gives the convex hull.
    :param allow_self_intersections: When False the band stops at pinch points instead of crossing itself.
    :returns: Closed Geometry in pixel coordinates, or None when no content is found.
    :raises ValueError: gravity is NaN.
    :complexity: O(passes * n) for a band of n points, at most 1500 passes
    """
