"""The laser cutting road end to end, judged by outside oracles.

A drawing of parts with holes (circle elements, arcs of one path, cubic Béziers, squares, a part nested in
another's hole) and open paths goes the way a laser host takes it: SVG -> millimetres with y up ->
``Part.from_geometry_multi_face`` -> ``contour`` with a kerf offset -> tabs -> lead-in/out -> multipass ->
``optimize_travel`` -> G-code in a laser dialect (``M4 S{power}``, no Z). The program's own moves are replayed
here and judged with shapely: every lit cut lies on the kerf outline on the right side of the material, every
contour is cut after the contours inside it, the tabs leave their gaps, lead-ins start off the material (outside
an outline, inside a hole), nothing is lit while travelling, no Z word; LinuxCNC's ``rs274``, where installed, replays the program
to its end.
"""

from __future__ import annotations

import math
import re
import shutil
import warnings

import numpy as np
import pytest
import shapely
from shapely import affinity
from shapely.geometry import LineString, Point, Polygon, box
from shapely.ops import unary_union

from tolvik.geo import Geometry, Matrix
from tolvik.geo.shape.text import FontConfig, text_to_geometry
from tolvik.ops import Ops
from tolvik.ops.assembly.contour import contour
from tolvik.ops.part import Part
from tolvik.ops.types import SectionType
from tolvik.svg import svg_string_to_geometry

from tests import rs274
from tests.cnc.drawing_oracle import rs274_faults

W, H = 220.0, 160.0
KERF = 0.1  # half the beam's kerf: the path runs this far outside the material
TOL = 0.05
POWER = 0.8
LEAD_IN, LEAD_OUT = 2.0, 1.0
TAB_W = 3.0

LASER, CONTEXT = rs274.laser_dialect(), rs274.LASER_CONTEXT


def _y(poly):
    """Page coordinates (y down) to millimetres with y up."""
    return affinity.scale(poly, 1.0, -1.0, origin=(0, H / 2))


def _disk(cx, cy, r):
    return Point(cx, cy).buffer(r, quad_segs=256)


def _blob():
    """A rounded square of four cubic Béziers around (80, 80), as SVG and as its own flattened ring."""
    k = 0.5523 * 18
    segs = [((98, 80), (98, 80 + k), (80 + k, 98), (80, 98)), ((80, 98), (80 - k, 98), (62, 80 + k), (62, 80)),
            ((62, 80), (62, 80 - k), (80 - k, 62), (80, 62)), ((80, 62), (80 + k, 62), (98, 80 - k), (98, 80))]
    d = "M98 80 " + " ".join(f"C{a[0]} {a[1]} {b[0]} {b[1]} {c[0]} {c[1]}" for _, a, b, c in segs) + " Z"
    t = np.linspace(0, 1, 400)[:, None]
    pts = np.vstack([(1 - t) ** 3 * p0 + 3 * (1 - t) ** 2 * t * p1 + 3 * (1 - t) * t ** 2 * p2 + t ** 3 * p3
                     for p0, p1, p2, p3 in (np.array(s, float) for s in segs)])
    return d, Polygon(pts)


def _star(cx, cy, r_out, r_in, n=5):
    return [(cx + (r_out if k % 2 == 0 else r_in) * math.sin(k * math.pi / n),
             cy - (r_out if k % 2 == 0 else r_in) * math.cos(k * math.pi / n)) for k in range(2 * n)]


