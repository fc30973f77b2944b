import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.lead_in_out import LeadInOutSpec
from tolvik.ops.types import RasterMode, SectionType


def brief(o):
    out = []
    for c in o.to_dict()["commands"]:
        if "end" in c:
            out.append((c["type"], tuple(round(v, 9) for v in c["end"])))
        elif c["type"] == "SET_POWER":
            out.append(("SET_POWER", c["power"]))
        else:
            out.append((c["type"],))
    return out


def vector(build):
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    build(o)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    return o


def one_line(o):
    o.set_power(0.8)
    o.move_to(0, 0, -1)
    o.line_to(10, 0, -1)


def test_lead_in_and_out():
    o = vector(one_line)
    o.apply_transformers([LeadInOutSpec(2.0, 3.0)])
    assert brief(o)[2:-1] == [
        ("MOVE_TO", (-2.0, 0.0, -1.0)), ("SET_POWER", 0.0), ("LINE_TO", (0.0, 0.0, -1.0)), ("SET_POWER", 0.8),
        ("LINE_TO", (10.0, 0.0, -1.0)), ("SET_POWER", 0.0), ("LINE_TO", (13.0, 0.0, -1.0))]


def test_lead_out_only():
    o = vector(one_line)
    o.apply_lead_in_out(0.0, 3.0)
    assert brief(o)[2:-1] == [
        ("MOVE_TO", (0.0, 0.0, -1.0)), ("SET_POWER", 0.8), ("LINE_TO", (10.0, 0.0, -1.0)),
        ("SET_POWER", 0.0), ("LINE_TO", (13.0, 0.0, -1.0))]


@pytest.mark.parametrize("lead_in, lead_out", [(0.0, 0.0), (-1.0, float("nan"))])
def test_switched_off(lead_in, lead_out):
    o = vector(one_line)
    before = brief(o)
    o.apply_lead_in_out(lead_in, lead_out)
    assert brief(o) == before


def test_contours_separated_by_set_power_both_get_leads():
    def build(o):
        o.set_power(0.5)
        o.move_to(0, 0)
        o.line_to(10, 0)
        o.set_power(0.9)
        o.move_to(0, 5)
        o.line_to(10, 5)
    o = vector(build)
    o.apply_lead_in_out(1.0, 1.0)
    b = brief(o)
    assert [x for x in b if x[0] == "MOVE_TO"] == [("MOVE_TO", (-1.0, 0.0, 0.0)), ("MOVE_TO", (-1.0, 5.0, 0.0))]
    lead_outs = [x for x in b if x[0] == "LINE_TO" and x[1][0] == 11.0]
    assert len(lead_outs) == 2
    # The next contour's power follows the first contour's lead-out.
    i = b.index(("LINE_TO", (11.0, 0.0, 0.0)))
    assert b[i + 1] == ("SET_POWER", 0.9)


def test_zero_length_first_cut_gets_no_lead_in_and_raster_untouched():
    def build(o):
        o.set_power(0.5)
        o.move_to(0, 0)
        o.line_to(0, 0)
        o.line_to(10, 0)
    o = vector(build)
    o.apply_lead_in_out(2.0, 0.0)
    assert ("MOVE_TO", (0.0, 0.0, 0.0)) in brief(o)
    r = Ops()
    r.ops_section_start(SectionType.RASTER_FILL, "w", raster_mode=RasterMode.DITHER)
    r.move_to(0, 0)
    r.line_to(10, 0)
    r.ops_section_end(SectionType.RASTER_FILL, raster_mode=RasterMode.DITHER)
    before = brief(r)
    r.apply_lead_in_out(2.0, 2.0)
    assert brief(r) == before


def holed_plate():
    """A 40 x 30 plate with a circle hole (two arcs) and a square hole, cut 0.1 outside the material."""
    from tolvik.geo import Geometry
    from tolvik.ops.assembly.contour import contour
    from tolvik.ops.part import Part
    g = Geometry().move_to(0, 0).line_to(40, 0).line_to(40, 30).line_to(0, 30).line_to(0, 0)
    g.move_to(15, 15).arc_to(5, 15, -5, 0, False).arc_to(15, 15, 5, 0, False)
    g.move_to(25, 10).line_to(35, 10).line_to(35, 20).line_to(25, 20).line_to(25, 10)
    return contour(Part(g), offset_mm=0.1, cut_side="outside").ops


def in_material(x, y):
    in_plate = 0 <= x <= 40 and 0 <= y <= 30
    in_circle = math.hypot(x - 10, y - 15) < 5
    in_square = 25 < x < 35 and 10 < y < 20
    return in_plate and not in_circle and not in_square


