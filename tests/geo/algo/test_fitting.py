import math

import pytest

from tolvik.geo import Geometry
from tolvik.geo.algo import fitting
from tolvik.geo.algo.fitting import (
    are_points_collinear_3d,
    fit_circle_to_3_points,
    fit_circle_to_points_3d,
    fit_points_recursive,
    fit_points_with_primitives,
    flatten_to_points_3d,
    generate_arc_between_two_points,
    generate_linking_arc,
    get_polyline_arc_deviation,
    get_polyline_line_deviation,
    linearize_geometry,
    project_circle_center_to_bisector,
)


def rows(g):
    return g.to_dict()["commands"]


def test_module_docstring_and_order():
    assert fitting.__doc__.startswith("Curve and primitive fitting algorithms.\n\n")
    assert fitting.__all__ == [
        "are_points_collinear_3d",
        "fit_circle_to_3_points",
        "fit_circle_to_points_3d",
        "project_circle_center_to_bisector",
        "flatten_to_points_3d",
        "linearize_geometry",
        "fit_points_recursive",
        "fit_points_with_primitives",
        "get_polyline_line_deviation",
        "get_polyline_arc_deviation",
        "generate_arc_between_two_points",
        "generate_linking_arc",
    ]


@pytest.mark.parametrize(
    "build, points, linear",
    [
        (lambda g: g, [], []),
        (lambda g: g.move_to(1, 2, 3), [[(1, 2, 3)]], [["M", 1, 2, 3]]),
        (
            lambda g: g.move_to(1, 0).move_to(2, 0).line_to(3, 0),
            [[(1, 0, 0)], [(2, 0, 0), (3, 0, 0)]],
            [["M", 1, 0, 0], ["M", 2, 0, 0], ["L", 3, 0, 0]],
        ),
        # Commands before the first Move: the origin is not added.
        (lambda g: g.line_to(1, 1).line_to(2, 2), [[(1, 1, 0), (2, 2, 0)]], [["M", 1, 1, 0], ["L", 2, 2, 0]]),
    ],
)
def test_subpaths_without_curves(build, points, linear):
    g = build(Geometry())
    assert flatten_to_points_3d(g, 0.1) == points
    assert rows(linearize_geometry(g, 0.1)) == linear


def test_first_curve_flattens_from_origin():
    # A half circle from the origin to (10, 0), centre (5, 0).
    g = Geometry().arc_to(10, 0, 5, 0, clockwise=False)
    [pts] = flatten_to_points_3d(g, 0.5)
    assert pts[0] != (0.0, 0.0, 0.0)
    assert pts[-1] == pytest.approx((10, 0, 0), abs=1e-12)
    for x, y, _ in pts:
        assert math.hypot(x - 5, y) == pytest.approx(5)
    assert math.dist(pts[0][:2], (0, 0)) <= 0.5


@pytest.mark.parametrize("length", [0.0, 0.01])
def test_short_bezier_gives_two_pieces(length):
    g = Geometry().move_to(0, 0).bezier_to(length, 0, 0, 0, 0, 0)
    [pts] = flatten_to_points_3d(g, 1.0)
    assert len(pts) == 3 and pts[-1] == (length, 0.0, 0.0)


def test_bezier_height_ignores_stored_control_z():
    a = Geometry().move_to(0, 0, 0).bezier_to(10, 10, 3, 4, 1, 1, c1z=0.0, c2z=0.0, z=3.0)
    b = Geometry().move_to(0, 0, 0).bezier_to(10, 10, 3, 4, 1, 1, c1z=-7.0, c2z=9.0, z=3.0)
    pa, pb = flatten_to_points_3d(a, 0.2), flatten_to_points_3d(b, 0.2)
    assert pa == pb
    # z runs linearly in thirds, so the control polygon is straight in z: z = 3 t along the cubic.
    n = len(pa[0]) - 1
    for m, (_, _, z) in enumerate(pa[0]):
        assert z == pytest.approx(3.0 * m / n)


