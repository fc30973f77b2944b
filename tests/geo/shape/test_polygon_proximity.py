"""Closest points, boundary distances, edges, corners and headings."""
import math
import sys

import pytest

import tolvik.geo.shape.polygon as P

SQ = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
L_SHAPE = [(0, 0), (2, 0), (2, 1), (1, 1), (1, 2), (0, 2)]
BIG = sys.float_info.max


@pytest.mark.parametrize(
    "query, expected",
    [
        ((0.5, -1), (0.5, (0.5, 0.0), 1.0)),
        ((2, 2), (1.0, (1.0, 1.0), 2.0)),
        ((-1, -1), (0.0, (0.0, 0.0), 2.0)),
    ],
)
def test_polygon_closest_point(query, expected):
    assert P.get_polygon_closest_point(SQ, *query) == expected


def test_closest_point_degenerate_and_group():
    assert P.get_polygon_closest_point([(1, 1)], 0, 0) is None
    assert P.get_polygons_closest_point([[(1, 1)], []], 0, 0) is None
    assert P.get_polygons_closest_point([[(1, 1)], SQ], 0.5, -1) == (1, 0.5, (0.5, 0.0), 1.0)
    far = [(p[0] + 0.5, p[1] - 3) for p in SQ]
    # Ties go to the earlier polygon.
    assert P.get_polygons_closest_point([SQ, SQ, far], 0.5, -1)[0] == 0
    assert P.get_polygons_closest_point([SQ, far], 0.5, -1.5)[0] == 1


def test_closest_point_argument_order():
    # x and y are converted before the group.
    with pytest.raises(TypeError, match="^argument 'x': "):
        P.get_polygons_closest_point(5, "a", 0)


@pytest.mark.parametrize(
    "point, group, expected",
    [
        ((0.5, 0.5), [SQ], -0.5),
        ((0.5, 0.5), [SQ[::-1]], 0.5),
        ((2.0, 0.5), [SQ], 1.0),
        ((0.5, 0.5), [], BIG),
    ],
)
def test_signed_boundary_distance(point, group, expected):
    assert P.get_signed_boundary_distance(point, group) == expected


def test_signed_boundary_distance_with_hole():
    outer = [(0, 0), (10, 0), (10, 10), (0, 10)]
    hole = [(4, 4), (4, 6), (6, 6), (6, 4)]
    assert P.get_signed_boundary_distance((5.0, 5.0), [outer, hole]) == 1.0
    assert P.get_signed_boundary_distance((2.0, 5.0), [outer, hole]) == -2.0
    on_vertex = P.get_signed_boundary_distance((0.0, 0.0), [outer, hole])
    assert on_vertex == 0.0 and math.copysign(1, on_vertex) == -1
    assert math.copysign(1, P.get_signed_boundary_distance((4.0, 4.0), [outer, hole])) == 1


def test_signed_boundary_distance_argument_errors():
    with pytest.raises(TypeError, match="^argument 'polygons': "):
        P.get_signed_boundary_distance((0.5, 0.5), [[[0, 0], [1, None], [1, 1]]])
    with pytest.raises(TypeError, match="^argument 'point': "):
        P.get_signed_boundary_distance([0.5, 0.5], [SQ])


@pytest.mark.parametrize(
    "a, b, expected",
    [
        (SQ, [(1, 0), (2, 0), (2, 1), (1, 1)], 0.0),
        (SQ, [(1, 1), (2, 1), (2, 2), (1, 2)], 0.5),
        (SQ, [(5, 5)], BIG),
    ],
)
def test_boundary_distance(a, b, expected):
    assert P.get_polygon_boundary_distance(a, b) == expected
    assert P.get_polygon_boundary_distance(b, a) == expected


@pytest.mark.parametrize(
    "point, start, end, expected",
    [
        ((5, 1), (0, 0), (2, 0), math.sqrt(10)),
        ((1, 1), (0, 0), (2, 0), 1.0),
        ((3, 4), (0, 0), (0, 0), 5.0),
    ],
)
def test_point_line_distance(point, start, end, expected):
    assert P.get_point_line_distance(point, start, end) == pytest.approx(expected)


@pytest.mark.parametrize(
    "a, b, tol, expected",
    [
        (1.0, 1.0 + 5e-10, None, True),
        (1.0, 1.0 + 2e-9, None, False),
        (1.0, 1.0, 0.0, False),
        (float("nan"), 1.0, 1.0, False),
        (1.0, 1.4, 0.5, True),
    ],
)
def test_is_almost_equal(a, b, tol, expected):
    assert P.is_almost_equal(a, b, tol) is expected


def test_edges():
    tri = [(0, 0), (1, 0), (0, 1)]
    assert P.get_polygon_edges(tri)[-1] == ((0.0, 1.0), (0.0, 0.0))
    assert len(P.get_polygon_edges(tri)) == 3
    assert P.get_polygon_edges([(0, 0), (1, 0)]) == [((0.0, 0.0), (1.0, 0.0)), ((1.0, 0.0), (0.0, 0.0))]
    assert P.get_polygon_edges([(0, 0)]) == []


@pytest.mark.parametrize(
    "args, expected",
    [
        ((), [(3, 270.0)]),
        ((P.CornerType.CONVEX, 90.0), [(i, 90.0) for i in (0, 1, 2, 4, 5)]),
        ((P.CornerType.CONVEX, 91.0), []),
    ],
)
def test_find_polygon_corners(args, expected):
    got = P.find_polygon_corners(L_SHAPE, *args)
    assert [(i, pytest.approx(a)) for i, a in got] == expected
    n = len(L_SHAPE)
    mirrored = P.find_polygon_corners(L_SHAPE[::-1], *args)
    assert sorted((n - 1 - i, pytest.approx(a)) for i, a in mirrored) == sorted(expected)


def test_find_polygon_corners_arguments():
    assert P.find_polygon_corners(SQ[:2]) == []
    with pytest.raises(TypeError, match="^argument 'corner_type': "):
        P.find_polygon_corners(L_SHAPE, None)
    with pytest.raises(TypeError, match="^argument 'threshold_deg': "):
        P.find_polygon_corners(L_SHAPE, P.CornerType.CONVEX, None)


@pytest.mark.parametrize("ring", [SQ, SQ[::-1]])
@pytest.mark.parametrize(
    "point, expected",
    [((1.0, 1.0), math.pi / 4), ((0.5, 0.0), -math.pi / 2), ((0.5, 0.5), 0.0), ((0.0, 0.5), math.pi)],
)
def test_heading_at(ring, point, expected):
    assert P.get_polygon_heading_at(ring, point) == pytest.approx(expected)


def test_heading_docstring_and_degenerate():
    assert P.get_polygon_heading_at([(0, 0), (1, 0)], (0.5, 0.0)) == 0.0
    assert ":returns:" in P.get_polygon_heading_at.__doc__
