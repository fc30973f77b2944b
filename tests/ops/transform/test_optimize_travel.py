import math
import random

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform import optimize
from tolvik.ops.transform.optimize import OptimizeSpec


def cmds(o):
    return o.to_dict()["commands"]


def types(o):
    return [c["type"] for c in cmds(o)]


def moves(o):
    return [c["end"][:2] for c in cmds(o) if c["type"] in ("MOVE_TO", "LINE_TO", "SCAN_LINE")]


def paths(o, segs):
    for (ax, ay), (bx, by) in segs:
        o.move_to(ax, ay)
        o.line_to(bx, by)
    return o


def workpieces(o, named):
    for uid, segs in named:
        o.workpiece_start(uid)
        paths(o, segs)
        o.workpiece_end(uid)
    return o


A, B, C = ((0, 0), (10, 0)), ((50, 0), (60, 0)), ((11, 0), (20, 0))


class Recorder:
    def __init__(self, cancel=False):
        self.calls, self.cancel = [], cancel

    def __call__(self, fraction, message):
        self.calls.append((fraction, message))

    def is_cancelled(self):
        return self.cancel


@pytest.mark.parametrize("run", [
    lambda o: o.optimize_travel(),
    lambda o: optimize.optimize_travel(o),
    lambda o: o.apply_transformers([OptimizeSpec(True, False, [])]),
])
def test_subpaths_nearest_first(run):
    o = Ops()
    o.set_power(0.5)
    paths(o, [A, B, C])
    run(o)
    assert moves(o) == [(0, 0), (10, 0), (11, 0), (20, 0), (50, 0), (60, 0)]
    assert types(o).count("SET_POWER") == 1


@pytest.mark.parametrize("allow_flip, expected", [
    (True, [(0, 0), (10, 0), (11, 0), (20, 0)]),
    (False, [(0, 0), (10, 0), (20, 0), (11, 0)]),
])
def test_flip_through_the_nearer_end(allow_flip, expected):
    o = paths(Ops(), [A, ((20, 0), (11, 0))])
    o.optimize_travel(allow_flip=allow_flip)
    assert moves(o) == expected


def test_cnc_job_keeps_spindle_and_dwell():
    o = Ops()
    o.set_spindle_rpm(12000)
    o.set_frequency(20)
    o.set_power(1.0)
    o.move_to(50, 0)
    o.dwell(500)  # pierce delay of the far path
    o.line_to(60, 0)
    o.move_to(0, 0)
    o.line_to(10, 0)
    o.move_to(11, 0)
    o.line_to(20, 0)
    o.optimize_travel()
    c = cmds(o)
    assert {"type": "SET_SPINDLE_RPM", "spindle_speed": 12000} in c
    assert any(x["type"] == "SET_FREQUENCY" for x in c)
    # The dwell still comes right before the cut it delayed.
    i = types(o).index("DWELL")
    assert c[i + 1] == {"type": "LINE_TO", "end": (60.0, 0.0, 0.0)}
    assert types(o).count("DWELL") == 1


def test_raster_lines_alternate_and_zero_lines_go():
    o = Ops()
    for row in range(4):
        o.move_to(0, row)
        o.scan_to(10, row, 0, [1, 2, 3])
    o.move_to(0, 9)
    o.scan_to(10, 9, 0, [0, 0, 0])
    o.optimize_travel()
    scans = [c for c in cmds(o) if c["type"] == "SCAN_LINE"]
    assert [s["end"][:2] for s in scans] == [(10, 0), (0, 1), (10, 2), (0, 3)]
    assert list(scans[1]["power_values"]) == [3, 2, 1]


def test_workpieces_reordered_with_markers_in_place():
    o = Ops()
    o.job_start()
    o.layer_start("L")
    o.set_power(0.7)
    workpieces(o, [("w1", [A]), ("w2", [B]), ("w3", [C])])
    o.layer_end("L")
    o.job_end()
    o.optimize_travel()
    t = types(o)
    assert t[:2] == ["JOB_START", "LAYER_START"] and t[-2:] == ["LAYER_END", "JOB_END"]
    uids = [c["workpiece_uid"] for c in cmds(o) if c["type"] == "WORKPIECE_START"]
    assert uids == ["w1", "w3", "w2"]
    assert t.count("LINE_TO") == 3
    # The moves still run at the power the job set.
    assert [c["power"] for c in cmds(o) if c["type"] == "SET_POWER"] == [0.7]


