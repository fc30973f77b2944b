"""Planned pockets cut end to end, every move judged by shapely (see pocket_oracle).

The default run is a curated handful of pockets; the generated corpus is marked
`corpus` and deselected by default:

    pytest -m corpus tests/cnc/test_acceptance.py      # or: python bench/bench_acceptance.py

Set TOLVIK_ACCEPT_PREVIEW=DIR to have every flagged pocket drawn to DIR/<case>.png
(toolpath, pocket outline, tool-centre region and the offending moves).
"""
import functools
import math

import pytest

from tolvik.ops import Ops

from . import pocket_oracle as O

C = O.Case

# (case, {check: reason of the known fault}); checks not named must pass.
DEFAULT = [
    (C(O.rectangle(40, 30), 3.0, 1.2, True), {}),
    (C(O.rectangle(40, 30), 5.0, 1.2), {}),
    (C(O.rectangle(40, 30), 7.0, 2.0), {}),
    # Tools that fit with half a millimetre of play: the whole pocket is one narrow passage.
    (C(O.rectangle(40, 30), 14.5, 2.0), {}),
    (C(O.rectangle(14, 60), 5.0, 2.0), {}),
    (C(O.rectangle(60, 40, [("round", 20, 20, 4), ("square", 42, 20, 4)]), 3.0, 2.0, True), {}),
    # A helix entry followed by a spiral: the helix's last turn must not leave a ramp of stock.
    (C(O.rectangle(60, 40, O.island_grid(60, 40, 6, 3.0)), 1.5, 2.0, True), {}),
    (C(O.rectangle(14, 60), 3.0, 2.0), {}),
    # The last clearing step finds its frontier only within the tool radius of the walls.
    (C(O.rectangle(80, 50, O.island_grid(80, 50, 4)), 5.0, 2.0, True), {}),
    # Clearing stalls with only the fillets in the region's corners left, which no step can round.
    (C(O.rectangle(80, 50, O.island_grid(80, 50, 3)), 5.0, 0.5, True), {}),
    # The finishing walk round an island goes down where clearing left cusps at the island's wall.
    (C(O.rectangle(80, 50, O.island_grid(80, 50, 5)), 3.0, 2.0, True), {}),
    (C(O.l_shape(50, 20), 2.0, 1.0, True), {}),
    (C(O.u_shape(60, 40, 18, 12), 3.0, 2.0, True), {}),
    # A passage narrower than the tool, and one wider than it. The chambers are finished one by one: each
    # finishing walk starts over area its chamber's clearing swept, which the other chamber's steps kept.
    (C(O.dumbbell(5.0, (30, 40), 15, 0), 3.0, 2.0, True), {}),
    (C(O.dumbbell(8.0, (30, 40), 15, 5), 3.0, 0.5), {}),
    (C(O.dumbbell(5.0), 1.5, 2.0), {}),
    (C(O.rooms(4, 12), 3.0, 2.0), {}),
    (C(O.dumbbell_svg(8.0), 3.0, 2.0), {}),
    (C(O.wavy(200, 60, 40, 2.0, 9), 1.5, 1.0, True), {}),
    # Tools half a millimetre under the largest that fits, where every part of the pocket is narrow and
    # the narrow parts touch each other: still planned, and what the tool reaches is cleared.
    (C(O.rectangle(80, 50, O.island_grid(80, 50, 1)), 24.4, 2.0, True), {}),
    (C(O.l_shape(), 17.0, 2.0, True), {}),
    # Two rooms whose corridor the tool cannot pass: each room entered from above.
    (C(O.rooms(4, 12), 19.4, 2.0, True), {}),
    # Narrow parts under and between the islands that no passage step cuts: cleared by the region's step;
    # the finishing walk goes round the islands closer together than the tool as one contour (also the
    # four-island case above).
    (C(O.rectangle(80, 50, O.island_grid(80, 50, 3)), 5.0, 2.0, True), {}),
    # Tools that barely fit, where the tool-centre area is a thin strip or a wedge with cusps: an entry disk
    # smaller than the frontier's simplification, the tool-centre area's arcs at a large radius, a region
    # measured narrower than the tool at its pole, a strip the clearing cannot turn in.
    (C(O.wavy(300), 37.3, 1.2), {}),
    (C(O.wavy(300), 37.136, 1.0, True), {}),
    (C(O.l_shape(), 17.52, 1.0, True), {}),
    (C(O.rectangle(40, 30), 14.98, 2.0, True), {}),
    (C(O.rectangle(14, 60), 6.96, 2.0, True), {}),
    # The strip's slot ends at the edge of a wedge-shaped tool-centre area: the clearing's start stays in it.
    (C(O.wavy(400, islands=3), 24.7, 0.5, True), {}),
    # Random pockets where a second region, or a sliver of the tool-centre area, was entered by the zig-zag
    # ramp 8 and 13 mm into the walls: a region the tool fits nowhere in, and a sliver too thin for the pole search.
    (O.scatter(144), {}),
    (O.scatter(75), {}),
    # A passage that narrows toward its end: its toroid's loops kept the width's room, 0.53 mm into the wall;
    # its finishing walk starts over swept area, not on the stock left beside a corner.
    (O.scatter(108), {}),
    # A fallback run on a region cleared before starts from above: it went down where its disk stood 0.1 mm in
    # stock (0.08 mm2), beside the cleared edge, where no first step could be taken.
    (O.scatter(305), {}),
]


