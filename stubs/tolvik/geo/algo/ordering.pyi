"""Path ordering algorithms.

Pure-geometry combinatorial optimisations for sequencing paths such as
polylines and arcs, with no machining or CNC concepts.
"""

from typing import List, Sequence

from tolvik.geo.types import Point
from tolvik.geo.types import PointsLike
def order_nearest_neighbor(paths: Sequence[PointsLike]) -> List[int]:
    """Order paths greedily by nearest neighbour.

    The walk starts with the longest input path (most vertices) and then
    repeatedly selects the unvisited path whose first end point is closest to
    the current path's last end point. Paths are never reversed.

    :param paths: Sequence of paths, each a sequence of (x, y) points.
    :returns: List of indices into *paths* in visit order.
    :complexity: O(n^2) in the number of paths
    """
