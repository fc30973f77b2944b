import math

import pytest

from tolvik.geo.algo import interp
from tolvik.geo.algo.interp import (
    barycentric_interpolate,
    compute_segment_delta_3d,
    compute_t_range,
    get_barycentric_weights,
    project_t_along_segment,
    slice_scanline_data,
    solve_quadratic,
)

TRI = ((0.0, 0.0), (4.0, 0.0), (0.0, 4.0))


def test_module_surface():
    assert interp.__all__ == [
        "compute_segment_delta_3d",
        "project_t_along_segment",
        "compute_t_range",
        "slice_scanline_data",
        "solve_quadratic",
        "barycentric_interpolate",
        "get_barycentric_weights",
    ]


def test_segment_delta():
    assert compute_segment_delta_3d((1, 2, 3), (2, 4, 6)) == (1.0, 2.0, 3.0, 14.0)


@pytest.mark.parametrize(
    "point, t",
    [((5, 0, 0), 0.5), ((2.5, 7, -3), 0.25), ((-3, 0, 0), 0.0), ((13, 0, 0), 1.0)],
)
def test_project_t_along_segment(point, t):
    delta = compute_segment_delta_3d((0, 0, 0), (10, 0, 0))
    assert project_t_along_segment((0, 0, 0), point, delta) == pytest.approx(t)


@pytest.mark.parametrize("len_sq", [1e-9, 0.0])
def test_degenerate_segment(len_sq):
    delta = (0.0, 0.0, 0.0, len_sq)
    assert project_t_along_segment((0, 0, 0), (1, 1, 1), delta) == 0.0
    assert compute_t_range((0, 0, 0), (1, 1, 1), (2, 2, 2), delta) == (0.0, 1.0)


def test_compute_t_range_clamps():
    delta = compute_segment_delta_3d((0, 0, 0), (0, 0, 4))
    assert compute_t_range((0, 0, 0), (0, 0, -1), (0, 0, 3), delta) == (0.0, 0.75)
    assert compute_t_range((0, 0, 0), (0, 0, 5), (0, 0, 1), delta) == (1.0, 0.25)


@pytest.mark.parametrize(
    "t_start, t_end, expected",
    [
        (0.25, 0.75, [2, 3, 4, 5, 6]),
        (0.0, 1.0, list(range(10))),
        (0.5, 0.5, []),
        (-0.5, 0.3, [0, 1, 2]),
        (math.nan, 0.1, [0]),
    ],
)
def test_slice_scanline_data(t_start, t_end, expected):
    assert slice_scanline_data(list(range(10)), t_start, t_end) == expected


@pytest.mark.parametrize("t_start, t_end", [(0.2, 1.5), (0.8, 0.2)])
def test_slice_scanline_data_bad_range(t_start, t_end):
    with pytest.raises(ValueError):
        slice_scanline_data(list(range(10)), t_start, t_end)


@pytest.mark.parametrize("data", [[0, 256], [-1], ["a"]])
def test_slice_scanline_data_bad_bytes(data):
    with pytest.raises(TypeError):
        slice_scanline_data(data, 0.0, 1.0)


@pytest.mark.parametrize(
    "a, b, c, expected",
    [
        (1, -3, 2, (1.0, 2.0)),
        (-1, 3, -2, (1.0, 2.0)),
        (0, 2, -4, (2.0, None)),
        (1e-10, 2, -4, (2.0, None)),
        (0, 0, 1, (None, None)),
        (1, 0, 1, (None, None)),
        (1, -2, 1, (1.0, 1.0)),
    ],
)
def test_solve_quadratic(a, b, c, expected):
    assert solve_quadratic(a, b, c) == expected


@pytest.mark.parametrize(
    "p, expected",
    [
        ((0, 0), (1.0, 0.0, 0.0)),
        ((4, 0), (0.0, 1.0, 0.0)),
        ((0, 4), (0.0, 0.0, 1.0)),
        ((4 / 3, 4 / 3), (1 / 3, 1 / 3, 1 / 3)),
        ((4, 4), (-1.0, 1.0, 1.0)),
    ],
)
def test_get_barycentric_weights(p, expected):
    assert get_barycentric_weights(p, *TRI) == pytest.approx(expected)


def test_degenerate_triangle():
    line = ((0, 0), (1, 1), (2, 2))
    assert get_barycentric_weights((1, 0), *line) == (0.0, 0.0, 0.0)
    assert barycentric_interpolate((1, 0), *line, 1.0, 2.0, 6.0) == pytest.approx(3.0)


@pytest.mark.parametrize(
    "p, expected",
    [
        ((4, 0), 20.0),
        ((0, 0), 10.0),
        ((2, 0), 15.0),
        ((4 / 3, 4 / 3), 20.0),
        # Outside: renormalised clamped weights stay within the vertex values.
        ((10, 10), 25.0),
        ((-5, -5), 10.0),
    ],
)
def test_barycentric_interpolate(p, expected):
    assert barycentric_interpolate(p, *TRI, 10.0, 20.0, 30.0) == pytest.approx(expected)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: compute_segment_delta_3d((0, 0), (1, 1, 1)), "start"),
        (lambda: project_t_along_segment((0, 0, 0), [1, 1, 1], (1, 1, 1, 3)), "point"),
        (lambda: compute_t_range((0, 0, 0), (0, 0, 0), (1, 1, 1), (1, 1, 1)), "delta"),
        (lambda: get_barycentric_weights((0, 0), (0, 0), (1, 0), [0, 1]), "vc"),
    ],
)
def test_argument_errors(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()
