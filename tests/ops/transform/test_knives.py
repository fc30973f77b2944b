import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.drag_knife import DragKnifeSpec
from tolvik.ops.transform.tangential_knife import TangentialKnifeSpec
from tolvik.ops.types import RasterMode, SectionType


def cmds(o):
    return o.to_dict()["commands"]


def r(p):
    return tuple(round(v, 9) + 0.0 for v in p)


def brief(o):
    out = []
    for c in cmds(o):
        t = c["type"]
        if t == "ARC_TO":
            out.append((t, r(c["end"][:2]), r(c["center_offset"]), c["clockwise"]))
        elif "end" in c:
            out.append((t, r(c["end"][:2])))
        elif t == "SET_POWER":
            out.append((t, c["power"]))
        else:
            out.append((t,))
    return out


def a_values(o):
    return [(c["type"], r(c["end"]), round(c["extra_axes"]["A"], 6)) for c in cmds(o) if c.get("extra_axes")]


def square(o, power=0.5, z=0.0):
    o.set_power(power)
    o.move_to(0, 0, z)
    for x, y in [(10, 0), (10, 10), (0, 10), (0, 0)]:
        o.line_to(x, y, z)


def vector(*builds):
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    for b in builds:
        b(o)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    return o


@pytest.mark.parametrize("swivel, lifted", [(30.0, True), (120.0, False)])
def test_drag_knife_square(swivel, lifted):
    o = vector(square)
    o.apply_transformers([DragKnifeSpec(1.0, swivel)])
    b = brief(o)[2:-1]
    assert b[:4] == [("MOVE_TO", (-1.0, 0.0)), ("SET_POWER", 0.5), ("ARC_TO", (1.0, 0.0), (1.0, 0.0), False),
                     ("LINE_TO", (11.0, 0.0))]
    corner = [("ARC_TO", (10.0, 1.0), (-1.0, 0.0), False)]
    if lifted:
        corner = [("SET_POWER", 0.0)] + corner + [("SET_POWER", 0.5)]
    assert b[4:4 + len(corner)] == corner
    assert b[-3:] == [("LINE_TO", (0.0, -1.0)), ("ARC_TO", (0.0, 1.0), (0.0, 1.0), True), ("SET_POWER", 0.0)]


def raster_section(build):
    o = Ops()
    o.ops_section_start(SectionType.RASTER_FILL, "w", raster_mode=RasterMode.DITHER)
    build(o)
    o.ops_section_end(SectionType.RASTER_FILL, raster_mode=RasterMode.DITHER)
    return o


def test_drag_knife_leaves_what_it_cannot_model():
    raster = raster_section(square)
    lone = vector(lambda o: o.move_to(3, 3))
    for o in (raster, lone):
        before = brief(o)
        o.apply_drag_knife(1.0, 30.0)
        assert brief(o) == before
    o = vector(square)
    before = brief(o)
    o.apply_drag_knife(0.0, 30.0)
    o.apply_drag_knife(float("nan"), 30.0)
    assert brief(o) == before


def test_knives_compensate_contours_separated_by_set_power():
    def second(o):
        o.set_power(0.9)
        o.move_to(20, 0)
        o.line_to(30, 0)
    o = vector(square, second)
    o.apply_drag_knife(1.0, 30.0)
    moves = [x for x in brief(o) if x[0] == "MOVE_TO"]
    # The second arc-in starts from where the square's last cut left the blade: pointing up, behind its tip.
    assert moves == [("MOVE_TO", (-1.0, 0.0)), ("MOVE_TO", (20.0, 1.0))]
    t = vector(square, second)
    t.apply_tangential_knife(30.0, 1.0, 5.0)
    assert sum(1 for c in cmds(t) if c["type"] == "MOVE_TO" and c.get("extra_axes")) == 2


