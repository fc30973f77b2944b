"""Adaptive toolpaths replayed against their pockets with shapely: every segment of every move, not only where
commands end. Feed moves keep the tool disk inside the pocket less its islands; travels at depth keep it there
too and cross only area earlier feed moves swept. The tolerance covers the rounding of arcs into chords."""
import math

import pytest
import shapely
from shapely.geometry import LineString

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.ops.assembly.adaptive import adaptive_clearing
from tolvik.ops.part import Part

from .toolpath_check import check, moves, pocket_shape

TOL = 0.05


def circle(cx, cy, r, n=32):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def dumbbell(width):
    h = width / 2
    return [(0, 0), (60, 0), (60, 30 - h), (100, 30 - h), (100, 0), (160, 0), (160, 60), (100, 60), (100, 30 + h),
            (60, 30 + h), (60, 60), (0, 60)]


ISLAND_POCKET = box(0.0, 0.0, 60.0, 40.0)
ISLAND = circle(40.0, 20.0, 6.0, 48)[::-1]


@pytest.mark.parametrize("step_over", [1.0, 1.5])
def test_island_pocket_moves_keep_off_the_island_and_the_stock(step_over):
    part = Part.from_polygons(ISLAND_POCKET, islands=[ISLAND], initial=[circle(15.0, 20.0, 4.0)])
    res = adaptive_clearing(part, step_over=step_over)
    cmds = res.ops.to_dict()["commands"]
    # The seed disk counts as cut: the tool starts on it.
    seed = [{"type": "MOVE_TO", "end": (15.0, 20.0, 5.0)}, {"type": "LINE_TO", "end": (15.0, 20.0, -5.0)},
            {"type": "LINE_TO", "end": (16.0, 20.0, -5.0)}]
    got = check(seed + cmds, pocket_shape(ISLAND_POCKET, [ISLAND]), 3.0)
    assert got["gouge"] <= TOL, got
    assert got["travel_gouge"] <= TOL, got
    assert sum(c["type"] == "MOVE_TO" for c in cmds) > 5  # resumes happened
    # Travels end above the floor; the tool goes down before it cuts sideways. A cut ramping down from there
    # would leave a skin of floor that the cleared record counts as cut, and later travels at depth cross it.
    motions = [c for c in cmds if "end" in c]
    for a, b in zip(motions, motions[1:]):
        if b["type"] == "LINE_TO" and math.dist(a["end"][:2], b["end"][:2]) > 1e-9:
            assert a["end"][2] == b["end"][2] == -5.0, (a, b)


def planned(width):
    part = Part.from_polygons(dumbbell(width), size_mm=(160, 60))
    plan = plan_clearing(part)
    nodes = []
    ops = run_intent(create_intent(plan, part, 1), on_completed=nodes.append)
    return plan, nodes, ops


def test_dumbbell_plan_travels_stay_inside_and_over_cut_area():
    # The 6.5 mm passage is wider than the tool by half a millimetre only.
    plan, _, ops = planned(6.5)
    got = check(ops.to_dict()["commands"], pocket_shape(dumbbell(6.5)), 3.0)
    assert got["gouge"] <= TOL and got["travel_gouge"] <= TOL and got["stock"] <= TOL, got


def test_dumbbell_plan_adaptive_cuts_never_jump_the_wall():
    # A jump between two runs used to become a 43 mm cut back across the wall of the 8 mm passage.
    plan, nodes, _ = planned(8.0)
    pocket = pocket_shape(dumbbell(8.0))
    steps = [(s, n) for s, n in zip(plan.steps, nodes) if s.kind == "adaptive_clearing"]
    assert len(steps) == 2
    for _, node in steps:
        cmds = node.output.ops.to_dict()["commands"]
        assert check(cmds, pocket, 3.0)["gouge"] <= TOL


def test_resume_travel_goes_around_the_island():
    # Everything but the island is cleared: the straight line between the two sides crosses the island.
    from tolvik.ops import Ops
    from tolvik.ops.assembly.adaptive.resume import emit_resume_travel

    part = Part.from_polygons(ISLAND_POCKET, islands=[ISLAND], initial=[ISLAND_POCKET])
    ops = Ops()
    emit_resume_travel(part, ops, (52.0, 20.0, -5.0), from_pt=(28.0, 20.0, -5.0), cut_z=-5.0)
    cmds = [{"type": "MOVE_TO", "end": (28.0, 20.0, -5.0)}] + ops.to_dict()["commands"]
    got = check(cmds, pocket_shape(ISLAND_POCKET, [ISLAND]), 3.0)
    assert got["travel_gouge"] <= TOL, got
    assert cmds[-1]["end"][:2] == pytest.approx((52.0, 20.0))


