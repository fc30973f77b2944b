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
    "parts touching at a corner": (
        '<rect x="10" y="10" width="20" height="20"/><rect x="30" y="30" width="20" height="20"/>',
        unary_union([box(10, 10, 30, 30), box(30, 30, 50, 50)])),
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
    # Parts touching at a corner are cut round as one.
    bad, cuts = out_of_order(runs, _parts(material.buffer(1e-6, join_style="mitre")))
    assert bad == [] and all(cuts.values())


def lit_length(runs):
    return sum(LineString(r).length for r in runs if len(r) > 1)


def kerf_paths(part, side="outside"):
    """The contour's cut paths as shapely rings (closed) or lines (open)."""
    out = []
    for c in contour(part, offset_mm=KERF, cut_side=side).ops.to_geometry().split_into_contours():
        pts = [p for poly in c.to_polygons(0.005) for p in poly]
        out.append(Polygon(pts).exterior if c.is_closed() else LineString(pts))
    return out


def test_kerf_sides_stay_off_the_kept_material():
    # Inside: the drawn shape is what falls out, so the swath stays in it; on the line it straddles the edge.
    part, material = drawn("frame, window, part, hole")
    for side, ok in (("inside", lambda cut: cut.difference(material.buffer(TOL)).area <= 1e-6),
                     ("centerline", lambda cut: float(shapely.distance(
                         shapely.points(shapely.get_coordinates(shapely.segmentize(cut.boundary, 0.05))),
                         material.boundary).max()) <= KERF + TOL)):
        runs = replayed(job(part, side=side).to_gcode(LASER, CONTEXT)["text"])
        assert ok(swath(runs)), side
        # The rings the beam runs on, KERF outside these shapes.
        bad, cuts = out_of_order(runs, _parts(material.buffer(-2 * KERF if side == "inside" else -KERF)))
        assert bad == [] and all(cuts.values())


# Overcut runs every ring on past its start on its own line; every pass cuts it all again, each deeper.
@pytest.mark.parametrize("name", ["frame, window, part, hole", "plus hole, clockwise hole", "letters"])
def test_overcut_and_passes_recut_each_ring(name):
    part, material = drawn(name)
    rings = kerf_paths(part)
    base = sum(r.length for r in rings)
    runs = replayed(job(part, lead=None, overcut=0.7, passes=3).to_gcode(LASER, CONTEXT)["text"])
    assert lit_length(runs) == pytest.approx(3 * (base + 0.7 * len(rings)), abs=0.02 * len(rings))
    lit = shapely.points(np.vstack([_dense(r, 0.05) for r in runs]))
    assert float(np.min([shapely.distance(lit, r) for r in rings], axis=0).max()) <= 1e-3
    program = job(part, overcut=0.7, passes=3, z_step=0.4).to_gcode(GcodeDialectSpec(), CONTEXT)["text"]
    depths = {round(float(z), 6) for z in __import__("re").findall(r"\bZ(-?[\d.]+)", program)}
    assert depths == {0.0, -0.4, -0.8}


def tab_clips(ring, count, width, phase=0.5):
    """`count` tabs spread evenly along a cut ring, the first `phase` of a spacing from where it starts."""
    step = ring.length / count
    return [(*ring.interpolate((k + phase) * step).coords[0], width) for k in range(count)]


def uncut_stretches(ring, runs, step=0.02):
    """The stretches of `ring` (lengths along it) that no lit path runs along."""
    lit = shapely.STRtree(shapely.points(np.vstack([_dense(r, step / 2) for r in runs])))
    at = np.arange(0.0, ring.length, step)
    _, d = lit.query_nearest(shapely.points([ring.interpolate(s).coords[0] for s in at]), return_distance=True,
                             all_matches=False)
    gap = d > 0.01
    # Lengths of the runs of uncut samples, joined across the ring's seam.
    lengths, cur = [], 0
    for g in np.concatenate([gap[np.argmin(gap):], gap[:np.argmin(gap)]]) if gap.any() and not gap.all() else gap:
        if g:
            cur += 1
        elif cur:
            lengths.append(cur * step)
            cur = 0
    if cur:
        lengths.append(cur * step)
    return lengths


# Tabs asked by count on a part's outline: that many uncut stretches of the asked width along the cut, and
# the part still held by the sheet when everything else is cut.
@pytest.mark.parametrize("name", ["frame, window, part, hole", "plus hole, clockwise outline", "L clockwise"])
# The first tab on the start, where the overcut runs over it again.
@pytest.mark.parametrize("count,width,phase,overcut", [(1, 3.0, 0.5, 0.0), (3, 2.0, 0.5, 0.0), (5, 1.0, 0.5, 0.0),
                                                       (1, 3.0, 0.0, 1.0), (4, 1.0, 0.1, 2.0)])
