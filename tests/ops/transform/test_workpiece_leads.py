"""Leads after workpieces are reordered: one workpiece per part, run backwards where that saves travel.

Reversing a workpiece reversed its closed rings too: the lead-in transform, which reads the side a ring is cut
on from its direction, then laid some leads in the part (5 of 58 on a sheet of letters and rings). A workpiece
run backwards now takes its subpaths in reverse order and keeps each closed ring's direction. Judged on the
G-code replayed, with shapely.
"""
from __future__ import annotations

import pytest
from shapely.ops import unary_union

from tolvik.ops import Ops
from tolvik.ops.assembly.contour import contour
from tolvik.ops.part import Part
from tolvik.ops.transform.lead_in_out import LeadInOutSpec
from tolvik.ops.transform.optimize import OptimizeSpec

from tests.ops.test_laser_road import CONTEXT, LASER, W, H
from tests.ops.test_laser_road_round2 import KERF, _rings_geometry, replayed
from tests.ops.test_laser_road_round3 import DRAWINGS, _circle, _filled, _square, _star, lead_faults, sides


def _sheet():
    """Parts, each a list of rings: the shapes of the laser road's drawings laid out on one sheet."""
    parts = [[r] for r in DRAWINGS["small rings with sharp turns"]()]
    parts += [[[(x + 70, y) for x, y in r]] for r in DRAWINGS["serif letters"]()]
    for k in range(8):
        cx, cy = 12 + 14 * k, 70 + 6 * (k % 2)
        parts.append([_square(cx, cy, 5), _circle(cx, cy, 2, 24)[::-1]] if k % 3 == 0 else
                     [_star(cx, cy, 5, 2)] if k % 3 == 1 else [_circle(cx, cy, 4.5, 40)])
    return parts


@pytest.mark.parametrize("side", ["outside", "inside"])
@pytest.mark.parametrize("overcut", [0.0, 0.5])
def test_reversed_workpieces_keep_their_leads_in_the_waste(side, overcut):
    parts = _sheet()
    job = Ops()
    job.job_start()
    job.set_power(0.8)
    job.set_feed_rate(1500)
    for k, rings in enumerate(parts):
        part = Part.from_geometry_multi_face(_rings_geometry(rings), size_mm=(W, H))
        job.workpiece_start(f"p{k}")
        job.extend(contour(part, offset_mm=KERF, cut_side=side, overcut=overcut).ops)
        job.workpiece_end(f"p{k}")
    job.job_end()
    job.apply_transformers([OptimizeSpec(True, False, []), LeadInOutSpec(2.0, 1.0)])
    program = job.to_gcode(LASER, CONTEXT)["text"]
    material = unary_union([_filled(rings) for rings in parts])
    _, keep = sides(material)[side]
    near, crossing, count = lead_faults(program, keep, replayed(program))
    assert count >= len(parts)
    assert [list(ln.coords) for ln in near] == []
    assert [list(ln.coords) for ln in crossing] == []