def drawing():
    """(svg, parts, open_lines, tabs): the parts as shapely polygons with their holes, y up."""
    blob_d, blob = _blob()
    star = _star(200, 85, 18, 8)
    body = [
        '<rect x="10" y="10" width="40" height="30"/><circle cx="30" cy="25" r="5"/>',
        '<circle cx="80" cy="30" r="19"/><circle cx="80" cy="30" r="7"/>',
        '<circle cx="130" cy="30" r="19"/><circle cx="136" cy="27" r="5"/>',
        '<circle cx="180" cy="30" r="19"/><rect x="175" y="25" width="10" height="10"/>',
        '<path d="M11 80 A19 19 0 0 1 49 80 A19 19 0 0 1 11 80 Z M23 80 A7 7 0 0 1 37 80 A7 7 0 0 1 23 80 Z"/>',
        f'<path d="{blob_d} M86 80 A6 6 0 0 0 74 80 A6 6 0 0 0 86 80 Z"/>',
        '<rect x="110" y="55" width="60" height="60"/><rect x="120" y="65" width="40" height="40"/>',
        '<rect x="128" y="73" width="24" height="24"/><circle cx="140" cy="85" r="5"/>',
        '<polygon points="' + " ".join(f"{x:.4f},{y:.4f}" for x, y in star) + '"/><circle cx="200" cy="85" r="3"/>',
        '<path d="M10 130 L60 130" fill="none"/><path d="M70 125 L90 145 L110 125" fill="none"/>',
        '<path d="M130 140 A15 15 0 0 1 160 140" fill="none"/>',
    ]
    parts = [
        box(10, 10, 50, 40).difference(_disk(30, 25, 5)),
        _disk(80, 30, 19).difference(_disk(80, 30, 7)),
        _disk(130, 30, 19).difference(_disk(136, 27, 5)),
        _disk(180, 30, 19).difference(box(175, 25, 185, 35)),
        _disk(30, 80, 19).difference(_disk(30, 80, 7)),
        blob.difference(_disk(80, 80, 6)),
        box(110, 55, 170, 115).difference(box(120, 65, 160, 105)),
        box(128, 73, 152, 97).difference(_disk(140, 85, 5)),
        Polygon(star).difference(_disk(200, 85, 3)),
    ]
    lines = [LineString([(10, 130), (60, 130)]), LineString([(70, 125), (90, 145), (110, 125)]),
             LineString(np.array([(145 - 15 * math.cos(a), 140 - 15 * math.sin(a))
                                  for a in np.linspace(0, math.pi, 200)]))]
    # Tabs on the kerf path: the rectangle's left side and top, the frame's left side (y up).
    tabs = [(10 - KERF, H - 25, TAB_W), (30, H - 10 + KERF, TAB_W), (110 - KERF, H - 85, TAB_W)]
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W:g}mm" height="{H:g}mm" viewBox="0 0 {W:g} {H:g}">'
           + "".join(body) + "</svg>")
    return svg, [_y(p) for p in parts], [_y(g) for g in lines], tabs


def geometry_of(svg):
    g = svg_string_to_geometry(svg, scale_x=1.0, scale_y=-1.0)
    g.transform(Matrix.translation(0.0, H))
    return g


def road(part, *, per_part=False, allow_flip=True, tabs=(), lead=(LEAD_IN, LEAD_OUT), passes=2, parts=None,
         score=(), z_step=0.0):
    """The host's road from a part to a job: one Ops, or one workpiece per part (grouped by the oracle);
    `score` are open contours cut on their line after the parts."""
    cut = contour(part, offset_mm=KERF, cut_side="outside").ops
    if score:
        cut.ops_section_start(SectionType.VECTOR_OUTLINE, "score")
        for c in score:
            cut.extend(Ops.from_geometry(c))
        cut.ops_section_end(SectionType.VECTOR_OUTLINE)
    job = Ops()
    job.job_start()
    job.set_power(POWER)
    job.set_feed_rate(1500)
    if per_part:
        for k, sub in enumerate(_split_by_part(cut, parts)):
            job.workpiece_start(f"part-{k}")
            job.extend(sub)
            job.workpiece_end(f"part-{k}")
    else:
        job.extend(cut)
    job.job_end()
    if tabs:
        job.apply_tab_gaps(list(tabs))
    if lead:
        job.apply_lead_in_out(*lead)
    job.apply_multipass(passes, z_step)
    job.optimize_travel(allow_flip=allow_flip)
    return job


def _split_by_part(cut, parts):
    """The contour's subpaths grouped by the part they lie on (open lines last), one vector section each."""
    groups = {}
    for c in cut.to_geometry().split_into_contours():
        x, y, _ = c.get_last_point()
        near = [p.buffer(KERF + TOL).contains(Point(x, y)) for p in parts]
        groups.setdefault(near.index(True) if any(near) else len(parts), []).append(c)
    out = []
    for k in sorted(groups):
        o = Ops()
        o.ops_section_start(SectionType.VECTOR_OUTLINE, f"part-{k}")
        for c in groups[k]:
            o.extend(Ops.from_geometry(c))
        o.ops_section_end(SectionType.VECTOR_OUTLINE)
        out.append(o)
    return out


# --- the program's moves --------------------------------------------------------------------------

_WORD = re.compile(r"([A-Z])\s*([-+]?(?:\d+\.?\d*|\.\d+))")