NAMED = {
    "far": [((100, 0), (110, 0))], "a": [((0, 0), (1, 0))], "b": [((2, 0), (3, 0))],
    "c": [((20, 0), (21, 0))], "last": [((4, 0), (5, 0))],
}


def uids(o):
    return [c["workpiece_uid"] for c in cmds(o) if c["type"] == "WORKPIECE_START"]


@pytest.mark.parametrize("given, kwargs, expected", [
    (["far", "c", "a", "b"], {"preserve_first": True}, ["far", "c", "b", "a"]),
    (["c", "a", "b", "last"], {"preserve_order": ["last"]}, ["c", "b", "a", "last"]),
    (["a", "c", "b"], {"allow_flip": False}, ["a", "b", "c"]),
])
def test_pinned_workpieces(given, kwargs, expected):
    o = workpieces(Ops(), [(u, NAMED[u]) for u in given])
    o.optimize_travel(**kwargs)
    assert uids(o) == expected
    assert types(o).count("WORKPIECE_END") == len(given)


def test_all_pinned_leaves_the_sequence():
    o = workpieces(Ops(), [(u, NAMED[u]) for u in ["c", "a", "b"]])
    before = cmds(o)
    rec = Recorder()
    o.optimize_travel(preserve_order=["a", "b", "c"], progress_cb=rec)
    assert cmds(o) == before
    assert rec.calls == [(0.0, "Analyzing workpieces...")]


def test_only_cutting_workpieces_flip():
    o = workpieces(Ops(), [("w1", [A]), ("w3", [((25, 0), (13, 0))])])
    o.workpiece_start("w2")
    o.move_to(30, 0)
    o.move_to(12, 0)
    o.workpiece_end("w2")
    o.optimize_travel()
    assert uids(o) == ["w1", "w2", "w3"]
    assert moves(o) == [(0, 0), (10, 0), (30, 0), (12, 0), (13, 0), (25, 0)]


def test_empty_and_cancelled_runs():
    rec = Recorder()
    o = Ops()
    o.optimize_travel(progress_cb=rec)
    assert cmds(o) == []
    assert [m for _, m in rec.calls] == [
        "Preprocessing for optimization...", "Analyzing and bucketing path segments...",
        "Reassembling optimized paths...", "Optimization complete"]
    o = paths(Ops(), [A, B, C])
    o.optimize_travel(progress_cb=Recorder(cancel=True))
    assert moves(o) == [(0, 0), (10, 0), (50, 0), (60, 0), (11, 0), (20, 0)]


class CancelledWhenAskedAgain(Recorder):
    def __init__(self):
        super().__init__()
        self.asked = 0

    def is_cancelled(self):
        self.asked += 1
        return self.asked > 1


@pytest.mark.parametrize("as_workpieces", [False, True], ids=["subpaths", "workpieces"])
def test_cancel_lands_within_a_long_nearest_first_ordering(as_workpieces):
    # 4000 items: the ordering asks again after at most 2048 placements, and
    # the items it has not placed keep their order at the end.
    rng = random.Random(4)
    segs = [((x, y), (x + 0.5, y)) for x, y in ((rng.uniform(0, 100), rng.uniform(0, 100)) for _ in range(4000))]
    o = workpieces(Ops(), [(f"w{k}", [s]) for k, s in enumerate(segs)]) if as_workpieces else paths(Ops(), segs)
    o.optimize_travel(allow_flip=False, progress_cb=CancelledWhenAskedAgain())
    if as_workpieces:
        order = [int(u[1:]) for u in uids(o)]
    else:
        pts = moves(o)
        index = {s[0]: k for k, s in enumerate(segs)}
        order = [index[pts[k]] for k in range(0, len(pts), 2)]
    assert sorted(order) == list(range(4000))
    assert order[-1000:] == sorted(order[-1000:])