def test_leads_of_holes_and_outlines_stay_off_the_material():
    # A tangent lead-in of a hole starts in the material around it; it comes
    # in square to the hole from inside instead, and the run-out leaves the
    # same way, so a reversed contour still approaches from the scrap.
    o = holed_plate()
    o.set_power(0.8)
    o.apply_lead_in_out(2.0, 2.0)
    b = brief(o)
    starts = [e for t, *e in b if t == "MOVE_TO"]
    assert len(starts) == 3
    lead_ends = [b[k + 1][1] for k, x in enumerate(b[:-1]) if x == ("SET_POWER", 0.0) and b[k + 1][0] == "LINE_TO"]
    for (x, y, _) in [s[0] for s in starts] + lead_ends:
        assert not in_material(x, y), (x, y)


def nested_plate():
    """A 40 x 30 plate with a hole of radius 6 holding a disc of radius 4 (the gap 2 mm, the lead's length),
    a hole of radius 0.05 and an eye with a sharp corner at its start, cut 0.1 outside the material."""
    from tolvik.geo import Geometry
    from tolvik.ops.assembly.contour import contour
    from tolvik.ops.part import Part
    g = Geometry().move_to(0, 0).line_to(40, 0).line_to(40, 30).line_to(0, 30).line_to(0, 0)
    g.move_to(16, 15).arc_to(4, 15, -6, 0, False).arc_to(16, 15, 6, 0, False)
    g.move_to(14, 15).arc_to(6, 15, -4, 0, False).arc_to(14, 15, 4, 0, False)
    g.move_to(30.05, 25).arc_to(29.95, 25, -0.05, 0, False).arc_to(30.05, 25, 0.05, 0, False)
    # A half disc whose flat side starts at a corner of 90 degrees: the tangent lead and the square one
    # both start in the material.
    g.move_to(26, 10).line_to(36, 10).arc_to(26, 10, -5, 0, False)
    part = Part.from_geometry_multi_face(g, size_mm=(40, 30))
    return contour(part, offset_mm=0.1, cut_side="outside").ops


def nested_material(x, y):
    r = math.hypot(x - 10, y - 15)
    eye = y > 10 and math.hypot(x - 31, y - 10) < 5
    return (0 <= x <= 40 and 0 <= y <= 30 and r >= 6 and math.hypot(x - 30, y - 25) > 0.05 + 1e-6 and not eye) or r <= 4


# A hole's lead came in square from the hole's side onto the part nested in it; at a sharp corner of a
# hole, and in a hole narrower than the lead, it started in the material around the hole.
def test_leads_stay_off_parts_nested_in_holes_and_small_holes_get_none():
    o = nested_plate()
    o.set_power(0.8)
    o.apply_lead_in_out(2.0, 2.0)
    b = brief(o)
    moves = [tuple(e[0][:2]) for t, *e in b if t == "MOVE_TO"]
    lead_ends = [b[k + 1][1][:2] for k, x in enumerate(b[:-1]) if x == ("SET_POWER", 0.0) and b[k + 1][0] == "LINE_TO"]
    assert len(moves) == 5
    assert [p for p in moves + lead_ends if nested_material(*p)] == []
    # The hole narrower than the lead starts on its own line and has no run-out: every point near it is on it.
    points = [e[0][:2] for t, *e in b if e and isinstance(e[0], tuple)]
    near = [math.hypot(x - 30, y - 25) for x, y in points if math.hypot(x - 30, y - 25) < 3]
    assert near and max(near) == pytest.approx(0.05, abs=1e-6)


def strip_in_hole(overcut):
    """Cut paths of a 40 x 30 plate with a round hole (R 6 at (20, 15), clockwise from its left end, run on by
    `overcut` past its start) holding a strip 0.6 wide just right of the hole's start, off the middle of a
    2 mm lead square to the hole."""
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    o.set_power(0.8)
    o.move_to(14, 15)
    o.arc_to(26, 15, 6, 0, True)
    o.arc_to(14, 15, -6, 0, True)
    if overcut:
        a = overcut / 6
        o.arc_to(20 - 6 * math.cos(a), 15 + 6 * math.sin(a), 6, 0, True)
    for ring in ([(15.2, 11), (15.8, 11), (15.8, 19), (15.2, 19)], [(0, 0), (40, 0), (40, 30), (0, 30)]):
        o.move_to(*ring[0])
        for p in ring[1:] + ring[:1]:
            o.line_to(*p)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    return o


