import math
from collections import namedtuple

import pytest

from tolvik.geo import Geometry
from tolvik.geo.shape import arc

MockArc = namedtuple("MockArc", "end center_offset normal")
TAU = 2 * math.pi

# Quarter circle of radius 10 about the origin, counter-clockwise from (10, 0) to (0, 10).
QUARTER_ROW = [2, 0, 10, 0, -10, 0, 0, 0, 0, 1]
QUARTER_START = (10.0, 0.0, 0.0)


def approx_pt(p, rel=1e-9, abs=1e-9):
    return pytest.approx(p, rel=rel, abs=abs)


def check_chain(segs, start):
    assert segs[0][0] == start
    for (_, b), (a, _) in zip(segs, segs[1:]):
        assert a == b


def test_module_surface():
    assert arc.__doc__.startswith("Arc geometry queries and conversions.")
    assert arc.__all__ == [
        "get_arc_through_point", "get_arc_bounds", "get_arc_direction", "get_arc_closest_point",
        "get_arc_midpoint", "get_arc_angles", "does_arc_intersect_rect", "does_arc_intersect_circle",
        "is_arc_clockwise", "is_arc_inside_polygons", "is_angle_between", "normalize_angle",
        "normalize_angle_signed", "linearize_arc", "get_arc_length", "get_arc_sweep", "get_polyline_turn_sign",
    ]
    assert "linearize_arc(arc_cmd, start_point, resolution=0.1)" in arc.linearize_arc.__doc__


# --- linearize_arc --------------------------------------------------------------------------------

def test_linearize_quarter_circle():
    segs = arc.linearize_arc(QUARTER_ROW, QUARTER_START, 0.1)
    assert len(segs) == math.ceil(5 * math.pi / 0.1) == 158
    check_chain(segs, QUARTER_START)
    assert segs[-1][1] == approx_pt((0.0, 10.0, 0.0))
    for a, _ in segs:
        assert math.hypot(a[0], a[1]) == pytest.approx(10.0)
    assert arc.linearize_arc(QUARTER_ROW, QUARTER_START) == segs  # default resolution 0.1


@pytest.mark.parametrize(
    "cmd",
    [
        [0, 0, 10, 0, -10, 0, 0, 0, 0, 1],
        [9, 0, 10, 0, -10, 0, 0, 0, 0, 1, 77, 88],  # entry 0 and entries past 9 are not read
        (0, 0, 10, 0, -10, 0, 0, 0, 0, 1),
        MockArc((0, 10, 0), (-10, 0, 0), (0, 0, 1)),
    ],
)
def test_linearize_arc_command_forms_agree(cmd):
    assert arc.linearize_arc(cmd, QUARTER_START, 0.5) == arc.linearize_arc(QUARTER_ROW, QUARTER_START, 0.5)


@pytest.mark.parametrize("nz, sign", [(1, 1), (-1, -1), (5, 1)])
def test_linearize_coincident_ends_is_a_full_turn(nz, sign):
    segs = arc.linearize_arc([2, 10, 0, 0, -10, 0, 0, 0, 0, nz], QUARTER_START, 1.0)
    assert len(segs) == math.ceil(20 * math.pi)
    # the first chord moves in the turning direction of the normal
    assert math.copysign(1, segs[0][1][1]) == sign
    assert segs[-1][1] == approx_pt(QUARTER_START, abs=1e-9)


def test_linearize_tiny_arc_has_two_segments():
    end = (10 * math.cos(1e-4), 10 * math.sin(1e-4), 0)
    segs = arc.linearize_arc(MockArc(end, (-10, 0, 0), (0, 0, 1)), QUARTER_START, 0.1)
    assert len(segs) == 2


@pytest.mark.parametrize(
    "offset, normal",
    [
        ((0, 0, 0), (0, 0, 1)),  # centre on the start
        ((-10, 0, 0), (0, 0, 0)),  # no plane
        ((-10, 0, 0), (0, 0, math.nan)),
        ((-10, 0, 0), (math.inf, 0, 0)),
    ],
)
def test_linearize_degenerate_gives_the_chord(offset, normal):
    segs = arc.linearize_arc(MockArc((0, 10, 5), offset, normal), QUARTER_START, 0.1)
    assert segs == [(QUARTER_START, (0.0, 10.0, 5.0))]


