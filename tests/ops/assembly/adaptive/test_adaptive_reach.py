"""Pockets whose tool is large for its region still get cleared to the walls.

The cleared area is measured from the toolpath with shapely, independently of
tolvik's own polygon code: the tool disk swept along every feed move below the
stock top, against what a tool of that radius can reach at all (the pocket
opened by the tool disk).
"""

import math
import time
import warnings

import pytest
from shapely.geometry import LineString, Point, Polygon
from shapely.ops import unary_union

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.ops.assembly.adaptive import adaptive_clearing
from tolvik.ops.part import Part

from .pocket_shapes import wavy


def circle(cx, cy, r, n=64):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


RECT = box(0.0, 0.0, 40.0, 30.0)
# Two 50 x 80 chambers joined by an 8 x 20 passage, an island in the left one.
DUMBBELL = [(0, 0), (50, 0), (50, 36), (70, 36), (70, 0), (120, 0), (120, 80), (70, 80), (70, 44), (50, 44),
            (50, 80), (0, 80)]
DUMBBELL_ISLAND = circle(25.0, 40.0, 8.0)[::-1]


def swept_area(commands, r):
    """The tool disk swept along the feed moves below the stock top."""
    pieces, prev = [], None
    for c in commands:
        if "end" not in c:
            continue
        end = tuple(c["end"])
        if c["type"] != "MOVE_TO" and prev is not None and min(prev[2], end[2]) < 0.0:
            path = LineString([prev[:2], end[:2]]) if prev[:2] != end[:2] else Point(end[:2])
            pieces.append(path.buffer(r, 16))
        prev = end
    return unary_union(pieces)


def reachable(outline, islands, r):
    """What the tool can reach, less the band along its edge that adaptive
    clearing leaves to a finishing pass."""
    return Polygon(outline, islands).buffer(0).buffer(-r).buffer(r).buffer(-1.0)


def cleared_fraction(cut, outline, islands, r):
    reach = reachable(outline, islands, r)
    return cut.intersection(reach).area / reach.area


@pytest.mark.parametrize(
    "outline, islands, options",
    [
        (RECT, [], dict(tool_radius=7.0)),
        (RECT, [], dict(tool_radius=10.0)),
        (RECT, [], dict(tool_radius=5.0, step_over=1.2)),
        (RECT, [], dict(tool_radius=7.0, step_over=1.2)),
        (DUMBBELL, [DUMBBELL_ISLAND], dict(tool_radius=5.0, target_z=-3.0, safe_z=5.0)),
    ],
)
def test_planned_pocket_with_a_large_tool_is_cleared(outline, islands, options):
    part = Part.from_polygons(outline, islands=islands)
    done = []
    ops = run_intent(create_intent(plan_clearing(part, **options), part, 1),
                     on_completed=lambda c: done.append(c.error))
    assert all(e is None for e in done)
    r = options["tool_radius"]
    assert cleared_fraction(swept_area(ops.to_dict()["commands"], r), outline, islands, r) > 0.995


CHAMBER = box(0.0, 0.0, 50.0, 80.0)  # the dumbbell's left chamber


@pytest.mark.parametrize(
    "outline, islands, centre, r, step_over",
    [
        (RECT, [], (20.0, 15.0), 7.0, 2.0),
        (RECT, [], (20.0, 15.0), 10.0, 2.0),
        (RECT, [], (20.0, 15.0), 5.0, 1.2),
        (RECT, [], (20.0, 15.0), 7.0, 1.2),
        (CHAMBER, [DUMBBELL_ISLAND], (19.0, 63.0), 5.0, 0.5),
        (CHAMBER, [DUMBBELL_ISLAND], (19.0, 63.0), 7.0, 2.0),
    ],
)
def test_direct_run_with_a_large_tool_is_cleared(outline, islands, centre, r, step_over):
    # The seed is the disk the tool cleared on its way down.
    seed = circle(*centre, r)
    part = Part.from_polygons(outline, islands=islands, initial=[seed])
    res = adaptive_clearing(part, tool_radius=r, step_over=step_over)
    cut = swept_area(res.ops.to_dict()["commands"], r).union(Polygon(seed))
    assert cleared_fraction(cut, outline, islands, r) > 0.995


