"""Programs of the G-code encoder replayed by LinuxCNC's interpreter (``rs274``, skipped where it is not installed):
the canonical moves it reports are compared with the Ops they were written from, in millimetres and inches, at
several precisions, with arcs from a micrometre to metres across, full circles, helices and feed and power changes.
"""
import math
import re
import shutil

import pytest

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec

from tests import rs274

pytestmark = pytest.mark.skipif(shutil.which("rs274") is None, reason="LinuxCNC's rs274 is not installed")

TAU = 2.0 * math.pi
CANON = re.compile(r"(STRAIGHT_TRAVERSE|STRAIGHT_FEED|ARC_FEED|SET_FEED_RATE|SET_SPINDLE_SPEED|DWELL)\(([^)]*)\)")


def replay(text):
    """The interpreter's canonical calls as (name, numbers); fails on any message of the interpreter."""
    res = rs274.replay(text, timeout=300)
    assert res.ended and not res.said, (res.returncode, res.said[:3])
    return [(m[1], [float(v) for v in m[2].replace(" ", "").split(",") if v]) for m in CANON.finditer(res.canon)]


def sweep(start, end, centre, clockwise):
    """Signed sweep from start to end about centre; coincident angles make a full turn."""
    d = math.atan2(end[1] - centre[1], end[0] - centre[0]) - math.atan2(start[1] - centre[1], start[0] - centre[0])
    if abs(d) < 1e-9:
        return -TAU if clockwise else TAU
    if clockwise:
        return d - TAU if d > 0 else d
    return d + TAU if d < 0 else d


def arcs():
    """(start, end, centre offset, clockwise, end z) over radii, sweeps and both directions."""
    out = []
    for r in [0.001, 0.003, 0.01, 0.1, 1.0, 10.0, 100.0, 1000.0, 5000.0]:
        for deg in [1e-5, 0.01, 0.5, 45.0, 90.0, 179.9, 180.0, 270.0, 359.0, 359.99, 360.0]:
            for cw in (True, False):
                s, c = (3.0, 2.0), (3.0 + 0.6 * r, 2.0 + 0.8 * r)
                a = math.atan2(s[1] - c[1], s[0] - c[0]) + math.radians(-deg if cw else deg)
                out.append((s, (c[0] + r * math.cos(a), c[1] + r * math.sin(a)), (0.6 * r, 0.8 * r), cw, 0.0))
    out.append(((1.0, 1.0), (5.0, 5.0), (4.0, 0.0), True, -2.0))  # a helix
    out.append(((1.0, 1.0), (1.0, 1.0), (4.0, 0.0), False, -3.0))  # a full helical turn
    return out


MILL = dict(laser_on="", laser_off="", set_speed="", postscript=["M5", "M2"])


@pytest.mark.parametrize("scale, precision", [(1.0, 3), (1.0, 4), (1 / 25.4, 3), (1 / 25.4, 4)],
                         ids=["mm-3", "mm-4", "inch-3", "inch-4"])
@pytest.mark.parametrize("modal", [False, True], ids=["feed-every-line", "modal-feed"])
def test_arcs_replay_as_the_ops_cut_them(scale, precision, modal):
    ops = Ops()
    ops.job_start()
    ops.set_spindle_rpm(12000)
    cases = arcs()
    for k, (s, e, ij, cw, z) in enumerate(cases):
        ops.set_feed_rate(100 + 7 * (k % 5))
        ops.move_to(*s)
        ops.arc_to(*e, *ij, cw, z)
    ops.job_end()
    units = "G20" if scale < 1 else "G21"
    dialect = GcodeDialectSpec(preamble=[units, "G90", "G17"], modal_feedrate=modal, gcode_precision=precision,
                               **MILL)
    canon = replay(ops.to_gcode(dialect, {"unit_scale": scale, "gcode_precision": precision})["text"])
    moves, feed = [], None
    for name, v in canon:
        if name == "SET_FEED_RATE":
            feed = v[0]
        elif name in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED", "ARC_FEED"):
            moves.append((name, v, feed))
    assert len(moves) == 2 * len(cases)
    unit = 10.0 ** -precision
    for k, (s, e, ij, cw, z) in enumerate(cases):
        (travel, t, _), (kind, v, f) = moves[2 * k], moves[2 * k + 1]
        assert travel == "STRAIGHT_TRAVERSE"
        assert f == pytest.approx((100 + 7 * (k % 5)) * scale, abs=unit / 2 + 1e-4), "the feed in force"
        start = (t[0], t[1])
        assert math.dist(start, (s[0] * scale, s[1] * scale)) <= unit
        r = math.hypot(*ij)
        want = sweep(s, e, (s[0] + ij[0], s[1] + ij[1]), cw) * r * scale  # signed arc length
        if kind == "STRAIGHT_FEED":
            # Only an arc the written numbers cannot carry goes out as a line (a radius of micrometres, or ends
            # that round to one point); it stays within its radius.
            assert r < 0.01 or math.dist(s, e) * scale < unit, (k, s, e, ij, cw)
            end, got, end_z = (v[0], v[1]), math.copysign(math.hypot(v[0] - t[0], v[1] - t[1]), want), v[2]
            assert abs(got - want) <= TAU * r * scale + 2 * unit
        else:
            end, centre, end_z = (v[0], v[1]), (v[2], v[3]), v[5]
            assert (v[4] < 0) == cw
            assert math.dist(centre, ((s[0] + ij[0]) * scale, (s[1] + ij[1]) * scale)) <= 2 * unit
            turned = sweep(start, end, centre, v[4] < 0)
            got = turned * math.dist(start, centre)
            # Rounding moves the centre and the ends by half a unit each: the radius by up to about 1.5 units.
            assert abs(got - want) <= (1.5 * abs(turned) + 2) * unit + 1e-6 * abs(want), (k, r, want, got)
        assert math.dist(end, (e[0] * scale, e[1] * scale)) <= unit
        assert end_z == pytest.approx(z * scale, abs=unit)


