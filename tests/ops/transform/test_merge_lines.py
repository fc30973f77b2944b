import math
import random
import re
import shutil
import time

import pytest
from shapely.geometry import LineString, MultiLineString
from shapely.ops import unary_union

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.transform.merge_lines import MergeLinesSpec
from tolvik.svg import svg_string_to_geometry

from tests import rs274


def brief(o):
    return [(c["type"], tuple(round(v, 9) + 0.0 for v in c["end"][:2])) for c in o.to_dict()["commands"]
            if "end" in c]


def polyline(o, *pts):
    o.move_to(*pts[0])
    for p in pts[1:]:
        o.line_to(*p)
    return o


M, L = "MOVE_TO", "LINE_TO"


@pytest.mark.parametrize("build, expected", [
    # There and back in one subpath: the way back goes.
    (lambda o: polyline(o, (0, 0), (10, 0), (0, 0)), [(M, (0, 0)), (L, (10, 0))]),
    # A short line on a longer one goes, before or after it.
    (lambda o: (polyline(o, (2, 0), (5, 0)), polyline(o, (0, 0), (10, 0))),
     [(M, (2, 0)), (M, (0, 0)), (L, (10, 0))]),
    # Partial overlap: the shorter keeps exactly what the longer does not cut.
    (lambda o: (polyline(o, (0, 0), (10, 0)), polyline(o, (6, 0.05), (14, 0.05))),
     [(M, (0, 0)), (L, (10, 0)), (M, (6, 0.05)), (M, (10, 0.05)), (L, (14, 0.05))]),
])
def test_covered_stretches_become_travel(build, expected):
    o = Ops()
    build(o)
    o.apply_transformers([MergeLinesSpec(0.1)])
    assert brief(o) == [(t, tuple(float(v) for v in p)) for t, p in expected]


@pytest.mark.parametrize("build", [
    lambda o: polyline(o, (0, 0), (10, 0), (20, 0)),  # collinear, touching end to end
    lambda o: (polyline(o, (0, 0), (10, 0)), polyline(o, (0, 1), (10, 1))),  # parallel, apart
    lambda o: (polyline(o, (0, 0), (10, 0)), polyline(o, (0, 0), (10, 0.5))),  # another direction
    lambda o: (polyline(o, (0, 0, 0), (10, 0, 0)), polyline(o, (0, 0, -1), (10, 0, -1))),  # other depth
])
def test_lines_that_do_not_overlap_stay_whole(build):
    o = Ops()
    build(o)
    before = brief(o)
    o.merge_overlapping_lines(0.1)
    assert brief(o) == before


def test_long_diagonal_at_small_tolerance_is_cheap():
    o = Ops()
    polyline(o, (0, 0), (2000, 2000))
    polyline(o, (500, 500), (600, 600))
    o.merge_overlapping_lines(0.1)
    assert brief(o) == [(M, (0.0, 0.0)), (L, (2000.0, 2000.0)), (M, (500.0, 500.0))]


def test_a_kilometre_of_line_at_a_small_tolerance_fits_the_grid():
    # Each sample once, not in nine cells: this was refused at the grid's cap (a million lines of 1 mm too).
    o = Ops()
    polyline(o, (0, 0), (1.2e6, 0))
    polyline(o, (1e5, 0), (2e5, 0))
    o.merge_overlapping_lines(0.01)
    assert brief(o) == [(M, (0.0, 0.0)), (L, (1.2e6, 0.0)), (M, (1e5, 0.0))]


def test_a_line_traced_back_and_forth_is_cut_once():
    # Every trace covers every other: each line's covered ranges are kept as their union, and no memory of the
    # millions of judged pairs is kept (it exhausted memory at ten thousand traces).
    o = polyline(Ops(), *[(k % 2, 0) for k in range(501)])
    o.move_to(5, 5)
    for _ in range(300):  # zero-length lines at one point have no direction and match nothing
        o.line_to(5, 5)
    o.merge_overlapping_lines(0.1)
    assert brief(o)[:3] == [(M, (0.0, 0.0)), (L, (1.0, 0.0)), (M, (5.0, 5.0))]
    assert len(o) == 303


@pytest.mark.parametrize("tolerance, coords, match", [
    (math.nan, (1, 1), "tolerance"),
    (0.1, (math.inf, 1), "finite"),
    (0.1, (1e15, 1e15), "cap|limit|grid"),
])
def test_bad_input_refused(tolerance, coords, match):
    o = polyline(Ops(), (0, 0), coords)
    before = brief(o)
    with pytest.raises(ValueError, match=match):
        o.merge_overlapping_lines(tolerance)
    assert brief(o) == before


