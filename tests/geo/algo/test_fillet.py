import math

import pytest

from tolvik.geo.algo import fillet
from tolvik.geo.algo.fillet import (
    append_end_fillets,
    create_fillet_polyline,
    fillet_arc_ends,
    find_safe_sweep_end,
    get_descending_radius_fillet,
    trim_to_safe_fillet_span,
    try_fillet_one_end,
)

Q = math.pi / 2
ARC = [(float(x), 0.0) for x in range(21)]
# Walls 2 left of the first point and 2 right of the last.
TIGHT = [(-2, -10), (22, -10), (22, 10), (-2, 10)]
ROOMY = [(-10, -10), (30, -10), (30, 10), (-10, 10)]


def approx_pts(pts):
    return [pytest.approx(p, abs=1e-9) for p in pts]


def test_module_surface():
    assert fillet.__doc__.startswith("Pure-geometry fillet operations.")
    assert fillet.__all__ == [
        "create_fillet_polyline",
        "append_end_fillets",
        "trim_to_safe_fillet_span",
        "fillet_arc_ends",
        "find_safe_sweep_end",
        "try_fillet_one_end",
        "get_descending_radius_fillet",
    ]


@pytest.mark.parametrize("sweep, count", [(Q, 5), (2 * math.pi, 17), (100.0, 65), (0.1, 5), (math.nan, 1)])
def test_fillet_point_count(sweep, count):
    _, pts = create_fillet_polyline((0, 0), (1, 0), 1.0, sweep, 1.0, False)
    assert len(pts) == count and pts[0] == (0.0, 0.0)


@pytest.mark.parametrize(
    "dir, side, reverse, centre, end",
    [
        ((1, 0), 1.0, False, (0, 1), (1, 1)),
        ((1, 0), 1.0, True, (0, 1), (-1, 1)),
        ((1, 0), -1.0, False, (0, -1), (1, -1)),
        ((3, 0), 1.0, False, (0, 1), (1, 1)),
        # A zero direction behaves like +x.
        ((0, 0), 1.0, False, (0, 1), (1, 1)),
        # A side of 2 doubles the offset and the sweep (a half turn); the
        # points after p keep the radius about the shifted centre.
        ((1, 0), 2.0, False, (0, 2), (0, 3)),
    ],
)
def test_fillet_geometry(dir, side, reverse, centre, end):
    c, pts = create_fillet_polyline((0, 0), dir, 1.0, Q, side, reverse)
    assert c == pytest.approx(centre)
    assert pts[-1] == pytest.approx(end, abs=1e-12)
    assert all(math.dist(p, c) == pytest.approx(1.0) for p in pts[1:])


@pytest.mark.parametrize("poly, expected", [([], []), ([(1, 2)], [(1, 2)])])
def test_append_end_fillets_short(poly, expected):
    assert append_end_fillets(poly, 1.0, Q, 1.0, 1.0) == expected


def test_append_end_fillets():
    out = append_end_fillets([(0, 0), (5, 0)], 1.0, Q, 1.0, -1.0)
    assert len(out) == 10
    assert out[0] == pytest.approx((-1, 1)) and out[4] == (0.0, 0.0) and out[5] == (5.0, 0.0)
    assert out[-1] == pytest.approx((6, -1))


@pytest.mark.parametrize("fn", [trim_to_safe_fillet_span, find_safe_sweep_end])
@pytest.mark.parametrize(
    "arc, boundary, obstacles, radius, expected",
    [
        ([(0, 0), (20, 0)], ROOMY, None, 3.0, None),
        (ARC, ROOMY, None, 0.0, None),
        (ARC, ROOMY, None, 3.0, ((0.0, 0.0), (20.0, 0.0))),
        # Boundary of fewer than 3 points and no obstacles: everything is clear.
        (ARC, [(0, 0), (1, 0)], [], 3.0, ((0.0, 0.0), (20.0, 0.0))),
        # A fillet of radius 3 at x reaches x - 3, which must stay 3 from the wall at -2.
        (ARC, TIGHT, None, 3.0, ((4.0, 0.0), (16.0, 0.0))),
        # Found enter and exit closer than the radius.
        (ARC, [(-8, -10), (28, -10), (28, 10), (-8, 10)], None, 9.0, None),
    ],
)
def test_safe_span(fn, arc, boundary, obstacles, radius, expected):
    result = fn(arc, boundary, obstacles, radius, 0.0)
    if expected is None:
        assert result is None
    else:
        assert result[0] == pytest.approx(expected[0], abs=1e-5)
        assert result[1] == pytest.approx(expected[1], abs=1e-5)


