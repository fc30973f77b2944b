import math

import numpy as np
import pytest

from tolvik.geo.shape import bezier as bz

S_CURVE = ((0.0, 0.0), (1.0, 2.0), (2.0, -2.0), (3.0, 0.0))
STRAIGHT_X = ((-1.0, 0.5), (0.0, 0.5), (1.0, 0.5), (2.0, 0.5))
UNIT = (0.0, 0.0, 1.0, 1.0)
INF = float("inf")
NAN = float("nan")


def bernstein(curve, t):
    s = 1.0 - t
    w = (s**3, 3 * s * s * t, 3 * s * t * t, t**3)
    return tuple(sum(wi * p[k] for wi, p in zip(w, curve)) for k in range(len(curve[0])))


def test_module_surface():
    assert bz.__all__ == [
        "get_bezier_point_at", "split_bezier", "get_bezier_bounds", "get_bezier_rect_intersections",
        "clip_bezier_with_rect", "convert_cubic_bezier_to_quadratic", "is_bezier_flat",
        "is_bezier_inside_polygons", "linearize_bezier", "linearize_bezier_adaptive",
        "linearize_bezier_segment", "flatten_bezier", "get_bezier_flatness_sq", "get_perpendicular_dist_sq",
        "get_bezier_length", "fit_cubic_bezier", "nearest_tangent_circle_on_bezier", "get_bezier_closest_point",
    ]
    assert bz.__doc__.startswith("Cubic bezier curve queries and conversions.")


@pytest.mark.parametrize("t", [0.0, 0.3, 1.0, -0.5, 1.5])
def test_point_at_is_bernstein_and_extrapolates(t):
    assert bz.get_bezier_point_at(*S_CURVE, t) == pytest.approx(bernstein(S_CURVE, t))


def test_split():
    left, right = bz.split_bezier(*S_CURVE, 0.0)
    assert left == (S_CURVE[0],) * 4 and right == S_CURVE
    left, right = bz.split_bezier(*S_CURVE, 0.5)
    assert left[3] == right[0]
    assert left[3] == pytest.approx(bz.get_bezier_point_at(*S_CURVE, 0.5))
    assert left[0] == S_CURVE[0] and right[3] == S_CURVE[3]


@pytest.mark.parametrize(
    "curve, expected",
    [
        # the S curve's y extrema sit at the derivative roots t = 0.5 -+ sqrt(3)/6
        (S_CURVE, (0.0, -math.sqrt(3) / 3, 3.0, math.sqrt(3) / 3)),
        # y extremum at t = 0 adds nothing beyond the end points
        (((0, 0), (1, 0), (2, 1), (3, 3)), (0.0, 0.0, 3.0, 3.0)),
        (((1, 1),) * 4, (1.0, 1.0, 1.0, 1.0)),
    ],
)
def test_bounds(curve, expected):
    assert bz.get_bezier_bounds(*curve) == pytest.approx(expected)


@pytest.mark.parametrize(
    "curve, rect, expected",
    [
        (((0.2, 0.2), (0.4, 0.8), (0.6, 0.2), (0.8, 0.8)), UNIT, [0.0, 1.0]),
        (STRAIGHT_X, UNIT, [0.0, 0.333333333333, 0.666666666667, 1.0]),
        # diagonal through both corners: each corner found on an x and a y edge, listed once
        (((-1, -1), (0, 0), (1, 1), (2, 2)), UNIT, [0.0, 0.333333333333, 0.666666666667, 1.0]),
    ],
)
def test_rect_intersections(curve, rect, expected):
    assert bz.get_bezier_rect_intersections(*curve, rect) == expected


def test_rect_intersections_cubic_case_stays_on_curve():
    ts = bz.get_bezier_rect_intersections(*S_CURVE, (0.5, -0.2, 2.5, 0.2))
    assert ts[0] == 0.0 and ts[-1] == 1.0 and ts == sorted(ts) and len(ts) > 2
    for t in ts[1:-1]:
        x, y = bz.get_bezier_point_at(*S_CURVE, t)
        assert min(abs(x - 0.5), abs(x - 2.5), abs(y + 0.2), abs(y - 0.2)) < 1e-9


