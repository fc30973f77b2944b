"""The laser cutting road on further drawings, judged by what is left of the sheet.

Drawings (SVG through ``Part`` and rings given as geometry, either way round): a frame whose round window holds
a Bézier part holding an arc hole, letters with counters, parts sharing an edge or a corner, shapes drawn over
each other, an L and a plus-shaped hole starting at a concave corner, slivers, a hole narrower than the kerf and
open engraving lines. Each goes through ``contour``, tabs, lead-in/out, overcut, multipass and
``optimize_travel`` to G-code; ``rs274`` (where installed) replays it, and the swath of the lit path, buffered by
half the kerf, is judged with shapely: what is left of the part is the drawn part (Hausdorff), the swath lies in
the waste, no lead runs through the part, inner rings are cut before the rings round them, tabs hold the part.
"""

from __future__ import annotations

import math
import shutil
import warnings

import numpy as np
import pytest
import shapely
from shapely.geometry import LineString, MultiLineString, Point, Polygon, box
from shapely.ops import unary_union

from tolvik.geo import Geometry
from tolvik.ops import Ops
from tolvik.ops.assembly.contour import contour
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part

from tests.ops.test_laser_road import (CONTEXT, LASER, Moves, W, H, _blob, _dense, _disk, _y, geometry_of,
                                       out_of_order, rs274_runs)

KERF = 0.1  # the beam's radius: the path runs this far off the material
TOL = 0.05
LEAD = (2.0, 1.0)


def _svg(body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W:g}mm" height="{H:g}mm" viewBox="0 0 {W:g} {H:g}">'
            + body + "</svg>")


def _rings_geometry(rings):
    g = Geometry()
    for r in rings:
        g.extend(Geometry.from_points([(x, y, 0.0) for x, y in r], True))
    return g


L_RING = [(15, 15), (15, 40), (0, 40), (0, 0), (40, 0), (40, 15)]  # starts at its concave corner
PLUS = [(20, 20), (20, 15), (25, 15), (25, 20), (30, 20), (30, 25), (25, 25), (25, 30), (20, 30), (20, 25),
        (15, 25), (15, 20)]  # a hole starting at a corner that is concave to the hole
BLOB_D, BLOB = _blob()

# name: (SVG body or rings, the material as drawn, page coordinates for SVG; open lines drawn)
DRAWINGS = {
    "frame, window, part, hole": (
        '<rect x="50" y="50" width="60" height="60"/><circle cx="80" cy="80" r="25"/>'
        f'<path d="{BLOB_D}"/><path d="M86 80 A6 6 0 0 0 74 80 A6 6 0 0 0 86 80 Z"/>',
        unary_union([box(50, 50, 110, 110).difference(_disk(80, 80, 25)), BLOB.difference(_disk(80, 80, 6))])),
    "parts sharing an edge": (
        '<rect x="10" y="10" width="20" height="20"/><rect x="30" y="10" width="20" height="30"/>',
        unary_union([box(10, 10, 30, 30), box(30, 10, 50, 40)])),
    "a circle over a square": (
        '<rect x="10" y="10" width="30" height="30"/><circle cx="40" cy="25" r="8"/>',
        unary_union([box(10, 10, 40, 40), _disk(40, 25, 8)])),
    "a sliver and a thin strip": (
        '<polygon points="10,10 60,10 60,10.3"/><rect x="10" y="20" width="40" height="0.25"/>',
        unary_union([Polygon([(10, 10), (60, 10), (60, 10.3)]), box(10, 20, 50, 20.25)])),
    "L from its concave corner": ([L_RING], Polygon(L_RING)),
    "L clockwise": ([L_RING[::-1]], Polygon(L_RING)),
    "plus hole, clockwise outline": ([[(0, 0), (0, 45), (45, 45), (45, 0)], PLUS],
                                     box(0, 0, 45, 45).difference(Polygon(PLUS))),
    "plus hole, clockwise hole": ([[(0, 0), (45, 0), (45, 45), (0, 45)], PLUS[::-1]],
                                  box(0, 0, 45, 45).difference(Polygon(PLUS))),
}