def arc_points(start, centre, turned, n=200):
    r, a0 = math.dist(start, centre), math.atan2(start[1] - centre[1], start[0] - centre[0])
    return [(centre[0] + r * math.cos(a0 + turned * k / n), centre[1] + r * math.sin(a0 + turned * k / n))
            for k in range(n + 1)]


@pytest.mark.parametrize("scale, precision", [(1 / 25.4, 2), (1 / 25.4, 1), (1.0, 1), (1.0, 0)],
                         ids=["inch-2", "inch-1", "mm-1", "mm-0"])
def test_arcs_at_a_coarse_precision_replay_within_the_written_unit(scale, precision):
    # Rounded ends and centres left the two radii of an arc too far apart: rs274 refused 16 of these arcs at two
    # decimals in inches ("radius differs"). Each arc now replays, as an arc or as lines, within a few written
    # units of the arc asked for.
    shapely = pytest.importorskip("shapely")
    cases = arcs()
    ops = Ops()
    ops.job_start()
    ops.set_spindle_rpm(12000)
    ops.set_feed_rate(100)
    for s, e, ij, cw, z in cases:
        ops.move_to(*s)
        ops.arc_to(*e, *ij, cw, z)
    ops.job_end()
    units = "G20" if scale < 1 else "G21"
    dialect = GcodeDialectSpec(preamble=[units, "G90", "G17"], gcode_precision=precision, **MILL)
    paths, at = [], None
    for name, v in replay(ops.to_gcode(dialect, {"unit_scale": scale})["text"]):
        if name == "STRAIGHT_TRAVERSE":
            paths.append([(v[0], v[1])])
        elif name == "STRAIGHT_FEED":
            paths[-1].append((v[0], v[1]))
        elif name == "ARC_FEED":
            turned = sweep(at, (v[0], v[1]), (v[2], v[3]), v[4] < 0)
            paths[-1] += arc_points(at, (v[2], v[3]), turned)[1:]
        if name in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED", "ARC_FEED"):
            at = (v[0], v[1])
    assert len(paths) == len(cases)
    unit = 10.0 ** -precision
    for (s, e, ij, cw, _), got in zip(cases, paths):
        centre = (s[0] + ij[0], s[1] + ij[1])
        want = [(x * scale, y * scale) for x, y in arc_points(s, centre, sweep(s, e, centre, cw))]
        # An arc of micrometres may go out as the line to its end, within its radius.
        slack = 3 * unit + math.hypot(*ij) * scale * (math.hypot(*ij) < 0.01)
        gap = shapely.LineString(want).hausdorff_distance(shapely.LineString(got + got[-1:]))
        assert gap <= slack, (s, e, ij, cw, gap / unit)


def test_laser_power_feed_and_dwell_replay():
    ops = Ops()
    ops.job_start()
    ops.set_feed_rate(1200)
    for k, p in enumerate([0.25, 0.5, 1.0, 0.125]):
        ops.set_power(p)
        ops.move_to(10.0 * k, 0.0)
        ops.line_to(10.0 * k + 5.0, 0.0)
        ops.dwell(250.0 * (k + 1))
    ops.job_end()
    dialect = GcodeDialectSpec(preamble=["G21", "G90"], postscript=["M5", "M2"])
    ctx = {"default_head_uid": "laser", "heads": [{"uid": "laser", "tool_number": 1, "max_power": 1000}]}
    canon = replay(ops.to_gcode(dialect, ctx)["text"])
    assert [v[0] for name, v in canon if name == "DWELL"] == [0.25, 0.5, 0.75, 1.0]
    cuts, speed, feed, at = [], None, None, None
    for name, v in canon:
        if name == "SET_SPINDLE_SPEED":
            speed = v[-1]
        elif name == "SET_FEED_RATE":
            feed = v[0]
        elif name.startswith("STRAIGHT"):
            # The default set_speed line, G1 F..., is a feed move that stays where it is.
            if name == "STRAIGHT_FEED" and (v[0], v[1]) != at:
                cuts.append(((v[0], v[1]), speed, feed))
            at = (v[0], v[1])
    # Each cut at its own power times the head's max_power, at its feed.
    assert cuts == [((10.0 * k + 5.0, 0.0), s, 1200.0) for k, s in enumerate([250.0, 500.0, 1000.0, 125.0])]