class Moves:
    """Every motion line of a program: kind, start, end, lit, and its flattened points."""

    def __init__(self, program):
        self.kinds, self.lit, self.paths, self.lines = [], [], [], []
        self.z_words = 0
        x = y = None
        laser = False
        s = 0.0
        for raw in program.splitlines():
            ln = raw.split(";")[0].strip()
            if not ln:
                continue
            words = _WORD.findall(ln)
            d = {}
            for k, v in words:
                d.setdefault(k, v)
            self.z_words += "Z" in d
            if d.get("M") in ("4", "04", "3", "03"):
                laser = True
            if d.get("M") in ("5", "05"):
                laser = False
            if "S" in d:
                s = float(d["S"])
            g = d.get("G")
            if g not in ("0", "00", "1", "01", "2", "02", "3", "03") or not ("X" in d or "Y" in d):
                continue
            nx, ny = float(d.get("X", x)), float(d.get("Y", y))
            if x is None:
                x, y = nx, ny
                self._add(g, [(nx, ny)], False, ln)
                continue
            if g in ("2", "02", "3", "03"):
                cx, cy = x + float(d.get("I", 0)), y + float(d.get("J", 0))
                a0, a1 = math.atan2(y - cy, x - cx), math.atan2(ny - cy, nx - cx)
                r = math.hypot(x - cx, y - cy)
                if g in ("2", "02"):
                    sweep = (a0 - a1) % (2 * math.pi) or 2 * math.pi
                    angles = a0 - np.linspace(0, sweep, max(8, int(sweep * r / 0.05)))
                else:
                    sweep = (a1 - a0) % (2 * math.pi) or 2 * math.pi
                    angles = a0 + np.linspace(0, sweep, max(8, int(sweep * r / 0.05)))
                pts = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in angles]
                pts[-1] = (nx, ny)
            else:
                pts = [(x, y), (nx, ny)]
            self._add(g, pts, laser and s > 0 and g not in ("0", "00"), ln, travel_lit=laser and s > 0)
            x, y = nx, ny

    def _add(self, g, pts, lit, line, travel_lit=False):
        self.kinds.append("G0" if g in ("0", "00") else "G1")
        self.lit.append(lit)
        self.paths.append(pts)
        self.lines.append((line, travel_lit))

    def cut_runs(self):
        """The lit stretches of the program, in order: lists of points."""
        return lit_runs(zip(self.lit, self.paths))


def lit_runs(moves):
    """The lit stretches of (lit, points) moves, in order: lists of points."""
    runs, cur = [], None
    for lit, pts in moves:
        if lit:
            if cur is None:
                cur = list(pts)
            else:
                cur.extend(pts[1:])
        elif cur is not None:
            runs.append(cur)
            cur = None
    if cur is not None:
        runs.append(cur)
    return runs


def rs274_runs(program):
    """The lit stretches of the program as LinuxCNC's interpreter replays it (its canonical moves rebuilt as
    polylines, arcs flattened at 0.05 mm); asserts that the replay runs to the program's end."""
    res = rs274.replay(program)
    assert res.returncode == 0 and res.ended, res.summary()
    moves, at = [], None
    for name, a, on, speed, _ in rs274.laser_calls(res.canon):
        if name == "STOP_SPINDLE_TURNING":
            moves.append((False, []))
        elif name in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED", "ARC_FEED"):
            end = (a[0], a[1])
            pts = [at or end, end]
            if name == "ARC_FEED" and at is not None:
                (cx, cy), turn = (a[2], a[3]), int(a[4])
                r = math.hypot(at[0] - cx, at[1] - cy)
                a0 = math.atan2(at[1] - cy, at[0] - cx)
                sweep = rs274.arc_sweep(at, end, (cx, cy), turn)
                t = a0 + np.linspace(0, sweep, max(8, int(abs(sweep) * r / 0.05)))
                pts = [(cx + r * math.cos(v), cy + r * math.sin(v)) for v in t]
                pts[-1] = end
            moves.append((name != "STRAIGHT_TRAVERSE" and on and speed > 0 and at is not None, pts))
            at = end
    return lit_runs(moves)


def _dense(pts, step=0.25):
    out = []
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        n = max(1, int(math.hypot(x1 - x0, y1 - y0) / step))
        out.extend((x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n) for k in range(n))
    out.append(pts[-1])
    return np.array(out)


# --- the checks ------------------------------------------------------------------------------------


def kerf_error(runs, parts, lines):
    """Worst distance of a lit point from where it should be: KERF outside the material of the nearest part,
    or on an open line."""
    material = unary_union(parts)
    worst = 0.0
    for run in runs:
        pts = shapely.points(_dense(run))
        to_lines = np.min([shapely.distance(pts, ln) for ln in lines], axis=0)
        err = np.abs(shapely.distance(pts, material) - KERF)
        err = np.minimum(err, to_lines)
        worst = max(worst, float(err.max()))
    return worst


