"""A* pathfinding on a rasterised grid."""

from typing import List, Optional, Sequence

from tolvik.geo.types import Point
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

def find_path(from_: Point, to: Point, free_space: Sequence[PointsLike], obstacles: Optional[Sequence[PointsLike]] = None, obstacle_margin: SupportsFloat = 0.0, cell_size: SupportsFloat = 1.0) -> AStarPath:
    """Find a path between two points with A* on a rasterised grid.

    The walkable area is rasterised at *cell_size* resolution; a cell is free
    when its centre lies in a free-space polygon and in no obstacle. Obstacles
    are dilated by *obstacle_margin* (plus half a cell) before path finding.

    :param from_: Start point (x, y).
    :param to: Goal point (x, y).
    :param free_space: Sequence of walkable polygons, each a sequence of (x, y) points.
    :param obstacles: Sequence of obstacle polygons, or None for none.
    :param obstacle_margin: Distance by which obstacles are grown.
    :param cell_size: Side of a grid cell.
    :returns: AStarPath with the waypoints (cell centres), the visited count and the
        length, or None when there is no path.
    :raises ValueError: When the grid would exceed 10000000 cells or obstacle_margin
        is not finite.
    :complexity: O(W * H * V) rasterisation plus O(W * H log(W * H)) search
    """

class AStarPath:
    """The path find_path found: the cell centres from the start cell to the goal cell, the number of
    cells the search closed and the path's length."""

    @property
    def waypoints(self) -> List[Point]:
        ...
    @property
    def visited(self) -> int:
        ...
    @property
    def length(self) -> float:
        ...
