"""Drawings from SVG text machined the way the README does it, every face in one job,
every move judged by shapely (see drawing_oracle).

The default run is a handful of drawings; the corpus of every family over tools up to
the largest that fits is marked `corpus` and deselected by default:

    pytest -m corpus tests/cnc/test_drawings.py      # or: python bench/bench_acceptance.py --drawings

Set TOLVIK_ACCEPT_PREVIEW=DIR to have every flagged case drawn to DIR/<case>.png.
"""
import functools
import math
import shutil

import re
import types
import warnings

import pytest
import shapely

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan.clearing import plan_clearing

from .. import rs274
from . import drawing_oracle as D
from . import gcode_judge as J
from . import pocket_oracle as O

C = D.Case

# (case, {check: reason of the known fault}); checks not named must pass.
DEFAULT = [
    (C(D.two_rectangles(), 3.0, 1.2, True), {}),
    (C(D.ring_with_island_in_its_hole(), 3.0, 2.0), {}),
    (C(D.islands_touching(), 3.0, 2.0), {}),
    # The resume search walked only the ring beside the tool and never found the stock along the outer wall.
    (C(D.annulus(), 5.0, 1.2), {}),
    (C(D.crossing_bar_and_band(), 3.0, 2.0), {}),
    (C(D.slits(), 3.0, 1.2, True), {}),
    (C(D.serif_i(), 3.0, 1.2, True), {}),
    # The finishing walks round slivers of the tool-centre area that no clearing reached ramp in.
    (C(D.text("Qy", "DejaVu Sans Mono", 30.0), 3.0, 1.2, True), {}),
    # A finishing walk went down at feed where its tool disk met stock the clearing left (1.69 x a full slot).
    (C(D.text("H", "DejaVu Sans Mono", 30.0), 3.0, 1.2, True), {}),
    # Glyph outlines run clockwise: tools that fit with 0.4 to 1 mm of room were refused.
    (C(D.text("I", "DejaVu Serif", 30.0), 3.0, 1.2, True), {}),
    (C(D.text("i?", "DejaVu Serif", 30.0), 3.0, 1.2, True), {}),
    # Finishing walked only the walls of each region: 0.777 and 0.85 of the reach were cleared. Its walks
    # start over area the clearing swept, or cut in to it from there, beside the serifs' corners.
    (C(D.text("H", "DejaVu Serif", 30.0), 3.0, 1.2, True), {}),
    (C(D.text("O", "DejaVu Sans", 40.0), 3.0, 1.2, True), {}),
    # Stems joined by a bowl narrower than the tool: a step arriving through a passage failed with "resume
    # point not found" over the stem that no travel at depth reaches and that steps of its own enter.
    (C(D.text("u", "DejaVu Sans Mono", 30.0), 3.0, 1.2, True), {}),
    (C(D.text("g", "DejaVu Sans Mono", 30.0), 2.8, 1.2, True), {}),
    (C(D.text("u", "DejaVu Serif", 30.0), 3.0, 1.2, True), {}),
    (C(D.text("n", "DejaVu Serif", 30.0), 3.0, 1.2, True), {}),
    (C(D.text("h", "DejaVu Serif", 30.0), 3.0, 1.2, True), {}),
    # Strokes 0.3 mm wider than the tool: the straight feed from cleared ground to a resume pose left the
    # tool-centre area where the stroke curves, every candidate was passed over, and the "w" failed routing.
    (C(D.text("word", "DejaVu Sans", 15.0), 1.0, 1.2, True), {}),
    # The clearing's fallback to one run per region went to each region at depth from where the last run
    # ended, onto a seed no motion had cut: 35.2 mm2 of stock crossed, then a first cut of 8.6 full slots.
    (C(D.text("@", "DejaVu Serif", 25.0), 1.5, 1.2, True), {}),
    # The fallback's region runs took the cleared fragments whose centroid lay in the region: the cleared stroke
    # of the "@" has its centroid inside the ring, where a run went down onto stock; the step's start in another
    # region was fed to straight across the stroke (3.37 mm into the wall).
    (C(D.text("&@", "DejaVu Serif", 25.0), 1.0, 1.2, True), {}),
    # The entry of the "@" records a cleared disk of radius 0.556 for the 0.5 mm tool: its runs ended after a
    # few steps, and the frontier walk's march of one radius inward never found the disk clear of stock, so no
    # resume point was left and 0.873 of the reach was cleared.
    (C(D.text("&@", "DejaVu Serif", 25.0), 0.5, 1.0, True), {}),
    # An "8" whose tool-centre area splits into pieces at r 1: the steps arriving through its passages cleared
    # only the pieces their travels reach (0.433 of the reach, no warning), and a slot went straight down at
    # feed onto uncut stock at its start.
    (C(D.path_drawing("eight", 17, 20, D.EIGHT), 1.0, 1.07), {}),
]


