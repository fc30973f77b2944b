import math
import sys

import numpy as np
import pytest

from tolvik.geo.shape import polygon3d as p3

SQUARE = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
L_PATH = [(0, 0, 0), (10, 0, 0), (10, 10, 0)]


def approx_pts(points):
    return [pytest.approx(tuple(map(float, p)), abs=1e-12) for p in points]


def test_module_registration():
    assert sys.modules["tolvik.geo.shape.polygon3d"] is p3
    assert p3.__doc__ is None
    assert p3.__all__[:3] == ["deduplicate_polyline_3d", "fillet_polyline_3d", "get_polygons_closest_point_3d"]
    assert p3.__all__[-1] == "resample_polyline_3d"
    assert p3.translate_polygon_3d.__doc__.splitlines()[0] == "translate_polygon_3d(polygon, dx, dy, dz=0.0)"


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: p3.get_polygon_area_3d("abc"), TypeError, "argument 'polygon'"),
        (lambda: p3.get_polygon_group_bounds_3d([[[0, 0, 0]]]), TypeError,
         "^'list' object is not an instance of 'tuple'$"),
        (lambda: p3.get_polygon_group_bounds_3d([[None]]), TypeError, "^'None' is not an instance of 'tuple'$"),
        (lambda: p3.rotate_polygons_3d("ab", 1.0), TypeError, "^'str' object is not an instance of 'tuple'$"),
        (lambda: p3.translate_polygons_3d([((0, 0),)], 1, 2), ValueError,
         "^expected tuple of length 3, but got tuple of length 2$"),
        (lambda: p3.walk_along_polyline_3d(L_PATH, [0, 0, 0], True, 1.0), TypeError, "argument 'start'"),
        (lambda: p3.walk_along_polyline_3d(L_PATH, (0, 0), True, 1.0), ValueError,
         "^expected tuple of length 3, but got tuple of length 2$"),
        (lambda: p3.translate_polygon_3d(SQUARE, 1, 2, None), TypeError, "argument 'dz'"),
        (lambda: p3.flip_polygon_3d(SQUARE, 1), TypeError, "argument 'flip_h'"),
        # the other arguments are converted before the group
        (lambda: p3.flip_polygons_3d("ab", flip_z=0), TypeError, "argument 'flip_z'"),
    ],
)
def test_argument_errors(call, exc, message):
    with pytest.raises(exc, match=message):
        call()


def test_argument_forms_accepted():
    gen = (p for p in [(0, 0, 1), (1, 0, 1)])
    assert p3.translate_polygons_3d([gen], 1, 0) == [[(1.0, 0.0, 1.0), (2.0, 0.0, 1.0)]]
    assert p3.flip_polygon_3d([[0, 0], [1, 0]]) == [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0)]
    assert p3.flip_polygon_3d([(1, 2, 3)], np.bool_(True), flip_z=True) == [(-1.0, 2.0, -3.0)]


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: p3.flip_polygon_3d([(1, 2, 3)], flip_v=True), [(1.0, -2.0, 3.0)]),
        (lambda: p3.scale_polygon_3d([(1, 2, 3)], 2.0), [(2.0, 4.0, 6.0)]),
        (lambda: p3.scale_polygon_3d([(1, 2, 3)], 2.0, None, 1.0), [(2.0, 4.0, 3.0)]),
        (lambda: p3.scale_polygon_3d([(1, 2, 3)], 2.0, 3.0), [(2.0, 6.0, 6.0)]),
        (lambda: p3.translate_polygon_3d([(1, 2, 3)], 1, 2), [(2.0, 4.0, 3.0)]),
        (lambda: p3.translate_polygon_3d([(1, 2, 3)], 1, 2, -3), [(2.0, 4.0, 0.0)]),
        (lambda: p3.rotate_polygon_3d([(1, 0, 5)], 90), approx_pts([(0, 1, 5)])),
        (lambda: p3.rotate_polygons_3d([[(1, 0, 5)], []], 180), [approx_pts([(-1, 0, 5)]), []]),
    ],
)
def test_transforms(call, expected):
    assert call() == expected