def test_large_pocket_runs_past_the_fixed_caps_to_the_end():
    # A 300 mm square at a step-over of 0.6 takes more than 100,000 stepper
    # calls (steps grow to a few base lengths where the engagement is steady):
    # the caps scale with the pocket, so it finishes.
    side = 300.0
    outline = box(0.0, 0.0, side, side)
    part = Part.from_polygons(outline, initial=[circle(side / 2, side / 2, 4.0, 32)])
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        res = adaptive_clearing(part, step_over=0.6)
    assert len(res.ops) > 100_000
    cleared = unary_union([Polygon(f).buffer(0) for f in part.cleared.fragments()])
    assert cleared_fraction(cleared, outline, [], 3.0) > 0.995


def test_planned_pocket_of_many_steps_is_cleared_in_seconds():
    # The planned road: each step starts from what the steps before it cut
    # (the gaps between the islands, too short for a passage step, are part
    # of the region the adaptive step clears).
    outline = wavy(50.0, 30.0, 400)
    islands = [circle(x, y, 2.0)[::-1] for x in (12.5, 25.0, 37.5) for y in (10.0, 20.0)]
    part = Part.from_polygons(outline, islands, size_mm=(50, 30))
    t0 = time.process_time()
    plan = plan_clearing(part, tool_radius=3.0, step_over=1.2)
    done = []
    ops = run_intent(create_intent(plan, part, 0), on_completed=lambda c: done.append(c.error))
    assert time.process_time() - t0 < 60.0  # a hang guard, not a benchmark
    assert len(done) == plan.step_count + 1
    assert all(e is None for e in done)
    assert cleared_fraction(swept_area(ops.to_dict()["commands"], 3.0), outline, islands, 3.0) > 0.995


def test_a_run_in_the_neck_under_an_island_never_steps_in_place():
    # Between the island and the waving wall the tool-centre region is a
    # strip narrower than the step's steering: every steered trial stands
    # outside it and only straight on fits. Steps "taken" in place there
    # wrote zero-length cuts and, in a 40-island pocket, ran in place to the
    # stepper-call cap with a third of the pocket uncut.
    outline = wavy(112.5, 72.0, 230)
    islands = [circle(37.5, 18.0, 12.0)[::-1]]
    seed = circle(78.3, 38.1, 8.3, 32)
    part = Part.from_polygons(outline, islands=islands, initial=[seed])
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        res = adaptive_clearing(part, tool_radius=3.0, step_over=1.2)
    commands = res.ops.to_dict()["commands"]
    ends = [c for c in commands if "end" in c]
    in_place = [b["end"] for a, b in zip(ends, ends[1:])
                if b["type"] == "LINE_TO" and math.dist(a["end"][:2], b["end"][:2]) < 1e-9]
    assert in_place == []
    cut = swept_area(commands, 3.0).union(Polygon(seed))
    assert cleared_fraction(cut, outline, islands, 3.0) > 0.995


# A ring 25 mm wide round an island: cleared from wherever in it the seed lies (a seed off the module's own
# pole once ended with no resume point left).
RING_OUTLINE, RING_ISLAND = circle(50.0, 50.0, 40.0, 1024), circle(50.0, 50.0, 15.0, 1024)[::-1]


@pytest.mark.parametrize("seed", [(77.50, 50.05), (50.0, 77.5), (22.6, 50.0), (50.0, 34.0), (84.0, 52.0),
                                  (30.6, 30.6)])
def test_ring_is_cleared_from_any_seed_inside_it(seed):
    disk = circle(*seed, 3.125, 32)
    part = Part.from_polygons(RING_OUTLINE, islands=[RING_ISLAND], initial=[disk])
    res = adaptive_clearing(part, tool_radius=3.0, step_over=1.2)
    cut = swept_area(res.ops.to_dict()["commands"], 3.0).union(Polygon(disk))
    assert cleared_fraction(cut, RING_OUTLINE, [RING_ISLAND], 3.0) > 0.99
