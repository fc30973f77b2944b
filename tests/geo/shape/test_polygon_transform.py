"""Polygon transforms, the circle polygon and the point-run cleaner."""
import math

import numpy as np
import pytest

import tolvik.geo.shape.polygon as P
from tolvik.geo import Matrix

SQ = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]


def test_flip_polygon():
    pts = [(1, 2), (3, 4), (5, 6)]
    assert P.flip_polygon(pts, True, False) == [(-1.0, 2.0), (-3.0, 4.0), (-5.0, 6.0)]
    assert P.flip_polygon(pts, False, False) == [(1.0, 2.0), (3.0, 4.0), (5.0, 6.0)]
    assert P.is_polygon_clockwise(P.flip_polygon(SQ, False, True))
    assert math.copysign(1, P.flip_polygon([(0.0, 0.0)], True, True)[0][0]) == -1
    assert P.flip_polygons([SQ, []], True, True)[1] == []
    out = P.flip_polygon_numpy(np.array([[1.0, 2.0, 9.0]]), False, np.bool_(True))
    assert out.shape == (1, 2) and out.tolist() == [[1.0, -2.0]]
    with pytest.raises(TypeError):
        P.flip_polygon(SQ, 1, 0)


def test_flip_polygons_numpy():
    odd = [np.array(SQ), "not an array"]
    assert P.flip_polygons_numpy(odd, False, False) is odd
    with pytest.raises(TypeError) as info:
        P.flip_polygons_numpy(odd, True, False)
    assert not str(info.value).startswith("argument")
    arrays = (np.array(SQ),)
    with pytest.raises(TypeError):
        P.flip_polygons_numpy(arrays, True, False)
    assert P.rotate_polygons_numpy(arrays, 0.0)[0].tolist() == [list(p) for p in SQ]
    src = np.array(SQ)
    out = P.flip_polygons_numpy([src], True, False)
    assert out[0].tolist() == [[-x, y] for x, y in SQ] and src.tolist() == [list(p) for p in SQ]


@pytest.mark.parametrize(
    "args, expected",
    [
        ((2.0,), [(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 2.0)]),
        ((2.0, None), [(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 2.0)]),
        ((2.0, -1.0), [(0.0, -0.0), (2.0, -0.0), (2.0, -1.0), (0.0, -1.0)]),
    ],
)
def test_scale_polygon(args, expected):
    assert P.scale_polygon(SQ, *args) == expected


def test_rotate():
    assert P.rotate_polygon([(1, 0)], 90) == [(6.123233995736766e-17, 1.0)]
    assert P.rotate_polygons([[], [(1, 0)]], 180)[0] == []
    assert P.rotate_polygon_numpy(np.zeros((0, 2)), 30.0).shape == (0, 0)
    out = P.rotate_polygon_numpy(np.array([[1.0, 0.0, 5.0]]), 90.0)
    assert out.shape == (1, 2) and out[0, 1] == 1.0
    with pytest.raises(TypeError, match="^argument 'polygon': "):
        P.rotate_polygon_numpy(np.array([[1, 0]]), 90.0)


def test_translate():
    assert P.translate_polygon(SQ, 1, 2)[2] == (2.0, 3.0)
    assert P.translate_polygons([SQ], 1, 2)[0][0] == (1.0, 2.0)
    assert P.translate_polygon_numpy(np.array(SQ), 1, 2).tolist()[0] == [1.0, 2.0]
    assert P.translate_polygons_numpy([np.array(SQ)], 1, 2)[0].tolist()[0] == [1.0, 2.0]
    assert P.translate_bounds((0, 0, 10, 5), 1, 2) == (1.0, 2.0, 11.0, 7.0)
    with pytest.raises(TypeError, match="^argument 'bounds': "):
        P.translate_bounds([0, 0, 10, 5], 1, 2)
    with pytest.raises(ValueError):
        P.translate_bounds((0, 0, 10), 1, 2)


def test_scalar_arguments_of_group_transforms_convert_first():
    with pytest.raises(TypeError, match="^argument 'angle': "):
        P.rotate_polygons(5, "x")
    with pytest.raises(TypeError, match="^argument 'dx': "):
        P.translate_polygons(5, "x", 0)