@pytest.mark.parametrize(
    "polygon, area, signed, perimeter",
    [
        (SQUARE, 1.0, 1.0, 4.0),
        (SQUARE[::-1], 1.0, -1.0, 4.0),
        ([(0, 0, 0), (3, 0, 4)], 0.0, 0.0, 10.0),
        ([(0, 0, 0)], 0.0, 0.0, 0.0),
        ([], 0.0, 0.0, 0.0),
    ],
)
def test_measures(polygon, area, signed, perimeter):
    assert p3.get_polygon_area_3d(polygon) == area
    assert p3.get_polygon_signed_area_3d(polygon) == signed
    assert p3.get_polygon_perimeter_3d(polygon) == perimeter


@pytest.mark.parametrize(
    "polygon, expected",
    [
        ([], (0.0, 0.0, 0.0)),
        ([(0, 0, 0), (1, 1, 3), (2, 2, 6)], (1.0, 1.0, 3.0)),  # collinear: vertex mean
        ([(0, 0, 0), (3, 0, 0), (0, 3, 3)], (1.0, 1.0, 1.0)),
        ([(0, 0, 2), (2, 0, 2), (2, 4, 2), (0, 4, 2)], (1.0, 2.0, 2.0)),
    ],
)
def test_centroid(polygon, expected):
    assert p3.get_polygon_centroid_3d(polygon) == pytest.approx(expected)


def test_bounds_and_edges():
    assert p3.get_polygon_bounds_3d([]) == (0.0,) * 6
    assert p3.get_polygon_bounds_3d([(1, -2, 3), (-1, 4, 0)]) == (-1.0, -2.0, 1.0, 4.0, 0.0, 3.0)
    assert p3.get_polygon_group_bounds_3d([(), ((5, 5, 5),), ((1, 6, 7),)]) == (1.0, 5.0, 5.0, 6.0, 5.0, 7.0)
    assert p3.get_polygon_group_bounds_3d([()]) == (0.0,) * 6
    a, b = (0.0, 0.0, 0.0), (1.0, 2.0, 3.0)
    assert p3.get_polygon_edges_3d([a, b]) == [(a, b), (b, a)]
    assert p3.get_polygon_edges_3d([a]) == []
    assert len(p3.get_polygon_edges_3d(SQUARE)) == 4


@pytest.mark.parametrize(
    "polyline, expected",
    [
        ([], (1.0, 0.0)),
        ([(0, 0, 0)], (1.0, 0.0)),
        ([(0, 0, 0), (0, 0, 5)], (1.0, 0.0)),  # vertical last segment
        ([(5, 5, 0), (0, 0, 0), (3, 4, 9)], (0.6, 0.8)),
    ],
)
def test_end_tangent(polyline, expected):
    assert p3.get_polyline_end_tangent_3d(polyline) == pytest.approx(expected)


def test_closest_point():
    assert p3.get_polygons_closest_point_3d([], 0, 0, 0) is None
    assert p3.get_polygons_closest_point_3d([((1, 1, 1),), ()], 0, 0, 0) is None
    sq = tuple(SQUARE)
    idx, t, pt, d2 = p3.get_polygons_closest_point_3d([sq], 0.5, -1, 1)
    assert (idx, t, pt, d2) == (0, 0.5, (0.5, 0.0, 0.0), 2.0)
    assert type(idx) is int
    # equal distances: the earlier polygon and the earlier edge win
    idx, t, pt, _ = p3.get_polygons_closest_point_3d([sq, sq], 0, 0, 5)
    assert (idx, t, pt) == (0, 0.0, (0.0, 0.0, 0.0))