def kerf_rings(parts):
    """Where the beam must run, as areas: every part's outline and every hole, offset by the kerf."""
    rings = []
    for p in parts:
        rings.append(Polygon(p.buffer(KERF, quad_segs=64).exterior))
        rings.extend(Polygon(hole).buffer(-KERF, quad_segs=64) for hole in p.interiors)
    # A hole narrower than the kerf has no kerf ring.
    return [r for r in rings if not r.is_empty]


def ring_cuts(runs, rings):
    """For each kerf ring, the positions in the run list of the runs that cut it."""
    cuts = {k: [] for k in range(len(rings))}
    for i, run in enumerate(runs):
        q = Point(run[len(run) // 2])
        d = [r.exterior.distance(q) for r in rings]
        k = int(np.argmin(d))
        if d[k] < TOL:
            cuts[k].append(i)
    return cuts


def out_of_order(runs, parts):
    """(enclosing, enclosed) kerf rings where the enclosing one is started or finished before the one inside it:
    a part (or a scrap holding a part) cut loose before what lies inside it is cut."""
    rings = kerf_rings(parts)
    cuts = ring_cuts(runs, rings)
    bad = []
    for a, ra in enumerate(rings):
        for b, rb in enumerate(rings):
            if a == b or rb.area >= ra.area or not ra.contains(rb.representative_point()):
                continue
            if cuts[a] and cuts[b] and (min(cuts[a]) < min(cuts[b]) or max(cuts[a]) < max(cuts[b])):
                bad.append((a, b))
    return bad, cuts


def tab_gaps(runs, tabs):
    """For each tab: the nearest lit point (mm) to the tab's centre."""
    pts = shapely.points(np.vstack([_dense(r, 0.05) for r in runs]))
    return [float(shapely.distance(pts, Point(x, y)).min()) for x, y, _ in tabs]


@pytest.fixture(scope="module")
def case():
    svg, parts, lines, tabs = drawing()
    # The open paths are cut on their own; the faces are the closed parts, and the reader says so.
    with pytest.warns(UserWarning, match="3 open contours are left out of the faces") as said:
        part = Part.from_geometry_multi_face(geometry_of(svg), size_mm=(W, H))
    assert len(said) == 1
    return part, parts, lines, tabs


def ends_once(program):
    """The program's end (M2, the postscript's last line) comes once, at its end: a controller stops there."""
    lines = [ln.strip() for ln in program.splitlines()]
    return lines.count("M2") == 1 and lines[-1] == "M2"


def lead_in_starts(mv):
    """The start of every unlit approach that runs straight into a lit cut."""
    out = []
    for k in range(1, len(mv.kinds) - 1):
        if mv.kinds[k - 1] == "G0" and mv.kinds[k] == "G1" and not mv.lit[k] and mv.lit[k + 1]:
            out.append(mv.paths[k][0])
    return out


@pytest.mark.parametrize("per_part,allow_flip", [(False, True), (False, False), (True, True), (True, False)])
def test_laser_road(case, per_part, allow_flip):
    part, parts, lines, tabs = case
    job = road(part, per_part=per_part, allow_flip=allow_flip, tabs=tabs, parts=parts)
    program = job.to_gcode(LASER, CONTEXT)["text"]
    mv = Moves(program)
    runs = mv.cut_runs()
    assert mv.z_words == 0 and "M4 S800" in program
    assert ends_once(program)
    assert [ln for (ln, lit), k in zip(mv.lines, mv.kinds) if k == "G0" and lit] == []
    assert kerf_error(runs, parts, lines) <= TOL
    bad, cuts = out_of_order(runs, parts)
    assert bad == []
    assert all(cuts.values()), "every kerf ring is cut"
    for d in tab_gaps(runs, tabs):
        assert TAB_W / 2 - TOL <= d <= TAB_W / 2 + 0.5
    material = unary_union(parts)
    starts = lead_in_starts(mv)
    assert len(starts) >= 2 * (len(kerf_rings(parts)) + len(lines))
    outside = [material.distance(Point(p)) for p in starts]
    assert min(outside) > 0.0
    if shutil.which("rs274"):
        assert rs274_faults(program) is None


# --- a sheet of other kinds --------------------------------------------------------------------------

TINY = [(160, 22, 0.05), (170, 22, 0.09), (190, 22, 0.5)]  # holes (page coordinates), the first two narrower
TINY_SQUARE = (180, 22, 0.15)                              # than the kerf, like the square's side


def sheet():
    """(svg, extra geometry, parts, open lines, tabs, tiny holes): a frame holding a ring holding a washer
    holding a pin with a hole narrower than the kerf (eight rings deep), a hole touching its outline, holes
    narrower than the kerf, letters with counters from the system font, and score lines over a plate."""
    text = text_to_geometry("OB8e", FontConfig("DejaVu Sans", 60.0))
    text.transform(Matrix.translation(95.0, 100.0))
    letters = Polygon()
    for ring in text.to_polygons(0.005):
        letters = letters.symmetric_difference(Polygon(ring))
    x, y, a = TINY_SQUARE
    body = [
        '<path d="M5 5 H85 V85 H5 Z M13 13 H77 V77 H13 Z"/>',
        '<circle cx="45" cy="45" r="30"/><circle cx="45" cy="45" r="22"/>',
        '<circle cx="45" cy="45" r="14"/><circle cx="45" cy="45" r="6"/>',
        '<circle cx="45" cy="45" r="4"/><circle cx="45" cy="45" r="0.06"/>',
        '<rect x="95" y="5" width="45" height="35"/><circle cx="105" cy="22.5" r="10"/>',
        '<rect x="150" y="5" width="60" height="35"/>',
        "".join(f'<circle cx="{cx}" cy="{cy}" r="{r}"/>' for cx, cy, r in TINY),
        f'<rect x="{x}" y="{y}" width="{a}" height="{a}"/>',
        '<path d="M152 38 L208 8" fill="none"/><path d="M100 150 A20 20 0 0 1 140 150" fill="none"/>',
    ]
    holes = [_disk(cx, cy, r) for cx, cy, r in TINY] + [box(x, y, x + a, y + a)]
    parts = [_y(p) for p in [
        box(5, 5, 85, 85).difference(box(13, 13, 77, 77)),
        _disk(45, 45, 30).difference(_disk(45, 45, 22)),
        _disk(45, 45, 14).difference(_disk(45, 45, 6)),
        _disk(45, 45, 4).difference(_disk(45, 45, 0.06)),
        box(95, 5, 140, 40).difference(_disk(105, 22.5, 10)),
        box(150, 5, 210, 40).difference(unary_union(holes)),
    ]] + list(getattr(letters, "geoms", [letters]))
    lines = [_y(LineString([(152, 38), (208, 8)])),
             _y(LineString([(120 - 20 * math.cos(t), 150 - 20 * math.sin(t)) for t in np.linspace(0, math.pi, 200)]))]
    tabs = [(5 - KERF, H - 45, TAB_W), (45, H - 15 + KERF, TAB_W), (95 - KERF, H - 30, TAB_W)]
    tiny = [(cx, H - cy, r) for cx, cy, r in TINY[:2]] + [(45, H - 45, 0.06), (x + a / 2, H - y - a / 2, a / 2)]
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W:g}mm" height="{H:g}mm" viewBox="0 0 {W:g} {H:g}">'
           + "".join(body) + "</svg>")
    return svg, text, parts, lines, tabs, tiny