@functools.lru_cache(maxsize=None)
def judged(case):
    return D.judge(case)


def default_params():
    return O.table_params(DEFAULT, D.CHECKS)


@pytest.mark.parametrize("case, check", list(default_params()))
def test_drawing(case, check):
    run, rep = judged(case)
    failure = rep.failures().get(check)
    if failure:
        O.maybe_preview(run, rep)
    assert failure is None, f"{case.id}: {check}: {failure}"


# A ring 9 mm wide at 0.85 and 0.9 of the diameter: a wave that failed turning off the inner wall left a slot
# along it, every resume proposed the slot's end heading along the wall, and the tool crept round the ring one
# or two steps a run (0.45 and 0.30 of the reach cleared). Judged without finishing, where the creep shows.
@pytest.mark.parametrize("radius, step_over", [(1.0, 1.8), (1.5, 2.55)])
def test_narrow_ring_at_a_high_step_over_is_cleared_without_finishing(radius, step_over):
    case = C(D.annulus(45, 36), radius, step_over)
    run, rep = judged(case)
    assert not rep.failures(), rep.failures()
    assert not run.warnings, run.warnings
    assert rep.cleared >= 0.97, rep.summary()


def test_every_piece_the_tool_reaches_is_cut_without_finishing():
    run, rep = judged(C(D.path_drawing("eight", 17, 20, D.EIGHT), 1.0, 1.07))
    assert rep.cleared >= 0.9, rep.summary()
    assert not rep.left, rep.left


# A small tool round a glyph drawn with fine curves: 540 of 1,758 cutting moves at depth were shorter than
# the path tolerance (the finishing walk kept every move round a curve of its path tighter than 3 mm, and
# the slots through the passages kept their carriers' fine samples).
def test_a_small_tool_round_fine_curves_makes_few_moves_shorter_than_the_tolerance():
    case = C(D.path_drawing("eight", 17, 20, D.EIGHT), 0.5, 0.9, True)
    run, rep = judged(case)
    assert not rep.failures(), rep.failures()
    moves, short = D.short_moves(rep, case.target_z)
    assert short <= 0.01 * moves, (short, moves)


# A handwriting phrase at r 0.5: adaptive steps arriving through passages started at the passage's end with a
# sliver of stock under the disk (0.10 mm2), reached by going straight down at feed.
@pytest.mark.skipif("DkgHandwriting" not in D.script_fonts(), reason="the handwriting font is not installed")
def test_a_step_arriving_through_a_passage_does_not_go_down_onto_stock():
    run, rep = judged(C(D.script("Milling", "DkgHandwriting", 20.0), 0.5, 0.47, True))
    assert not rep.failures(), rep.failures()