@pytest.mark.parametrize("tolerance, corner", [
    (30.0, [((10.0, 0.0, 5.0), 0.0), ((10.0, 0.0, 5.0), 90.0), ((10.0, 0.0, -1.0), 90.0)]),
    (90.0, [((10.0, 0.0, -1.0), 90.0)]),
])
def test_tangential_knife_square(tolerance, corner):
    o = vector(lambda o: square(o, z=-1.0))
    o.apply_transformers([TangentialKnifeSpec(tolerance, 1.0, 5.0)])
    a = a_values(o)
    assert a[0] == ("MOVE_TO", (0.0, 0.0, -1.0), 0.0)
    assert a[1] == ("LINE_TO", (10.0, 0.0, -1.0), 0.0)
    assert [(p, v) for _, p, v in a[2:2 + len(corner)]] == corner
    # Turns accumulate instead of wrapping back to -90.
    assert a[-1] == ("LINE_TO", (0.0, 0.0, -1.0), 270.0)


@pytest.mark.parametrize("clockwise, radius, expected_last", [(False, 5.0, 90.0), (True, 5.0, -90.0)])
def test_tangential_knife_arcs(clockwise, radius, expected_last):
    def build(o):
        o.move_to(5, 0, -1)
        o.arc_to(0, 5 if not clockwise else -5, -5, 0, clockwise=clockwise, z=-1)
    o = vector(build)
    o.apply_tangential_knife(30.0, 1.0, 5.0)
    a = a_values(o)
    assert a[-1][2] - a[0][2] == pytest.approx(expected_last)


def test_tangential_knife_lifts_over_tight_arcs():
    def build(o):
        o.move_to(0.5, 0, -1)
        o.arc_to(0, 0.5, -0.5, 0, clockwise=False, z=-1)
    o = vector(build)
    o.apply_tangential_knife(30.0, 1.0, 5.0)
    a = a_values(o)
    assert [(t, p[2]) for t, p, _ in a] == [("MOVE_TO", -1.0), ("LINE_TO", 5.0), ("ARC_TO", 5.0), ("LINE_TO", -1.0)]


def star(o):
    o.set_power(0.5)
    pts = [(10 * math.cos(math.pi / 2 + k * math.pi / 5) * (1 if k % 2 == 0 else 0.4),
            10 * math.sin(math.pi / 2 + k * math.pi / 5) * (1 if k % 2 == 0 else 0.4)) for k in range(10)]
    o.move_to(*pts[0])
    for p in pts[1:] + pts[:1]:
        o.line_to(*p)


@pytest.mark.parametrize("apply", [
    lambda o: o.apply_drag_knife(0.25, 30.0),
    lambda o: o.apply_tangential_knife(30.0, 1.0, 5.0),
    lambda o: o.apply_lead_in_out(2.0, 1.0),
], ids=["drag knife", "tangential knife", "lead-in/out"])
def test_ops_without_sections_are_one_outline(apply):
    # Ops.from_geometry and a host's own moves hold no section: they are
    # compensated as one vector outline, not passed over.
    bare = Ops()
    star(bare)
    sectioned = vector(star)
    for o in (bare, sectioned):
        apply(o)
    assert brief(bare) == brief(sectioned)[1:-1] != brief(vector(star))[1:-1]


def _blade_errors(program, safe_z):
    """Replays the G1 lines of a program: for each straight cut with the knife down, how far the blade's A
    at the line's start and end is from the line's heading, and the turn between consecutive cuts."""
    import re
    x = y = z = a = None
    errors, heading, turns = [], None, [0.0]
    for ln in program.splitlines():
        if not re.match(r"G[0123]\b", ln):
            continue
        w = dict(re.findall(r"([XYZA])(-?[0-9.]+)", ln))
        nx, ny = float(w.get("X", x or 0.0)), float(w.get("Y", y or 0.0))
        nz, na = float(w.get("Z", z if z is not None else 0.0)), float(w.get("A", a if a is not None else 0.0))
        if ln.startswith("G1") and z is not None and max(z, nz) < safe_z and math.hypot(nx - x, ny - y) > 1e-6:
            h = math.degrees(math.atan2(ny - y, nx - x))
            errors.append(max(abs((v - h + 180) % 360 - 180) for v in (a, na)))
            if heading is not None:
                turns.append(abs((h - heading + 180) % 360 - 180))
            heading = h
        x, y, z, a = nx, ny, nz, na
    return errors, turns


