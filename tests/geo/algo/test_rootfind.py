import math

import pytest

from tolvik.geo.algo import rootfind
from tolvik.geo.algo.rootfind import (
    bisect,
    bisect_tracked,
    bracket_grid,
    solve_illinois,
    solve_illinois_tracked,
    solve_secant,
    solve_secant_tracked,
)

BRACKETED = [bisect, bisect_tracked, solve_illinois, solve_illinois_tracked]
ALL_ITERATIVE = BRACKETED + [solve_secant, solve_secant_tracked]


def test_module_surface():
    assert rootfind.__doc__ == "1D root-finding methods: bisection, secant, Illinois."
    assert rootfind.__all__ == [
        "bisect",
        "bracket_grid",
        "solve_secant",
        "solve_illinois",
        "bisect_tracked",
        "solve_secant_tracked",
        "solve_illinois_tracked",
    ]
    assert bisect.__doc__.splitlines()[0] == "bisect(f, lo, hi, tol, max_iter)"


@pytest.mark.parametrize("solver", ALL_ITERATIVE)
def test_converges_on_sqrt2(solver):
    root, status, count, *history = solver(lambda x: x * x - 2.0, 1.0, 2.0, 1e-12, 100)
    assert status == "Converged"
    assert root == pytest.approx(math.sqrt(2.0), abs=1e-9)
    assert 0 < count <= 100
    if history:
        assert len(history[0]) >= count
        assert history[0][-1] == pytest.approx(root)


def test_bisect_first_midpoint_is_root():
    assert bisect(lambda x: x - 1.0, 0.0, 2.0, 1e-12, 100) == (1.0, "Converged", 1)
    assert bisect_tracked(lambda x: x - 1.0, 0.0, 2.0, 1e-12, 100) == (1.0, "Converged", 1, [1.0])


def test_bisect_history_and_max_iter():
    f = lambda x: x - 0.3  # noqa: E731
    assert bisect(f, 0.0, 1.0, 0.0, 0) == (0.5, "MaxIter", 0)
    assert bisect_tracked(f, 0.0, 1.0, 0.0, 0) == (0.0, "MaxIter", 0, [])
    # After 2 steps: mids 0.5, 0.25; the interval is [0.25, 0.5].
    assert bisect(f, 0.0, 1.0, 0.0, 2) == (0.375, "MaxIter", 2)
    assert bisect_tracked(f, 0.0, 1.0, 0.0, 2) == (0.25, "MaxIter", 2, [0.5, 0.25])


def test_bisect_reversed_ends_converge_at_first_midpoint():
    assert bisect(lambda x: x - 0.3, 1.0, 0.0, 0.0, 50) == (0.5, "Converged", 1)


@pytest.mark.parametrize("solver", BRACKETED)
@pytest.mark.parametrize(
    "f, lo, hi, expected",
    [
        (lambda x: x * x + 1.0, -1.0, 1.0, "NoBracket"),
        (lambda x: math.inf if x > 0 else 0.0, 0.0, 1.0, "Diverged"),
        (lambda x: None, 0.0, 1.0, "Diverged"),
        (lambda x: "nope", 0.0, 1.0, "Diverged"),
    ],
)
def test_bracketed_failures(solver, f, lo, hi, expected):
    root, status, count, *history = solver(f, lo, hi, 1e-12, 100)
    assert math.isnan(root)
    assert (status, count) == (expected, 0)
    assert history in ([], [[]])


@pytest.mark.parametrize("solver", BRACKETED)
def test_root_at_an_end(solver):
    assert solver(lambda x: x - 2.0, 0.0, 2.0, 1e-12, 100)[:3] == (2.0, "Converged", 0)
    assert solver(lambda x: x, 0.0, 2.0, 1e-12, 100)[:3] == (0.0, "Converged", 0)


def test_minus_zero_counts_as_negative_sign():
    # f(lo) = -0.0 is zero: an immediate root.
    assert bisect(lambda x: -0.0 if x == 0 else 1.0, 0.0, 1.0, 0.0, 10) == (0.0, "Converged", 0)