def feature_job():
    """Travels, lines, arcs, a helix, power and feed changes, a dwell, air assist and two layers."""
    from tolvik.ops.state import AirAssistMode
    ops = Ops()
    ops.job_start()
    ops.layer_start("L1")
    ops.set_rapid_rate(6000)
    ops.set_air_assist(AirAssistMode.ON)
    for k, (power, feed) in enumerate([(0.3, 1500), (0.6, 800), (1.0, 800)]):
        ops.set_power(power)
        ops.set_feed_rate(feed)
        x = 20.0 * k
        ops.move_to(x, 0.0)
        ops.line_to(x + 10.0, 0.0)
        ops.line_to(x + 10.0, 10.0)
        ops.arc_to(x, 10.0, -5.0, 0.0, False)
        ops.arc_to(x, 0.0, 0.0, -5.0, True, -1.0)
        ops.dwell(100.0)
    ops.layer_end("L1")
    ops.layer_start("L2")
    ops.move_to(70.0, 5.0)
    ops.line_to(75.0, 5.0)
    ops.layer_end("L2")
    ops.job_end()
    return ops


@pytest.mark.parametrize("options", [
    {},
    {"modal_feedrate": True},
    {"modal_feedrate": True, "can_g0_with_speed": True},
    {"can_g0_with_speed": True, "set_speed": ""},
    {"continuous_laser_mode": True},
    {"omit_unchanged_coords": False},
    {"inject_wcs_after_preamble": True, "gcode_precision": 4},
    {"laser_on": "M3 S{power:.0f}", "focus_laser_on": "M3 S{power:.0f}", "modal_feedrate": True},
], ids=["defaults", "modal", "modal-g0-f", "g0-f", "continuous", "every-axis", "wcs-4", "m3"])
@pytest.mark.parametrize("scale", [1.0, 1 / 25.4], ids=["mm", "inch"])
def test_every_dialect_option_replays(options, scale):
    ops = feature_job()
    units = "G20" if scale < 1 else "G21"
    dialect = GcodeDialectSpec(**{"preamble": [units, "G90", "G17"], "postscript": ["M5", "M2"], **options})
    ctx = {"unit_scale": scale, "max_travel_speed": 5000, "active_wcs": "G54", "layer_wcs": {"L2": "G55"},
           "default_head_uid": "laser", "heads": [{"uid": "laser", "tool_number": 1, "max_power": 1000}]}
    canon = replay(ops.to_gcode(dialect, ctx)["text"])
    unit = 10.0 ** -dialect_precision(options)
    feed = None
    moves = []
    for name, v in canon:
        if name == "SET_FEED_RATE":
            feed = v[0]
        elif name in ("STRAIGHT_FEED", "ARC_FEED", "STRAIGHT_TRAVERSE"):
            moves.append((name, (v[0], v[1]), feed))
    want = []  # (kind, end, feed) of the Ops' moves
    f = None
    for k in range(len(ops)):
        t = ops.command_type(k).name
        if t == "SET_FEED_RATE":
            f = ops.rate(k)
        elif t in ("MOVE_TO", "LINE_TO", "ARC_TO"):
            want.append((t, ops.endpoint(k)[:2], f))
    # The default set_speed line, G1 F..., is a feed move that stays where it is: not one of the Ops' moves.
    at = [(0.0, 0.0)] + [m[1] for m in moves]
    got = [m for k, m in enumerate(moves) if not (m[0] == "STRAIGHT_FEED" and m[1] == at[k])]
    kinds = {"MOVE_TO": "STRAIGHT_TRAVERSE", "LINE_TO": "STRAIGHT_FEED", "ARC_TO": "ARC_FEED"}
    assert [g[0] for g in got] == [kinds[w[0]] for w in want]
    for (kind, end, in_force), (_, target, rate) in zip(got, want):
        assert math.dist(end, (target[0] * scale, target[1] * scale)) <= unit
        if kind != "STRAIGHT_TRAVERSE":
            assert in_force == pytest.approx(rate * scale, abs=unit / 2 + 1e-4), "the feed of every cut"


def dialect_precision(options):
    return max(3, options.get("gcode_precision", 3))