@functools.lru_cache(maxsize=None)
def judged(case):
    run = O.run_case(case)
    return run, O.check(run)


def default_params():
    return O.table_params(DEFAULT, O.CHECKS)


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("case, check", list(default_params()))
def test_planned_pocket(case, check):
    run, rep = judged(case)
    failure = rep.failures().get(check)
    if failure:
        O.maybe_preview(run, rep)
    assert failure is None, f"{case.id}: {check}: {failure}"


@pytest.mark.corpus
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("case", O.corpus(), ids=lambda c: c.id)
def test_corpus(case):
    run = O.run_case(case)
    rep = O.check(run)
    failures = rep.failures()
    if failures:
        O.maybe_preview(run, rep)
    assert not failures, f"{case.id}: " + "; ".join(f"{k}: {v}" for k, v in failures.items())


def slot(width, length):
    """A slot with round ends, `length` long overall, counter-clockwise."""
    h = width / 2
    arc = [(math.cos(math.pi * i / 32), math.sin(math.pi * i / 32)) for i in range(33)]
    ring = [(h - h * c, h - h * s) for c, s in arc] + [(h + h * c, length - h + h * s) for c, s in arc]
    return O.Pocket(f"slot{width:g}x{length:g}", tuple(ring))


@pytest.mark.parametrize("step_over", [0.9, 0.84])
def test_a_small_tool_clears_at_the_step_over_the_planner_takes(step_over):
    # A 1 mm tool at the planner's default 0.6 mm steps, 0.84 or 0.9 of its diameter: the steps, longer
    # than its radius, could not follow the frontier near the walls, and the run stopped at its resume cap
    # with 96 mm2 uncut or failed routing; at a fifth of the radius the steps grew into strides on arcs
    # whose sagitta a fixed 0.01 mm limit allowed for this tool, and the same happened.
    run = O.run_case(C(slot(14, 54), 0.5, step_over, True))
    assert run.warnings == []
    assert O.check(run).failures() == {}

def test_a_grid_of_islands_by_the_walls_is_cut_to_its_end():
    # Four round islands 6 and 6.75 mm off the walls of a 75 x 72 rectangle: the adaptive step stepped in
    # place in the necks there up to its stepper-call cap; ended where it can go no further, it leaves the
    # strips by the walls to the slots and the finishing pass that follow it instead of failing the road.
    islands = tuple(tuple(O.cw(O.circle(x, y, 12.0, 64))) for x in (18.75, 56.25) for y in (18.0, 54.0))
    run = O.run_case(C(O.Pocket("grid2x2", tuple(O.rect(75.0, 72.0)), islands), 3.0, 1.2, True))
    assert run.error is None
    assert not any("cap" in w for w in run.warnings), run.warnings
    assert O.check(run).failures() == {}


