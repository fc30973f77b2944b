import pytest

from tolvik.geo.algo import ordering
from tolvik.geo.algo.ordering import order_nearest_neighbor


def test_module_surface():
    assert ordering.__doc__.startswith("Path ordering algorithms.")
    assert ordering.__all__ == ["order_nearest_neighbor"]


def line(a, b, n=2):
    return [(a[0] + (b[0] - a[0]) * i / (n - 1), a[1] + (b[1] - a[1]) * i / (n - 1)) for i in range(n)]


@pytest.mark.parametrize(
    "paths, expected",
    [
        ([], []),
        ([[]], [0]),
        ([[(5, 5)]], [0]),
        # Start: the later of the two longest paths.
        ([line((0, 0), (1, 0), 2), line((0, 0), (1, 0), 5), line((9, 9), (0, 0), 5)], [2, 0, 1]),
        # Equally near first points: the lower index wins.
        ([line((1, 0), (2, 0)), line((0, 1), (0, 2)), line((-5, 0), (0, 0), 3)], [2, 0, 1]),
        # Only first points count: a near last point does not make a path near.
        ([line((-4, 0), (0, 0), 3), line((10, 0), (0.1, 0)), line((3, 0), (4, 0))], [0, 2, 1]),
        # A one-point path among longer ones is left out.
        ([line((0, 0), (1, 0), 3), [(1, 0)], line((2, 0), (3, 0))], [0, 2]),
        # Only one-point paths: the last of them alone.
        ([[(0, 0)], [(1, 1)], [(2, 2)]], [2]),
        # Two empty paths: nothing to measure from.
        ([[], []], [1]),
    ],
)
def test_order_nearest_neighbor(paths, expected):
    assert order_nearest_neighbor(paths) == expected


def test_greedy_walk_follows_nearest_start():
    paths = [line((10, 0), (11, 0)), line((0, 0), (1, 0), 4), line((5, 0), (6, 0)), line((1.5, 0), (2, 0))]
    assert order_nearest_neighbor(paths) == [1, 3, 2, 0]


@pytest.mark.parametrize("paths", ["ab", 3, [[(0, "x")]], [5]])
def test_bad_paths(paths):
    with pytest.raises(TypeError, match="argument 'paths'"):
        order_nearest_neighbor(paths)