# A serif "j" at r 3.4: the slot left the foot of the stroke nearly cut (3.4 mm2 under the disk there), the
# adaptive step began on it with no first step to take, and the link between steps went straight down onto it.
def test_a_run_starting_on_a_nearly_cut_piece_does_not_go_down_onto_it():
    run, rep = judged(C(D.text("Hij?", "DejaVu Serif", 30.0), 3.4, 2.0))
    assert not rep.failures(), rep.failures()


# The 100 mm logo at r 3, step over 6 (5.4 taken): the clearing of the sector between two slits at the bottom
# found a larger ring of cleared ground at the sector's far end (the central region's clearing reaching into
# it) than the seed its helix and spiral cut, chose that ring's point as the place to slot out to, and, the
# slot across the sector refused, went straight down there onto 10.24 mm2 of stock, took no step and left
# 161.7 mm2 of the sector to the finishing walks (with a warning). The slot now runs out to the seed's own edge.
def test_a_run_slots_out_of_its_own_seed_not_to_ground_cleared_before_at_the_far_end():
    run, rep = judged(C(D.filled_logo(100.0, 18, 0.9, 16), 3.0, 6.0, True))
    assert not rep.failures(), rep.failures()
    assert not [w for w in run.warnings if "left stock uncut" in w], run.warnings


# Script strokes a little wider than the tool, curved where the slot that opened them ran a straight chord:
# the clearing had nothing to turn in (a tool-centre area within the area tolerance, or narrower than its
# turns) and the job came back with 3 to 10 mm2 of a stroke's reach uncut and no word. The slot now follows
# the stroke's centre line (and its walls where it is wide); what is still left is said after the face's
# last step, and only there: the "8" at r 1 is cut whole and warns of nothing.
@pytest.mark.parametrize("family, radius, step_over, most_left", [
    ("Dancing Script", 0.5, 1.0, 0),
    ("DkgHandwriting", 0.5, 1.0, 1),
    ("DkgHandwriting", 1.0, 2.0, 1),
    ("eight", 1.0, 1.07, 0),
])
def test_a_stroke_the_clearing_cannot_turn_in_is_cut_or_warned_of(family, radius, step_over, most_left):
    if family == "eight":
        drawing = D.path_drawing("eight", 17, 20, D.EIGHT)
    elif family not in D.script_fonts():
        pytest.skip(f"the font {family} is not installed")
    else:
        drawing = D.script("Milling", family, 20.0)
    run, rep = judged(C(drawing, radius, step_over))
    assert not rep.failures(), rep.failures()
    # A piece whose tool-centre area holds no entry the tool can follow is left out by the planner, named.
    left_out = sum(w.count("is left out: no helix or ramp") for w in run.warnings + list(run.errors.values()))
    assert len(rep.left) <= most_left + left_out, rep.left
    said = [w for w in run.warnings if "left stock uncut: after the face's last step" in w]
    assert len(said) <= len(rep.left) <= len(said) + left_out, run.warnings


# Round-ended bars without finishing. The clearing's finish test leaves a band along the walls, and an area
# tolerance, to a finishing walk; without one nothing took them: the passes of the bar turned by 15 degrees
# stopped short of its upper round end and left cusps where they met a wall (0.920 of the reach), the
# toroidal loops of the upright bar stopped 0.4 mm short of its ends and 0.1 mm short of its sides (0.838),
# the slot turned by 40 degrees kept 0.924 and the dashes 0.945, each without a warning.
@pytest.mark.parametrize("drawing, radius, step_over", [
    (D.round_ended_bars("bar-15", 30, 30, [(12.7, 8.5, 4.6, 13, -15, 15, 15)]), 1.0, 1.13),
    (D.round_ended_bars("bar", 30, 30, [(13, 8.5, 4, 13, 0, 0, 0)]), 1.0, 1.13),
    (D.round_ended_bars("slot-40", 40, 30, [(10, 12, 18, 5, -40, 19, 14.5)]), 1.5, 1.6),
    (D.dashes(), 1.0, 1.13),
], ids=lambda v: getattr(v, "name", None))
def test_round_ended_bars_are_cleared_to_their_ends_without_finishing(drawing, radius, step_over):
    case = C(drawing, radius, step_over)
    run, rep = judged(case)
    assert not rep.failures(), rep.failures()
    assert rep.cleared >= 0.98, rep.summary()
    if rs274.installed():
        v = J.judge(run.program, radius, [(case.target_z, drawing.area)])
        assert v.gouge <= 1e-3 and v.too_deep <= 1e-3 and v.floor_uncut == [0.0], v.row()