# A lead was judged by its far end (and, square to the contour, its middle) alone: the approach into the
# hole ran through the strip nested in it. An overcut ring (run on past its start) was not taken for a ring
# at all, so its lead kept the tangent, which starts in the plate.
@pytest.mark.parametrize("overcut", [0.0, 1.0])
def test_leads_cross_no_cut_on_the_way(overcut):
    from shapely.geometry import LineString, Point
    o = strip_in_hole(overcut)
    o.apply_lead_in_out(2.0, 2.0)
    b = brief(o)
    leads = [LineString([b[k - 1][1][:2], b[k + 1][1][:2]]) for k, x in enumerate(b[1:-1], 1)
             if x == ("SET_POWER", 0.0) and b[k + 1][0] == "LINE_TO" and b[k - 1][0] in ("MOVE_TO", "LINE_TO",
                                                                                          "ARC_TO")]
    assert len(leads) == 6
    circle = Point(20, 15).buffer(6.01, quad_segs=64).exterior  # just outside the hole: into the plate
    strip = LineString([(15.2, 11), (15.8, 11), (15.8, 19), (15.2, 19), (15.2, 11)])
    assert [ln for ln in leads if ln.crosses(strip) or ln.crosses(circle)] == []
    # The hole's approach starts in the hole, off the strip.
    x, y = leads[0].coords[0]
    assert math.hypot(x - 20, y - 15) < 6 and not 15.2 <= x <= 15.8


# The pieces of a hole broken by tabs were not taken for a ring: each kept the tangent lead, which starts in
# the plate round a round hole.
@pytest.mark.parametrize("tabs", [2, 4])
def test_leads_of_a_hole_broken_by_tabs_start_in_the_hole(tabs):
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    o.set_power(0.8)
    step, gap = 2 * math.pi / tabs, 0.1  # each piece of the circle (R 6 at (20, 15)) ends 0.6 mm short
    for k in range(tabs):
        a0, a1 = k * step, (k + 1) * step - gap
        o.move_to(20 + 6 * math.cos(a0), 15 + 6 * math.sin(a0))
        o.arc_to(20 + 6 * math.cos(a1), 15 + 6 * math.sin(a1), -6 * math.cos(a0), -6 * math.sin(a0), False)
    o.move_to(0, 0)
    for p in [(40, 0), (40, 30), (0, 30), (0, 0)]:
        o.line_to(*p)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    o.apply_lead_in_out(2.0, 1.0)
    b = brief(o)
    starts = [e[0][:2] for t, *e in b if t == "MOVE_TO"]
    assert len(starts) == tabs + 1
    assert all(math.hypot(x - 20, y - 15) < 6 for x, y in starts[:tabs])


def _lead_ends(o):
    """The far ends of the zero-power leads: every lead-in's start and lead-out's end."""
    b = brief(o)
    starts = [b[k][1][:2] for k in range(len(b) - 2) if b[k][0] == "MOVE_TO" and b[k + 1] == ("SET_POWER", 0.0)]
    outs = [b[k + 1][1][:2] for k in range(1, len(b) - 1) if b[k] == ("SET_POWER", 0.0) and b[k + 1][0] == "LINE_TO"
            and b[k - 1][0] != "MOVE_TO"]
    return starts, outs


# Cut inside, the plate itself falls out of the sheet: the leads come from the plate, off its holes, where the
# outside cut's leads (outside the outline, inside the holes) lie in what is kept.
@pytest.mark.parametrize("side", ["outside", "inside"])
def test_leads_come_from_the_waste_of_either_cut_side(side):
    from tolvik.geo import Geometry
    from tolvik.ops.assembly.contour import contour
    from tolvik.ops.part import Part
    g = Geometry().move_to(0, 0).line_to(40, 0).line_to(40, 30).line_to(0, 30).line_to(0, 0)
    g.move_to(15, 15).arc_to(5, 15, -5, 0, False).arc_to(15, 15, 5, 0, False)
    g.move_to(25, 10).line_to(35, 10).line_to(35, 20).line_to(25, 20).line_to(25, 10)
    o = Ops()
    o.set_power(0.8)
    o.extend(contour(Part(g), offset_mm=0.1, cut_side=side).ops)
    o.apply_lead_in_out(2.0, 1.0)
    starts, outs = _lead_ends(o)
    assert len(starts) == 3 and len(outs) == 3
    for x, y in starts + outs:
        assert in_material(x, y) == (side == "inside"), (x, y)


# Only the contour assembler's own section is read by its rings' direction: a section of the caller's whose
# rings all run against how they nest keeps the outside reading.
def test_a_callers_section_of_reversed_rings_keeps_the_outside_reading():
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    o.set_power(0.8)
    o.move_to(0, 0)
    for p in [(0, 30), (40, 30), (40, 0), (0, 0)]:  # clockwise
        o.line_to(*p)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    o.apply_lead_in_out(2.0, 1.0)
    starts, outs = _lead_ends(o)
    assert starts and outs
    assert all(not (0 < x < 40 and 0 < y < 30) for x, y in starts + outs)