def sheet_errors(runs, parts, lines, tiny, tabs):
    """(worst misplacement, worst uncovered stretch of the kerf outline, tiny holes not cut). A lit point
    lies on a score line, on a hole narrower than the kerf (cut on its line), or off the material by the kerf,
    up to twice the kerf at a mitred corner; every ring of shapely's kerf outline lies within a kerf of a cut,
    but for the tab gaps."""
    material = unary_union(parts)
    lit = shapely.points(np.vstack([_dense(r, 0.05) for r in runs]))
    d = shapely.distance(lit, material)
    off = np.maximum(KERF - TOL - d, d - 2 * KERF - TOL).clip(0)
    off = np.minimum(off, (np.min([shapely.distance(lit, ln) for ln in lines], axis=0) - TOL).clip(0))
    off = np.minimum(off, np.min([shapely.distance(lit, Point(x, y).buffer(r + TOL)) for x, y, r in tiny], axis=0))
    tree = shapely.STRtree(lit)
    gaps = 0.0
    for p in getattr(material.buffer(KERF, quad_segs=64), "geoms", []):
        for ring in [p.exterior, *p.interiors]:
            samples = shapely.points(_dense(list(ring.coords), 0.2))
            at_tab = np.any([shapely.distance(samples, Point(x, y)) < w / 2 + TOL for x, y, w in tabs], axis=0)
            _, dist = tree.query_nearest(samples[~at_tab], return_distance=True)
            gaps = max(gaps, float(dist.max()))
    missed = [(x, y, r) for x, y, r in tiny if not any(
        max(math.dist(q, (x, y)) for q in run) <= r + TOL for run in runs)]
    return float(off.max()), gaps, missed