def test_linearize_spiral_and_helix():
    # Counter-clockwise half turn from radius 10 at (10, 0) to radius 5 at (-5, 0), z from 0 down to -3.
    segs = arc.linearize_arc(MockArc((-5, 0, -3), (-10, 0, 0), (0, 0, 1)), QUARTER_START, 0.1)
    k = len(segs)
    assert k == math.ceil(7.5 * math.pi / 0.1)
    for i, (_, b) in enumerate(segs, start=1):
        t = i / k
        assert math.hypot(b[0], b[1]) == pytest.approx(10 - 5 * t)
        assert math.atan2(b[1], b[0]) % TAU == pytest.approx((math.pi * t) % TAU, abs=1e-9)
        assert b[2] == pytest.approx(-3 * t)


def test_linearize_tilted_plane():
    # Quarter turn in the XZ plane: normal (0, -1, 0) turns +x towards +z; x and y follow the plane
    # while z runs linearly from the start's to the end's.
    segs = arc.linearize_arc(MockArc((0, 0, 10), (-10, 0, 0), (0, -1, 0)), QUARTER_START, 0.5)
    k = len(segs)
    assert k == math.ceil(5 * math.pi / 0.5)
    check_chain(segs, QUARTER_START)
    for i, (_, b) in enumerate(segs, start=1):
        assert b == approx_pt((10 * math.cos(math.pi / 2 * i / k), 0.0, 10 * i / k))


@pytest.mark.parametrize("resolution", [0.0, -1.0, math.nan, math.inf, -math.inf])
def test_linearize_refuses_bad_resolution(resolution):
    with pytest.raises(ValueError, match="resolution must be positive and finite"):
        arc.linearize_arc(QUARTER_ROW, QUARTER_START, resolution)


@pytest.mark.parametrize(
    "cmd, start, resolution",
    [
        (QUARTER_ROW, QUARTER_START, 1e-300),
        ([2, 0, 1e12, 0, -1e12, 0, 0, 0, 0, 1], (1e12, 0, 0), 0.1),
        ([2, 0, 1e300, 0, -10, 0, 0, 0, 0, 1], QUARTER_START, 0.1),  # spiral out to a huge end radius
    ],
)
def test_linearize_segment_count_is_capped(cmd, start, resolution):
    with pytest.raises(ValueError, match="arc segment count exceeds the limit of 1000000"):
        arc.linearize_arc(cmd, start, resolution)


def test_linearize_nan_point_gives_two_segments():
    segs = arc.linearize_arc([2, math.nan, 10, 0, -10, 0, 0, 0, 0, 1], QUARTER_START, 0.1)
    assert len(segs) == 2


@pytest.mark.parametrize(
    "cmd, exc, match",
    [
        ([0, 0, 10, 0, -10, 0, 0, 0, 0], TypeError, "expected a command row or a MockArc-like namedtuple"),
        ([0, "a", 10, 0, -10, 0, 0, 0, 0, 1], TypeError, "expected a command row or a MockArc-like namedtuple"),
        ("0123456789", TypeError, "expected a command row or a MockArc-like namedtuple"),
        (42, TypeError, "expected a command row or a MockArc-like namedtuple"),
        (namedtuple("OnlyEnd", "end")((0, 10, 0)), TypeError, "expected a command row or a MockArc-like namedtuple"),
        *[(c, TypeError, "^expected a command row or a MockArc-like namedtuple with end, center_offset, normal$")
          for c in Geometry().move_to(0, 10).line_to(1, 10).bezier_to(2, 0, 1, 1, 2, 1).iter_typed_commands()],
        (MockArc((0, 10), (-10, 0, 0), (0, 0, 1)), TypeError, "expected a tuple of 3 floats"),
    ],
)
def test_arc_cmd_errors(cmd, exc, match):
    with pytest.raises(exc, match=match):
        arc.linearize_arc(cmd, QUARTER_START)
    with pytest.raises(exc, match=match):
        arc.get_arc_closest_point(cmd, QUARTER_START, 0.0, 0.0)


def test_start_point_is_checked_before_arc_cmd():
    with pytest.raises(TypeError, match=r"^argument 'start_point': "):
        arc.linearize_arc(None, [10, 0, 0])
    with pytest.raises(TypeError, match=r"^argument 'start_pos': "):
        arc.get_arc_closest_point(None, (10, 0), 0.0, 0.0)


# --- bounds, closest point ------------------------------------------------------------------------