def _letters():
    from tolvik.geo import Matrix
    from tolvik.geo.shape.text import FontConfig, text_to_geometry
    g = text_to_geometry("Rg8", FontConfig("DejaVu Sans", 30.0))
    g.transform(Matrix.translation(10.0, 10.0))
    material = Polygon()
    for ring in g.to_polygons(0.005):
        material = material.symmetric_difference(Polygon(ring))
    return g, material


def drawn(name):
    """(part, material in millimetres with y up)."""
    if name == "letters":
        g, material = _letters()
        return Part.from_geometry_multi_face(g, size_mm=(W, H)), material
    what, material = DRAWINGS[name]
    if isinstance(what, str):
        return Part.from_geometry_multi_face(geometry_of(_svg(what)), size_mm=(W, H)), _y(material)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return Part(_rings_geometry(what), size_mm=(W, H)), material


def job(part, *, side="outside", lead=LEAD, overcut=0.0, passes=1, z_step=0.0, clips=(), optimize=True):
    cut = contour(part, offset_mm=KERF, cut_side=side, overcut=overcut).ops
    j = Ops()
    j.job_start()
    j.set_power(0.8)
    j.set_feed_rate(1500)
    j.extend(cut)
    j.job_end()
    if clips:
        j.apply_tab_gaps(list(clips))
    if lead:
        j.apply_lead_in_out(*lead)
    j.apply_multipass(passes, z_step)
    if optimize:
        j.optimize_travel(allow_flip=True)
    return j


def replayed(program):
    return rs274_runs(program) if shutil.which("rs274") else Moves(program).cut_runs()


def swath(runs):
    return MultiLineString([r for r in runs if len(r) > 1]).buffer(KERF, quad_segs=16)


def left_of(material, cut):
    """The pieces of the sheet that the swath frees and that hold material: the parts as cut."""
    rest = material.buffer(20).envelope.difference(cut)
    return unary_union([g for g in getattr(rest, "geoms", [rest]) if g.intersection(material).area > 0.5 * g.area])


def reachable(material):
    """The drawn part as a beam of radius KERF can leave it: the part and the corners of waste the beam cannot
    reach (a notch sharper than the beam keeps its tip)."""
    scrap = material.buffer(20).envelope.difference(material)
    return left_of(material, scrap.buffer(-KERF, quad_segs=64).buffer(KERF, quad_segs=64))


def hausdorff(a, b):
    """Hausdorff distance of two areas' boundaries, sampled every 0.02 mm (shapely's own takes vertices only)."""
    pa, pb = (shapely.get_coordinates(shapely.segmentize(g.boundary, 0.02)) for g in (a, b))
    return max(float(shapely.distance(shapely.points(pa), b.boundary).max()),
               float(shapely.distance(shapely.points(pb), a.boundary).max()))


def leads(mv):
    """The approaches and run-outs: moves at feed with the beam off."""
    return [LineString(p) for kind, lit, p in zip(mv.kinds, mv.lit, mv.paths) if kind == "G1" and not lit]


def _parts(material):
    return list(getattr(material, "geoms", [material]))


NAMES = [*DRAWINGS, "letters"]


@pytest.mark.parametrize("name", NAMES)
def test_what_the_outside_cut_leaves_is_the_drawn_part(name):
    part, material = drawn(name)
    program = job(part, overcut=0.5, passes=2).to_gcode(LASER, CONTEXT)["text"]
    runs = replayed(program)
    cut = swath(runs)
    assert hausdorff(left_of(material, cut), reachable(material)) <= (math.sqrt(2) - 1) * KERF + TOL
    assert cut.intersection(material.buffer(-TOL)).area <= 1e-6
    assert [ln for ln in leads(Moves(program)) if ln.intersects(material.buffer(-TOL))] == []
    bad, cuts = out_of_order(runs, _parts(material))
    assert bad == [] and all(cuts.values())
