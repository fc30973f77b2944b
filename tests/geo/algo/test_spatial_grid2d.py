import math

import pytest

from tolvik.geo.algo import spatial_grid2d as sg
from tolvik.geo.algo.spatial_grid2d import SpatialGrid


@pytest.fixture
def grid():
    return SpatialGrid(10.0)


def test_module_surface():
    assert sg.__doc__.startswith("Grid-based spatial index for fast overlap queries.\n\nDivides the 2D plane")
    assert sg.__all__ == ["SpatialGrid"]
    assert SpatialGrid.__doc__.startswith("A grid-based spatial index for fast overlap queries.")
    assert SpatialGrid.query.__doc__.startswith("query(self, bbox)")


@pytest.mark.parametrize("cell_size, text", [(10.0, "10"), (10, "10"), (2.5, "2.5"), (0.5, "0.5")])
def test_repr(cell_size, text):
    assert repr(SpatialGrid(cell_size)) == f"SpatialGrid(cell_size={text})"


@pytest.mark.parametrize(
    "index, bbox, hits, misses",
    [
        # A box edge on a cell boundary touches the cells on both sides.
        (0, [0, 0, 10, 10], [[15, 15, 16, 16], [1, 1, 2, 2], [1, 15, 2, 16]], [[21, 1, 22, 2], [-1, -1, -0.5, -0.5]]),
        (3, [-0.5, -0.5, -0.1, -0.1], [[-9, -9, -8, -8]], [[0, 0, 1, 1], [-9, 1, -8, 2]]),
        (4, [3, 3, 3, 3], [[0, 0, 1, 1]], [[11, 1, 12, 2]]),
        # Reversed within one cell still lands in that cell.
        (1, [5.2, 0, 5.1, 0], [[0, 0, 1, 1]], [[-1, -1, -0.5, -0.5]]),
        (1, [12, 0, 5, 0], [], [[0, 0, 19, 1]]),
        (8, [math.nan, 1, math.nan, 1], [[1, 1, 2, 2]], [[11, 1, 12, 2]]),
        # Extra bbox values are ignored.
        (6, (1, 1, 2, 2, 99, 99), [[0, 0, 1, 1]], [[11, 11, 12, 12]]),
    ],
)
def test_insert_and_query_by_cells(grid, index, bbox, hits, misses):
    grid.insert(index, bbox)
    for box in hits:
        assert grid.query(box) == [index]
    for box in misses:
        assert grid.query(box) == []


def test_query_is_sorted_and_unique(grid):
    grid.insert(7, [1, 1, 2, 2])
    grid.insert(2, [1, 11, 2, 12])
    grid.insert(5, [1, 1, 12, 2])
    grid.insert(5, [1, 1, 12, 2])
    assert grid.query([0, 0, 19, 19]) == [2, 5, 7]


def test_remove(grid):
    grid.insert(1, [0, 0, 5, 5])
    grid.insert(1, [0, 0, 5, 5])
    grid.insert(2, [0, 0, 25, 5])
    grid.remove(1, [0, 0, 5, 5])
    assert grid.query([0, 0, 1, 1]) == [2]
    # A smaller box leaves the registrations outside it.
    grid.remove(2, [0, 0, 1, 1])
    assert grid.query([0, 0, 1, 1]) == []
    assert grid.query([21, 0, 22, 1]) == [2]
    grid.remove(99, [0, 0, 1, 1])
    grid.remove(2, [12, 0, 5, 0])
    assert grid.query([11, 0, 12, 1]) == [2]


def test_clear_and_empty_grid(grid):
    assert grid.query([0, 0, 100, 100]) == []
    grid.clear()
    grid.remove(0, [0, 0, 1, 1])
    grid.insert(0, [0, 0, 1, 1])
    grid.clear()
    assert grid.query([0, 0, 1, 1]) == []
    assert repr(grid) == "SpatialGrid(cell_size=10)"


@pytest.mark.parametrize("cell_size", [0.0, -1.0, math.inf, math.nan])
def test_cell_size_must_be_positive_and_finite(cell_size):
    with pytest.raises(ValueError, match="cell_size"):
        SpatialGrid(cell_size)


@pytest.mark.parametrize("bbox", [[0, 0, 1e300, 1], [-math.inf, 0, 1, 1], [0, 0, 1e6, 1e6]])
def test_huge_boxes_are_refused(grid, bbox):
    for call in (lambda: grid.insert(0, bbox), lambda: grid.query(bbox), lambda: grid.remove(0, bbox)):
        grid.insert(9, [0, 0, 1, 1])
        with pytest.raises(ValueError, match="limit"):
            call()
    assert grid.query([0, 0, 1, 1]) == [9]


def test_short_bbox_is_refused_and_leaves_the_grid(grid):
    with pytest.raises(ValueError):
        grid.insert(0, [0, 0, 1])
    assert grid.query([0, 0, 1, 1]) == []


@pytest.mark.parametrize(
    "call, exc, name",
    [
        (lambda g: g.insert(1.0, [0, 0, 1, 1]), TypeError, "index"),
        (lambda g: g.insert(0, "abcd"), TypeError, "bbox"),
        (lambda g: g.query(3), TypeError, "bbox"),
        (lambda g: g.remove("1", [0, 0, 1, 1]), TypeError, "index"),
        (lambda g: SpatialGrid("x"), TypeError, "cell_size"),
    ],
)
def test_conversion_errors_name_the_argument(grid, call, exc, name):
    with pytest.raises(exc, match=f"argument '{name}'"):
        call(grid)


def test_negative_index_is_an_overflow(grid):
    with pytest.raises(OverflowError):
        grid.insert(-1, [0, 0, 1, 1])