def test_tabs_hold_the_part_where_asked(name, count, width, phase, overcut):
    part, material = drawn(name)
    rings = sorted((r for r in kerf_paths(part) if r.is_ring), key=lambda r: -Polygon(r).area)
    outline = rings[-1] if name.startswith("frame") else rings[0]  # the innermost part's outline, or the part's
    if name.startswith("frame"):
        outline = max((r for r in rings if Polygon(r).area < 1500 and Polygon(r).area > 200),
                      key=lambda r: Polygon(r).area)
    clips = tab_clips(outline, count, width, phase)
    runs = replayed(job(part, clips=clips, overcut=overcut, passes=2).to_gcode(LASER, CONTEXT)["text"])
    gaps = uncut_stretches(outline, runs)
    assert len(gaps) == count
    assert all(abs(g - width) <= 0.05 for g in gaps), gaps
    for other in rings:
        if other is not outline:
            assert uncut_stretches(other, runs) == []
    # The leads into the pieces between the tabs stay off the part too.
    program = job(part, clips=clips, overcut=overcut).to_gcode(LASER, CONTEXT)["text"]
    assert [ln for ln in leads(Moves(program)) if ln.intersects(material.buffer(-TOL))] == []
    # Held: the part inside the tabbed outline is one piece with the waste round it.
    rest = material.buffer(20).envelope.difference(swath(runs))
    inside = Polygon(outline).buffer(-2 * KERF).intersection(material)
    holder = [g for g in getattr(rest, "geoms", [rest]) if g.contains(inside.representative_point())]
    assert holder and holder[0].difference(Polygon(outline)).area > 1.0


# --- a sheet of many parts, travel ordered -------------------------------------------------------------


def sheet_rings(seed, nested=True):
    """A 6 x 4 grid of parts at seeded places, in a seeded order: discs with small holes, plates with a square
    hole, and frames holding a part holding a hole (without them, the outlines alone)."""
    rng = np.random.default_rng(seed)
    rings = []
    for i in range(6):
        for k in range(4):
            cx, cy = 20 + 35 * i + rng.uniform(-3, 3), 20 + 35 * k + rng.uniform(-3, 3)
            kind = rng.integers(0, 3)
            if kind == 0:
                r = rng.uniform(8, 14)
                rings.append(_circle(cx, cy, r, 48))
                for _ in range(rng.integers(1, 4)):
                    a = rng.uniform(0, 2 * math.pi)
                    rings.append(_circle(cx + r / 2 * math.cos(a), cy + r / 2 * math.sin(a), 1.5, 24)[::-1])
            elif kind == 1:
                w, h = rng.uniform(10, 25), rng.uniform(10, 25)
                rings += [_square(cx, cy, w / 2, h / 2), _square(cx, cy, 2, 2)[::-1]]
            else:
                rings += [_square(cx, cy, 12, 12), _square(cx, cy, 9, 9)[::-1], _square(cx, cy, 6, 6),
                          _square(cx, cy, 2, 2)[::-1]]
            if not nested:
                rings = [r for r in rings if not any(Polygon(q).contains(Polygon(r)) for q in rings if q is not r)]
    return [rings[o] for o in rng.permutation(len(rings))]


def _circle(cx, cy, r, n):
    return [(cx + r * math.cos(t), cy + r * math.sin(t)) for t in np.linspace(0, 2 * math.pi, n, endpoint=False)]


def _square(cx, cy, a, b):
    return [(cx - a, cy - b), (cx + a, cy - b), (cx + a, cy + b), (cx - a, cy + b)]


def engraving():
    """Open paths to engrave across the sheet: a line, an arc and a cubic."""
    g = Geometry()
    g.move_to(5, 150)
    g.line_to(60, 155)
    g.move_to(80, 150)
    g.arc_to(110, 150, 15, 0, True)
    g.move_to(130, 150)
    g.bezier_to(180, 150, 140, 165, 170, 135)
    return g


