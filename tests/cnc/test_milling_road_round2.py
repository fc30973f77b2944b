"""The milling road from SVG to G-code on drawings a mill user brings, judged from the program (rs274, shapely)."""

import re

import pytest

from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Geometry
from tolvik.ops.part import Part

from .. import rs274
from . import gcode_judge as J
from . import road_round2_cases as C


def slot_part(width, length=50.0):
    g = Geometry().move_to(0, 0).line_to(length, 0).line_to(length, width).line_to(0, width).close_path()
    return Part(g)


@pytest.mark.parametrize("width", [3.004, 3.01, 3.03, 3.2, 3.45])
def test_entry_into_a_slot_barely_wider_than_the_tool_stays_inside_it(width):
    # No helix of a quarter of the tool radius fits beside the tool: the entry is a slot along the strip, which
    # ramps down to and fro along it, and no helix or spiral grows past that room.
    r = 1.5
    room = width / 2 - r
    plan = plan_clearing(slot_part(width), tool_radius=r, step_over=1.0, target_z=-3.0)
    assert plan.steps[0].kind == "slot", [s.kind for s in plan.steps]
    for p in (s.spec_params() for s in plan.steps):
        if p["kind"] in ("helix", "spiral"):
            assert p.get("end_radius", p["start_radius"]) <= max(room, 1e-3) + 1e-9, p
        if p["kind"] == "slot":
            assert all(abs(y - width / 2) <= room + 1e-9 for _, y in p["carrier"]), p
    program = C.run(C.Sheet(60, 20, [("rect", 5, 10 - width / 2, 50, width)]).svg(), r, -3.0, {}, C.MM,
                    finishing=False)[0]
    ys = [float(y) for y in re.findall(r"Y(-?[\d.]+)", program)]
    assert max(abs(y - 10.0) for y in ys) <= room + 5e-4  # the program writes thousandths


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("name, r, z, opts", [
    ("rooms-wall3", 1.5, -3.0, {}),  # two rooms, the wall between them as thick as the tool
    ("slot3.03", 1.5, -3.0, {}),
    ("tiny-pockets", 1.5, -2.0, {}),  # the pockets smaller than the tool are refused, the large one cut
    ("square-40", 1.5, -3.0, {"plunge_pitch": 0.05}),
])
def test_road_programs_cut_the_floor_without_gouging(name, r, z, opts):
    svg, area = C.sheets()[name]
    program, said, _ = C.run(svg, r, z, opts, C.MM)
    v = J.judge(program, r, [(z, area)])
    assert v.gouge <= 1e-3 and v.too_deep <= 1e-3, v.row()
    assert v.floor_uncut == [0.0] and max(v.wall_miss) <= 0.05, v.row()
    assert all("refused" in s for s in said), said


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
def test_a_pocket_inside_a_pocket_cut_deeper_stays_in_it_below_the_first_floor():
    program, layers = C.two_depths()
    v = J.judge(program, 1.5, layers)
    assert v.gouge <= 1e-3 and v.too_deep <= 1e-3 and v.floor_uncut == [0.0, 0.0], v.row()