def test_clip():
    inside = ((0.2, 0.2), (0.4, 0.8), (0.6, 0.2), (0.8, 0.8))
    assert bz.clip_bezier_with_rect(*inside, UNIT) == [inside]
    assert bz.clip_bezier_with_rect(*STRAIGHT_X, (5, 5, 6, 6)) == []
    [piece] = bz.clip_bezier_with_rect(*STRAIGHT_X, UNIT)
    for got, want in zip(piece, [(0, 0.5), (1 / 3, 0.5), (2 / 3, 0.5), (1, 0.5)]):
        assert got == pytest.approx(want, abs=1e-11)


def test_clip_pieces_in_order():
    pieces = bz.clip_bezier_with_rect(*S_CURVE, (-1.0, -0.2, 4.0, 0.2))
    assert len(pieces) == 3
    assert pieces[0][0] == S_CURVE[0] and pieces[-1][3] == S_CURVE[3]
    for p in pieces:
        assert -0.2 - 1e-9 <= bz.get_bezier_point_at(*p, 0.5)[1] <= 0.2 + 1e-9


def test_convert_to_quadratic_inverts_degree_elevation():
    p0, q, p3 = (0.0, 0.0), (1.0, 2.0), (3.0, 0.0)
    p1 = tuple(a + 2 / 3 * (b - a) for a, b in zip(p0, q))
    p2 = tuple(a + 2 / 3 * (b - a) for a, b in zip(p3, q))
    r0, rq, r3 = bz.convert_cubic_bezier_to_quadratic(p0, p1, p2, p3)
    assert (r0, r3) == (p0, p3) and rq == pytest.approx(q)


@pytest.mark.parametrize(
    "curve, tol_sq, flat",
    [
        (((0, 0), (1, 0.1), (2, -0.1), (3, 0)), 0.011, True),
        (((0, 0), (1, 0.1), (2, -0.2), (3, 0)), 0.011, False),
        (((0, 0), (0.1, 0), (0, 0.1), (0, 0)), 0.011, True),  # closed: distances from the start
        (((0, 0), (0.2, 0), (0, 0.1), (0, 0)), 0.011, False),
        (((0, 0), (NAN, 0), (2, 0), (3, 0)), 1.0, False),
    ],
)
def test_is_flat(curve, tol_sq, flat):
    assert bz.is_bezier_flat(*curve, tol_sq) is flat


SQUARES = [[(0, 0), (1, 0), (1, 1), (0, 1)], np.array([[1, 0], [2, 0], [2, 1], [1, 1]], dtype=np.float64)]
STRAIGHT_IN = ((0.2, 0.5), (0.5, 0.5), (1.5, 0.5), (1.8, 0.5))


@pytest.mark.parametrize("polygons, inside", [([], False), (SQUARES, True), (SQUARES[:1], False)])
def test_inside_polygons(polygons, inside):
    assert bz.is_bezier_inside_polygons(*STRAIGHT_IN, polygons) is inside


def test_inside_polygons_bad_polygon():
    with pytest.raises(TypeError, match="polygon elements"):
        bz.is_bezier_inside_polygons(*STRAIGHT_IN, [[1, 2, 3]])


def test_linearize_fixed_steps():
    c3 = ((0, 0, 0), (1, 2, 1), (2, -2, 2), (3, 0, 3))
    assert bz.linearize_bezier(*c3, 0) == []
    assert bz.linearize_bezier(*c3, 1) == [((0.0, 0.0, 0.0), (3.0, 0.0, 3.0))]
    segs = bz.linearize_bezier(*c3, 7)
    assert len(segs) == 7 and segs[-1][1] == (3.0, 0.0, 3.0)
    assert all(a[1] == b[0] for a, b in zip(segs, segs[1:]))
    assert segs[3][0] == pytest.approx(bernstein(c3, 3 / 7))
    assert bz.linearize_bezier((0, 0), (1, 1), (2, 1), (3, 0), 1)[0][1] == (3.0, 0.0, 0.0)