@pytest.fixture(scope="module")
def sheet_case():
    svg, text, parts, lines, tabs, tiny = sheet()
    g = geometry_of(svg)
    g.extend(text)
    with pytest.warns(UserWarning, match="2 open contours are left out of the faces"):
        part = Part.from_geometry_multi_face(g, size_mm=(W, H))
    score = [c for c in g.split_into_contours() if not c.is_closed()]
    return part, score, parts, lines, tabs, tiny


# Holes narrower than the kerf were dropped from the job without a word (the pin's, the plate's three), and
# the approach into a hole holding a part started on that part, or on a letter's stroke at a counter's corner.
@pytest.mark.parametrize("per_part,z_step", [(False, 0.0), (True, 0.0), (False, 0.5)])
def test_laser_road_on_a_sheet_of_nested_parts_letters_and_tiny_holes(sheet_case, per_part, z_step):
    part, score, parts, lines, tabs, tiny = sheet_case
    job = road(part, per_part=per_part, tabs=tabs, parts=parts, score=score, z_step=z_step)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        program = job.to_gcode(LASER, dict(CONTEXT, has_z_axis=False))["text"]
    # Without a Z axis the passes' steps down are lost, and the encoder says so; nothing else warns.
    assert ["moves Z but the encode context has no Z axis" in str(w.message) for w in seen] == [True] * (z_step > 0)
    mv = Moves(program)
    runs = mv.cut_runs()
    assert mv.z_words == 0 and ends_once(program)
    assert [ln for (ln, lit), k in zip(mv.lines, mv.kinds) if k == "G0" and lit] == []
    misplaced, gaps, missed = sheet_errors(runs, parts, lines, tiny, tabs)
    assert missed == []
    assert misplaced <= 1e-9 and gaps <= KERF
    bad, cuts = out_of_order(runs, parts)
    assert bad == [] and all(cuts.values())
    for d in tab_gaps(runs, tabs):
        assert TAB_W / 2 - TOL <= d <= TAB_W / 2 + 0.5
    material = unary_union(parts)
    starts = lead_in_starts(mv)
    on_part = [p for p in starts if material.contains(Point(p))
               and min(ln.distance(Point(p)) for ln in lines) > LEAD_IN + TOL]
    assert on_part == []
    if shutil.which("rs274"):
        assert rs274_faults(program) is None


# --- holes drawn against their outline ------------------------------------------------------------

# A plate (page coordinates) and what a reader of the drawing means by it: the outline less the holes that lie
# in it, shapes that cross filled as one (the part reader's rule).
PLATE = '<rect x="10" y="10" width="60" height="40"/>'
AGAINST = {
    "notch on the bottom edge": ('<rect x="30" y="40" width="10" height="10"/>',
                                 box(10, 10, 70, 50).difference(box(30, 40, 40, 50))),
    "notch on a side": ('<rect x="60" y="20" width="10" height="10"/>',
                        box(10, 10, 70, 50).difference(box(60, 20, 70, 30))),
    "notch in a corner": ('<rect x="60" y="40" width="10" height="10"/>',
                          box(10, 10, 70, 50).difference(box(60, 40, 70, 50))),
    "circle tangent to the bottom edge": ('<circle cx="40" cy="44" r="6"/>',
                                          box(10, 10, 70, 50).difference(_disk(40, 44, 6))),
    "circle tangent to a side": ('<circle cx="16" cy="30" r="6"/>', box(10, 10, 70, 50).difference(_disk(16, 30, 6))),
    "two holes against each other": ('<rect x="20" y="20" width="10" height="10"/>'
                                      '<rect x="30" y="20" width="10" height="10"/>',
                                      box(10, 10, 70, 50).difference(box(20, 20, 40, 30))),
    "an island in a notch": ('<rect x="30" y="30" width="20" height="20"/><rect x="35" y="35" width="10" height="10"/>',
                             unary_union([box(10, 10, 70, 50).difference(box(30, 30, 50, 50)), box(35, 35, 45, 45)])),
    "circle across the edge": ('<circle cx="40" cy="50" r="6"/>', unary_union([box(10, 10, 70, 50), _disk(40, 50, 6)])),
}
# The plate as drawn (one face), read into faces, and given as a boundary with islands; one face of a boundary
# and islands holds neither an island in a hole nor a crossing.
READ = [(name, reader) for name in AGAINST for reader in ("drawn", "faces", "polygons")
        if reader == "faces" or not ("island" in name or "across" in name)]