def test_deduplicate():
    out = p3.deduplicate_polyline_3d([(0, 0, 0), (9e-7, 0, 0), (1.7e-6, 0, 0), (2.9e-6, 0, 0), (0, 0, 0)])
    assert out == [(0.0, 0.0, 0.0), (1.7e-6, 0.0, 0.0), (2.9e-6, 0.0, 0.0), (0.0, 0.0, 0.0)]
    assert p3.deduplicate_polyline_3d([]) == []


@pytest.mark.parametrize(
    "points, max_len, closed, expected",
    [
        ([(0, 0, 0), (10, 0, 10)], 5, False, [(0, 0, 0), (10 / 3, 0, 10 / 3), (20 / 3, 0, 20 / 3), (10, 0, 10)]),
        ([(0, 0, 0), (5, 0, 0)], 5, False, [(0, 0, 0), (5, 0, 0)]),
        ([(0, 0, 0), (10, 0, 0)], -1, False, [(0, 0, 0), (10, 0, 0)]),
        ([(0, 0, 0), (10, 0, 0)], math.nan, False, [(0, 0, 0), (10, 0, 0)]),
        ([(1, 2, 3)], 1, True, [(1, 2, 3)]),
        ([], 1, False, []),
        ([(0, 0, 0), (2, 0, 0), (2, 2, 0)], 1.5, True,
         [(0, 0, 0), (1, 0, 0), (2, 0, 0), (2, 1, 0), (2, 2, 0), (1, 1, 0)]),
    ],
)
def test_resample(points, max_len, closed, expected):
    assert p3.resample_polyline_3d(points, max_len, closed) == approx_pts(expected)


@pytest.mark.parametrize(
    "max_len, message",
    [(0.0, "max_segment_length must be positive and finite"), (1e-9, "exceeds the limit of 10000000")],
)
def test_resample_refuses_unbounded_output(max_len, message):
    with pytest.raises(ValueError, match=message):
        p3.resample_polyline_3d([(0, 0, 0), (10, 0, 0)], max_len, False)


def test_fillet():
    out = p3.fillet_polyline_3d(L_PATH, 1.0)
    assert len(out) == 10
    assert out[0] == (0.0, 0.0, 0.0) and out[-1] == (10.0, 10.0, 0.0)
    assert out[1] == pytest.approx((9, 0, 0)) and out[8] == pytest.approx((10, 1, 0))
    for x, y, z in out[1:9]:
        assert math.hypot(x - 9, y - 1) == pytest.approx(1.0) and z == 0.0
    for radius, path in [(0.0, L_PATH), (20.0, L_PATH), (1.0, L_PATH[:2])]:
        assert p3.fillet_polyline_3d(path, radius) == approx_pts(path)


@pytest.mark.parametrize(
    "points, distance, closed, expected",
    [
        ([(0, 0, 0), (1, 0, 0), (1, 1, 0)], 0.5, False, [(0, 0.5, 0), (0.5, 0.5, 0), (0.5, 1, 0)]),
        ([(0, 0, 0), (1, 0, 0), (1, -1, 0)], 0.5, False, [(0, -0.5, 0), (0.5, -0.5, 0), (0.5, -1, 0)]),
        ([(0, 0, 0), (1, 0, 0), (1, 1, 0)], 0.0, False, [(0, 0, 0), (1, 0, 0), (1, 1, 0)]),
        ([(2, 3, 4)], 1.0, False, [(2, 3, 4)]),
        ([(0, 0, 0), (0, 0, 2)], 1.0, False, [(0, -1, 0), (0, -1, 2)]),  # vertical edge
        (SQUARE, 0.5, True, [(0.5, 0.5, 0), (0.5, 0.5, 0), (0.5, 0.5, 0), (0.5, 0.5, 0)]),
        ([(0, 0, 0), (0, 0, 0), (1, 0, 0)], 1.0, False, [(0, 0, 0), (0, 1, 0), (1, 1, 0)]),  # zero first edge
    ],
)
def test_offset_polyline(points, distance, closed, expected):
    assert p3.offset_polyline_3d(points, distance, closed) == approx_pts(expected)