def test_progress_never_decreases():
    o = Ops()
    for k in range(30):
        paths(o, [((k * 7 % 13, k), (k * 7 % 13 + 1, k))])
    rec = Recorder()
    o.optimize_travel(progress_cb=rec)
    fr = [f for f, _ in rec.calls]
    assert fr == sorted(fr) and 0.0 <= fr[0] and fr[-1] == 1.0


@pytest.mark.parametrize("kwargs, name", [
    ({"preserve_order": "w1"}, "preserve_order"),
    ({"allow_flip": 1}, "allow_flip"),
])
def test_argument_errors(kwargs, name):
    o = paths(Ops(), [A, B])
    with pytest.raises(TypeError, match=name):
        o.optimize_travel(**kwargs)
    with pytest.raises(TypeError, match="ops"):
        optimize.optimize_travel(None)


def test_workpiece_flip_keeps_the_pierce_dwell_at_the_new_start():
    o = Ops()
    o.set_spindle_rpm(9000)
    for uid, (a, b) in [("w1", A), ("w2", ((60, 0), (50, 0))), ("w3", C)]:
        o.workpiece_start(uid)
        o.move_to(*a)
        o.dwell(300)
        o.line_to(*b)
        o.workpiece_end(uid)
    o.optimize_travel()
    assert uids(o) == ["w1", "w3", "w2"]
    c = cmds(o)
    assert c[0] == {"type": "SET_SPINDLE_RPM", "spindle_speed": 9000}
    assert c[-4:-1] == [{"type": "MOVE_TO", "end": (50.0, 0.0, 0.0)}, {"type": "DWELL", "duration_ms": 300.0},
                        {"type": "LINE_TO", "end": (60.0, 0.0, 0.0)}]
    assert types(o).count("DWELL") == 3


def test_cancelled_refinement_still_rebuilds_workpieces():
    o = workpieces(Ops(), [("w1", [A]), ("w2", [B]), ("w3", [C]), ("w4", [((30, 0), (40, 0))])])
    rec = Recorder(cancel=True)
    o.optimize_travel(progress_cb=rec)
    assert uids(o) == ["w1", "w3", "w4", "w2"]
    assert rec.calls[-1] == (1.0, "Workpiece optimization complete")


def travel(ends):
    return sum(math.dist(ends[k][1], ends[k + 1][0]) for k in range(len(ends) - 1))


def assert_no_improving_reversal(segs, allow_flip):
    """After refinement no reversal of a stretch of the order (the first item stays first; the members
    flip with it where they may) shortens the travel, the stretch that ends at the last item included."""
    o = paths(Ops(), segs)
    o.optimize_travel(allow_flip=allow_flip)
    pts = moves(o)
    ends = [(pts[k], pts[k + 1]) for k in range(0, len(pts), 2)]
    key = sorted if allow_flip else tuple
    assert sorted(map(key, ends)) == sorted(map(key, segs)) and ends[0] == segs[0]
    best = travel(ends)
    for i in range(len(ends) - 2):
        for j in range(i + 2, len(ends)):
            block = [(b, a) if allow_flip else (a, b) for a, b in ends[i + 1 : j + 1][::-1]]
            assert travel(ends[: i + 1] + block + ends[j + 1 :]) >= best - 1e-9, (i, j)


@pytest.mark.parametrize("seed", [1, 6])
def test_refined_order_admits_no_improving_reversal(seed):
    # 60 short segments that may not flip.
    rng = random.Random(seed)
    segs = []
    for _ in range(60):
        x, y = rng.uniform(0, 100), rng.uniform(0, 100)
        segs.append(((x, y), (x + 0.5, y)))
    assert_no_improving_reversal(segs, False)