def test_linearize_geometry_simplifies_at_full_tolerance():
    g = Geometry().move_to(0, 0).arc_to(0, 0, 10, 0, clockwise=False)
    g.uniform_scalable = False
    fine = flatten_to_points_3d(g, 0.25)[0]
    out = linearize_geometry(g, 1.0)
    pts = [tuple(r[1:]) for r in rows(out)]
    assert rows(out)[0][0] == "M" and all(r[0] == "L" for r in rows(out)[1:])
    assert 3 < len(pts) < len(fine)
    assert out.uniform_scalable is False and out.last_move_to == g.last_move_to
    # Every fine point lies within the tolerance of the coarse polyline.
    for p in fine:
        d = min(_seg_dist(p, a, b) for a, b in zip(pts, pts[1:]))
        assert d <= 1.0 + 1e-9
    # The input keeps its commands.
    assert len(g) == 2 and out is not g


def test_linearize_geometry_copies_last_move_to():
    g = Geometry().move_to(3, 4, 5).line_to(6, 7, 8)
    assert linearize_geometry(g, 0.1).last_move_to == (3.0, 4.0, 5.0)


def _seg_dist(p, a, b):
    ax, ay, bx, by = a[0], a[1], b[0], b[1]
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((p[0] - ax) * dx + (p[1] - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(p[0] - ax - t * dx, p[1] - ay - t * dy)


@pytest.mark.parametrize("fn", [flatten_to_points_3d, linearize_geometry])
@pytest.mark.parametrize("tolerance", [0.0, -1.0, math.nan, math.inf])
def test_bad_tolerance_raises(fn, tolerance):
    with pytest.raises(ValueError, match="tolerance must be positive and finite"):
        fn(Geometry().move_to(0, 0).line_to(1, 0), tolerance)


@pytest.mark.parametrize("fn", [flatten_to_points_3d, linearize_geometry])
def test_tiny_tolerance_is_bounded(fn):
    g = Geometry().move_to(0, 0).bezier_to(1e6, 0, 1, 1, 2, 2).arc_to(-1e6, 0, -1e6, 0, clockwise=False)
    out = fn(g, 1e-300)
    n = sum(len(p) for p in out) if fn is flatten_to_points_3d else len(out)
    assert 0 < n <= 2_000_001


@pytest.mark.parametrize("fn", [flatten_to_points_3d, linearize_geometry])
def test_geometry_argument_type(fn):
    with pytest.raises(TypeError):
        fn([(0, 0)], 0.1)


@pytest.mark.parametrize("offset, sign", [(2.0, 1.0), (-2.0, -1.0)])
def test_arc_between_two_points(offset, sign):
    pts = generate_arc_between_two_points((0, 0), (10, 0), offset, 1.0, 5.0, 0.5)
    assert len(pts) == 23
    assert pts[0] == pytest.approx((0.36, sign * 0.32, 5.0), abs=0.01)
    assert pts[-1] == pytest.approx((10.0, 0.0, 5.0), abs=1e-12)
    for x, y, z in pts:
        assert z == 5.0
        assert math.hypot(x - 5, y + sign * 5.25) == pytest.approx(7.25)


def test_arc_offset_limited_to_half_chord():
    pts = generate_arc_between_two_points((0, 0), (2, 0), 5.0, 0.1, 0.0, 0.1)
    assert max(y for _, y, _ in pts) == pytest.approx(1.0, abs=1e-3)
    for x, y, _ in pts:
        assert math.hypot(x - 1, y) == pytest.approx(1.0)


@pytest.mark.parametrize(
    "p1, offset, min_radius",
    [((10, 0), 2.0, 100.0), ((10, 0), 0.0, 1.0), ((0, 0), 1.0, 0.0)],
)
def test_arc_between_two_points_none(p1, offset, min_radius):
    assert generate_arc_between_two_points((0, 0), p1, offset, min_radius, 0.0, 0.5) is None


@pytest.mark.parametrize("resolution", [0.0, -0.5, math.nan, math.inf])
def test_arc_between_two_points_bad_resolution(resolution):
    with pytest.raises(ValueError, match="resolution must be positive and finite"):
        generate_arc_between_two_points((0, 0), (10, 0), 2.0, 1.0, 0.0, resolution)


def test_arc_between_two_points_point_form():
    # Points take the flexible 2D form; z of a 3-tuple is dropped.
    a = generate_arc_between_two_points([0, 0, 9], (10, 0), 2.0, 1.0, 5.0, 0.5)
    assert a == generate_arc_between_two_points((0, 0), (10, 0), 2.0, 1.0, 5.0, 0.5)
    with pytest.raises(ValueError, match="expected a sequence of 2 or 3 floats"):
        generate_arc_between_two_points((0,), (10, 0), 2.0, 1.0, 5.0, 0.5)
    with pytest.raises(TypeError, match="argument 'p1'"):
        generate_arc_between_two_points((0, 0), ("a", 0), 2.0, 1.0, 5.0, 0.5)


def test_linking_arc_on_arc():
    pts = generate_linking_arc((0, 0, 0), (10, 0, 0), 2.0, 1.0)
    assert len(pts) == 17
    assert pts[0] == pytest.approx((0.58, 0.13, 1.0), abs=0.01)
    assert pts[-1] == pytest.approx((10.0, 0.0, 1.0), abs=1e-12)


@pytest.mark.parametrize(
    "start, end, min_radius, expected",
    [
        ((0, 0, 0), (10, 0, 0), 20.0, [(5, 0, 1), (10, 0, 1)]),
        ((0, 0, 0), (1, 0, 0), 1.0, [(1 / 3, 0, 1), (2 / 3, 0, 1), (1, 0, 1)]),
        ((0, 0, 7), (0, 0, -7), 1.0, []),
        ((0, 0, 0), (1, 0, 0), 0.0, []),
    ],
)
def test_linking_straight_or_empty(start, end, min_radius, expected):
    got = generate_linking_arc(start, end, min_radius, 1.0)
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert g == pytest.approx(e, abs=1e-15)


def test_linking_straight_run_is_bounded():
    # The circle is too flat to construct, and 3 * 1000 / 2e-12 points would not fit in memory.
    pts = generate_linking_arc((0, 0, 0), (1000, 0, 0), 2e-12, 0.0)
    assert len(pts) == 1_000_000
    assert pts[0] == (1e-3, 0.0, 0.0) and pts[-1] == (1000.0, 0.0, 0.0)


def circle_points(n, step_deg, r=1.0, cx=0.0, cy=0.0):
    return [
        (cx + r * math.cos(math.radians(step_deg * i)), cy + r * math.sin(math.radians(step_deg * i)))
        for i in range(n)
    ]


def approx_rows(got, expected):
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        assert g[0] == e[0]
        assert g[1:] == pytest.approx(e[1:], abs=1e-9)


@pytest.mark.parametrize(
    "points, tolerance, expected",
    [
        # A half circle counter-clockwise.
        (circle_points(21, 9), 0.01, [["A", -1, 0, 0, -1, 0, 0, 0, 0, 1]]),
        # A shallow bump fits one clockwise arc through its three points.
        ([(0, 0), (1, 0.2), (2, 0)], 0.1, [["A", 2, 0, 0, 1, -2.4, 0, 0, 0, -1]]),
        # The arc through these bulges 0.132 beyond each chord.
        ([(0, 0), (1, 0.5), (2, 0)], 0.1, [["L", 1, 0.5, 0], ["L", 2, 0, 0]]),
        # A 90 degree corner is split before any arc is tried.
        ([(0, 0), (1, 1), (2, 0)], 1.0, [["L", 1, 1, 0], ["L", 2, 0, 0]]),
        ([(0, 0), (1, 1), (2, 0)], 0.01, [["L", 1, 1, 0], ["L", 2, 0, 0]]),
        # A closed circle never closes one arc; it splits at the far point.
        (
            circle_points(41, 9),
            0.01,
            [["A", -1, 0, 0, -1, 0, 0, 0, 0, 1], ["A", 1, 0, 0, 1, 0, 0, 0, 0, 1]],
        ),
        ([(0, 0, 1), (3, 4, 2)], 0.1, [["L", 3, 4, 2]]),
        # Ends that coincide: measured from the start, no arc tried.
        ([(0, 0), (1, 0), (0, 0)], 0.1, [["L", 1, 0, 0], ["L", 0, 0, 0]]),
        ([(5, 5)], 0.1, []),
        ([], 0.1, []),
        # A point that runs on past the end of the chord is near the chord's line, not the chord: kept.
        ([(0, 0), (2, 0), (1.5, 0)], 0.1, [["L", 2, 0, 0], ["L", 1.5, 0, 0]]),
    ],
)
def test_fit_points_with_primitives(points, tolerance, expected):
    g = fit_points_with_primitives(points, tolerance)
    d = g.to_dict()
    approx_rows(d["commands"], expected)
    assert d["last_move_to"] == [0.0, 0.0, 0.0] and d["uniform_scalable"] is True


def test_fitted_arc_carries_z_and_clockwise_direction():
    pts = [(x, -y, 0.5 * i) for i, (x, y) in enumerate(circle_points(21, 9, r=2.0, cx=3.0))]
    [row] = rows(fit_points_with_primitives(pts, 0.01))
    # End z is the last point's; the centre offset is from the first point; clockwise normal.
    assert row == pytest.approx(["A", 1.0, 0.0, 10.0, -2.0, 0.0, 0.0, 0.0, 0.0, -1.0], abs=1e-9)


def test_fit_points_recursive_span_and_indices():
    pts = [(0, 0), (1, 0), (2, 0), (3, 5)]
    assert rows(fit_points_recursive(pts, 0.1, 0, 2)) == [["L", 2.0, 0.0, 0.0]]
    assert rows(fit_points_recursive(pts, 0.1, 2, 3)) == [["L", 3.0, 5.0, 0.0]]
    assert len(fit_points_recursive(pts, 0.1, 3, 3)) == 0
    # start >= end needs no valid index.
    assert len(fit_points_recursive(pts, 0.1, 9, 2)) == 0
    with pytest.raises(IndexError):
        fit_points_recursive(pts, 0.1, 0, 4)


def test_fit_points_recursive_deep_input():
    # Sharp zig-zag corners split the spans into single segments, many levels deep.
    pts = [(i, (i % 2) * 10.0) for i in range(20_000)]
    g = fit_points_with_primitives(pts, 0.01)
    assert len(g) == len(pts) - 1


@pytest.mark.parametrize("fn", [
    lambda t: fit_points_with_primitives([(0, 0), (1, 0), (2, 0)], t),
    lambda t: fit_points_recursive([(0, 0), (1, 0), (2, 0)], t, 0, 2),
])
@pytest.mark.parametrize("tolerance", [0.0, -1.0, math.nan, math.inf])
def test_fit_bad_tolerance_raises(fn, tolerance):
    with pytest.raises(ValueError, match="tolerance must be positive and finite"):
        fn(tolerance)


@pytest.mark.parametrize(
    "points, start, end, expected",
    [
        ([(0, 0), (1, 3), (2, 0)], 0, 1, (0.0, 0)),
        ([(0, 0), (1, 3), (2, 0)], 0, 2, (3.0, 1)),
        # The first of equal maxima wins.
        ([(0, 0), (1, 2), (2, -2), (3, 0)], 0, 3, (2.0, 1)),
        # Coincident ends: distance from the start point.
        ([(1, 1), (4, 5), (1, 1)], 0, 2, (5.0, 1)),
        # z is not part of the distance.
        ([(0, 0, 0), (1, 0, 9), (2, 0, 0)], 0, 2, (0.0, 0)),
        ([(0, 0), (1, 3), (2, 0)], 2, 0, (0.0, 2)),
    ],
)
def test_line_deviation(points, start, end, expected):
    dev, idx = get_polyline_line_deviation(points, start, end)
    assert idx == expected[1] and dev == pytest.approx(expected[0])


@pytest.mark.parametrize("start, end", [(0, 3), (3, 0)])
def test_line_deviation_bad_index(start, end):
    with pytest.raises(IndexError):
        get_polyline_line_deviation([(0, 0), (1, 1), (2, 2)], start, end)


@pytest.mark.parametrize(
    "points, center, radius, expected",
    [
        ([], (0, 0), 1.0, 0.0),
        ([(5, 5)], (0, 0), 1.0, 0.0),
        # Radial error of the points.
        ([(2, 0), (0, 1.5)], (0, 0), 1.0, 1.0),
        # A quarter turn on the circle: the sagitta 1 - cos(pi / 4).
        ([(1, 0), (0, 1)], (0, 0), 1.0, 1 - math.cos(math.pi / 4)),
        # A chord longer than the diameter has no sagitta term.
        ([(-3, 0), (3, 0)], (0, 0), 1.0, 2.0),
        # Coincident pair: only the first point's radial error.
        ([(1.5, 0), (1.5, 0)], (0, 0), 1.0, 0.5),
    ],
)
def test_arc_deviation(points, center, radius, expected):
    assert get_polyline_arc_deviation(points, center, radius) == pytest.approx(expected)


def test_least_squares_circle():
    pts = [(x, y, 7.0) for x, y in circle_points(10, 20, r=2.0, cx=1.0, cy=-3.0)]
    (cx, cy), r, err = fit_circle_to_points_3d(pts)
    assert (cx, cy, r) == pytest.approx((1.0, -3.0, 2.0)) and err == pytest.approx(0.0, abs=1e-9)
    # Radial error is the largest miss.
    pts[3] = (pts[3][0] + 0.2, pts[3][1], 0.0)
    assert fit_circle_to_points_3d(pts)[2] > 0.05


@pytest.mark.parametrize(
    "points",
    [
        [],
        [(0, 0), (1, 1)],
        # Inner points within 0.01 of the chord, though not exactly collinear.
        [(0, 0), (1, 0.009), (2, -0.005), (3, 0)],
        # A closed run whose points all lie within 0.01 of the first.
        [(0, 0), (0.005, 0.005), (0.0, 0.008), (0, 0)],
    ],
)
def test_least_squares_circle_none(points):
    assert fit_circle_to_points_3d(points) is None


def test_least_squares_circle_closed_run():
    (cx, cy), r, _ = fit_circle_to_points_3d(circle_points(41, 9, r=3.0))
    assert (cx, cy, r) == pytest.approx((0.0, 0.0, 3.0))


@pytest.mark.parametrize(
    "p1, p2, p3, expected",
    [
        ((0, 0), (1, 1), (2, 0), ((1.0, 0.0), 1.0)),
        # z plays no part.
        ((0, 0, 5), (1, 1, -5), (2, 0, 1), ((1.0, 0.0), 1.0)),
        ((0, 0), (1, 1), (2, 2), None),
        ((0, 0), (0, 0), (2, 0), None),
    ],
)
def test_three_point_circle(p1, p2, p3, expected):
    got = fit_circle_to_3_points(p1, p2, p3)
    if expected is None:
        assert got is None
    else:
        assert got[0] == pytest.approx(expected[0]) and got[1] == pytest.approx(expected[1])


@pytest.mark.parametrize(
    "p1, p2, center, expected",
    [
        ((0, 0), (2, 0), (3, 4), (1.0, 4.0)),
        ((0, 0), (2, 2), (0, 2), (0.0, 2.0)),
        ((1, 1), (1, 1), (3, 4), (3.0, 4.0)),
    ],
)
def test_project_to_bisector(p1, p2, center, expected):
    assert project_circle_center_to_bisector(p1, p2, center) == pytest.approx(expected)


@pytest.mark.parametrize(
    "points, tolerance, expected",
    [
        ([], 1e-6, True),
        ([(0, 0), (5, 7)], 1e-6, True),
        ([(0, 0, 0), (1, 1, 9), (2, 2, -3)], 1e-6, True),
        ([(0, 0), (1, 1e-3), (2, 0)], 1e-6, False),
        ([(0, 0), (1, 1e-3), (2, 0)], 1e-2, True),
        # Closed run: closeness to the first point.
        ([(0, 0), (1e-7, 0), (0, 0)], 1e-6, True),
        ([(0, 0), (1, 0), (0, 0)], 1e-6, False),
    ],
)
def test_collinear(points, tolerance, expected):
    assert are_points_collinear_3d(points, tolerance) is expected


def test_collinear_default_tolerance():
    assert are_points_collinear_3d([(0, 0), (1, 5e-7), (2, 0)]) is True
    assert are_points_collinear_3d([(0, 0), (1, 2e-6), (2, 0)]) is False


def test_point_argument_errors():
    with pytest.raises(TypeError, match="argument 'center'"):
        get_polyline_arc_deviation([(0, 0), (1, 0)], [0, 0], 1.0)
    with pytest.raises(TypeError, match="argument 'points'"):
        fit_points_with_primitives([(0, "a")], 0.1)
    with pytest.raises(ValueError, match="expected a sequence of 2 or 3 floats"):
        fit_circle_to_3_points((0,), (1, 1), (2, 0))


def sampled(start, commands, sag=1e-4):
    """The path of Line and Arc commands from start, arcs in chords that stray at most sag from them."""
    out, at = [tuple(start[:2])], tuple(start[:2])
    for c in commands:
        end = (c[1], c[2])
        if c[0] == "A":
            centre = (at[0] + c[4], at[1] + c[5])
            r = math.dist(at, centre)
            assert math.dist(end, centre) == pytest.approx(r, rel=1e-9, abs=1e-12)
            a0 = math.atan2(at[1] - centre[1], at[0] - centre[0])
            turn = (math.atan2(end[1] - centre[1], end[0] - centre[0]) - a0) % (2 * math.pi)
            if c[9] < 0:
                turn -= 2 * math.pi
            n = max(2, int(abs(turn) / math.sqrt(8 * sag / r)) + 1)
            out += [(centre[0] + r * math.cos(a0 + turn * k / n), centre[1] + r * math.sin(a0 + turn * k / n))
                    for k in range(1, n + 1)]
        else:
            out.append(end)
        assert all(map(math.isfinite, c[1:]))
        at = end
    return out


def noisy_circle(n=2000, r=15.0, noise=0.02):
    import random
    rng = random.Random(5)
    pts = [(r * math.cos(2 * math.pi * k / n) + rng.gauss(0, noise), r * math.sin(2 * math.pi * k / n) +
            rng.gauss(0, noise)) for k in range(n)]
    return pts + pts[:1]


FIT_INPUTS = {
    # A scan's noise put points inside the fitted circle where its chords bulge out too (0.0157 at 0.01), and
    # points running back past a line's end (0.031).
    "noisy scan": noisy_circle(),
    "ellipse": [(20 * math.cos(2 * math.pi * k / 400), 8 * math.sin(2 * math.pi * k / 400)) for k in range(401)],
    "spiral": [((1 + 0.5 * t) * math.cos(t), (1 + 0.5 * t) * math.sin(t))
               for t in (6 * math.pi * k / 1199 for k in range(1200))],
    "letter D": [(0, 0), (0, 10)] + [(2 + 6 * math.sin(math.pi * k / 59), 5 + 5 * math.cos(math.pi * k / 59))
                                     for k in range(60)] + [(0, 0)],
}


@pytest.mark.parametrize("tolerance", [0.01, 0.1])
@pytest.mark.parametrize("name", list(FIT_INPUTS))
def test_fitted_paths_stay_within_the_tolerance(name, tolerance):
    # Judged by shapely: the Hausdorff distance both ways. fit_curves simplified the run at the whole tolerance and
    # then fitted the simplified points at the whole tolerance again (0.0162 at 0.01, 0.121 at 0.1).
    shapely = pytest.importorskip("shapely")
    np = pytest.importorskip("numpy")
    pts = FIT_INPUTS[name]
    want = shapely.LineString(pts)
    fitted = fit_points_with_primitives(pts, tolerance)
    refitted = Geometry.from_points(pts, close=False).fit_curves(tolerance)
    def farthest(a, b):  # from any point of a to b
        pts = shapely.points(shapely.get_coordinates(shapely.segmentize(a, tolerance / 4)))
        c = shapely.get_coordinates(b)
        pieces = shapely.linestrings(np.stack([c[:-1], c[1:]], axis=1))
        return shapely.STRtree(pieces).query_nearest(pts, return_distance=True)[1].max()

    for start, commands in [(pts[0], rows(fitted)), (rows(refitted)[0][1:], rows(refitted)[1:])]:
        got = shapely.LineString(sampled(start, commands, tolerance / 100))
        assert max(farthest(got, want), farthest(want, got)) <= tolerance
        assert (math.dist(got.coords[0], got.coords[-1]) < 1e-9) == (math.dist(pts[0], pts[-1]) < 1e-9)