def test_linearize_step_cap():
    with pytest.raises(ValueError, match="num_steps exceeds the limit of 1000000"):
        bz.linearize_bezier(*S_CURVE, 1_000_001)
    with pytest.raises(TypeError):
        bz.linearize_bezier(*S_CURVE, -1)


def test_adaptive():
    assert bz.linearize_bezier_adaptive(*S_CURVE, 1e-6, 0) == [S_CURVE[0], S_CURVE[3]]
    line = ((0, 0), (1, 0), (2, 0), (3, 0))
    assert bz.linearize_bezier_adaptive(*line, 1e-9, 15) == [(0.0, 0.0), (3.0, 0.0)]
    pts = bz.linearize_bezier_adaptive(*S_CURVE, 1e-4)
    assert pts[0] == S_CURVE[0] and pts[-1] == S_CURVE[3] and 10 < len(pts) < 1000
    # a tolerance that is never met reaches the depth everywhere
    assert len(bz.linearize_bezier_adaptive(*S_CURVE, 1e-300, 6)) == 2**6 + 1


@pytest.mark.parametrize(
    "args, message",
    [
        ((1e-4, 21), "max_subdivisions exceeds the limit of 20"),
        ((-1.0, 5), "tolerance_sq must be non-negative, got -1"),
        ((NAN, 5), "tolerance_sq must be non-negative, got nan"),
    ],
)
def test_adaptive_checks(args, message):
    with pytest.raises(ValueError, match=message):
        bz.linearize_bezier_adaptive(*S_CURVE, *args)


def test_linearize_segment():
    line = ((0, 0, 0), (1, 0, 0), (2, 0, 0), (3, 0, 0))
    assert bz.linearize_bezier_segment(*line) == [(0.0, 0.0, 0.0), (3.0, 0.0, 0.0)]
    dense = bz.linearize_bezier_segment(*S_CURVE, 1e-300)
    assert len(dense) == 1025 and dense[0] == (0.0, 0.0, 0.0) and dense[-1] == (3.0, 0.0, 0.0)
    coarse = bz.linearize_bezier_segment(*S_CURVE)
    fine = bz.linearize_bezier_segment(*S_CURVE, 0.01)
    assert 2 < len(coarse) < len(fine) < 1025


@pytest.mark.parametrize("tolerance", [-1.0, NAN])
def test_linearize_segment_rejects_tolerance(tolerance):
    with pytest.raises(ValueError, match="^tolerance must be non-negative, got "):
        bz.linearize_bezier_segment(*S_CURVE, tolerance)


def test_zero_tolerance_stops_at_the_depth_cap():
    assert len(bz.linearize_bezier_segment(*S_CURVE, 0.0)) == 1025
    pts = []
    bz.flatten_bezier(*S_CURVE, 0.0, 0, pts)
    assert len(pts) == 1024
    assert len(bz.linearize_bezier_adaptive(*S_CURVE, 0.0, 8)) == 2**8 + 1
    # An infinite tolerance takes the curve as flat at once.
    assert bz.linearize_bezier_segment(*S_CURVE, INF) == [(0.0, 0.0, 0.0), (3.0, 0.0, 0.0)]


def test_flatten_into_list():
    pts = ["keep"]
    assert bz.flatten_bezier(*S_CURVE, 1e-4, 10, pts) is None
    assert pts == ["keep", (3.0, 0.0, 0.0)]
    pts = []
    bz.flatten_bezier(*S_CURVE, 1e-4, 0, pts)
    assert pts == bz.linearize_bezier_segment(*S_CURVE, 0.01)[1:]
    pts = []
    bz.flatten_bezier(*S_CURVE, 1e-300, 5, pts)
    assert len(pts) == 2**5


def test_flatten_checks():
    with pytest.raises(ValueError, match="tolerance must be non-negative"):
        bz.flatten_bezier(*S_CURVE, NAN, 0, [])
    with pytest.raises(TypeError):
        bz.flatten_bezier(*S_CURVE, 1e-4, 0, ())