def test_stacked_copies_of_lines_are_cut_once():
    # A line traced back and forth and a segment repeated in subpaths of their own, twenty thousand times each: every
    # pair of copies was judged, about a minute of work; each copy is now judged once against the first.
    o = polyline(Ops(), *[(10.0 * (k % 2), 0) for k in range(20_001)])
    for _ in range(20_000):
        polyline(o, (2, 0), (14, 0))
    o.merge_overlapping_lines(0.1)
    # The longer segment cuts the trace's stretch from 2 to 10.
    assert brief(o)[:4] == [(M, (0.0, 0.0)), (L, (2.0, 0.0)), (M, (2.0, 0.0)), (L, (14.0, 0.0))]
    assert brief(o)[4:] == [(M, (2.0, 0.0))] * 19_999



def _cut_spans(o, u):
    """The spans along direction u that the LineTo moves cut, each from the point before it."""
    spans, at = [], None
    for c in o.to_dict()["commands"]:
        if "end" not in c:
            continue
        end = c["end"][0] * u[0] + c["end"][1] * u[1]
        if c["type"] == "LINE_TO" and at is not None:
            spans.append((min(at, end), max(at, end)))
        at = end
    return spans


def _cut_segments(o):
    segs, at = [], None
    for c in o.to_dict()["commands"]:
        if "end" not in c:
            continue
        end = tuple(c["end"][:2])
        if c["type"] == "LINE_TO" and at is not None:
            segs.append((at, end))
        at = end
    return segs


def _union(spans):
    out = []
    for a, b in sorted(spans):
        if out and a <= out[-1][1]:
            out[-1][1] = max(out[-1][1], b)
        else:
            out.append([a, b])
    return out


def _left_out(whole, cut):
    """The stretches of the spans `whole` that the spans `cut` leave open."""
    out = []
    for lo, hi in whole:
        at = lo
        for a, b in cut:
            if b > at and a < hi:
                if a > at:
                    out.append(a - at)
                at = max(at, b)
        if at < hi:
            out.append(hi - at)
    return out


@pytest.mark.parametrize("degrees, across", [(0, 0.0), (90, 0.0), (30, 0.0), (0, 0.02), (150, 0.02)])
def test_many_distinct_overlapping_lines_on_one_line_are_cheap(degrees, across):
    # Twenty thousand different segments on one line (along X or Y, slanted, or scattered within the tolerance
    # across it), each overlapping hundreds of others: every pair was judged, ten seconds of work and more. What is
    # left cuts each stretch of the line once, short of a few remainders of half the tolerance or less, which are
    # not worth a cut (two of them side by side leave a wider gap).
    rng = random.Random(7)
    spans = [(a, a + rng.uniform(1.0, 30.0)) for a in (rng.uniform(0, 1000) for _ in range(20_000))]
    u = (math.cos(math.radians(degrees)), math.sin(math.radians(degrees)))
    o = Ops()
    for a, b in spans:
        off = 5.0 + rng.uniform(-across, across)
        o.move_to(a * u[0] - off * u[1], a * u[1] + off * u[0])
        o.line_to(b * u[0] - off * u[1], b * u[1] + off * u[0])
    t = time.process_time()
    o.merge_overlapping_lines(0.1)
    assert time.process_time() - t < 2.0
    cut, whole = _cut_spans(o, u), _union(spans)
    assert sum(b - a for a, b in cut) == pytest.approx(sum(b - a for a, b in _union(cut)), abs=1e-6)  # once each
    assert not _left_out(_union(cut), whole)  # nothing off the lines
    left_out = _left_out(whole, _union(cut))
    assert max(left_out) < 0.1 and sum(left_out) < 0.5


def _scattered_segments(n, extent, degrees, seed):
    """n segments of 1 to 30 mm on a line, each end anywhere up to 0.05 across it."""
    rng = random.Random(seed)
    u = (math.cos(math.radians(degrees)), math.sin(math.radians(degrees)))
    segs = []
    for _ in range(n):
        a = rng.uniform(0, extent)
        b = a + rng.uniform(1.0, 30.0)
        segs.append(tuple((t * u[0] - c * u[1], t * u[1] + c * u[0])
                          for t, c in ((a, 5.0 + rng.uniform(-0.05, 0.05)), (b, 5.0 + rng.uniform(-0.05, 0.05)))))
    o = Ops()
    for p, q in segs:
        o.move_to(*p)
        o.line_to(*q)
    return o, segs, u