@pytest.mark.parametrize(
    "start, end, center, cw, expected",
    [
        ((10, 0), (-10, 0), (0, 0), False, (-10, 0, 10, 10)),
        ((10, 0), (-10, 0), (0, 0), True, (-10, -10, 10, 0)),
        ((10, 0), (0, 10), (0, 0), False, (0, 0, 10, 10)),  # starts exactly at angle 0
        ((0, 10), (0, -10), (0, 0), False, (-10, -10, 0, 10)),
        ((5, 5), (5, 5), (0, 0), False, (5, 5, 5, 5)),  # coincident ends: no full circle
        ((3, 4), (-2, 7), (3, 4), True, (-2, 4, 3, 7)),  # zero radius: box of the ends
    ],
)
def test_get_arc_bounds(start, end, center, cw, expected):
    assert arc.get_arc_bounds(start, end, center, cw) == approx_pt(expected)


@pytest.mark.parametrize(
    "cmd, start, target, expected",
    [
        (QUARTER_ROW, QUARTER_START, (13 / math.sqrt(2), 13 / math.sqrt(2)),
         (0.5, (10 / math.sqrt(2), 10 / math.sqrt(2)), 9.0)),
        (QUARTER_ROW, QUARTER_START, (-5, 12), (1.0, (0.0, 10.0), 29.0)),  # beyond the end
        (QUARTER_ROW, QUARTER_START, (0, 0), (0.0, (10.0, 0.0), 100.0)),  # the centre itself
        ([2, 0, -10, 0, -10, 0, 0, 0, 0, -1], QUARTER_START, (0, -11), (1.0, (0.0, -10.0), 1.0)),  # clockwise
        ([2, 10, 0, 0, 0, 0, 0, 0, 0, 1], QUARTER_START, (13, 4), (0.0, (10.0, 0.0), 25.0)),  # no radius
        # start and end at the same angle: only the start angle is on the arc
        ([2, 10, 0, 0, -10, 0, 0, 0, 0, 1], QUARTER_START, (0, 12), (0.0, (10.0, 0.0), 244.0)),
        ([2, 10, 0, 0, -10, 0, 0, 0, 0, 1], QUARTER_START, (12, 0), (0.0, (10.0, 0.0), 4.0)),
    ],
)
def test_get_arc_closest_point(cmd, start, target, expected):
    t, point, d2 = arc.get_arc_closest_point(cmd, start, *target)
    assert (t, point, d2) == (pytest.approx(expected[0]), approx_pt(expected[1]), pytest.approx(expected[2]))


@pytest.mark.parametrize("target", [(0.0, 20.0), (-6.0, 1.0), (3.0, -4.0)])
def test_get_arc_closest_point_spiral_uses_chords(target):
    cmd = MockArc((-5, 0, 0), (-10, 0, 0), (0, 0, 1))
    segs = arc.linearize_arc(cmd, QUARTER_START, 0.1)
    px, py = target
    best = None
    for i, ((ax, ay, _), (bx, by, _)) in enumerate(segs):
        dx, dy = bx - ax, by - ay
        t = min(max(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0), 1.0)
        q = (ax + t * dx, ay + t * dy)
        d2 = (px - q[0]) ** 2 + (py - q[1]) ** 2
        if best is None or d2 < best[2]:
            best = ((i + t) / len(segs), q, d2)
    t, point, d2 = arc.get_arc_closest_point(cmd, QUARTER_START, px, py)
    assert (t, point, d2) == (pytest.approx(best[0]), approx_pt(best[1]), pytest.approx(best[2]))


def test_get_arc_closest_point_spiral_non_finite_is_none():
    cmd = MockArc((-5, 0, 0), (-10, 0, 0), (0, 0, 1))
    assert arc.get_arc_closest_point(cmd, QUARTER_START, math.nan, 0.0) is None


# --- the other core operations --------------------------------------------------------------------

def test_get_arc_through_point_sides():
    ccw = arc.get_arc_through_point((1, 0), (0, 1), (1, 1), (0, 0), 1.0)
    assert len(ccw) == math.ceil(math.pi / 2 * 4) + 1 and ccw[0] == (1, 0) and ccw[-1] == (0, 1)
    assert all(x > 0 and y > 0 for x, y in ccw[1:-1])
    cw = arc.get_arc_through_point((1, 0), (0, 1), (-1, -1), (0, 0), 1.0)
    assert len(cw) == math.ceil(1.5 * math.pi * 4) + 1
    assert cw[1][1] < 0  # first step goes clockwise
    half = arc.get_arc_through_point((1, 0), (-1, 0), (0, 1), (0, 0), 2.0)
    assert len(half) == 14
    assert all(math.hypot(*p) == pytest.approx(2.0) for p in half[1:-1])