def test_illinois_halves_retained_end():
    f = lambda x: math.exp(x) - 10.0  # noqa: E731
    # b replaced twice in a row: the value kept for a is halved, so the third
    # estimate jumps past plain false position (about 1.55 from 1.18).
    root, status, count, history = solve_illinois_tracked(f, 4.0, 0.0, 1e-13, 100)
    assert status == "Converged" and root == pytest.approx(math.log(10.0))
    assert history[:2] == pytest.approx([0.6716649730958658, 1.1801722192401347])
    assert history[2] == pytest.approx(1.8350348618196746)
    assert len(history) == count < 20
    assert solve_illinois(f, 4.0, 0.0, 1e-13, 100) == (root, status, count)
    # Only a is ever replaced here, so nothing is halved and convergence is slow.
    assert solve_illinois(f, 0.0, 4.0, 1e-13, 100)[1:] == ("Converged", 71)
    a, b = 0.0, 4.0
    assert solve_illinois(f, a, b, 0.0, 1) == ((0.6716649730958658 + b) / 2, "MaxIter", 1)


@pytest.mark.parametrize(
    "f, x0, x1, max_iter, expected",
    [
        (lambda x: x - 3.0, 3.0, 9.0, 10, (3.0, "Converged", 0, [3.0, 9.0])),
        (lambda x: x * x - 2.0, 1.0, 1.0, 10, (1.0, "Diverged", 1, [1.0, 1.0])),
        (lambda x: x * x - 2.0, 1.0, 2.0, 0, (2.0, "MaxIter", 0, [1.0, 2.0])),
        (lambda x: math.nan, 1.0, 2.0, 10, (1.0, "Diverged", 0, [1.0, 2.0])),
        (lambda x: x - 5.0, 0.0, 1.0, 10, (5.0, "Converged", 2, [0.0, 1.0, 5.0])),
    ],
)
def test_secant_cases(f, x0, x1, max_iter, expected):
    root, status, count, history = solve_secant_tracked(f, x0, x1, 1e-12, max_iter)
    assert (root, status, history) == (expected[0], expected[1], expected[3])
    # Only the untracked count for f(x0) = 0 differs: 0 instead of 1.
    tracked_count = 1 if expected[:2] == (x0, "Converged") else expected[2]
    assert count == tracked_count
    assert solve_secant(f, x0, x1, 1e-12, max_iter) == expected[:3]


def test_bracket_grid_call_order_and_interpolation():
    calls = []

    def f(x):
        calls.append(x)
        return x - 0.1

    assert bracket_grid(f, 0.0, 1.0) == (pytest.approx(0.1), "Converged", 7)
    assert calls == [0.0, -1.0, -0.6, -0.2, 0.2, 0.6, 1.0]


@pytest.mark.parametrize(
    "f, expected",
    [
        (lambda x: 1.0, (-1.0, "NoBracket", 7)),
        (lambda x: (x - 0.6) ** 2 + 1.0, (0.6, "NoBracket", 7)),
        # +0.0 beside a negative sample is a bracket, -0.0 is not.
        (lambda x: 0.0 if x == 0 else -1.0, (0.0, "Converged", 7)),
        (lambda x: -0.0 if x == 0 else -1.0, (0.0, "NoBracket", 7)),
        # A NaN sample never brackets; the call still returns.
        (lambda x: math.nan if x == 0 else (1.0 if x > 0 else -1.0), (-1.0, "NoBracket", 7)),
    ],
)
def test_bracket_grid_cases(f, expected):
    root, status, count = bracket_grid(f, 0.0, 1.0)
    assert (root, status, count) == (pytest.approx(expected[0]), expected[1], expected[2])


def test_bracket_grid_offsets_heading():
    root, status, _ = bracket_grid(lambda x: x - 5.3, 5.0, 0.5)
    assert status == "Converged" and root == pytest.approx(5.3)


def test_exceptions_from_f_propagate():
    def f(x):
        raise KeyError("boom")

    with pytest.raises(KeyError):
        bisect(f, 0.0, 1.0, 1e-9, 10)
    with pytest.raises(TypeError):
        solve_secant(42, 0.0, 1.0, 1e-9, 10)


@pytest.mark.parametrize("solver", ALL_ITERATIVE)
def test_max_iter_is_capped(solver):
    calls = []
    with pytest.raises(ValueError, match="max_iter exceeds the limit of 1000000"):
        solver(lambda x: calls.append(x) or x - 0.5, 0.0, 1.0, 1e-9, 10**12)
    assert calls == []
    with pytest.raises(TypeError):
        solver(lambda x: x, 0.0, 1.0, 1e-9, -1)