def lit_moves(program):
    """The lit moves of a program, each as its two end points (either way round) and its arc centre: the
    cuts as a set of segments, whatever their order and direction."""
    import re
    from collections import Counter
    word = re.compile(r"([A-Z])\s*([-+]?(?:\d+\.?\d*|\.\d+))")
    out = Counter()
    x = y = None
    on = False
    for raw in program.splitlines():
        d = dict(word.findall(raw.split(";")[0]))
        on = {"4": True, "5": False}.get(d.get("M"), on)
        if d.get("G") not in ("0", "1", "2", "3") or not ("X" in d or "Y" in d):
            continue
        nx, ny = float(d.get("X", x)), float(d.get("Y", y))
        if on and x is not None and d["G"] != "0" and float(d.get("S", 1)) > 0:
            centre = (round(x + float(d.get("I", 0)), 3), round(y + float(d.get("J", 0)), 3)) if d["G"] in "23" else None
            out[(frozenset([(round(x, 3), round(y, 3)), (round(nx, 3), round(ny, 3))]), centre)] += 1
        x, y = nx, ny
    return out


def travel(program):
    mv = Moves(program)
    return sum(math.dist(p[0], p[-1]) for kind, p in zip(mv.kinds, mv.paths) if kind == "G0" and len(p) == 2)


@pytest.mark.parametrize("seed", [0, 1])
def test_travel_ordering_keeps_every_cut_once_and_holes_first(seed):
    g = _rings_geometry(sheet_rings(seed))
    g.extend(engraving())
    with pytest.warns(UserWarning, match="3 open contours"):
        part = Part.from_geometry_multi_face(g, size_mm=(W, H))
    material = unary_union([p for p in _parts(filled_sheet(seed))])
    plain = job(part, clips=[(5.0, 5.0, 1.0)], overcut=0.3, passes=2, optimize=False).to_gcode(LASER, CONTEXT)["text"]
    ordered = job(part, clips=[(5.0, 5.0, 1.0)], overcut=0.3, passes=2).to_gcode(LASER, CONTEXT)["text"]
    assert lit_moves(ordered) == lit_moves(plain)
    assert travel(ordered) < travel(plain)
    runs = replayed(ordered)
    bad, cuts = out_of_order(runs, _parts(material))
    assert bad == [] and all(cuts.values())
    lines = [LineString(c) for c in ([(5, 150), (60, 155)],)]
    assert min(float(shapely.distance(shapely.points(r), lines[0]).max()) for r in runs) <= 1e-6


def filled_sheet(seed):
    from tests.ops.test_laser_road import filled
    return filled(sheet_rings(seed))


def _vpype_sorted(paths, levels=None):
    """Pen-up travel of vpype's ``linesort`` of `paths` (complex point arrays): all in one layer, or one layer
    per entry of `levels` (lists of indices), the layers run in that order."""
    vp = pytest.importorskip("vpype")
    from vpype_cli import execute
    doc = vp.Document()
    for k, idx in enumerate(levels or [range(len(paths))]):
        doc.add(vp.LineCollection([paths[i] for i in idx]), k + 1)
    doc = execute("linesort", doc)
    total, at = 0.0, None
    for lid in sorted(doc.layers):
        lc = doc.layers[lid]
        if len(lc):
            total += lc.pen_up_length()[0] + (abs(lc[0][0] - at) if at is not None else 0.0)
            at = lc[-1][-1]
    return total


def _cut_paths(ops):
    out = []
    for c in ops.to_geometry().split_into_contours():
        pts = [p for poly in c.to_polygons(0.01) for p in poly]
        if pts:
            out.append(np.array([complex(x, y) for x, y in pts + pts[:1] * c.is_closed()]))
    return out


def _travel_of(paths):
    return sum(abs(b[0] - a[-1]) for a, b in zip(paths, paths[1:]))


# Beside vpype's linesort (greedy nearest neighbour with reversal) on the same cut paths: no longer where
# nothing encloses anything; where parts nest, linesort's order cuts outlines before their holes, so the
# comparison is with linesort run depth by depth (holes, then what holds them), which keeps the order.
@pytest.mark.parametrize("seed", [0, 1, 2])
@pytest.mark.parametrize("nested", [False, True])
def test_travel_beside_vpype_linesort(seed, nested):
    part = Part.from_geometry_multi_face(_rings_geometry(sheet_rings(seed, nested)), size_mm=(W, H))
    cut = contour(part, offset_mm=KERF, cut_side="outside").ops
    paths = _cut_paths(cut)
    j = Ops()
    j.set_power(0.8)
    j.extend(cut)
    j.optimize_travel(allow_flip=True)
    ours = _travel_of(_cut_paths(j))
    if not nested:
        assert ours <= _vpype_sorted(paths)
        return
    rings = [Polygon([(z.real, z.imag) for z in p]) for p in paths]
    depth = [sum(o.contains(r.representative_point()) for o in rings if o is not r) for r in rings]
    levels = [[i for i in range(len(paths)) if depth[i] == d] for d in sorted(set(depth), reverse=True)]
    assert ours <= _vpype_sorted(paths, levels)
