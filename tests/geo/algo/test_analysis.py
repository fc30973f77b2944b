import math

import pytest

from tolvik.geo import Geometry
from tolvik.geo.algo import analysis as an


def path(*subpaths):
    """Each subpath is a list of points; the first is a Move, the rest Lines."""
    g = Geometry()
    for pts in subpaths:
        g.move_to(*pts[0])
        for p in pts[1:]:
            g.line_to(*p)
    return g


CCW = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
CW = CCW[::-1]
CCW_SMALL_CW = [(3, 3), (3, 7), (7, 7), (7, 3), (3, 3)]


def circle(half_arcs=True):
    g = Geometry().move_to(1, 0)
    if half_arcs:
        g.arc_to(-1, 0, -1, 0, clockwise=False).arc_to(1, 0, 1, 0, clockwise=False)
    else:
        for x, y, i, j in [(0, 1, -1, 0), (-1, 0, 0, -1), (0, -1, 1, 0), (1, 0, 0, 1)]:
            g.arc_to(x, y, i, j, clockwise=False)
    return g


def test_module_surface():
    assert an.__all__ == [
        "remove_duplicates", "get_subpath_vertices", "get_subpath_area", "get_area", "get_path_winding_order",
    ]
    assert an.__doc__.startswith("Path analysis utilities for inspecting and cleaning geometry data.\n\n")
    assert "Compute the signed area of a subpath using the shoelace formula." in an.get_subpath_area.__doc__


def test_square_vertices_are_command_end_points():
    assert an.get_subpath_vertices(path(CCW), 0) == [(float(x), float(y)) for x, y in CCW]


@pytest.mark.parametrize(
    "g, start, area, winding",
    [
        (Geometry(), 0, 0.0, "unknown"),
        (path(CCW), 0, 100.0, "ccw"),
        (path(CW), 0, -100.0, "cw"),
        (path(CCW), 5, 0.0, "unknown"),  # index beyond the list
        (path(CCW[:-1]), 0, 0.0, "unknown"),  # not closed
        (path([(0, 0), (10, 0), (10, 10), (5e-10, 0)]), 0, 50.0, "ccw"),  # within 1e-9 per axis
        (path([(0, 0), (10, 0), (10, 10), (2e-9, 0)]), 0, 0.0, "unknown"),
        (path([(0, 0), (5, 0), (10, 0), (0, 0)]), 0, 0.0, "unknown"),  # collinear
        (path(CCW, CCW_SMALL_CW), 5, -16.0, "cw"),
    ],
)
def test_subpath_area_and_winding(g, start, area, winding):
    assert an.get_subpath_area(g, start) == pytest.approx(area)
    assert an.get_path_winding_order(g, start) == winding
    if start >= len(g):
        assert an.get_subpath_vertices(g, start) == []


@pytest.mark.parametrize(
    "g, area",
    [
        (Geometry(), 0.0),
        (path(CCW), 100.0),
        (path(CW), 100.0),
        (path(CCW[:-1]), 0.0),
        (path(CCW, CCW_SMALL_CW), 84.0),
        (path(CCW, [(20, 0), (24, 0), (24, 4), (20, 4), (20, 0)]), 116.0),
        (path(CCW, CW), 0.0),  # opposite windings cancel
        (Geometry().line_to(1, 0).move_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(0, 0), 0.0),
    ],
)
def test_total_area(g, area):
    assert an.get_area(g) == pytest.approx(area)


def test_circle_is_flattened():
    g = circle()
    v = an.get_subpath_vertices(g, 0)
    assert len(v) > 50
    assert max(math.dist(a, b) for a, b in zip(v, v[1:])) <= 0.1 + 1e-12
    assert all(math.hypot(x, y) == pytest.approx(1.0) for x, y in v)
    assert an.get_subpath_area(g, 0) == pytest.approx(math.pi, rel=1e-2)
    assert an.get_path_winding_order(g, 0) == "ccw"


@pytest.mark.parametrize(
    "points, expected",
    [
        ([(1, 2), (3, 4), (1, 2), (1, 2), (5, 6), (3, 4)], [(1.0, 2.0), (3.0, 4.0), (5.0, 6.0)]),
        ([(0.0, 0.0), (-0.0, 0.0)], [(0.0, 0.0)]),
        ([], []),
    ],
)
def test_remove_duplicates(points, expected):
    assert an.remove_duplicates(points) == expected


def test_remove_duplicates_never_matches_nan():
    assert len(an.remove_duplicates([(math.nan, 0), (math.nan, 0)])) == 2


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: an.get_area([]), "argument 'geometry': 'list' object is not an instance of 'Geometry'"),
        (lambda: an.get_area(None), "argument 'geometry': 'None' is not an instance of 'Geometry'"),
        (lambda: an.get_subpath_area(path(CCW), -1), "argument 'start_cmd_index': "),
        (lambda: an.get_subpath_vertices(path(CCW), 1.0), "argument 'start_cmd_index': "),
        (lambda: an.get_path_winding_order(path(CCW), 2**70), "argument 'start_cmd_index': "),
        (lambda: an.remove_duplicates([[1, None]]), "argument 'points': "),
        (lambda: an.remove_duplicates([(1, 2, 3)]), "argument 'points': "),
        (lambda: an.remove_duplicates("ab"), "argument 'points': "),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value).startswith(message)