SIDES = {"outside": KERF, "centerline": 0.0, "inside": -KERF}


def _plate_part(body, reader):
    g = geometry_of(f'<svg xmlns="http://www.w3.org/2000/svg" width="{W:g}mm" height="{H:g}mm" '
                    f'viewBox="0 0 {W:g} {H:g}">{PLATE}{body}</svg>')
    if reader == "faces":
        return Part.from_geometry_multi_face(g, size_mm=(W, H))
    rings = sorted(g.to_polygons(0.01), key=lambda r: -Polygon(r).area)
    if reader == "polygons":
        return Part.from_polygons(rings[0], rings[1:], size_mm=(W, H))
    return Part(g, size_mm=(W, H))


# A hole sharing an edge (or a point) with its outline, or with another hole, was read as a solid of its own by
# the offset: the plate was cut as a plain rectangle and the notch as a square grown the wrong way (or, on the
# line, the rectangle's whole edge ran through the notch).
@pytest.mark.parametrize("side", list(SIDES))
@pytest.mark.parametrize("name,reader", READ)
def test_laser_road_cuts_a_hole_drawn_against_its_outline(name, reader, side):
    body, material = AGAINST[name]
    judge_cut(_plate_part(body, reader), _y(material), side)


def judge_cut(part, material, side, replay=True):
    """The contour of `part` on `side`, through lead-ins and travel ordering to G-code and back (replayed by
    rs274 where installed and `replay` is set): every lit point on shapely's kerf outline of `material`, the
    whole outline cut, each ring after the rings inside it. Returns the lit points."""
    cut = contour(part, offset_mm=KERF, cut_side=side).ops
    job = Ops()
    job.job_start()
    job.set_power(POWER)
    job.set_feed_rate(1500)
    job.extend(cut)
    job.job_end()
    job.apply_lead_in_out(LEAD_IN, LEAD_OUT)
    job.optimize_travel(allow_flip=True)
    program = job.to_gcode(LASER, CONTEXT)["text"]
    runs = rs274_runs(program) if replay and shutil.which("rs274") else Moves(program).cut_runs()
    kerf = material.buffer(SIDES[side], join_style="mitre", mitre_limit=2.0) if SIDES[side] else material
    lit = shapely.points(np.vstack([_dense(r, 0.05) for r in runs]))
    off = shapely.distance(lit, kerf.boundary)
    if SIDES[side]:
        # A sharp corner is mitred up to twice the kerf out, squared off where GEOS and Clipper differ.
        d = shapely.distance(lit, material.boundary)
        off[(d >= KERF - TOL) & (d <= 2 * KERF + TOL)] = 0.0
    assert float(off.max()) <= TOL
    # The whole kerf outline is cut, the notch's sides and bottom included.
    rings = [Polygon(r) for p in getattr(kerf, "geoms", [kerf]) for r in (p.exterior, *p.interiors)]
    samples = shapely.points(np.vstack([_dense(list(r.exterior.coords), 0.2) for r in rings]))
    _, gaps = shapely.STRtree(lit).query_nearest(samples, return_distance=True, all_matches=False)
    if SIDES[side]:
        # Beyond the kerf only at a mitred corner, which either side may square off nearer.
        gaps[shapely.distance(samples, material.boundary) > KERF + TOL / 5] -= KERF
    assert float(gaps.max()) <= TOL
    # Holes before the outline round them.
    # Each run belongs to the ring most of it lies on (a tangent hole and its outline share a point).
    cuts = {k: [] for k in range(len(rings))}
    for i, run in enumerate(runs):
        d = [float(np.median(shapely.distance(shapely.points(_dense(run)), r.exterior))) for r in rings]
        if min(d) < TOL:
            cuts[int(np.argmin(d))].append(i)
    assert all(cuts.values())
    for a, ra in enumerate(rings):
        for b, rb in enumerate(rings):
            if rb.area < ra.area and ra.contains(rb.representative_point()):
                assert max(cuts[b]) < min(cuts[a]), (a, b)
    return lit


# --- shapes drawn over each other, drawn from every vertex --------------------------------------------


