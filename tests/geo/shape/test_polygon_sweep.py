"""Disk sweeps along segments and paths, and the path tests."""
import numpy as np
import pytest

import tolvik.geo.shape.polygon as P

SQ10 = [(0, 0), (10, 0), (10, 10), (0, 10)]
HOLE = [(4, 4), (4, 6), (6, 6), (6, 4)]


def test_segment_swept_polygon():
    rect, disk_a, disk_b = P.get_segment_swept_polygon((0, 0), (10, 0), 1)
    assert rect == [(0.0, -1.0), (10.0, -1.0), (10.0, 1.0), (0.0, 1.0)]
    assert len(disk_a) == len(disk_b) == 64
    assert disk_a[0] == (1.0, 0.0) and disk_b[0] == (11.0, 0.0)
    (single,) = P.get_segment_swept_polygon((2, 2), (2, 2), 1)
    assert len(single) == 64 and single[0] == (3.0, 2.0)


@pytest.mark.parametrize(
    "path, count, head",
    [
        ([(0, 0), (10, 0)], 66, [(0, -1), (10, -1)]),
        ([(0, 0), (10, 0), (10, 10)], 84, [(0, -1), (10, -1)]),
        ([(0, 0), (10, 0), (10, -10)], 85, [(0, -1), (9, -1), (9, -10)]),
        ([(0, 0), (10, 0), (10, 10), (20, 10)], 102, [(0, -1), (10, -1)]),
    ],
)
def test_polyline_swept_polygon_counts(path, count, head):
    (ring,) = P.get_polyline_swept_polygon(path, 1.0)
    assert len(ring) == count
    assert np.allclose(ring[: len(head)], head)
    assert P.get_polygon_signed_area(ring) > 0


def test_polyline_sweep_left_turn_layout():
    (ring,) = P.get_polyline_swept_polygon([(0, 0), (10, 0), (10, 10)], 1.0)
    assert ring[17] == pytest.approx((11, 0)) and ring[18] == pytest.approx((11, 10))
    assert ring[50] == pytest.approx((9, 10)) and ring[51] == pytest.approx((9, 1)) and ring[52] == (0.0, 1.0)


def test_polyline_sweep_right_turn_emits_arc_start_twice():
    (ring,) = P.get_polyline_swept_polygon([(0, 0), (10, 0), (10, -10)], 1.0)
    i = ring.index(pytest.approx((11, -10)))
    assert ring[i + 1] == pytest.approx((11, 0)) and ring[i + 2] == pytest.approx((11, 0))
    assert ring[i + 18] == pytest.approx((10, 1)) and ring[i + 19] == (0.0, 1.0)


def test_polyline_sweep_outer_then_inner_corner():
    (ring,) = P.get_polyline_swept_polygon([(0, 0), (10, 0), (10, 10), (20, 10)], 1.0)
    assert ring[17] == pytest.approx((11, 9))
    doubled = [i for i in range(len(ring) - 1) if ring[i] == ring[i + 1]]
    assert [ring[i] for i in doubled] == [pytest.approx((10, 11))]


def test_polyline_sweep_degenerate():
    assert P.get_polyline_swept_polygon([(0, 0)], 1.0) == []
    with pytest.raises(TypeError, match="^argument 'path': "):
        P.get_polyline_swept_polygon([[0, 0], [1, None]], 1.0)
    # A repeated point is skipped rather than producing non-finite points.
    (ring,) = P.get_polyline_swept_polygon([(0, 0), (0, 0), (10, 0)], 1.0)
    assert len(ring) == 66


def test_miter_offset_intersection():
    assert P.get_miter_offset_intersection((0, 0), (0, 1), (1, 0), (-1, 0), (0, 1)) == (-1.0, 1.0)
    assert P.get_miter_offset_intersection((2, 2), (0, 1), (1, 0), (-1, 0), (3, 0)) == (2.0, 3.0)


@pytest.mark.parametrize(
    "path, obstacles, expected",
    [
        ([(2, 2), (3, 3)], [SQ10], True),
        ([(2, 2), (3, 3)], [SQ10[::-1]], False),
        ([(-1, 5), (-0.2, 5)], [SQ10], True),
        ([(-1, 5), (-0.5, 5)], [SQ10], False),
        ([(4.8, 5), (5.2, 5)], [SQ10, HOLE], False),
        ([(4.3, 5), (5.2, 5)], [SQ10, HOLE], True),
        ([(5, 5)], [SQ10], False),
        ([(2, 2), (3, 3)], [], False),
    ],
)
def test_path_sweep_intersects(path, obstacles, expected):
    assert P.does_path_sweep_intersect_polygon(path, 0.5, obstacles) is expected


@pytest.mark.parametrize(
    "path, boundary, clearance, expected",
    [
        ([], SQ10, 1.0, True),
        ([(20, 20)], [(0, 0), (1, 0)], 1.0, True),
        ([(1, 5), (9, 5)], SQ10, 1.0, True),
        ([(1, 5), (9, 5)], SQ10, 1.5, False),
        ([(5, 5), (15, 5)], SQ10, 0.0, False),
        ([(5, 5)], SQ10, 100.0, True),
    ],
)
def test_path_confined(path, boundary, clearance, expected):
    assert P.is_path_confined_to_boundary(path, boundary, clearance) is expected


@pytest.mark.parametrize(
    "radius, polygon, expected",
    [(5.0, SQ10, True), (5.5, SQ10, False), (1.0, [(0, 0), (10, 0)], False), (4.0, SQ10, True)],
)
def test_polygon_encloses_circle(radius, polygon, expected):
    assert P.does_polygon_enclose_circle((5, 5), radius, polygon) is expected