SQUARE = [(-20, -20), (20, -20), (20, 20), (-20, 20)]
DIAMOND = [(0, -14.5), (14.5, 0), (0, 14.5), (-14.5, 0)]  # holds the quarter arc, not its box corner (10, 10)


@pytest.mark.parametrize(
    "polygons, expected",
    [([], False), ([SQUARE], True), ([DIAMOND], False), ([DIAMOND, SQUARE], True),
     ([[(0, 0), (10, 0), (10, 10), (0, 10)]], True)],  # the box itself: edges count as inside
)
def test_is_arc_inside_polygons(polygons, expected):
    assert arc.is_arc_inside_polygons((10, 0), (0, 10), (0, 0), False, polygons) is expected


@pytest.mark.parametrize(
    "rect, expected",
    [((20, 0, 30, 10), False), ((9, 4, 12, 6), True), ((1, 1, 2, 2), False), ((-1, 9, 1, 11), True),
     ((10, -5, 12, 0), True)],  # touching the start point
)
def test_does_arc_intersect_rect(rect, expected):
    assert arc.does_arc_intersect_rect((10, 0), (0, 10), (0, 0), False, rect) is expected


@pytest.mark.parametrize(
    "center, radius, cw, expected",
    [((13, 0), 3.0, False, True),  # the start on the circle
     ((0, 12), 2.0, False, True),  # the end on the circle
     ((10, 10), 4.2, False, True),  # crossed between the ends
     ((10, 10), 4.2, True, False),  # the clockwise way round misses it
     ((0, 0), 5.0, False, False),  # inside the arc's circle
     ((-7, -7), 0.5, True, True)],  # only near the mid-sweep
)
def test_does_arc_intersect_circle(center, radius, cw, expected):
    assert arc.does_arc_intersect_circle((10, 0), (0, 10), (0, 0), cw, center, radius) is expected


def test_does_arc_intersect_circle_zero_radius_tests_the_start():
    assert arc.does_arc_intersect_circle((1, 1), (50, 50), (1, 1), False, (2, 1), 1.0) is True
    assert arc.does_arc_intersect_circle((1, 1), (50, 50), (1, 1), False, (50, 50), 1.0) is False


@pytest.mark.parametrize(
    "points, expected",
    [([(0, 1), (1, 1), (1, 0)], True), ([(1, 0), (1, 1), (0, 1)], False), ([(5, 5)], False), ([], False),
     ([(-1, 0), (0, 0), (1, 0)], False), ([[0, 1, 9], (1, 1), (1, 0, 0)], True)],
)
def test_is_arc_clockwise(points, expected):
    assert arc.is_arc_clockwise(points, (0, 0)) is expected


@pytest.mark.parametrize(
    "polyline, expected",
    [([(0, 0), (1, 0), (1, 1)], 1.0), ([(0, 0), (1, 0), (1, -1)], -1.0), ([(0, 0), (1, 0)], 1.0), ([], 1.0),
     ([(0, 0), (1, 0), (2, 0)], 1.0), ([(9, 9), (0, 0), (1, 0), (1, -1), (7, 7)], -1.0)],
)
def test_get_polyline_turn_sign(polyline, expected):
    assert arc.get_polyline_turn_sign(polyline) == expected


# --- angle utilities and module-level helpers -----------------------------------------------------

@pytest.mark.parametrize(
    "a, s, e, cw, expected",
    [(0.0, 3 * math.pi / 2, math.pi / 2, False, True), (math.pi, 3 * math.pi / 2, math.pi / 2, False, False),
     (math.pi, 3 * math.pi / 2, math.pi / 2, True, True), (0.0, 3 * math.pi / 2, math.pi / 2, True, False),
     (1.0, 1.0, 1.0, False, True), (1.5, 1.0, 1.0, False, False), (1.5, 1.0, 1.0, True, False),
     (1.0 + TAU, 1.0, 2.0, False, True), (-math.pi / 2, 0.0, math.pi, False, False)],
)
def test_is_angle_between(a, s, e, cw, expected):
    assert arc.is_angle_between(a, s, e, cw) is expected


