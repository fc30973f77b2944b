import math

import pytest

from tolvik.geo import Geometry
from tolvik.geo.algo import overcut
from tolvik.geo.algo.overcut import apply_overcut


def square():
    return Geometry().move_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(0, 10).line_to(0, 0)


def rows(g):
    return g.to_dict()["commands"]


SQUARE = [["M", 0, 0, 0], ["L", 10, 0, 0], ["L", 10, 10, 0], ["L", 0, 10, 0], ["L", 0, 0, 0]]


def test_module():
    assert overcut.__doc__.startswith("Overcut operations for closed contours.\n\n")
    assert overcut.__all__ == ["apply_overcut"]
    assert "Extend a closed contour past its start point.\n" in apply_overcut.__doc__


@pytest.mark.parametrize(
    "distance, added",
    [
        (3, [["L", 3, 0, 0]]),
        (10, [["L", 10, 0, 0]]),
        (12, [["L", 10, 0, 0], ["L", 10, 2, 0]]),
        # The remainder below 1e-9 adds nothing.
        (10 + 5e-10, [["L", 10, 0, 0]]),
        # At most one lap.
        (100, SQUARE[1:]),
        (math.inf, SQUARE[1:]),
    ],
)
def test_square(distance, added):
    g = square()
    out = apply_overcut(g, distance)
    assert rows(out) == SQUARE + added
    assert rows(g) == SQUARE
    assert out.last_move_to == g.last_move_to and out.uniform_scalable is True


@pytest.mark.parametrize(
    "build, distance",
    [
        (square, 0),
        (square, -1),
        (square, math.nan),
        (lambda: Geometry().move_to(0, 0).line_to(10, 0).line_to(10, 10), 3),
        (lambda: Geometry().move_to(0, 0).line_to(10, 0).line_to(0, 1e-7), 3),
        # Closed but not starting with a Move.
        (lambda: Geometry().line_to(10, 0).line_to(0, 0), 3),
        (lambda: Geometry().move_to(1, 2), 3),
        (Geometry, 3),
    ],
)
def test_unchanged(build, distance):
    g = build()
    g.uniform_scalable = False
    out = apply_overcut(g, distance)
    assert out.to_dict() == g.to_dict() and out is not g


def test_zero_length_line_skipped():
    g = Geometry().move_to(0, 0).line_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(0, 0)
    assert rows(apply_overcut(g, 4))[-1:] == [["L", 4, 0, 0]]
    assert len(apply_overcut(g, 4)) == len(g) + 1


def test_starting_arc_keeps_its_centre():
    # A full circle of radius 5 about (5, 0), clockwise; a quarter of it is added.
    g = Geometry().move_to(0, 0).arc_to(0, 0, 5, 0, clockwise=True)
    out = apply_overcut(g, 2.5 * math.pi)
    assert out.uniform_scalable is False
    row = rows(out)[-1]
    assert row[0] == "A" and row[4:] == [5.0, 0.0, 0.0, 0.0, 0.0, -1.0]
    assert row[1:4] == pytest.approx([5, 5, 0], abs=1e-9)


def test_bezier_and_height_carried():
    g = Geometry().move_to(0, 0, 1).bezier_to(10, 0, 0, 10, 10, 10, z=2).line_to(0, 0, 1)
    added = rows(apply_overcut(g, 1e3))[len(g):]
    assert [r[0] for r in added] == ["B", "L"] and added[0][1:4] == [10.0, 0.0, 2.0]


def test_argument_types():
    with pytest.raises(TypeError):
        apply_overcut([(0, 0)], 1.0)
