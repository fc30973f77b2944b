import math

import pytest

from tolvik.geo.algo import polylabel as pl

SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10)]
CENTRED = [(-5, -5), (5, -5), (5, 5), (-5, 5)]


def test_module_surface():
    assert pl.__doc__ == "Pole-of-inaccessibility computation via Polylabel."
    assert pl.__all__ == ["find_largest_circle", "get_polylabel"]
    assert pl.get_polylabel.__doc__.splitlines()[0] == "get_polylabel(shell, holes=None, precision=0.5)"
    assert pl.find_largest_circle.__doc__.splitlines()[0] == "find_largest_circle(shell, holes=None, precision=0.5)"


def test_square_gives_a_seed_next_to_the_middle():
    x, y = pl.get_polylabel(SQUARE)
    assert abs(x - 5) == pytest.approx(5 / 16) and abs(y - 5) == pytest.approx(5 / 16)


@pytest.mark.parametrize("precision", [0.01, 0.1, 1.0])
def test_finer_precision_stays_deep_inside(precision):
    x, y = pl.get_polylabel(SQUARE, None, precision)
    assert min(x, y, 10 - x, 10 - y) > 4.5


@pytest.mark.parametrize(
    "shell",
    [
        [(0, 0), (1, 1)],
        [(0, 0), (5, 0), (10, 0)],
        [(0, 0), (100, 0), (100, 2), (0, 2)],
        [(0, 0), (2, 0), (2, 100), (0, 100)],
        [],
    ],
)
def test_degenerate_shells_give_none(shell):
    assert pl.get_polylabel(shell) is None
    assert pl.find_largest_circle(shell) is None


def test_hole_moves_the_pole_into_the_band():
    hole = [(2, 2), (8, 2), (8, 8), (2, 8)]
    x, y = pl.get_polylabel(SQUARE, [hole], 0.1)
    assert not (2 <= x <= 8 and 2 <= y <= 8)
    assert 0 < x < 10 and 0 < y < 10


def test_coarse_precision_returns_the_best_seed():
    # Above the seed half-size s / sqrt(2), the first popped seed is the answer.
    assert pl.get_polylabel(SQUARE, [], 100.0) == pl.get_polylabel(SQUARE, [], 0.5)


def test_largest_circle_of_a_centred_square():
    (x, y), r = pl.find_largest_circle(CENTRED, precision=0.01)
    assert math.hypot(x, y) < 0.2
    assert r == pytest.approx(5, abs=0.2)


def test_largest_circle_radius_counts_holes():
    hole = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    (x, y), r = pl.find_largest_circle(CENTRED, [hole], 0.05)
    # The radius is the clearance to the nearer of the shell and the hole.
    to_shell = 5 - max(abs(x), abs(y))
    to_hole = math.hypot(max(abs(x) - 1, 0), max(abs(y) - 1, 0))
    assert r == pytest.approx(min(to_shell, to_hole))
    assert r > 1.5


@pytest.mark.parametrize("precision", [0, -1, math.nan, math.inf])
def test_precision_must_be_positive_and_finite(precision):
    with pytest.raises(ValueError, match="precision"):
        pl.get_polylabel(SQUARE, None, precision)


def test_tiny_precision_hits_the_cell_cap():
    # A long thin shell keeps many cells alive at every level.
    with pytest.raises(ValueError, match="limit"):
        pl.get_polylabel([(0, 0), (1e6, 0), (1e6, 1e5), (0, 1e5)], None, 1e-300)


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"shell": [[0, 0], [1, None], [1, 1]]}, "shell"),
        ({"shell": "abc"}, "shell"),
        ({"shell": SQUARE, "holes": [[[0, 0], [1, None], [1, 1]]]}, "holes"),
        ({"shell": SQUARE, "holes": 3}, "holes"),
        ({"shell": SQUARE, "precision": "x"}, "precision"),
    ],
)
def test_conversion_errors_name_the_argument(kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        pl.get_polylabel(**kwargs)