def test_resume_travel_keeps_inside_the_pocket():
    # An L whose straight line between the arms crosses the notch; a strip of stock makes the routing test.
    from tolvik.ops import Ops
    from tolvik.ops.assembly.adaptive.resume import emit_resume_travel

    ell = [(0, 0), (60, 0), (60, 30), (30, 30), (30, 60), (0, 60)]
    part = Part.from_polygons(ell, initial=[box(2, 0, 60, 30), box(2, 30, 30, 60)])
    ops = Ops()
    emit_resume_travel(part, ops, (15.0, 50.0, -5.0), from_pt=(50.0, 15.0, -5.0), cut_z=-5.0)
    cmds = [{"type": "MOVE_TO", "end": (50.0, 15.0, -5.0)}] + ops.to_dict()["commands"]
    got = check(cmds, pocket_shape(ell), 3.0)
    assert got["travel_gouge"] <= TOL, got


def test_a_stalled_run_travels_from_where_its_last_cut_ended():
    # A batch longer than the stall test's 100 steps keeps the cleared area from growing between two tests, so
    # every long run stalls. The step that stalled is neither cut nor swept: the travel must start where the
    # last cut ended, not one step further on, across the stock that step would have cut.
    part = Part.from_polygons(ISLAND_POCKET, initial=[circle(15.0, 20.0, 4.0)])
    res = adaptive_clearing(part, expansion_batch_size=1000)
    cmds = res.ops.to_dict()["commands"]
    travels = [e for e in res.trace["events"] if e["kind"] == "move" and e["move_kind"] == "travel"]
    assert len(travels) > 5
    for e in travels:
        before = cmds[e["progress"]["ops_len"] - 2]["end"]
        assert (e["tool"]["prev_x"], e["tool"]["prev_y"]) == pytest.approx(before[:2], abs=1e-9)
    # The seed of radius 4 as the 3 mm tool's sweep round a circle of radius 1.
    seed = [{"type": "MOVE_TO", "end": (16.0, 20.0, -5.0)}]
    seed += [{"type": "LINE_TO", "end": (x, y, -5.0)} for x, y in circle(15.0, 20.0, 1.0, 64) + [(16.0, 20.0)]]
    got = check(seed + cmds, pocket_shape(ISLAND_POCKET), 3.0)
    assert got["gouge"] <= TOL and got["travel_gouge"] <= TOL and got["stock"] <= TOL, got


@pytest.mark.parametrize("w, h, r", [(40.0, 30.0, 3.0), (12.0, 20.0, 5.0)])
def test_a_sliver_recorded_elsewhere_does_not_move_the_start_off_the_seed(w, h, r):
    # A face cut before holds fragments outside this step's region too, some of them slivers of no area. The
    # run starts from its seed (where the entry went down), not from the smallest fragment wherever it lies:
    # started on the seed's edge with half the disk in stock, no step and no resume was found.
    pocket = box(0.0, 0.0, w, h)
    sliver = [(w + 20.0, 0.0), (w + 21.0, 0.0), (w + 20.5, 1e-6)]
    part = Part.from_polygons(pocket, initial=[circle(w / 2, h / 2, 0.7, 64), sliver])
    res = adaptive_clearing(part, tool_radius=r, step_over=1.2)
    cmds = res.ops.to_dict()["commands"]
    start = next(c["end"] for c in cmds if c["type"] == "MOVE_TO")
    assert math.dist(start[:2], (w / 2, h / 2)) < 0.7
    seed = [{"type": "MOVE_TO", "end": (w / 2, h / 2, 5.0)}, {"type": "LINE_TO", "end": (w / 2, h / 2, -5.0)}]
    shape = pocket_shape(pocket)
    got = check(seed + cmds, shape, r)
    assert got["gouge"] <= TOL and got["travel_gouge"] <= TOL and got["stock"] <= TOL, got
    reach = shape.buffer(-r).buffer(r)
    swept = shapely.union_all([LineString([a[:2], b[:2]]).buffer(r) for kind, a, b in moves(cmds)
                               if kind == "feed" and a[:2] != b[:2]])
    assert reach.intersection(swept).area > 0.97 * reach.area