@pytest.mark.parametrize("degrees", [0, 30, 90])
def test_many_segments_with_scattered_ends_are_cheap(degrees):
    # Twenty thousand segments lying within the tolerance of one line, their ends scattered across it, so that
    # their directions differ by up to 0.1 rad: judged pair by pair where they shared grid cells, this took 9.5 s.
    o, segs, u = _scattered_segments(20_000, 1000.0, degrees, 11)
    t = time.process_time()
    o.merge_overlapping_lines(0.1)
    assert time.process_time() - t < 2.0
    along = [sorted(p[0] * u[0] + p[1] * u[1] for p in s) for s in segs]
    cut, whole = _cut_spans(o, u), _union(along)
    assert len(cut) < len(segs) / 10  # most lie under longer ones and go
    assert not _left_out(_union(cut), whole)  # nothing off the lines
    assert max(_left_out(whole, _union(cut))) < 0.1


@pytest.mark.parametrize("degrees", [0, 30, 90])
def test_merged_scattered_segments_keep_their_union_within_the_tolerance(degrees):
    # Judged with shapely: what is cut lies on the input, and every point of the input lies within the tolerance
    # of what is cut.
    o, segs, _ = _scattered_segments(300, 100.0, degrees, 5)
    o.merge_overlapping_lines(0.1)
    given = MultiLineString([list(s) for s in segs])
    cut = MultiLineString([list(s) for s in _cut_segments(o)])
    assert cut.length < given.length / 10
    assert cut.difference(given.buffer(1e-6)).length < 1e-9
    assert given.difference(cut.buffer(0.1)).length < 1e-9


def _squares_from_svg(nx, ny):
    rects = "".join(f'<rect x="{10 * i}" y="{10 * j}" width="10" height="10"/>' for i in range(nx) for j in range(ny))
    svg = f'<svg xmlns="http://www.w3.org/2000/svg" width="{10 * nx}mm" height="{10 * ny}mm" ' \
          f'viewBox="0 0 {10 * nx} {10 * ny}">{rects}</svg>'
    return Ops.from_geometry(svg_string_to_geometry(svg))


def _squares_as_ops(nx, ny):
    # Each square from another corner and either way round, so shared edges come both ways.
    o = Ops()
    for i in range(nx):
        for j in range(ny):
            ring = [(10 * i, 10 * j), (10 * i + 10, 10 * j), (10 * i + 10, 10 * j + 10), (10 * i, 10 * j + 10)]
            k = (i + 2 * j) % 4
            ring = ring[k:] + ring[:k]
            if (i + j) % 2:
                ring.reverse()
            polyline(o, *ring, ring[0])
    return o


_FEED = re.compile(r"\b(STRAIGHT_TRAVERSE|STRAIGHT_FEED|START_SPINDLE_\w+|STOP_SPINDLE_TURNING)\(([^)]*)\)")