# A cubic Bézier written as lines (a dialect without a Bézier template) gave every line the curve's final
# blade angle: the blade turned at the first line and cut the rest of the curve off its tangent (90 degrees
# on a quarter circle). The lines now turn the blade along the curve.
def test_tangential_knife_follows_curves_written_as_lines():
    import shutil
    from tolvik.ops.convert import GcodeDialectSpec
    from tests.cnc.drawing_oracle import rs274_faults
    k = 0.5523 * 10
    o = Ops()
    o.job_start()
    o.set_feed_rate(1000)
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "knife")
    o.move_to(10, 0, -0.2)
    o.line_to(30, 0, -0.2)
    o.bezier_to((30 + k, 0, -0.2), (40, 10 - k, -0.2), (40, 10, -0.2))  # a quarter circle of radius 10
    o.bezier_to((40, 10 + k, -0.2), (30 + k, 20, -0.2), (30, 20, -0.2))
    o.line_to(10, 20, -0.2)
    o.bezier_to((10 - k, 20, -0.2), (0, 10 + k, -0.2), (0, 10, -0.2))
    o.bezier_to((0, 10 - k, -0.2), (10 - k, 0, -0.2), (10, 0, -0.2))
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    o.job_end()
    o.apply_tangential_knife(30.0, 1.0, 3.0)
    dialect = GcodeDialectSpec(laser_on="", laser_off="", preamble=["G21", "G90", "G17"], postscript=["M2"])
    context = {"default_head_uid": "knife", "heads": [{"uid": "knife", "tool_number": 1, "max_power": 1}]}
    program = o.to_gcode(dialect, context)["text"]
    errors, turns = _blade_errors(program, 3.0)
    assert len(errors) > 20
    # A blade turned in step along the curve is off each line by at most the turn to its neighbours.
    assert max(errors) <= max(turns) + 1e-3
    if shutil.which("rs274"):
        assert rs274_faults(program) is None


def _bezier_point(p0, c1, c2, p3, t):
    u = 1 - t
    return tuple(u ** 3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t ** 3 * d for a, b, c, d in zip(p0, c1, c2, p3))


def _bezier_tangent(p0, c1, c2, p3, t):
    u = 1 - t
    d = [3 * (u * u * (b - a) + 2 * u * t * (c - b) + t * t * (e - c)) for a, b, c, e in zip(p0, c1, c2, p3)]
    n = math.hypot(d[0], d[1])
    return d[0] / n, d[1] / n


# A curve whose heading turns back (an S) or past half a turn (a loop); the quarter circle turns evenly.
CURVES = {
    "S": ((0, 0, 0), (10, 0, 0), (0, 10, 0), (10, 10, 0)),
    "loop": ((0, 0, 0), (0, -5, 0), (20, 10, 0), (-10, 10, 0)),
    "quarter": ((2, 0, 0), (2, 1.1046, 0), (1.1046, 2, 0), (0, 2, 0)),
}


def _curve_ops(name):
    p0, c1, c2, p3 = CURVES[name]
    o = Ops()
    o.set_power(0.5)
    o.move_to(*p0)
    o.bezier_to(c1, c2, p3)
    return o


def _pieces(o):
    """(start, c1, c2, end, A at the end) of every BEZIER_TO."""
    out, at = [], None
    for c in cmds(o):
        if c["type"] == "BEZIER_TO":
            out.append((at, c["control1"], c["control2"], c["end"], c.get("extra_axes", {}).get("A")))
        if "end" in c:
            at = c["end"]
    return out