@pytest.mark.parametrize(
    "curve, expected",
    [
        (((0, 0, 0), (1, 1, 0), (2, -2, 0), (3, 0, 0)), 4.0),
        (((0, 0, 0), (0, 0, 2), (2, 0, 0), (3, 0, 0)), 4.0),  # 3D cross product
        (((1, 1, 1), (1, 2, 1), (1, 1, 4), (1, 1, 1)), 9.0),  # closed chord: distances from the start
        (((0, 0, 0), (NAN, 0, 0), (1, 1, 0), (3, 0, 0)), 1.0),  # NaN operand ignored
    ],
)
def test_flatness_sq(curve, expected):
    assert bz.get_bezier_flatness_sq(*curve) == pytest.approx(expected)


def test_perpendicular_dist_sq():
    assert bz.get_perpendicular_dist_sq((0, 1, 0), (0, 0, 0), 1, 0, 0, 1.0) == 1.0
    assert bz.get_perpendicular_dist_sq((0, 1, 0), (0, 0, 0), 1, 0) == INF
    assert math.isnan(bz.get_perpendicular_dist_sq((2, 0, 0), (0, 0, 0), 1, 0))
    assert bz.get_perpendicular_dist_sq((0, 3, 4), (0, 0, 0), vx=2, vy=0, vz=0, norm_sq=4.0) == 25.0


def chord_sum(curve, n):
    pts = [bernstein(curve, i / n) for i in range(n + 1)]
    return sum(math.dist(a, b) for a, b in zip(pts, pts[1:]))


@pytest.mark.parametrize(
    "curve, steps",
    [
        (((0.0, 0.0), (1 / 3, 0.0), (2 / 3, 0.0), (1.0, 0.0)), 10),
        (((2.0, 2.0),) * 4, 2),
        # control polygon 1 long: 10 chords whatever the shape
        (((0.0, 0.0), (0.0, 0.5), (0.5, 0.5), (0.5, 0.5)), 10),
        (((0.0, 0.0), (0.0, 1.0), (1.0, 1.0), (1.0, 0.0)), 30),
    ],
)
def test_length(curve, steps):
    assert bz.get_bezier_length(*curve) == pytest.approx(chord_sum(curve, steps), rel=1e-12, abs=1e-15)


def test_length_strict_tuples_and_non_finite():
    with pytest.raises(TypeError, match="argument 'c1'"):
        bz.get_bezier_length((0, 0), [1, 0], (2, 0), (3, 0))
    # a huge or infinite control polygon must not make the chord sum run for ever
    assert math.isnan(bz.get_bezier_length((0, 0), (INF, 0), (2, 0), (3, 0)))
    assert bz.get_bezier_length((0, 0), (1e300, 0), (2, 0), (3, 0)) > 1e299


def test_fit():
    assert bz.fit_cubic_bezier([(1, 1)]) is None
    assert bz.fit_cubic_bezier(((0, 0), (3, 1))) == ((0, 0), (0, 0), (3, 1), (3, 1))
    assert bz.fit_cubic_bezier([(1, 1), (1, 1), (1, 1)]) == ((1, 1), (1, 1), (1, 1), (1, 1))
    p0, c1, c2, p3 = bz.fit_cubic_bezier([(0, 0), (1, 0), (2, 0), (3, 0)])
    assert (p0, p3) == ((0, 0), (3, 0)) and c1 == pytest.approx((1, 0)) and c2 == pytest.approx((2, 0))
    _, c1, c2, _ = bz.fit_cubic_bezier([(0, 0), (1, 0), (2, 0)])
    assert c1 == pytest.approx((2 / 3, 0)) and c2 == pytest.approx((4 / 3, 0))
    with pytest.raises(TypeError, match="argument 'points'"):
        bz.fit_cubic_bezier([[0, 0], [1, None]])


LINE10 = ((0.0, 0.0), (10 / 3, 0.0), (20 / 3, 0.0), (10.0, 0.0))