@pytest.mark.skipif(shutil.which("rs274") is None, reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("drawing", [lambda: _squares_from_svg(4, 3), lambda: _squares_as_ops(12, 9)])
def test_shared_edges_of_a_drawing_are_cut_once_in_the_replayed_program(drawing):
    shapes = drawing()
    edges = unary_union([LineString(p) for p in _cut_segments(shapes)])
    job = Ops()
    job.job_start()
    job.set_power(0.8)
    job.set_feed_rate(1200)
    job.extend(shapes)
    job.job_end()
    job.apply_transformers([MergeLinesSpec(0.01)])
    dialect = GcodeDialectSpec(laser_on="M4 S{power:.0f}", laser_off="M5", travel_move="G0{x_cmd}{y_cmd}{f_command}",
                               linear_move="G1{x_cmd}{y_cmd}{f_command}{s_command}", preamble=["G21", "G90"],
                               postscript=["M5", "M2"])
    context = {"default_head_uid": "laser", "heads": [{"uid": "laser", "tool_number": 1, "max_power": 1000}]}
    res = rs274.replay(job.to_gcode(dialect, context)["text"])
    assert res.ended, res.summary()
    lit, at, on = [], None, False
    for name, args in _FEED.findall(res.canon):
        if name.startswith("START_SPINDLE"):
            on = True
        elif name == "STOP_SPINDLE_TURNING":
            on = False
        else:
            end = tuple(float(v) for v in args.split(",")[:2])
            if name == "STRAIGHT_FEED" and on and at is not None and at != end:
                lit.append(LineString([at, end]))
            at = end
    assert sum(seg.length for seg in lit) == pytest.approx(edges.length, abs=1e-6)  # each edge once
    assert unary_union(lit).symmetric_difference(edges).length < 1e-6  # and nothing lost


# The rule judged pair by pair over every two lines, as a reference for the sweeps that skip most pairs.
def _reference_merge(subpaths, tol):
    recs = []
    for s, pts in enumerate(subpaths):
        for k in range(1, len(pts)):
            (x0, y0, z0), (x1, y1, z1) = pts[k - 1], pts[k]
            dx, dy = x1 - x0, y1 - y0
            len2 = dx * dx + dy * dy
            ln = math.sqrt(len2)
            ux, uy = (dx / ln, dy / ln) if ln > 1e-9 else (0.0, 0.0)
            recs.append(dict(s=pts[k - 1], e=pts[k], seg=s, pos=k, dx=dx, dy=dy, len2=len2, len=ln, ux=ux, uy=uy,
                             box=(min(x0, x1), max(x0, x1), min(y0, y1), max(y0, y1)), cov=[]))
    for i, a in enumerate(recs):
        for b in recs[i + 1:]:
            if max(a["s"][2], a["e"][2]) < min(b["s"][2], b["e"][2]) or \
                    max(b["s"][2], b["e"][2]) < min(a["s"][2], a["e"][2]):
                continue
            (ax0, ax1, ay0, ay1), (bx0, bx1, by0, by1) = a["box"], b["box"]
            if bx0 - tol > ax1 or ax0 - tol > bx1 or by0 - tol > ay1 or ay0 - tol > by1:
                continue
            if not abs(a["ux"] * b["ux"] + a["uy"] * b["uy"]) > 0.9999:
                continue

            def near(p):
                if a["len2"] >= 1e-12:
                    return abs(a["dx"] * (p[1] - a["s"][1]) - a["dy"] * (p[0] - a["s"][0])) / a["len"] <= tol
                return math.hypot(p[0] - a["s"][0], p[1] - a["s"][1]) <= tol

            if not (near(b["s"]) and near(b["e"])):
                continue
            if a["len"] <= b["len"] + 1e-5 and b["len"] <= a["len"] + 1e-5:
                c, l = (b, a) if (b["seg"], b["pos"]) > (a["seg"], a["pos"]) else (a, b)
            else:
                c, l = (b, a) if b["len"] < a["len"] else (a, b)
            if c["len2"] < 1e-12:
                continue
            t = [((p[0] - c["s"][0]) * c["dx"] + (p[1] - c["s"][1]) * c["dy"]) / c["len2"] for p in (l["s"], l["e"])]
            lo, hi = max(min(t), 0.0), min(max(t), 1.0)
            if lo < hi - 1e-6:
                c["cov"].append((lo, hi))

    def uncovered(cov):
        merged = []
        for r in sorted(cov, key=lambda r: r[0]):
            if merged and r[0] <= merged[-1][1] + 1e-6:
                merged[-1][1] = max(merged[-1][1], r[1])
            else:
                merged.append(list(r))
        out, cursor = [], 0.0
        for s, e in merged:
            if s > cursor + 1e-6:
                out.append((cursor, s))
            cursor = max(cursor, e)
        if cursor < 0.999999:
            out.append((cursor, 1.0))
        return out

    out, pen, last = [], False, (0.0, 0.0, 0.0)

    def travel_if_needed(p):
        if not pen or math.dist(p, last) > 1e-5:
            out.append((M, p))

    it = iter(recs)
    for pts in subpaths:
        out.append((M, pts[0]))
        pen, last = True, pts[0]
        for _ in pts[1:]:
            r = next(it)
            if not r["cov"]:
                travel_if_needed(r["s"])
                out.append((L, r["e"]))
                pen, last = True, r["e"]
                continue
            for t0, t1 in uncovered(r["cov"]):
                if (t1 - t0) * r["len"] <= tol / 2.0:
                    continue
                p0, p1 = (tuple(s + t * (e - s) for s, e in zip(r["s"], r["e"])) for t in (t0, t1))
                travel_if_needed(p0)
                out.append((L, p1))
                pen, last = True, p1
    return out


def _scattered_subpaths(rng, kind, tol):
    """Lines near one or a few lines: ends scattered across them, copies and reversals, Z levels, tiny pieces."""
    u = rng.choice([0.0, math.pi / 2, rng.uniform(0, math.pi), math.pi / 432, math.pi - 1e-9])
    lines = [(u + rng.choice([0.0, 0.0, 0.0141, 0.0142, -0.0145, 0.02]), rng.choice([0.0, 0.0, tol, 2.5 * tol]))
             for _ in range(rng.choice([1, 2, 3]))]
    subpaths = []
    for _ in range(rng.choice([40, 120, 250])):
        ang, off = rng.choice(lines)
        z = rng.choice([0.0, 0.0, -0.0, -1.0]) if kind == "levels" else 0.0
        length = rng.choice([0.0, 1e-10, 1e-6, 0.05, 1.0]) if kind == "tiny" else \
            rng.choice([rng.uniform(0.5, 25.0), rng.uniform(0.02, 1.0)])
        a = rng.uniform(0, 20)

        def point(t):
            c = off + {"scattered": rng.uniform(-1, 1) * tol, "edge": rng.choice([tol, -tol, tol / 2, 0.0]),
                       "levels": rng.uniform(-0.5, 0.5) * tol, "tiny": 0.0}[kind]
            return (t * math.cos(ang) - c * math.sin(ang), t * math.sin(ang) + c * math.cos(ang), z)

        pts = [point(a), point(a + length)]
        if rng.random() < 0.3:
            pts.append(point(a + rng.uniform(-length, 2 * length)))
        subpaths.append(pts)
        if rng.random() < 0.15:
            subpaths.append(subpaths[-1][::-1] if rng.random() < 0.5 else list(subpaths[-1]))
    return subpaths


@pytest.mark.parametrize("kind", ["scattered", "edge", "levels", "tiny"])
def test_lines_near_one_line_come_out_as_judging_every_pair_gives(kind):
    # Ends scattered across the line within the tolerance, right at it, directions at the edge of matching, Z
    # levels (0 and -0 alike), lines too short to have a direction, copies: the sweeps judge few of the pairs, and
    # what they leave out may change nothing.
    rng = random.Random(kind)
    for _ in range(12):
        tol = rng.choice([0.0, 0.01, 0.1, 0.5])
        subpaths = _scattered_subpaths(rng, kind, tol)
        o = Ops()
        for pts in subpaths:
            polyline(o, *pts)
        o.merge_overlapping_lines(tol)
        got = [(c["type"], tuple(c["end"])) for c in o.to_dict()["commands"] if "end" in c]
        assert got == _reference_merge(subpaths, tol)


@pytest.mark.parametrize("tol, subpaths", [
    # A line shorter than the tolerance under a longer one turned from it: the cover's projection reaches past
    # where its ends lie along the sweep.
    (0.05, [[(4.173404585878033, 0.5601592579014545), (4.181363055207896, 0.5269787855441763),
             (4.18932152453776, 0.5249101125806908), (4.197279993867625, 0.5470352512567503)],
            [(4.198994791169659, 0.5628560174524538), (4.487595294172744, 0.48907126629233133)]]),
    (0.1, [[(-1.4552894784578279, -1.679366433609109), (-0.623942352394277, -1.7617337350239912),
            (-0.6240496093375203, -1.7469851066119226), (0.20637798989056894, -1.7029106206603453)],
           [(-0.34880491091417004, -1.601069002087719), (-0.719912216387138, -1.7225785511844358),
            (-0.7197284325217119, -1.7478502012737784), (-0.2553966939704649, -1.6827556284166567)]]),
    (0.1, [[(-3.1541841573527694, 3.500348920474803), (-3.242466799672885, 3.453349959009884),
            (-3.1534322717140664, 3.4988785525654764), (-3.1979495356934757, 3.4761142557876803)],
           [(-3.243287918800013, 3.564776813162261), (-3.109524522418582, 3.63265589537545),
            (-3.242864709913607, 3.5639491969218624)]]),
])
def test_short_lines_under_turned_covers_come_out_as_judging_every_pair_gives(tol, subpaths):
    subpaths = [[(x, y, 0.0) for x, y in pts] for pts in subpaths]
    o = Ops()
    for pts in subpaths:
        polyline(o, *pts)
    o.merge_overlapping_lines(tol)
    assert [(c["type"], tuple(c["end"])) for c in o.to_dict()["commands"] if "end" in c] == \
        _reference_merge(subpaths, tol)
