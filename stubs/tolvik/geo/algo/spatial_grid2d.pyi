"""Grid-based spatial index for fast overlap queries.

Divides the 2D plane into fixed-size cells and associates each
inserted item with the cells its bounding box touches.
"""

from typing import List, Sequence
from typing import SupportsFloat

class SpatialGrid:
    """A grid-based spatial index for fast overlap queries.

    Divides the 2D plane into fixed-size cells and indexes items by
    their bounding box for efficient overlap lookups.
    """
    def __init__(self, cell_size: SupportsFloat) -> None:
        """Create a new spatial grid with the given cell size.

        :param cell_size: Side length of each grid cell in mm.
        :raises ValueError: cell_size is not positive and finite.
        """
    def insert(self, index: int, bbox: Sequence[float]) -> None:
        """Insert an item into the grid by its bounding box.

        :param index: Unique identifier for the item.
        :param bbox: [x_min, y_min, x_max, y_max].
        :complexity: O(1) amortised
        """
    def query(self, bbox: Sequence[float]) -> List[int]:
        """Query all items whose bounding box overlaps *bbox*.

        :param bbox: [x_min, y_min, x_max, y_max].
        :returns: Sorted list of matching item indices.
        :complexity: O(cells + k) where k = number of matching items
        """
    def remove(self, index: int, bbox: Sequence[float]) -> None:
        """Remove an item from the grid by its bounding box.

        :param index: Unique identifier for the item.
        :param bbox: [x_min, y_min, x_max, y_max].
        :complexity: O(cells) where cells = number of grid cells the bbox touches
        """
    def clear(self) -> None:
        """Remove all items from the grid.

        :complexity: O(n) where n = number of items
        """
    def __repr__(self) -> str: ...