def filled(rings):
    """What the part reader takes a drawing's rings for: a ring is covered by the rings that hold all of it;
    an even number of covers makes it material, less the rings one deeper inside it; the pieces are one."""
    shapes = [Polygon(r) for r in rings]
    covers = [[j for j, b in enumerate(shapes) if j != i and b.covers(a)] for i, a in enumerate(shapes)]
    depth = [len(c) for c in covers]
    return unary_union([a.difference(unary_union([shapes[q] for q in range(len(shapes))
                                                  if i in covers[q] and depth[q] == depth[i] + 1]))
                        for i, a in enumerate(shapes) if depth[i] % 2 == 0])


def _ring(cx, cy, r, n=16, phase=0.3):
    return [(cx + r * math.cos(phase + 2 * math.pi * k / n), cy + r * math.sin(phase + 2 * math.pi * k / n))
            for k in range(n)]


def _rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def _glyphs():
    """An O with its counter and a C drawn over it, from the system font (a few hundred vertices a ring)."""
    rings = []
    for ch, dx in (("O", 0.0), ("C", 6.0)):
        g = text_to_geometry(ch, FontConfig("DejaVu Sans", 40.0))
        g.transform(Matrix.translation(10.0 + dx, 10.0))
        rings += g.to_polygons(0.02)
    return rings


def _olympic():
    """Five rings, each crossing its neighbours' rims and holes."""
    return [r for k, (cx, cy) in enumerate([(20, 40), (45, 40), (70, 40), (32, 28), (57, 28)])
            for r in (_ring(cx, cy, 12, 40, 0.1 * k), _ring(cx, cy, 10, 40, 0.2 * k)[::-1])]


PLATE_RINGS = _rect(0, 0, 60, 40)
OVER = {
    "two circles over each other": [_ring(25, 20, 12), _ring(37, 20, 12)],
    "a square across the outline": [PLATE_RINGS, _rect(50, 10, 70, 20)],
    "a circle across the outline and a hole": [PLATE_RINGS, _ring(30, 40, 6), _rect(10, 10, 20, 20)],
    "two holes over each other": [PLATE_RINGS, _rect(10, 10, 30, 30), _rect(20, 15, 40, 25)],
    "a hole over a part in a hole": [PLATE_RINGS, _rect(5, 5, 55, 35), _rect(15, 10, 35, 30), _ring(35, 20, 6)],
    "a notch and a corner on the edge": [PLATE_RINGS, _rect(20, 0, 30, 10), [(45, 0), (52, 12), (38, 12)]],
    "a part against its hole's wall": [PLATE_RINGS, _rect(10, 10, 50, 30), _rect(10, 15, 20, 25)],
    "letters over each other": _glyphs(),
    "rings over each other": _olympic(),
}
# A boundary with islands: the islands lie in the outline (one crossing it would be a hole to the stock region
# and material to the drawing's fill).
AS_ISLANDS = ("two holes over each other", "a hole over a part in a hole", "a part against its hole's wall")


def _starts(rings, i):
    """The drawing with ring i drawn from each of its vertices (four of a ring of more than eight)."""
    r = rings[i]
    step = 1 if len(r) <= 8 else len(r) // 4
    return [[q if j != i else r[k:] + r[:k] for j, q in enumerate(rings)] for k in range(0, len(r), step)]


def _part_of_rings(rings, reader):
    if reader == "polygons":
        return Part.from_polygons(rings[0], rings[1:], size_mm=(W, H))
    g = Geometry()
    for r in rings:
        g.extend(Geometry.from_points([(x, y, 0.0) for x, y in r], True))
    if reader == "faces":
        return Part.from_geometry_multi_face(g, size_mm=(W, H))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the letters' other shapes are left out of the single face
        return Part(g, size_mm=(W, H))


# Crossing shapes through the contour road were offset each on its own: two circles drawn over each other were
# cut as two whole circles, the beam running through the material of the other, and the cut changed with the
# ring a drawing started on; a ring starting on another's edge was a solid or a hole by where it started.
@pytest.mark.parametrize("name,reader", [(name, reader) for name in OVER for reader in ("drawn", "faces", "polygons")
                                         if reader != "polygons" or name in AS_ISLANDS])
def test_laser_road_cuts_shapes_drawn_over_each_other_wherever_they_start(name, reader):
    rings = OVER[name]
    material = filled(rings)
    first = None
    for i in range(len(rings)):
        for drawn in _starts(rings, i):
            lit = judge_cut(_part_of_rings(drawn, reader), material, "outside", replay=first is None)
            first = lit if first is None else first
            # The same cut: every lit point of one near one of the other, both ways.
            for a, b in ((lit, first), (first, lit)):
                assert float(shapely.STRtree(b).query_nearest(a, return_distance=True)[1].max()) <= TOL