def test_safe_span_refines_inside_a_segment():
    arc = [(0.0, 0.0), (10.0, 0.0), (20.0, 0.0)]
    enter, exit_ = trim_to_safe_fillet_span(arc, TIGHT, None, 3.0, 0.5)
    assert enter == pytest.approx((4.5, 0.0), abs=1e-5)
    assert exit_ == pytest.approx((15.5, 0.0), abs=1e-5)


def test_islands_shorten_the_span():
    island = [(-6, 2), (-1, 2), (-1, 6), (-6, 6)]
    enter, exit_ = trim_to_safe_fillet_span(ARC, ROOMY, [island], 3.0, 0.0)
    assert enter[0] > 0.0 and exit_ == (20.0, 0.0)
    _, start_fillet = create_fillet_polyline(enter, (1, 0), 3.0, Q, 1.0, True)
    assert min(math.dist(p, (-1, 2)) for p in start_fillet) >= 3.0 - 1e-5


def test_try_fillet_one_end():
    # Start blocked by the left wall, the end is clear.
    boundary = [(-2, -10), (40, -10), (40, 10), (-2, 10)]
    out = try_fillet_one_end(ARC, boundary)
    assert out[:21] == ARC and len(out) == 25 and out[-1] == pytest.approx((23, 3))
    # Start clear: the start fillet leads into the first point.
    out = try_fillet_one_end(ARC, ROOMY)
    assert out[4:] == ARC and len(out) == 25 and out[0] == pytest.approx((-3, 3))
    # Both ends blocked: an unchanged copy.
    assert try_fillet_one_end(ARC, TIGHT, None, 5.0) == ARC
    assert try_fillet_one_end([], ROOMY) == [] and try_fillet_one_end([(1, 1)], ROOMY) == [(1, 1)]


def test_fillet_arc_ends():
    out = fillet_arc_ends(ARC, TIGHT)
    assert out[4] == pytest.approx((4, 0), abs=1e-5) and out[-5] == pytest.approx((16, 0), abs=1e-5)
    assert len(out) == 13 + 8
    # No span: unchanged.
    assert fillet_arc_ends(ARC, [(-1, -1), (21, -1), (21, 1), (-1, 1)]) == ARC


def test_turn_sign_chooses_the_side():
    # A right-turning path gets fillets curling right (centre below at the start).
    arc = [(0, 0), (10, 0), (20, -5)]
    out = fillet_arc_ends(arc, ROOMY, tool_radius=1.0)
    assert out[0] == pytest.approx((-1, -1))


def test_descending_radius():
    # Radius 3 and 1.5 both fail between walls 2 from the ends; 0.75 fits with
    # the safety distance 3 kept.
    narrow = [(-2, -10), (8, -10), (8, 10), (-2, 10)]
    arc = [(float(x), 0.0) for x in range(7)]
    out = get_descending_radius_fillet(arc, narrow)
    # Fillets of radius 0.75 on the span 1.75 .. 4.25 (interior vertices 2, 3, 4).
    assert len(out) == 5 + 8
    assert out[4] == pytest.approx((1.75, 0), abs=1e-5) and out[8] == pytest.approx((4.25, 0), abs=1e-5)
    assert out[0] == pytest.approx((1.0, 0.75), abs=1e-5) and out[-1] == pytest.approx((5.0, 0.75), abs=1e-5)
    # The default 3.0 path of ARC between roomy walls keeps its full radius.
    out = get_descending_radius_fillet(ARC, ROOMY)
    assert out[0] == pytest.approx((-3, 3)) and len(out) == 21 + 8


@pytest.mark.parametrize(
    "arc, radius",
    [([], 3.0), ([(1, 1)], 3.0), ([(1, 1)], math.inf), ([(1, 1)], math.nan), (ARC, math.inf)],
)
def test_descending_radius_gives_up(arc, radius):
    box = [(-0.5, -0.5), (20.5, -0.5), (20.5, 0.5), (-0.5, 0.5)]
    assert get_descending_radius_fillet(arc, box, None, radius) == []


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: create_fillet_polyline([0, 0], (1, 0), 1, Q, 1, False), "p"),
        (lambda: append_end_fillets("ab", 1, Q, 1, 1), "polyline"),
        (lambda: fillet_arc_ends(ARC, ROOMY, islands=[[5]]), "islands"),
        (lambda: trim_to_safe_fillet_span(ARC, 3), "outer_boundary"),
    ],
)
def test_argument_errors(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()