def test_circle_polygon():
    pts = P.get_circle_polygon((0, 0), 1, 4)
    assert np.allclose(pts, [(1, 0), (0, 1), (-1, 0), (0, -1)], rtol=0, atol=1e-15)
    assert P.get_circle_polygon((0, 0), 1, 0) == []
    assert len(P.get_circle_polygon((2, 3), 1, 1)) == 1
    default = P.get_circle_polygon((0, 0), 2.0)
    assert len(default) == 64 and P.get_polygon_signed_area(default) > 0
    assert default[0] == (2.0, 0.0)
    with pytest.raises(TypeError, match="^argument 'center': "):
        P.get_circle_polygon([0, 0], 1.0)


def test_circle_polygon_count_is_capped():
    with pytest.raises(ValueError, match="limit"):
        P.get_circle_polygon((0, 0), 1.0, 10**12)
    with pytest.raises(TypeError):
        P.get_circle_polygon((0, 0), 1.0, -1)


@pytest.mark.parametrize(
    "points, expected",
    [
        ([(0, 0), (1, 0)], None),
        ([(1, 1)] * 4, [(1.0, 1.0)] * 4),
        ([(0, 0), (0.5, 0), (1, 0), (1, 1), (0, 1), (0, 0)], SQ),
    ],
)
def test_polygon_from_points(points, expected):
    assert P.get_polygon_from_points(points) == expected


@pytest.mark.parametrize(
    "matrix",
    [
        [[1, 0, 5], [0, 1, 7], [0, 0, 1]],
        [[1, 0, 5], [0, 1, 7], [9, 9, 9]],
        [[1, 0, 0, 5], [0, 1, 0, 7], [0, 0, 1, 0], [0, 0, 0, 1]],
        [[1, 0, 9, 5, 9], [0, 1, 9, 7], [], []],
        ((1, 0, 5), (0, 1, 7), (0, 0, 1)),
        Matrix.translation(5, 7),
    ],
)
def test_transform_polygons_translation_forms(matrix):
    assert P.transform_polygons([SQ, []], matrix) == [[(5.0, 7.0), (6.0, 7.0), (6.0, 8.0), (5.0, 8.0)], []]


def test_transform_polygons_matches_matrix():
    m = Matrix.from_list([[2, -1, 3], [0.5, 4, -2], [0, 0, 1]]).pre_rotate(30)
    pts = [(0.25, -1.5), (3.0, 2.0), (-7.0, 0.125)]
    (out,) = P.transform_polygons([np.array(pts)], m)
    assert out == [m.transform_point(p) for p in pts]
    assert math.isnan(P.transform_polygons([[(float("nan"), 1.0)]], m)[0][0][0])


@pytest.mark.parametrize(
    "matrix, exc, message",
    [
        ("abc", TypeError, "^expected a Matrix or a 3x3/4x4 list of lists$"),
        (None, TypeError, "^expected a Matrix or a 3x3/4x4 list of lists$"),
        ([[1, "x", 0], [0, 1, 0], [0, 0, 1]], TypeError, "^expected a Matrix or a 3x3/4x4 list of lists$"),
        ([[1, 0], [0, 1]], ValueError, "^expected a 3x3 or 4x4 matrix$"),
        ([[1, 0, 0], [0, 1, 0], [0, 0]], ValueError, "^expected a 3x3 or 4x4 matrix$"),
        ([[1, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], ValueError, "^expected a 3x3 or 4x4 matrix$"),
        ([[1, 0, 0, 0]] * 5, ValueError, "^expected a 3x3 or 4x4 matrix$"),
    ],
)
def test_transform_polygons_refused_matrix(matrix, exc, message):
    with pytest.raises(exc, match=message):
        P.transform_polygons([SQ], matrix)


def test_transform_polygons_converts_group_first():
    with pytest.raises(TypeError) as info:
        P.transform_polygons(5, "abc")
    assert "Matrix" not in str(info.value)
