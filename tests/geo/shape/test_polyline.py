import math
import sys

import pytest

from tolvik.geo.shape import polyline as pl

L_SHAPE = [(0, 0), (10, 0), (10, 10)]


def test_module_registration():
    assert pl.__all__ == [
        "get_polyline_bounds",
        "get_polyline_closest_point",
        "resample_polyline",
        "split_polyline_at_v_junctions",
        "trim_polyline_angular_ends",
        "trim_polyline_at",
    ]
    assert sys.modules["tolvik.geo.shape.polyline"] is pl
    assert pl.__doc__ is None


@pytest.mark.parametrize(
    "path, a, b, expected",
    [
        (L_SHAPE, (2, 1), (11, 5), [(2, 0), (10, 0), (10, 5)]),
        (L_SHAPE, (11, 5), (2, 1), [(2, 0), (10, 0), (10, 5)]),  # order follows the polyline
        (L_SHAPE, (3, -1), (7, 1), [(3, 0), (7, 0)]),
        (L_SHAPE, (7, 1), (3, -1), [(3, 0), (7, 0)]),
        (L_SHAPE, (4, 4), (4, 4), [(4, 0)]),
        (L_SHAPE, (10, 0), (10, 10), [(10, 0), (10, 10)]),  # vertex not duplicated
        ([(1, 2)], (5, 5), (-3, 0), [(1, 2)]),
        ([], (5, 5), (-3, 0), []),
    ],
)
def test_trim_polyline_at(path, a, b, expected):
    assert pl.trim_polyline_at(path, a, b) == [tuple(map(float, p)) for p in expected]


@pytest.mark.parametrize(
    "args, name",
    [
        (([[0, 0], [1, None]], (0, 0), (1, 0)), "polyline"),
        ((L_SHAPE, [0, 0], (1, 0)), "a"),
        ((L_SHAPE, (0, 0), (1, 0, 0)), "b"),
    ],
)
def test_trim_polyline_at_refuses_non_pairs(args, name):
    with pytest.raises((TypeError, ValueError), match=f"argument '{name}'|tuple of 2"):
        pl.trim_polyline_at(*args)


@pytest.mark.parametrize(
    "max_len, expected",
    [
        (3, [(0, 0), (2.5, 0), (5, 0), (7.5, 0), (10, 0)]),
        (10, [(0, 0), (10, 0)]),
        (25, [(0, 0), (10, 0)]),
        (0, [(0, 0), (10, 0)]),
        (-1, [(0, 0), (10, 0)]),
        (math.nan, [(0, 0), (10, 0)]),
    ],
)
def test_resample_polyline(max_len, expected):
    assert pl.resample_polyline([(0, 0), (10, 0)], max_len) == [tuple(map(float, p)) for p in expected]


def test_resample_polyline_keeps_vertices_and_caps_count():
    out = pl.resample_polyline([(0, 0), (1, 0), (1, 3)], 1.0)
    assert out == [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (1.0, 2.0), (1.0, 3.0)]
    with pytest.raises(ValueError, match="exceeds the limit of 10000000"):
        pl.resample_polyline([(0, 0), (1, 0)], 1e-12)


@pytest.mark.parametrize(
    "points, expected",
    [([], (0.0, 0.0, 0.0, 0.0)), ([(1, 5), (-2, 3)], (-2.0, 3.0, 1.0, 5.0)), ([[1, 2, 9]], (1.0, 2.0, 1.0, 2.0))],
)
def test_get_polyline_bounds(points, expected):
    assert pl.get_polyline_bounds(points) == expected


def test_get_polyline_closest_point():
    assert pl.get_polyline_closest_point(L_SHAPE, (12, 4)) == (1, pytest.approx(0.4))
    assert pl.get_polyline_closest_point([(1, 1)], (0, 0)) is None
    # equally close edges: the first wins
    assert pl.get_polyline_closest_point([(0, 0), (10, 0), (0, 0)], (5, 1)) == (0, 0.5)
    with pytest.raises(TypeError, match="argument 'polyline'"):
        pl.get_polyline_closest_point([[0, 0], [1, None]], (0, 0))


def regular_polygon(n):
    return [(math.cos(2 * math.pi * i / n), math.sin(2 * math.pi * i / n)) for i in range(n)]


@pytest.mark.parametrize(
    "ring, start, length, expected",
    [
        (regular_polygon(6), 9, 2, (9, 2)),
        (regular_polygon(6), 9, 3, (3, 3)),
        (regular_polygon(8), 11, 6, (3, 6)),
        ([(0, 0), (1, 0)], 7, 5, (7, 5)),
        # the sharp corner at (3, 0) becomes the end; the point beyond it is cut
        ([(0, 0), (1, 0), (2, 0), (3, 0), (2, 0.5)], 0, 5, (0, 4)),
    ],
)
def test_trim_polyline_angular_ends(ring, start, length, expected):
    assert pl.trim_polyline_angular_ends(ring, start, length, 1.0) == expected


def test_trim_polyline_angular_ends_refuses_negative_index():
    with pytest.raises(TypeError):
        pl.trim_polyline_angular_ends(regular_polygon(6), -1, 3, 0.5)


V_PATH = [(0, 0), (1, 0), (2, 0), (3, 0), (2, 0.5), (1, 1), (0, 1.5)]


@pytest.mark.parametrize(
    "path, threshold, expected",
    [
        (V_PATH, 1.0, [V_PATH[:4], V_PATH[3:]]),
        (V_PATH, 3.0, [V_PATH]),
        (V_PATH[:4], 0.0, [V_PATH[:4]]),
    ],
)
def test_split_polyline_at_v_junctions(path, threshold, expected):
    got = pl.split_polyline_at_v_junctions(path, threshold)
    assert got == [[tuple(map(float, p)) for p in piece] for piece in expected]