@pytest.mark.parametrize(
    "s, e, cw, expected",
    [(1.0, 1.0, True, -TAU), (1.0, 1.0, False, TAU), (0.0, 10.0, False, 10.0), (0.0, -1.0, False, TAU - 1.0),
     (0.0, 1.0, True, 1.0 - TAU), (0.0, -1.0, True, -1.0), (0.0, 10.0, True, 10.0 - TAU)],
)
def test_get_arc_sweep(s, e, cw, expected):
    assert arc.get_arc_sweep(s, e, cw) == pytest.approx(expected)


@pytest.mark.parametrize(
    "fn, angle, expected",
    [("normalize_angle", -math.pi / 2, 3 * math.pi / 2), ("normalize_angle", 5 * math.pi, math.pi),
     ("normalize_angle", 0.0, 0.0), ("normalize_angle_signed", math.pi, -math.pi),
     ("normalize_angle_signed", -math.pi, -math.pi), ("normalize_angle_signed", 3 * math.pi / 2, -math.pi / 2),
     ("normalize_angle_signed", -3 * math.pi / 2, math.pi / 2)],
)
def test_normalize(fn, angle, expected):
    assert getattr(arc, fn)(angle) == pytest.approx(expected)


@pytest.mark.parametrize("mouse, expected", [((0, -1), True), ((0, 1), False), ((2, 0), False)])
def test_get_arc_direction(mouse, expected):
    assert arc.get_arc_direction((0, 0), (1, 0), mouse) is expected


@pytest.mark.parametrize(
    "start, end, cw, expected",
    [((1, 0), (1, 0), False, (-1, 0)), ((1, 0), (0, 1), False, (math.sqrt(0.5), math.sqrt(0.5))),
     ((1, 0), (0, 1), True, (-math.sqrt(0.5), -math.sqrt(0.5)))],
)
def test_get_arc_midpoint(start, end, cw, expected):
    assert arc.get_arc_midpoint(start, end, (0, 0), cw) == approx_pt(expected)


@pytest.mark.parametrize(
    "cw, expected", [(True, (math.pi / 2, 0.0, -math.pi / 2)), (False, (math.pi / 2, 0.0, 3 * math.pi / 2))]
)
def test_get_arc_angles(cw, expected):
    assert arc.get_arc_angles((0, 1), (1, 0), (0, 0), cw) == approx_pt(expected)


@pytest.mark.parametrize(
    "offset, cw, expected",
    [((-10, 0), False, 5 * math.pi), ((-10, 0), True, 15 * math.pi), ((0, 0), False, 0.0)],
)
def test_get_arc_length(offset, cw, expected):
    assert arc.get_arc_length((10, 0), (0, 10), offset, cw) == pytest.approx(expected)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: arc.get_arc_bounds((0, 0), [1, 0], (0, 0), False), "end"),
        (lambda: arc.get_arc_bounds((0, 0), (1, 0, 0), (0, 0), False), "end"),
        (lambda: arc.get_arc_midpoint((0, 0), (1, 0), ("a", 0), False), "center"),
        (lambda: arc.does_arc_intersect_rect((0, 0), (1, 0), (0, 0), False, (0, 0, 1)), "rect"),
        (lambda: arc.get_arc_length((0, 0), (1, 0), (0, 0, 0), False), "center_offset"),
        (lambda: arc.get_polyline_turn_sign([(0, 0), [1, None]]), "polyline"),
        (lambda: arc.get_polyline_turn_sign("ab"), "polyline"),
        (lambda: arc.get_arc_through_point((0, 0), (1, 0), (0, 1), (0, 0, 0), 1.0), "center"),
        (lambda: arc.get_arc_direction(None, (1, 0), (0, 1)), "center"),
    ],
)
def test_argument_errors_name_the_parameter(call, name):
    with pytest.raises(TypeError, match=rf"^argument '{name}': "):
        call()


def test_polygons_errors_are_raised_unchanged():
    with pytest.raises(TypeError, match=r"^polygon elements must be"):
        arc.is_arc_inside_polygons((10, 0), (0, 10), (0, 0), False, [[(0, 0), "x", (1, 1)]])


@pytest.mark.parametrize(
    "value, reason",
    [([1, 0], "'list' object is not an instance of 'tuple'"), (None, "'None' is not an instance of 'tuple'"),
     ((1, 0, 0), "expected a tuple of 2 floats")],
)
def test_strict_point_reasons(value, reason):
    with pytest.raises(TypeError) as info:
        arc.get_arc_midpoint(value, (1, 0), (0, 0), False)
    assert str(info.value) == f"argument 'start': {reason}"
