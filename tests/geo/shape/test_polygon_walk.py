"""Walking around rings, resampling, minimum curvature and entry edges."""
import numpy as np
import pytest

import tolvik.geo.shape.polygon as P

SQ10 = [(0.0, 0.0), (10.0, 0.0), (10.0, 10.0), (0.0, 10.0)]
PENTA = [(0.0, 0.0), (1.0, 0.0), (2.0, 1.0), (1.0, 2.0), (0.0, 1.0)]


@pytest.mark.parametrize(
    "start, forward, stride, order",
    [
        (0, False, 1, [0, 4, 3, 2, 1]),
        (0, True, 2, [0, 2, 4]),
        (7, True, None, [2, 3, 4, 0, 1]),
        (0, True, 0, []),
        (3, False, 3, [3, 0]),
    ],
)
def test_walk_polygon_vertices(start, forward, stride, order):
    out = P.walk_polygon_vertices(PENTA, start, forward, stride)
    assert out == [(i, *PENTA[i]) for i in order]


def test_walk_arguments_and_degenerate():
    assert P.walk_polygon_vertices(PENTA[:2], 0, True) == []
    with pytest.raises(OverflowError):
        P.walk_polygon_vertices(PENTA, -1, True)
    with pytest.raises(OverflowError):
        P.walk_polygon_vertices(PENTA, 0, True, -2)
    with pytest.raises(TypeError, match="^argument 'forward': "):
        P.walk_polygon_vertices(PENTA, 0, 1)


def test_walk_polygon_from_point():
    ring = [(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 2.0)]
    # (1, 1) is equally near every vertex; the lowest index wins.
    assert P.walk_polygon_from_point(ring, (1.0, 1.0))[0][0] == 0
    assert [r[0] for r in P.walk_polygon_from_point(ring, (3.0, 1.0))] == [1, 2, 3, 0]
    assert P.walk_polygon_from_point(ring[:2], (0.0, 0.0)) == []
    assert ":returns:" in P.walk_polygon_from_point.__doc__


def test_resample_polygon():
    out = P.resample_polygon(SQ10, 4.0)
    assert len(out) == 12
    assert np.allclose(out[:4], [(0, 0), (10 / 3, 0), (20 / 3, 0), (10, 0)])
    assert P.resample_polygon(SQ10, 20.0) == SQ10
    assert len(P.resample_polygon([(0, 0), (0, 0), (10, 0), (10, 10)], 20.0)) == 4
    assert P.resample_polygon([(3, 4)], 1.0) == [(3.0, 4.0)]
    assert P.resample_polygon([], 1.0) == []


@pytest.mark.parametrize("spacing", [0.0, -1.0, float("nan"), float("inf")])
def test_resample_refuses_bad_spacing(spacing):
    with pytest.raises(ValueError, match="spacing must be positive and finite"):
        P.resample_polygon(SQ10, spacing)


def test_resample_caps_point_count():
    with pytest.raises(ValueError, match="limit"):
        P.resample_polygon(SQ10, 1e-9)


def test_apply_minimum_curvature():
    assert P.apply_minimum_curvature(SQ10, 0.0) == [SQ10]
    assert P.apply_minimum_curvature(SQ10[:2], 1.0) == [SQ10[:2]]
    (ring,) = P.apply_minimum_curvature(SQ10, 1.0)
    assert P.get_polygon_bounds(ring) == pytest.approx((0, 0, 10, 10))
    # Corners become quarter circles of radius 1: area 100 - (4 - pi).
    assert P.get_polygon_area(ring) == pytest.approx(100 - 4 + 3.14159, abs=0.01)
    assert P.apply_minimum_curvature([(0, 0), (10, 0), (10, 1), (0, 1)], 1.0) == []


def test_find_entry_edges():
    assert P.find_entry_edges(SQ10, [SQ10]) == []
    assert P.find_entry_edges(SQ10, []) == [0, 1, 2, 3]
    # The bottom edge's midpoint (5, 0) lies exactly 1.0 below the line y = 1.
    assert P.find_entry_edges(SQ10, [[(0, 1), (10, 1)]], 1.0) == [1, 2, 3]
    assert P.find_entry_edges(SQ10, [[(0, 1), (10, 1)]], 0.5) == [0, 1, 2, 3]
    assert P.find_entry_edges(SQ10[:2], [SQ10]) == []
    with pytest.raises(TypeError, match="^argument 'dist_tol': "):
        P.find_entry_edges(SQ10, [], None)
