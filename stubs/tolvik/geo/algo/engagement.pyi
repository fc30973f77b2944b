"""Circle-boundary overlap (engagement) metrics."""

from typing import Sequence, Tuple

from tolvik.geo.types import Point
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def get_point_engagement(
    center: Point, radius: SupportsFloat, fragments: Sequence[PointsLike]
) -> Tuple[float, float, float]:
    """Engagement angle, area, and chord depth at a disk centre.

    :param center: The disk centre (x, y).
    :param radius: The disk (tool) radius.
    :param fragments: The cleared-area polygons.
    :returns: (angle, area, chord_depth) of the uncleared part of the disk.
    """

def get_disk_segment_area(x: SupportsFloat, r: SupportsFloat) -> float:
    """Area under 2*sqrt(r²-x²) from x to r.

    This is the area of the circular segment to the right of the vertical
    line at x, for a disk of radius r centred at the origin.

    :param x: The position of the vertical line.
    :param r: The disk radius.
    :returns: The segment area.
    """

def get_angular_engagement(center: Point, radius: SupportsFloat, fragments: Sequence[PointsLike]) -> float:
    """Angular engagement (exact circle–polygon intersection).

    Returns the uncleared angular extent of the circle, in [0, 2π].

    :param center: The circle centre (x, y).
    :param radius: The circle radius.
    :param fragments: The cleared-area polygons.
    :returns: The uncleared angle in radians.
    """

def compute_engagement(d_to_boundary: SupportsFloat, radius: SupportsFloat) -> Tuple[float, float, float]:
    """Compute engagement angle, area, and chord depth.

    :param d_to_boundary: Signed distance from the tool centre to the boundary. Positive = outside the boundary.
    :param radius: The tool radius.
    :returns: (angle, area, chord_depth).
    """