def test_tangent_circle():
    centre, foot, t = bz.nearest_tangent_circle_on_bezier((5, 2), LINE10, 1.0)
    assert centre == pytest.approx((5, 1)) and foot == pytest.approx((5, 0)) and t == pytest.approx(0.5)
    assert bz.nearest_tangent_circle_on_bezier((5, 5), LINE10, 1.0) is None
    assert bz.nearest_tangent_circle_on_bezier((5, 1), LINE10, 0.0) is None
    assert bz.nearest_tangent_circle_on_bezier((5, 1), ((1.0, 1.0),) * 4, 1.0) is None


@pytest.mark.parametrize(
    "curve, query, expected",
    [
        (((0, 0), (1, 0), (2, 0), (3, 0)), (1.5, 2), (0.5, (1.5, 0.0), 4.0)),
        (S_CURVE, (0, 0), (0.0, (0.0, 0.0), 0.0)),
        # the only root is a maximum; start and end tie and the start wins
        (((-1, 0), (-1, -2), (1, -2), (1, 0)), (0, 1), (0.0, (-1.0, 0.0), 2.0)),
        (((2, 3),) * 4, (0, 0), (0.0, (2.0, 3.0), 13.0)),
        (((0, 0, 7), (1, 0, 7), (2, 0, 7), (3, 0, 7)), (4, 0), (1.0, (3.0, 0.0), 1.0)),
    ],
)
def test_closest_point(curve, query, expected):
    t, point, d2 = bz.get_bezier_closest_point(*curve, *query)
    assert t == pytest.approx(expected[0])
    assert point == pytest.approx(expected[1])
    assert d2 == pytest.approx(expected[2])


def test_closest_point_beats_dense_sampling():
    ts = np.linspace(0, 1, 20001)
    curve = np.array(S_CURVE)
    for q in [(1.0, 1.0), (2.5, -0.5), (1.5, 0.0)]:
        t, point, d2 = bz.get_bezier_closest_point(*S_CURVE, *q)
        pts = np.array([bernstein(curve, x) for x in ts[::50]])
        assert d2 <= ((pts - q) ** 2).sum(axis=1).min() + 1e-12
        assert point == pytest.approx(bernstein(S_CURVE, t))


@pytest.mark.parametrize(
    "call",
    [
        lambda: bz.get_bezier_closest_point((NAN, 0), (1, 0), (2, 0), (3, 0), 1, 1),
        lambda: bz.get_bezier_closest_point((0, 0), (INF, 0), (2, 0), (3, 0), 1, 1),
        lambda: bz.get_bezier_rect_intersections((0, 0), (NAN, 0), (2, 0), (3, 0), UNIT),
        lambda: bz.clip_bezier_with_rect((0, 0), (INF, 0), (2, 0), (3, 0), UNIT),
        lambda: bz.linearize_bezier_segment((0, 0), (NAN, 0), (2, 0), (3, 0)),
        lambda: bz.linearize_bezier_adaptive((0, 0), (INF, 0), (2, 0), (3, 0), 1e-3),
        lambda: bz.get_bezier_bounds((0, 0), (NAN, 0), (2, 0), (3, 0)),
        lambda: bz.nearest_tangent_circle_on_bezier((0, 0), ((0, 0), (NAN, 0), (2, 0), (3, 0)), 1.0),
        lambda: bz.fit_cubic_bezier([(0, 0), (INF, 0), (2, 0)]),
    ],
)
def test_non_finite_input_terminates(call):
    call()


def test_point_argument_forms():
    # 2D arguments take the flexible point form and drop z
    assert bz.get_bezier_point_at([0, 0], (1, 1, 9), (2, 1), (3, 0), 0.0) == (0.0, 0.0)
    with pytest.raises(ValueError, match="expected a sequence of 2 or 3 floats"):
        bz.get_bezier_point_at((0,), (1, 1), (2, 1), (3, 0), 0.0)
    with pytest.raises(TypeError, match="argument 'rect'"):
        bz.get_bezier_rect_intersections(*S_CURVE, [0, 0, 1, 1])