# A region the clearing leaves short of its reach without finishing (here a finish test that takes anything:
# the area tolerance above the pocket's area) is said by its clearing step, with the reach shapely finds and
# never less stock left than shapely finds from the replayed moves (the steps' records of what they cut err
# on the side of stock: the entry's spiral records its tool-centre disk).
def test_a_region_left_short_of_its_reach_is_warned_of_with_the_stock_left():
    step = "adaptive_clearing"
    drawing = D.Page("square", 40, 40).rect(5, 5, 35, 35).done(shapely.box(5, 5, 35, 35))
    part, r, z = D.part_of(drawing), 1.0, -2.0
    plan = plan_clearing(part, tool_radius=r, step_over=1.0, target_z=z, area_tolerance=1e4)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        ops = run_intent(create_intent(plan, part, 1))
    said = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
    assert len(said) == 1, said
    m = re.search(rf"\({step}\b.*left stock uncut: {step}: ([0-9.]+) mm2 of the ([0-9.]+) mm2 within reach of "
                  r"the tool in the region at x 5\.00 to 35\.00, y 5\.00 to 35\.00 left uncut", said[0])
    assert m, said[0]
    rep = types.SimpleNamespace()
    O._cleared(rep, O.replay(ops), drawing.area, r, z)
    reach = drawing.area.buffer(-r, quad_segs=O.REACH_SEGS).buffer(r, quad_segs=O.QUAD_SEGS)
    assert float(m.group(2)) == pytest.approx(reach.area, rel=1e-3)
    assert float(m.group(1)) >= (1 - rep.cleared) * reach.area - 0.5


@pytest.mark.corpus
@pytest.mark.parametrize("case", D.corpus(), ids=lambda c: c.id)
def test_drawing_corpus(case):
    run, rep = D.judge(case, replay_rs274=True)
    failures = rep.failures()
    if failures:
        O.maybe_preview(run, rep)
    assert not failures, f"{case.id}: " + "; ".join(f"{k}: {v}" for k, v in failures.items())


# --- the oracle's own checks, on hand-made programs and drawings ---------------------------------

HEAD = "G21\nG90\nG17\nG0 Z10\n"


@pytest.mark.parametrize(
    "program, fault",
    [
        (HEAD + "M3 S12000\nG0 X1 Y1 Z2\nG1 Z-1 F100\nG1 X5\nM5\nM2\n", None),
        (HEAD + "M3 S12000\nG0 X1 Y1 Z2\nG1 Z-1 F100\nG1 XNaN\nM5\nM2\n", "non-finite"),
        (HEAD + "M3 S12000\nG0 X1 Y1\nG1 Z-1 F100\nM2\n", "every axis"),
        (HEAD + "G0 X1 Y1 Z2\nG1 Z-1 F100\nM2\n", "spindle"),
        (HEAD + "M3 S12000\nG0 X1 Y1 Z2\nG1 Z-1\nM2\n", "feed"),
        (HEAD + "M3 S12000\nG0 X1 Y1 Z2\nG1 Z-1 F100\nM5\n", "M2"),
    ],
)
def test_program_faults(program, fault):
    got = D.program_faults(program)
    assert (got is None) if fault is None else (fault in got), got