@pytest.mark.parametrize("allow_flip", [False, True])
@pytest.mark.parametrize("n", [8, 12])
@pytest.mark.parametrize("seed", range(25))
def test_small_refined_orders_admit_no_improving_reversal(seed, n, allow_flip):
    # Few 10 mm segments at random angles, many seeds: at 60 items a fault in the refinement often leaves
    # nothing to improve, and a block that ends at the last item is reversed only now and then.
    rng = random.Random(seed)
    segs = []
    for _ in range(n):
        x, y, a = rng.uniform(0, 100), rng.uniform(0, 100), rng.uniform(0, 2 * math.pi)
        segs.append(((x, y), (x + 10 * math.cos(a), y + 10 * math.sin(a))))
    assert_no_improving_reversal(segs, allow_flip)


def holed_parts(per_part, overcut=0.0):
    """Nine 20 mm squares with a round hole each, holes first (as contour cuts them), in one outline section or
    one workpiece per part, each contour run on by `overcut` past its start. Each hole ends nearer the next
    part's outline than its own: nearest first alone cuts that outline next."""
    o = Ops()
    o.set_power(0.5)
    for k in range(9):
        x, y = 30 * (k % 3), 30 * (k // 3)
        if per_part:
            o.workpiece_start(f"p{k}")
        o.move_to(x + 17, y + 10)
        o.arc_to(x + 13, y + 10, -2, 0, True)
        o.arc_to(x + 17, y + 10, 2, 0, True)
        if overcut:
            o.arc_to(x + 15 + 2 * math.cos(overcut / 2), y + 10 - 2 * math.sin(overcut / 2), -2, 0, True)
        o.move_to(x, y)
        for p in [(x + 20, y), (x + 20, y + 20), (x, y + 20), (x, y)] + [(x + overcut, y)] * (overcut > 0):
            o.line_to(*p)
        if per_part:
            o.workpiece_end(f"p{k}")
    return o


# An overcut contour (run on past its start) was taken for an open path, and its outline joined with the
# next into one ring: the enclosure was lost and outlines went before their holes.
@pytest.mark.parametrize("overcut", [0.0, 1.0])
@pytest.mark.parametrize("per_part", [False, True], ids=["one Ops", "a workpiece per part"])
@pytest.mark.parametrize("allow_flip", [True, False])
def test_every_hole_is_cut_before_the_outline_around_it(per_part, allow_flip, overcut):
    o = holed_parts(per_part, overcut)
    o.optimize_travel(allow_flip=allow_flip)
    hole_at, outline_at = {}, {}
    for k, sub in enumerate(subpath_cmds(o)):
        xs, ys = [x["end"][0] for x in sub], [x["end"][1] for x in sub]
        part = 3 * int(min(ys) // 30) + int(min(xs) // 30)
        (hole_at if sub[1]["type"] == "ARC_TO" else outline_at)[part] = k
    assert sorted(hole_at) == sorted(outline_at) == list(range(9))
    assert [p for p in range(9) if hole_at[p] > outline_at[p]] == []


def subpath_cmds(o):
    out = []
    for x in cmds(o):
        if x["type"] == "MOVE_TO":
            out.append([x])
        elif out and x["type"] in ("LINE_TO", "ARC_TO"):
            out[-1].append(x)
    return out


@pytest.mark.parametrize("at", [0.05, 0.6, 1.2])
def test_ctrl_c_lands_soon_in_300000_subpaths(at):
    # Signals are looked at around the ordering as well as in it: preprocessing,
    # measuring and the rebuild each take a few tenths of a second here.
    import signal
    import time
    rng = random.Random(2)
    o = paths(Ops(), [((x, y), (x + 1, y + 1)) for x, y in
                      ((rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(300000))])
    fired = []

    def handler(*_):
        fired.append(time.perf_counter())
        raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, at)
    try:
        with pytest.raises(KeyboardInterrupt):
            o.optimize_travel()
        assert time.perf_counter() - fired[0] < 0.75
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


def _square_ring(o, c, r):
    o.move_to(c[0] - r, c[1] - r)
    for x, y in [(c[0] + r, c[1] - r), (c[0] + r, c[1] + r), (c[0] - r, c[1] + r), (c[0] - r, c[1] - r)]:
        o.line_to(x, y)


# A target of hundreds of concentric rings (each point inside hundreds of ring boxes), beside separate targets,
# listed in shuffled order: every ring still goes after the rings inside it, a ring cut twice included.
@pytest.mark.parametrize("per_target", [False, True], ids=["one Ops", "a workpiece per target"])
@pytest.mark.parametrize("twice", [False, True])
def test_rings_of_a_deep_target_go_inside_out(per_target, twice):
    rng = random.Random(7)
    rings = [((0.0, 0.0), 1.0 + 0.5 * k) for k in range(300)] + [((400.0 + 20 * k, 0.0), r)
                                                                for k in range(5) for r in (2.0, 4.0, 6.0)]
    rings = rings * 2 if twice else rings
    rng.shuffle(rings)
    o = Ops()
    o.set_power(0.5)
    if per_target:  # the target's rings in one workpiece, inside out; each other ring in its own
        big = sorted({r for r in rings if r[0] == (0.0, 0.0)}, key=lambda r: r[1])
        o.workpiece_start("target")
        for c, r in big:
            _square_ring(o, c, r)
        o.workpiece_end("target")
        for k, (c, r) in enumerate(r for r in rings if r[0] != (0.0, 0.0)):
            o.workpiece_start(f"w{k}")
            _square_ring(o, c, r)
            o.workpiece_end(f"w{k}")
    else:
        for c, r in rings:
            _square_ring(o, c, r)
    o.optimize_travel(allow_flip=True)
    cut = [((s[0]["end"][0] + s[2]["end"][0]) / 2, (s[0]["end"][1] + s[2]["end"][1]) / 2, s[2]["end"][0] - s[0]["end"][0])
           for s in subpath_cmds(o)]
    assert len(cut) == (len(big) if per_target else 0) + len([r for r in rings if not per_target or r[0] != (0.0, 0.0)])
    last_of = {}
    for k, (cx, cy, w) in enumerate(cut):
        last_of[(round(cx, 6), round(cy, 6), round(abs(w), 6))] = k
    for k, (cx, cy, w) in enumerate(cut):
        inner = [j for (x, y, ww), j in last_of.items() if (x, y) == (round(cx, 6), round(cy, 6)) and ww < abs(w) - 1e-9]
        assert all(j < k for j in inner), (cx, cy, w)


def plate_of_parts(seed):
    """1200 cells of a 40-wide grid, each with a closed 8 mm outline, a stroke inside it and a stroke beside it,
    3600 workpieces in shuffled order: past the size at which the refinement weighs every pair."""
    rng = random.Random(seed)
    items = []
    for k in range(1200):
        x, y = (k % 40) * 12.0, (k // 40) * 12.0
        items.append((f"o{k}", [(x, y), (x + 8, y), (x + 8, y + 8), (x, y + 8), (x, y)]))
        items.append((f"s{k}", [(x + 2, y + 2), (x + 6, y + 3)]))
        items.append((f"f{k}", [(x + 10, y + 1), (x + 10.5, y + 9)]))
    rng.shuffle(items)
    o = Ops()
    o.set_power(0.5)
    for uid, pts in items:
        o.workpiece_start(uid)
        o.move_to(*pts[0])
        for p in pts[1:]:
            o.line_to(*p)
        o.workpiece_end(uid)
    return o


# Thousands of workpieces were refined by passes over every pair: minutes for 20,000 parts. The bounded
# refinement must keep each enclosed stroke before its outline and the travel the full passes reached
# (22226 mm with flipping, 24539 mm without).
@pytest.mark.parametrize("allow_flip, reached", [(True, 22226.2), (False, 24538.8)])
def test_thousands_of_workpieces_keep_enclosures_and_short_travel(allow_flip, reached):
    o = plate_of_parts(1)
    o.optimize_travel(allow_flip=allow_flip)
    at, total, cur = {}, 0.0, None
    for c in cmds(o):
        if c["type"] == "WORKPIECE_START":
            at[c["workpiece_uid"]] = len(at)
        elif c["type"] == "MOVE_TO" and cur is not None:
            total += math.dist(cur, c["end"][:2])
        if c.get("end"):
            cur = c["end"][:2]
    assert len(at) == 3600
    assert [k for k in range(1200) if at[f"s{k}"] > at[f"o{k}"]] == []
    assert total <= reached * 1.01
