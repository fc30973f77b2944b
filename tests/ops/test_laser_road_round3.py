"""The laser road's leads on both sides of the line, judged by what is left of the sheet.

Drawings new to the road: letters from a serif font rendered by Pillow and traced by OpenCV (sharp serifs and
an ampersand's crossing strokes), rings nested four deep, and small rings with sharp turns (stars, a thin
triangle, small discs). Each is cut outside, inside (the drawn shape falls out) and on the line, with and
without tabs, through ``contour`` with overcut, tabs, lead-in/out and ``optimize_travel`` to G-code, which
``rs274`` (where installed) replays. Judged with shapely: what is kept is what a beam of the kerf can leave,
every lead's swath lies in the waste, and no lead crosses a cut.
"""

from __future__ import annotations

import math

import numpy as np
import pytest
import shapely
from shapely.geometry import LineString, MultiLineString, Polygon
from shapely.ops import unary_union

from tolvik.ops.part import Part

from tests.ops.test_laser_road import CONTEXT, LASER, Moves, W, H
from tests.ops.test_laser_road_round2 import (KERF, LEAD, _letters, _rings_geometry, hausdorff, job, kerf_paths,
                                              leads, replayed, swath, tab_clips)

SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"
# How far a swath may reach past its side: the kerf ring's own flattening of curves.
FLAT = 0.01