# The control points of a Bézier were shifted along its end tangents only: in between, the pivot ran off the
# path of the blade (an S curve with a 0.5 mm blade: the tip 0.51 mm off the drawing). The pivot now follows the
# curve shifted along its own tangent, as arcs; every point of them is checked against it.
@pytest.mark.parametrize("name", list(CURVES))
@pytest.mark.parametrize("off", [0.25, 1.0])
def test_drag_knife_shifts_curves_along_their_tangent(name, off):
    o = _curve_ops(name)
    o.apply_drag_knife(off, 30.0)
    shapely = pytest.importorskip("shapely")
    ideal = []
    for k in range(2001):
        p, t = _bezier_point(*CURVES[name], k / 2000), _bezier_tangent(*CURVES[name], k / 2000)
        ideal.append((p[0] + off * t[0], p[1] + off * t[1]))
    from tests.ops import knife_shapes
    # the pivot's moves with the blade down, less the arc-in and the arc-out round the curve's ends
    moves = [m for m in knife_shapes.pivot_moves(o) if m[1] and m[0] != "move"][1:-1]
    assert moves and all(m[0] in ("arc", "line") for m in moves)
    pivot = [tuple(p) for m in moves for p in m[2]]
    assert shapely.LineString(pivot).hausdorff_distance(shapely.LineString(ideal)) < 0.006


# The blade angle of a Bézier was written only at its end: a controller turns it evenly along the move, so on
# an S curve it stayed at 0 while the path headed up to 56 degrees away, and on a loop wrap() took the 270
# degree turn for -90. Each piece now carries the heading at its end, unwrapped.
@pytest.mark.parametrize("name, turn", [("S", 0.0), ("loop", 270.0), ("quarter", 90.0)])
def test_tangential_knife_turns_the_blade_along_curves(name, turn):
    o = _curve_ops(name)
    o.apply_tangential_knife(30.0, 1.0, 5.0)
    pieces = _pieces(o)
    a0 = a_values(o)[0][2]
    assert pieces[-1][4] - a0 == pytest.approx(turn, abs=1e-6)
    for start, c1, c2, end, a in pieces:
        tx, ty = _bezier_tangent(start, c1, c2, end, 1.0)
        assert abs((a - math.degrees(math.atan2(ty, tx)) + 180) % 360 - 180) < 1e-6
        # Turned evenly along the piece, the blade stays on the curve's tangent.
        pts = [_bezier_point(start, c1, c2, end, k / 16) for k in range(17)]
        run = [0.0]
        for p, q in zip(pts, pts[1:]):
            run.append(run[-1] + math.hypot(q[0] - p[0], q[1] - p[1]))
        h0 = a - (pieces[pieces.index((start, c1, c2, end, a)) - 1][4] if start != CURVES[name][0] else a0)
        for k in range(1, 16):
            tx, ty = _bezier_tangent(start, c1, c2, end, k / 16)
            even = a - h0 * (1 - run[k] / run[-1])
            assert abs((even - math.degrees(math.atan2(ty, tx)) + 180) % 360 - 180) < 0.75
    if name == "quarter":
        assert len(pieces) == 1  # an even turn needs no pieces


@pytest.mark.parametrize("clockwise, turn", [(False, 360.0), (True, -360.0)])
def test_tangential_knife_turns_once_round_a_full_circle(clockwise, turn):
    # One ArcTo back to its start is a whole circle: the blade turned nothing and cut it sideways.
    o = vector(lambda o: (o.set_power(0.5), o.move_to(3, 0, -1), o.arc_to(3, 0, -3, 0, clockwise=clockwise, z=-1)))
    o.apply_tangential_knife(30.0, 1.0, 5.0)
    a = a_values(o)
    assert [t for t, _, _ in a] == ["MOVE_TO", "ARC_TO"]
    assert a[1][2] - a[0][2] == pytest.approx(turn)


# A repeated point (or a plunge) took the fallback heading +x: the knives swivelled or lifted to it and back, and
# a tangential blade on a cut heading -x turned a whole round in the air.
@pytest.mark.parametrize("pts", [
    [(10, 0, -1), (5, 0, -1), (5, 0, -1), (0, 0, -1)],
    [(0, 0, -1), (0, 0, -1), (0, 5, -1), (0, 10, -1)],
    [(0, 10, -1), (0, 5, -1), (0, 5, -2), (0, 0, -2), (0, 0, -2)],
], ids=["repeated point heading -x", "repeated start heading +y", "plunge heading -y"])
def test_knives_ignore_cuts_without_xy_motion(pts):
    def build(o):
        o.set_power(0.5)
        o.move_to(*pts[0])
        for p in pts[1:]:
            o.line_to(*p)
    t = vector(build)
    t.apply_tangential_knife(30.0, 1.0, 5.0)
    assert len({v for _, _, v in a_values(t)}) == 1
    assert max(p[2] for _, p, _ in a_values(t)) < 0  # no lift
    d = vector(build)
    d.apply_drag_knife(0.5, 30.0)
    b = brief(d)
    assert sum(x[0] == "ARC_TO" for x in b) == 2  # the arc-in and the arc-out only
    assert ("SET_POWER", 0.0) not in b[:-2]