# --- the oracle itself, on hand-made toolpaths in a 40 x 30 pocket, r = 3 ---------------------


def toolpath(*moves):
    """Ops from ("move" | "line", x, y, z) tuples."""
    ops = Ops()
    for kind, x, y, z in moves:
        (ops.move_to if kind == "move" else ops.line_to)(x, y, z)
    return ops


def judge_ops(ops, finishing=False, pocket=None, r=3.0):
    case = C(pocket or O.rectangle(40, 30), r, 1.0, finishing)
    return O.check(O.Run(case, ["hand-made"], ops, [], None))


ENTRY = [("move", 5, 15, 0), ("line", 15, 15, -3)]  # a ramp down to (15, 15)
ISLAND = O.rectangle(40, 30, [("square", 30, 15, 2)])
DISK = math.pi * 2.95 ** 2  # a travel's disk, less the radial stock it may graze


@pytest.mark.parametrize(
    "moves, pocket, expected",
    [
        # The centre 1 mm past the wall at y = 30: the disk passes it by 4 mm.
        (ENTRY + [("line", 20, 31, -3)], None, {"gouge": 4.0}),
        # A cut through a 4 mm square island between clean ends: judged along the segment.
        (ENTRY + [("line", 37, 15, -3)], ISLAND, {"gouge": 5.0}),
        # A rapid descent into stock that nothing cut.
        (ENTRY + [("move", 15, 15, 5), ("move", 30, 15, 5), ("move", 30, 15, -2.9)], None, {"travel": DISK}),
        # The same, then a 0.5 mm cut from there: its start disk is stock too.
        (ENTRY + [("move", 15, 15, 5), ("move", 25, 15, 5), ("move", 25, 15, -3), ("line", 25.5, 15, -3)], None,
         {"travel": DISK, "engagement": (math.pi * 9 + 3 - O.SLOT_ABS) / 3}),
    ],
)
def test_oracle_finds_planted_faults(moves, pocket, expected):
    rep = judge_ops(toolpath(*moves), pocket=pocket)
    assert set(rep.failures()) == set(expected), rep.failures()
    worst = {"gouge": rep.gouge, "travel": rep.travel_uncut, "engagement": rep.first_ratio}
    assert {k: worst[k] for k in expected} == pytest.approx(expected, rel=0.01)


def test_oracle_sweeps_a_walk_out_and_back_with_a_zero_length_cut_at_its_turn():
    # A walk out and back (a letter's stroke) whose turn is a cut of no length: kept in one line,
    # GEOS buffered it to 0.3% of its sweep, and the travel down onto it read as landing on stock.
    walk = [(85.5272141979099, 48.17477179986218), (85.3491723556851, 48.12115551184118),
            (85.12746032038854, 48.044626515585406), (85.04769335654666, 48.015008652069724),
            (85.04769335654666, 48.015008652069724), (85.12746032038854, 48.044626515585406),
            (85.3491723556851, 48.12115551184118), (85.5272141979099, 48.17477179986218)]
    (x0, y0), down = walk[0], (85.235747, 48.0859661)
    moves = [("move", x0, y0, 0), ("line", x0, y0, -3)] + [("line", x, y, -3) for x, y in walk]
    moves += [("move", x0, y0, 2), ("move", *down, 2), ("move", *down, -3)]
    assert "travel" not in judge_ops(toolpath(*moves), pocket=O.rectangle(100, 60), r=1.0).failures()


def test_oracle_passes_a_sound_toolpath_and_measures_what_it_cleared():
    # A ramp, then a raster at depth; the travels cross only what was cut.
    moves = [("move", 3, 3, 0), ("line", 20, 3, -3)]
    for k, y in enumerate([3 + 2 * i for i in range(13)]):
        xs = (3, 37) if k % 2 == 0 else (37, 3)
        moves += [("line", xs[0], y, -3), ("line", xs[1], y, -3)]
    moves += [("move", 20, 27, -2.9), ("move", 20, 3, -2.9)]
    rep = judge_ops(toolpath(*moves), finishing=True)
    assert rep.failures() == {}
    assert 0.995 < rep.cleared < 1.0  # the scallops the row ends leave at the side walls
