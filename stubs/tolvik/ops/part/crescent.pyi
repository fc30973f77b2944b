from typing import Sequence, Tuple
from typing import SupportsFloat
from tolvik.geo.types import PointsLike

__all__ = ["cut_area"]

_Point = Tuple[float, float]

def cut_area(
    c1: _Point, c2: _Point, radius: SupportsFloat, fragments: Sequence[PointsLike], valid_area: Sequence[PointsLike]
) -> Tuple[float, float]:
    """Fresh area of one tool step: the disk at c2 outside the disk at c1, outside the
    cleared fragments and inside the valid area, computed exactly.

    :param c1: Previous tool centre (x, y).
    :param c2: Next tool centre (x, y).
    :param radius: Tool radius in mm.
    :param fragments: Polygon list; counter-clockwise rings are cleared, clockwise rings holes.
    :param valid_area: Polygon list; empty for no restriction, otherwise only area inside
        every ring near the disk counts.
    :returns: (total, left) in mm^2; left is the part on the left of the step.
    :complexity: O(k * a) for k slabs and a ring edges spanning a slab
    """
