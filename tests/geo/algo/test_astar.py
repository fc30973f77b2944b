import math

import pytest

from tolvik.geo.algo import astar
from tolvik.geo.algo.astar import AStarPath, find_path

SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10)]


def test_module_surface():
    assert astar.__doc__ == "A* pathfinding on a rasterised grid."
    assert astar.__all__ == ["find_path", "AStarPath"]
    with pytest.raises(TypeError):
        AStarPath()


@pytest.mark.parametrize(
    "free_space, cell_size",
    [([], 1.0), ([SQUARE], 0.0), ([SQUARE], -1.0), ([SQUARE], math.nan)],
)
def test_no_path_for_degenerate_input(free_space, cell_size):
    assert find_path((1, 1), (5, 5), free_space, cell_size=cell_size) is None


def test_same_cell():
    p = find_path((3.2, 4.9), (3.7, 4.1), [SQUARE])
    assert p.waypoints == [(3.5, 4.5)]
    assert (p.visited, p.length) == (1, 0.0)


@pytest.mark.parametrize(
    "start, goal, cell, expected",
    [
        ((0.5, 0.5), (5.5, 0.5), 1.0, [(x + 0.5, 0.5) for x in range(6)]),
        ((0.5, 0.5), (4.5, 4.5), 1.0, [(x + 0.5, x + 0.5) for x in range(5)]),
        ((0.25, 0.25), (0.25, 2.25), 0.5, [(0.25, 0.25 + 0.5 * y) for y in range(5)]),
    ],
)
def test_open_space_paths_are_shortest(start, goal, cell, expected):
    p = find_path(start, goal, [SQUARE], cell_size=cell)
    assert p.waypoints == expected
    steps = len(expected) - 1
    diagonal = expected[0][0] != expected[-1][0] and expected[0][1] != expected[-1][1]
    assert p.length == pytest.approx(steps * cell * (math.sqrt(2) if diagonal else 1.0))


def test_grid_border_is_blocked():
    # The 12 x 12 grid has origin (-1, -1); a point outside the free space snaps
    # into the square's first row of cells.
    p = find_path((-0.5, -0.5), (-0.5, -0.5), [SQUARE])
    assert p.waypoints == [(0.5, 0.5)]


def test_path_goes_around_grown_obstacle():
    wall = [(4, -1), (6, -1), (6, 8), (4, 8)]
    p = find_path((1.5, 1.5), (8.5, 1.5), [SQUARE], [wall])
    assert p.waypoints[0] == (1.5, 1.5) and p.waypoints[-1] == (8.5, 1.5)
    # The wall grown by half a cell reaches y = 8.5: the path passes above it.
    assert max(y for _, y in p.waypoints) == 9.5
    for a, b in zip(p.waypoints, p.waypoints[1:]):
        assert max(abs(a[0] - b[0]), abs(a[1] - b[1])) == 1.0
    assert p.length == pytest.approx(sum(math.dist(a, b) for a, b in zip(p.waypoints, p.waypoints[1:])))
    assert p.visited > len(p.waypoints)


def test_margin_grows_obstacles():
    block = [(4, 4), (6, 4), (6, 6), (4, 6)]
    # Grown by half a cell to [3.5, 6.5] with round corners: of ring 1 around
    # cell (6, 6) only the corner cell (7, 7) lies outside (cells on the edge count as inside).
    assert find_path((5, 5), (5, 5), [SQUARE], [block]).waypoints == [(6.5, 6.5)]
    # Grown by 1.5: ring 1 is blocked; the first free cell of ring 2, lowest row
    # first, is the one beyond the rounded lower right corner.
    assert find_path((5, 5), (5, 5), [SQUARE], [block], obstacle_margin=1.0).waypoints == [(7.5, 3.5)]


def test_unsnappable_start():
    big = [(-1, -1), (11, -1), (11, 11), (-1, 11)]
    assert find_path((5, 5), (0.5, 0.5), [[(0, 0), (30, 0), (30, 30), (0, 30)]], [big]) is None


def test_separate_regions_have_no_path():
    left = [(0, 0), (4, 0), (4, 4), (0, 4)]
    right = [(6, 0), (10, 0), (10, 4), (6, 4)]
    p = find_path((1.5, 1.5), (8.5, 1.5), [left, right], cell_size=1.0)
    assert p is None
    assert find_path((1.5, 1.5), (2.5, 3.5), [left, right]).waypoints[-1] == (2.5, 3.5)


def test_separate_ring_counts_as_walkable():
    hole = [(3, 3), (7, 3), (7, 7), (3, 7)]
    p = find_path((5.5, 5.5), (5.5, 5.5), [SQUARE, hole])
    assert p.waypoints == [(5.5, 5.5)]


def test_tiny_cell_size_is_refused():
    with pytest.raises(ValueError, match="grid cells exceeds the limit of 10000000"):
        find_path((1, 1), (2, 2), [SQUARE], cell_size=1e-6)


def test_non_finite_margin_is_refused():
    with pytest.raises(ValueError, match="obstacle_margin must be finite"):
        find_path((1, 1), (2, 2), [SQUARE], [[(4, 4), (5, 4), (5, 5)]], obstacle_margin=math.inf)


@pytest.mark.parametrize(
    "kwargs, name",
    [
        (dict(from_=[1, 1], to=(2, 2), free_space=[SQUARE]), "from_"),
        (dict(from_=(1, 1), to=(2, 2, 3), free_space=[SQUARE]), "to"),
        (dict(from_=(1, 1), to=(2, 2), free_space="x"), "free_space"),
        (dict(from_=(1, 1), to=(2, 2), free_space=[SQUARE], obstacles=[[1]]), "obstacles"),
    ],
)
def test_argument_errors(kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        find_path(**kwargs)