@pytest.mark.parametrize("apply", [
    lambda o: o.apply_drag_knife(math.inf, 30.0),
    lambda o: o.apply_tangential_knife(30.0, 1.0, math.inf),
    lambda o: o.apply_tangential_knife(30.0, 1.0, math.nan),
], ids=["drag offset inf", "safe_z inf", "safe_z nan"])
def test_knives_write_no_non_finite_coordinates(apply):
    o = vector(lambda o: square(o, z=-1.0))
    before = brief(o)
    apply(o)
    ends = [c["end"] for c in cmds(o) if "end" in c]
    assert all(math.isfinite(v) for p in ends for v in p)
    if a_values(o):
        # No height to lift to: every corner is turned in place.
        assert {p[2] for _, p, _ in a_values(o)} == {-1.0}
    else:
        assert brief(o) == before


# A state command between a contour's moves (a lead-in's zero power, run first in a batch; a feed change) or a
# quadratic Bézier made both knives copy the contour unchanged: no compensation and no A axis at all. The moves
# are now compensated (a quadratic as the cubic of the same shape) and the state commands kept in their places.
def _led(o):
    o.apply_lead_in_out(1.0, 1.0)
    return o


def _feed_change(o):
    o.set_power(0.5)
    o.move_to(0, 0)
    o.line_to(10, 0)
    o.set_feed_rate(500)
    o.line_to(10, 10)


def _quadratic(o):
    o.set_power(0.5)
    o.move_to(0, 0)
    o.line_to(5, 0)
    o.quadratic_bezier_to((10, 0, 0), (10, 5, 0))
    o.line_to(10, 10)


@pytest.mark.parametrize("make", [lambda: _led(vector(square)), lambda: vector(_feed_change),
                                  lambda: vector(_quadratic)],
                         ids=["lead-in/out first", "feed change mid-contour", "quadratic Bezier"])
def test_knives_compensate_contours_they_used_to_copy(make):
    drag, tangential = make(), make()
    start = next(c["end"] for c in cmds(drag) if c["type"] == "MOVE_TO")
    feeds = sum(c["type"] == "SET_FEED_RATE" for c in cmds(drag))
    drag.apply_drag_knife(0.5, 30.0)
    tangential.apply_tangential_knife(30.0, 1.0, 5.0)
    assert next(c["end"] for c in cmds(drag) if c["type"] == "MOVE_TO")[0] == start[0] - 0.5  # before the arc-in
    assert sum(x[0] == "ARC_TO" for x in brief(drag)) >= 2
    assert all(c.get("extra_axes") for c in cmds(tangential) if c["type"] in ("MOVE_TO", "LINE_TO", "BEZIER_TO"))
    for done in (drag, tangential):
        assert sum(c["type"] == "SET_FEED_RATE" for c in cmds(done)) == feeds


def test_ctrl_c_stops_a_batch_of_knives_between_transforms():
    # A knife rewrites a sequence in one pass; Ctrl-C during it stops the batch before the next transform
    # and leaves the sequence whole, as the first transform made it.
    from tests.test_interrupts import ctrl_c_after
    o = Ops()
    o.set_power(0.5)
    o.move_to(0, 0)
    for k in range(1, 200_001):
        o.line_to(k * 0.01, (k % 2) * 0.01)
    with pytest.raises(KeyboardInterrupt), ctrl_c_after(0.02):
        o.apply_transformers([DragKnifeSpec(0.5, 30.0), TangentialKnifeSpec(30.0, 1.0, 5.0)])
    assert not any(c.get("extra_axes") for c in cmds(o))
    assert sum(c["type"] == "ARC_TO" for c in cmds(o)) == 200_001  # the arc-in, every swivel, the arc-out