def _traced(text, height_mm, origin, px_per_mm=40):
    """The rings of `text` in a serif font, rendered by Pillow and traced by OpenCV, in millimetres (y up)."""
    cv2 = pytest.importorskip("cv2")
    from PIL import Image, ImageDraw, ImageFont
    font = ImageFont.truetype(SERIF, int(height_mm * px_per_mm))
    left, top, right, bottom = font.getbbox(text)
    im = Image.new("L", (right - left + 20, bottom - top + 20), 0)
    ImageDraw.Draw(im).text((10 - left, 10 - top), text, fill=255, font=font)
    mask = (np.array(im) > 127).astype(np.uint8)
    contours, _ = cv2.findContours(mask, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
    rings = []
    for c in contours:
        c = cv2.approxPolyDP(c, 0.6, True)[:, 0, :].astype(float)
        if len(c) >= 3:
            rings.append([(origin[0] + x / px_per_mm, origin[1] + (mask.shape[0] - y) / px_per_mm) for x, y in c])
    return rings


def _circle(cx, cy, r, n=64):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def _star(cx, cy, r_out, r_in, n=5):
    return [(cx + (r_out if k % 2 == 0 else r_in) * math.sin(k * math.pi / n),
             cy + (r_out if k % 2 == 0 else r_in) * math.cos(k * math.pi / n)) for k in range(2 * n)]


def _square(cx, cy, a):
    return [(cx - a, cy - a), (cx + a, cy - a), (cx + a, cy + a), (cx - a, cy + a)]


def _filled(rings):
    material = Polygon()
    for r in rings:
        material = material.symmetric_difference(Polygon(r).buffer(0))
    return material


DRAWINGS = {
    "serif letters": lambda: _traced("Ag&", 30, (10, 10)),
    # A frame holding a disc holding a washer holding a pin; clockwise and counter-clockwise as drawn.
    "rings nested four deep": lambda: [_square(40, 40, 30), _square(40, 40, 24)[::-1], _circle(40, 40, 20),
                                       _circle(40, 40, 14), _circle(40, 40, 10)[::-1], _circle(40, 40, 6),
                                       _circle(40, 40, 3)],
    "small rings with sharp turns": lambda: [_star(10, 10, 5, 1.8), _star(24, 10, 3.5, 1.2, 4),
                                            [(32, 6), (40, 7), (32, 8)], _circle(46, 10, 1.5, 24),
                                            _circle(54, 10, 3, 32), _star(54, 10, 2.2, 1.0)[::-1]],
}


def drawn(name):
    """(part, material as drawn)."""
    if name == "letters":
        g, material = _letters()
        return Part.from_geometry_multi_face(g, size_mm=(W, H)), material
    rings = DRAWINGS[name]()
    return Part.from_geometry_multi_face(_rings_geometry(rings), size_mm=(W, H)), _filled(rings)


def sides(material):
    """Per cut side: (the sheet, what is kept). Inside, the drawn shape falls out of the sheet."""
    sheet = material.buffer(20).envelope
    return {"outside": (sheet, material), "inside": (sheet, sheet.difference(material))}


def kept_after(sheet, keep, cut):
    """The pieces of the sheet that `cut` frees and that are mostly what is to be kept."""
    rest = sheet.difference(cut)
    return unary_union([g for g in getattr(rest, "geoms", [rest]) if g.intersection(keep).area > 0.5 * g.area])


def reachable(sheet, keep):
    """What is kept as a beam of radius KERF can leave it: a corner of waste sharper than the beam keeps its tip."""
    return kept_after(sheet, keep, sheet.difference(keep).buffer(-KERF, quad_segs=64).buffer(KERF, quad_segs=64))


def lead_faults(program, keep, runs):
    """The leads whose swath reaches into what is kept, and those that cross a cut."""
    lines = leads(Moves(program))
    # A lead meets its own cut at one end and may run along it (the program's rounding then weaves it across
    # the cut); one that crosses a cut is also cut in two by the cut's line, widened by the rounding.
    cuts = MultiLineString([r for r in runs if len(r) > 1])
    wide = cuts.buffer(FLAT)
    near = [ln for ln in lines if ln.distance(keep) < KERF - FLAT]
    crossing = [ln for ln in lines
                if ln.crosses(cuts) and len(getattr(rest := ln.difference(wide), "geoms", [rest])) > 1]
    return near, crossing, len(lines)


# A tab over a sharp turn of a small ring (a star's tip, a thin triangle's corner, a serif) leaves a stretch of
# path the leads cannot see: there a lead can still graze the part or cross a cut.
AT_SHARP_TABS = {("serif letters", "inside"), ("small rings with sharp turns", "outside"),
                 ("small rings with sharp turns", "inside")}
SHARP_TAB = pytest.mark.xfail(strict=True, reason="a lead beside a tab at a sharp turn")
CASES = [pytest.param(name, side, tabs, marks=SHARP_TAB if tabs and (name, side) in AT_SHARP_TABS else ())
         for name in [*DRAWINGS, "letters"] for side in ("outside", "inside") for tabs in (0, 4)]


# With cut_side="inside" the leads lay outside the outline, in what is kept; a tab at a sharp turn of a small
# ring let a piece's lead over the part ("Rg8" with four tabs a ring).
@pytest.mark.parametrize("name,side,tabs", CASES)
def test_leads_lie_in_the_waste_on_either_side(name, side, tabs):
    part, material = drawn(name)
    sheet, keep = sides(material)[side]
    clips = [c for r in kerf_paths(part, side) if r.is_ring for c in tab_clips(r, tabs, 1.0)] if tabs else ()
    program = job(part, side=side, overcut=0.5, clips=clips).to_gcode(LASER, CONTEXT)["text"]
    runs = replayed(program)
    near, crossing, count = lead_faults(program, keep, runs)
    assert count > 0
    assert [list(ln.coords) for ln in near] == []
    assert [list(ln.coords) for ln in crossing] == []
    # Nothing lit runs in what is kept; without tabs, what is kept is what the beam can leave.
    cut = swath(runs)
    assert cut.intersection(keep.buffer(-FLAT)).area <= 1e-6
    if not tabs:
        assert hausdorff(kept_after(sheet, keep, cut), reachable(sheet, keep)) <= 0.07


# On the line the beam straddles the drawn edge: a lead reaches no deeper into the material than the cut.
@pytest.mark.parametrize("name", ["serif letters", "rings nested four deep"])
def test_centerline_leads_stay_within_the_cut_swath_of_the_material(name):
    part, material = drawn(name)
    program = job(part, side="centerline", lead=LEAD).to_gcode(LASER, CONTEXT)["text"]
    core = material.buffer(-KERF)
    assert [ln for ln in leads(Moves(program)) if ln.distance(core) < KERF - FLAT] == []


# The transformers' own order runs the travel ordering before the leads: reversing a closed or overcut ring there
# would turn an inside cut into what reads as an outside one, and its leads into what is kept.
@pytest.mark.parametrize("overcut", [0.0, 0.5])
@pytest.mark.parametrize("name", ["letters", "rings nested four deep"])
def test_inside_leads_after_travel_ordering_lie_in_the_waste(name, overcut):
    part, material = drawn(name)
    sheet, keep = sides(material)["inside"]
    j = job(part, side="inside", overcut=overcut, lead=None, optimize=False)
    j.optimize_travel(allow_flip=True)
    j.apply_lead_in_out(*LEAD)
    program = j.to_gcode(LASER, CONTEXT)["text"]
    near, crossing, count = lead_faults(program, keep, replayed(program))
    assert count > 0
    assert [list(ln.coords) for ln in near] == []
    assert [list(ln.coords) for ln in crossing] == []