def test_oracle_flags_a_link_outside_the_drawing_and_a_face_cutting_another_shape():
    from tolvik.ops import Ops

    case = C(D.two_rectangles(), 3.0, 1.2)
    left, right = Ops(), Ops()
    left.move_to(20, 20, 2)
    left.line_to(20, 20, -3)
    left.line_to(30, 20, -3)
    left.move_to(30, 20, 2)
    left.move_to(0, 0, 2)  # a link to no step's point
    right.move_to(80, 20, 2)
    right.line_to(80, 20, -3)
    right.line_to(90, 20, -3)
    right.move_to(90, 20, 2)
    right.move_to(40, 20, 2)
    right.line_to(40, 20, -3)  # the right face's plan cuts in the left shape
    right.move_to(40, 20, 2)
    job = Ops()
    job.extend(left)
    job.extend(right)
    rep = D.check(D.Run(case, ["", "1"], {"": left, "1": right}, {}, job, None, []))
    failures = rep.failures()
    assert rep.endpoint_out == pytest.approx(10 * 2 ** 0.5)
    assert "face '1' cuts 30.00 mm outside its shape" in failures["faces"]
    assert failures["program"] == "no program: to_gcode raised"


# GEOS buffers a line that runs back over its own segments (a slot there and back) as a sliver of no area:
# the slot's cut was not counted, and a stroke a slot had cleared was judged left uncut.
def test_oracle_counts_the_cut_of_a_slot_there_and_back():
    from tolvik.ops import Ops

    ops = Ops()
    ops.move_to(20, 25, 2)
    ops.line_to(20, 25, -3)
    ops.line_to(40, 25, -3)
    ops.line_to(20, 25, -3)
    ops.move_to(20, 25, 2)
    rep = D.check(D.Run(C(D.two_rectangles(), 3.0, 1.2), [""], {"": ops}, {}, ops, None, []))
    assert rep.swept.area == pytest.approx(math.pi * 9 + 2 * 3 * 20, rel=1e-3)


# GEOS's inward buffer of an "i" 1.06 mm wide by 1.2 leaves a speck of 1e-7 mm2: the tool was taken to fit
# there, and the planner's refusal counted as letters planned but never cut.
@pytest.mark.skipif("DkgHandwriting" not in D.script_fonts(), reason="the handwriting font is not installed")
@pytest.mark.parametrize("radius", [1.2, 1.745])
def test_oracle_takes_room_for_the_tool_only_where_a_disk_fits(radius):
    for shape in D._parts(shapely.make_valid(D.script("Milling", "DkgHandwriting", 20.0).area)):
        widest = shapely.maximum_inscribed_circle(shape, 0.001).length
        if abs(widest - radius) > 0.005:
            assert D._fits(shape, radius) == (widest > radius), (shape.representative_point(), widest)


@pytest.mark.skipif(shutil.which("rs274") is None, reason="LinuxCNC's rs274 is not installed (make bench installs it)")
def test_rs274_replays_a_sound_program_and_refuses_a_cut_without_feed():
    assert D.rs274_faults(HEAD + "M3 S12000\nG0 X1 Y1 Z2\nG1 Z-1 F100\nG1 X5\nM5\nM2\n") is None
    assert "zero feed rate" in D.rs274_faults(HEAD + "G1 X1 Y1 Z1\nM2\n")


@pytest.mark.parametrize("drawing", D.drawings(), ids=lambda d: d.name)
def test_faces_read_from_the_svg_cover_the_drawing(drawing):
    # The oracle judges against its own reading of the drawing: both must mean the same area.
    part = D.part_of(drawing)
    faces = []
    for fid in part.face_ids:
        sr = part.face(fid).stock_region
        face = shapely.Polygon(sr.boundary)
        for hole in sr.islands:
            face = face.difference(shapely.Polygon(hole))
        faces.append(face)
    read, meant = shapely.make_valid(shapely.union_all(faces)), shapely.make_valid(drawing.area)
    assert shapely.hausdorff_distance(read.boundary, meant.boundary) < 0.01
