import math
import random
import re
import shutil
import time

import pytest
from shapely.geometry import LineString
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