@pytest.mark.parametrize(
    "start, forward, distance, expected",
    [
        ((0, 0, 0), True, 1.5, (1, 0.5, 0)),
        ((0, 0, 0), False, 0.5, (0, 0.5, 0)),
        ((0, 0, 0), True, 4.0, (0, 0, 0)),
        ((0, 0, 0), True, 1.0, (1, 0, 0)),
        ((1, 1, 0), True, 9.25, (0, 0.75, 0)),
        # negative distances walk the other way round and stay on the ring
        ((0.5, 0, 0), True, -1.0, (0, 0.5, 0)),
        ((0.5, 0, 0), False, -1.0, (1, 0.5, 0)),
    ],
)
def test_walk_polygon(start, forward, distance, expected):
    assert p3.walk_along_polygon_3d(SQUARE, start, forward, distance) == pytest.approx(expected)


@pytest.mark.parametrize(
    "start, forward, distance, expected",
    [
        ((5, 0, 0), True, 7.0, (10, 2, 0)),
        ((5, 0, 0), True, 100.0, (10, 10, 0)),
        ((10, 5, 0), False, 7.0, (8, 0, 0)),
        ((10, 5, 0), False, 100.0, (0, 0, 0)),
        ((10, 5, 0), True, math.inf, (10, 10, 0)),
        # a negative distance stays at the start point instead of leaving the polyline
        ((5, 0, 0), True, -7.0, (5, 0, 0)),
        ((5, 0, 0), False, -7.0, (5, 0, 0)),
    ],
)
def test_walk_polyline(start, forward, distance, expected):
    assert p3.walk_along_polyline_3d(L_PATH, start, forward, distance) == pytest.approx(expected)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: p3.walk_along_polygon_3d(SQUARE[:2], (0, 0, 0), True, 1.0), "polygon must have at least 3 vertices"),
        (lambda: p3.walk_along_polygon_3d(SQUARE, (0, -1e-6, 0), True, 1.0), "start point must lie on the polygon"),
        (lambda: p3.walk_along_polygon_3d(SQUARE, (0, 0, 0), True, math.inf), "distance must be finite"),
        (lambda: p3.walk_along_polygon_3d(SQUARE, (0, 0, 0), True, math.nan), "distance must be finite"),
        (lambda: p3.walk_along_polyline_3d(L_PATH[:1], (0, 0, 0), True, 1.0), "polyline must have at least 2 vertices"),
        (lambda: p3.walk_along_polyline_3d(L_PATH, (5, 1, 0), True, 1.0), "start point must lie on the polyline"),
        (lambda: p3.walk_along_polyline_3d(L_PATH, (5, 0, 0), True, math.nan), "distance must not be NaN"),
    ],
)
def test_walk_errors(call, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        call()


def test_registration_order_of_plane_operations():
    names = p3.__all__
    assert len(names) == 29
    assert [names.index(n) + 1 for n in (
        "get_polygons_union_3d", "get_polygons_intersection_3d", "get_polygons_difference_3d",
        "get_polygons_group_intersection_3d", "get_polygons_group_difference_3d", "offset_polygon_3d",
        "get_polygon_convex_hull_3d")] == [4, 7, 8, 9, 10, 11, 20]


def ring_area(ring):
    return p3.get_polygon_signed_area_3d(ring)


SHIFTED = [(0.5, 0.5, 7), (1.5, 0.5, 7), (1.5, 1.5, 7), (0.5, 1.5, 7)]
RAISED = [(0, 0, 2), (1, 0, 5), (1, 1, -1), (0, 1, 3)]


@pytest.mark.parametrize(
    "call, area, z",
    [
        (lambda: p3.get_polygons_union_3d([RAISED, SHIFTED]), 1.75, 2.0),
        (lambda: p3.get_polygons_union_3d([[], SHIFTED]), 1.0, 0.0),
        (lambda: p3.get_polygons_intersection_3d(SHIFTED, RAISED), 0.25, 7.0),
        (lambda: p3.get_polygons_difference_3d(RAISED, SHIFTED), 0.75, 2.0),
        (lambda: p3.get_polygons_group_intersection_3d([RAISED], [SHIFTED]), 0.25, 2.0),
        (lambda: p3.get_polygons_group_difference_3d([SHIFTED], [RAISED]), 0.75, 7.0),
        (lambda: p3.get_polygons_group_difference_3d([SHIFTED], []), 1.0, 7.0),
        (lambda: p3.offset_polygon_3d(RAISED, 0.5), 4.0, 2.0),
        (lambda: p3.offset_polygon_3d(RAISED, -0.25), 0.25, 2.0),
        (lambda: p3.offset_polygon_3d(RAISED, 0.0), 1.0, 2.0),
    ],
)
def test_plane_operations_lift_to_one_height(call, area, z):
    group = call()
    assert sum(ring_area(r) for r in group) == pytest.approx(area, abs=1e-6)
    assert {p[2] for r in group for p in r} == {z}


@pytest.mark.parametrize(
    "call",
    [
        lambda: p3.get_polygons_union_3d([]),
        lambda: p3.get_polygons_group_intersection_3d([], [SQUARE]),
        lambda: p3.get_polygons_group_intersection_3d([SQUARE], []),
        lambda: p3.get_polygons_group_difference_3d([], [SQUARE]),
        lambda: p3.get_polygons_intersection_3d([], SQUARE),
        lambda: p3.get_polygons_difference_3d([], SQUARE),
        lambda: p3.offset_polygon_3d([(0, 0, 1), (1, 0, 1)], 1.0),
    ],
)
def test_plane_operations_empty(call):
    assert call() == []


def test_convex_hull():
    pts = [(0, 0, 4), (2, 0, 1), (1, 0.5, 9), (2, 2, 1), (0, 2, 1)]
    hull = p3.get_polygon_convex_hull_3d(pts)
    assert sorted(p[:2] for p in hull) == [(0.0, 0.0), (0.0, 2.0), (2.0, 0.0), (2.0, 2.0)]
    assert {p[2] for p in hull} == {4.0}
    assert p3.get_polygon_convex_hull_3d([(0, 0, 1), (3, 4, 2)]) == [(0.0, 0.0, 1.0), (3.0, 4.0, 2.0)]
    assert p3.get_polygon_convex_hull_3d([[1, 2]]) == [(1.0, 2.0, 0.0)]


@pytest.mark.parametrize(
    "call, exc, message",
    [
        (lambda: p3.get_polygons_union_3d(5), TypeError, "not iterable"),
        (lambda: p3.get_polygons_intersection_3d(SQUARE, [[0, 0, 0]]), TypeError,
         "^'list' object is not an instance of 'tuple'$"),
        (lambda: p3.get_polygons_difference_3d([(0, 0)], 5), ValueError,
         "^expected tuple of length 3, but got tuple of length 2$"),
        (lambda: p3.get_polygons_group_difference_3d([SQUARE], [[None]]), TypeError,
         "^'None' is not an instance of 'tuple'$"),
        # the offset is converted before the polygon
        (lambda: p3.offset_polygon_3d(5, "x"), TypeError, "offset"),
        (lambda: p3.offset_polygon_3d([[0, 0, 0]], 1.0), TypeError, "^'list' object is not an instance of 'tuple'$"),
        (lambda: p3.get_polygon_convex_hull_3d("abc"), TypeError, "argument 'polygon'"),
    ],
)
def test_plane_operation_argument_errors(call, exc, message):
    with pytest.raises(exc, match=message):
        call()
