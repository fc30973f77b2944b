"""Drawings a mill user brings, run along the README's road and judged from the G-code (gcode_judge).

Each case is an SVG page in millimetres (y down) and, built beside it with shapely from the same shape
descriptions, the area to cut in millimetres with y up. `python -m tests.cnc.road_round2_cases` prints the table.
"""

from __future__ import annotations

import dataclasses
import math
import sys
import time
import warnings

import numpy as np
from shapely.geometry import Polygon, box, Point
from shapely.ops import unary_union
from shapely import affinity

from tolvik.cnc.execution.intent import create_intent, run_intent, run_intents
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Matrix
from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.svg import svg_page_mapping, svg_string_to_geometry

from . import gcode_judge as J

MM = dict(preamble=["G21", "G90", "G17", "G0 Z10"], postscript=["M2"], modal_feedrate=True)
INCH = dict(preamble=["G20", "G90", "G17", "G0 Z0.4"], postscript=["M2"], modal_feedrate=True)


@dataclasses.dataclass
class Sheet:
    """Shapes on a w x h mm page: ('rect', x, y, w, h) / ('circle', cx, cy, r) / ('path', d, shapely polygon y-down)."""

    w: float
    h: float
    shapes: list

    def svg(self):
        body = []
        for s in self.shapes:
            if s[0] == "rect":
                body.append(f'<rect x="{s[1]:g}" y="{s[2]:g}" width="{s[3]:g}" height="{s[4]:g}"/>')
            elif s[0] == "circle":
                body.append(f'<circle cx="{s[1]:g}" cy="{s[2]:g}" r="{s[3]:g}"/>')
            else:
                body.append(f'<path d="{s[1]}"/>')
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.w:g}mm" height="{self.h:g}mm" '
                f'viewBox="0 0 {self.w:g} {self.h:g}"><g fill="none" stroke="#000" stroke-width="0.1">'
                + "".join(body) + "</g></svg>")

    def polys(self):
        """Each shape as a shapely polygon, y up."""
        out = []
        for s in self.shapes:
            if s[0] == "rect":
                p = box(s[1], s[2], s[1] + s[3], s[2] + s[4])
            elif s[0] == "circle":
                p = Point(s[1], s[2]).buffer(s[3], 256)
            else:
                p = s[2]
            out.append(affinity.scale(p, 1, -1, origin=(0, self.h / 2)))
        return out

    def area(self):
        """Even-odd fill of the shapes (rings inside an odd number of others are material)."""
        polys = self.polys()
        a = Polygon()
        for p in polys:
            a = a.symmetric_difference(p)
        return a


def bezier_blob(cx, cy, r):
    """A closed shape of four cubic Béziers, its path text and its shapely polygon (y down)."""
    k = 0.9 * r
    pts = [(cx + r, cy), (cx, cy + 0.6 * r), (cx - r, cy), (cx, cy - 1.3 * r)]
    ctrl = [((cx + r, cy + k * 0.5), (cx + 0.5 * r, cy + 0.6 * r)), ((cx - 0.5 * r, cy + 0.6 * r), (cx - r, cy + 0.5 * k)),
            ((cx - r, cy - 0.8 * r), (cx - 0.4 * r, cy - 1.3 * r)), ((cx + 0.4 * r, cy - 1.3 * r), (cx + r, cy - 0.8 * r))]
    d = f"M {pts[0][0]:g} {pts[0][1]:g} "
    ring = []
    for i in range(4):
        p0, p3 = pts[i], pts[(i + 1) % 4]
        c1, c2 = ctrl[i]
        d += f"C {c1[0]:g} {c1[1]:g} {c2[0]:g} {c2[1]:g} {p3[0]:g} {p3[1]:g} "
        for t in np.linspace(0, 1, 400, endpoint=False):
            u = 1 - t
            ring.append(tuple(u ** 3 * np.array(p0) + 3 * u * u * t * np.array(c1) + 3 * u * t * t * np.array(c2)
                              + t ** 3 * np.array(p3)))
    return d + "Z", Polygon(ring)


def text_sheet(word, height, family="DejaVu Sans"):
    from .drawing_oracle import text
    from shapely import wkt
    d = text(word, family=family, height=height, margin=5.0)
    return d.svg, wkt.loads(d.area_wkt)


def sheets():
    """name -> (svg, area y-up)."""
    out = {}

    def add(name, sheet):
        out[name] = (sheet.svg(), sheet.area())

    for t in (2.9, 3.0, 3.1):  # tool diameter 3
        # two rooms with a wall of t between them, each its own pocket
        add(f"rooms-wall{t:g}", Sheet(70, 40, [("rect", 5, 5, 28, 30), ("rect", 33 + t, 5, 28, 30)]))
        # a wall standing from the outline into one pocket, the rooms joined round its end
        add(f"peninsula{t:g}", Sheet(70, 40, [("rect", 5, 5, 60, 30), ("rect", 35 - t / 2, 5, t, 22)]))
    for w in (3.0, 3.002, 3.01, 3.03, 4.0):
        add(f"slot{w:g}", Sheet(60, 20, [("rect", 5, 10 - w / 2, 50, w)]))
    # a bore with a keyway (4 wide, 3 deep) drawn as one outline
    r, kw = 10.0, 4.0
    y0 = math.sqrt(r * r - (kw / 2) ** 2)
    key = (f"M {30 - kw / 2:g} {30 - y0:.6f} L {30 - kw / 2:g} {30 - r - 3:g} L {30 + kw / 2:g} {30 - r - 3:g} "
           f"L {30 + kw / 2:g} {30 - y0:.6f} A {r:g} {r:g} 0 1 1 {30 - kw / 2:g} {30 - y0:.6f} Z")
    keypoly = unary_union([Point(30, 30).buffer(r, 256), box(30 - kw / 2, 30 - r - 3, 30 + kw / 2, 30 - y0 + 0.01)])
    out["keyway"] = (Sheet(60, 60, [("path", key, keypoly)]).svg(), affinity.scale(keypoly, 1, -1, origin=(0, 30)))
    add("island-touching-wall", Sheet(70, 50, [("rect", 5, 5, 60, 40), ("circle", 17, 25, 12)]))
    add("islands-closer-than-tool", Sheet(80, 50, [("rect", 5, 5, 70, 40), ("circle", 30, 25, 8),
                                                   ("circle", 30 + 16 + 2, 25, 8)]))
    add("boss", Sheet(70, 70, [("rect", 5, 5, 60, 60), ("circle", 35, 35, 15)]))
    d, p = bezier_blob(35, 35, 25)
    add("bezier-with-circle-island", Sheet(70, 70, [("path", d, p), ("circle", 35, 30, 6)]))
    add("circle", Sheet(50, 50, [("circle", 25, 25, 20)]))
    add("tiny-pockets", Sheet(60, 30, [("rect", 5, 5, 30, 20), ("circle", 45, 15, 1.2), ("rect", 50, 10, 2, 2)]))
    add("no-helix-10", Sheet(60, 20, [("rect", 5, 5, 50, 10)]))
    add("no-helix-5", Sheet(60, 20, [("rect", 5, 7.5, 50, 5)]))
    add("square-40", Sheet(50, 50, [("rect", 5, 5, 40, 40)]))
    return out


# name, sheet, tool radius, target z, extra plan options, dialect
CASES = [
    *[(f"rooms-wall{t:g}", 1.5, -3.0, {}, MM) for t in (2.9, 3.0, 3.1)],
    *[(f"peninsula{t:g}", 1.5, -3.0, {}, MM) for t in (2.9, 3.0, 3.1)],
    *[(f"slot{w:g}", 1.5, -3.0, {}, MM) for w in (3.0, 3.002, 3.01, 3.03, 4.0)],
    ("keyway", 1.5, -3.0, {}, MM),
    ("keyway-r1.9", 1.9, -3.0, {}, MM),
    ("text-B8", 0.5, -1.0, {"step_over": 0.4}, MM),
    ("step-over-wide", 1.5, -3.0, {"step_over": 2.8}, MM),
    ("island-touching-wall", 1.5, -3.0, {}, MM),
    ("islands-closer-than-tool", 1.5, -3.0, {}, MM),
    ("boss", 3.0, -5.0, {}, MM),
    ("bezier-with-circle-island", 2.0, -4.0, {}, MM),
    ("circle", 2.0, -4.0, {}, MM),
    ("text", 0.5, -1.0, {"step_over": 0.4}, MM),
    ("tiny-pockets", 1.5, -2.0, {}, MM),
    ("no-helix-10", 1.5, -3.0, {}, MM),
    ("no-helix-5", 1.5, -3.0, {}, MM),
    ("pitch-large", 1.5, -3.0, {"plunge_pitch": 10.0}, MM),
    ("pitch-small", 1.5, -3.0, {"plunge_pitch": 0.05}, MM),
    ("shallow", 1.5, -0.05, {}, MM),
    ("deep", 1.5, -25.0, {}, MM),
    ("inch", 1.5, -3.0, {}, INCH),
]
ALIAS = {"keyway-r1.9": "keyway", "step-over-wide": "islands-closer-than-tool", "pitch-large": "square-40", "pitch-small": "square-40", "shallow": "square-40", "deep": "square-40",
         "inch": "bezier-with-circle-island"}


def run(svg, r, z, opts, dialect, finishing=True, step_over=None):
    sx, sy, off, size = svg_page_mapping(svg)
    g = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy)
    g.transform(Matrix.translation(*off))
    part = Part.from_geometry_multi_face(g, size_mm=size)
    job = Ops()
    job.job_start()
    job.set_spindle_rpm(12000)
    job.set_feed_rate(1200)
    said = []
    opts = dict(opts)
    opts.setdefault("step_over", step_over or min(1.0, r))
    for face in part.face_ids:
        with warnings.catch_warnings(record=True) as w:
            warnings.simplefilter("always")
            try:
                plan = plan_clearing(part, face, tool_radius=r, target_z=z, finishing=finishing, **opts)
            except ValueError as e:  # the tool fits nowhere in this face: the user goes on with the others
                said.append(f"face {face!r} refused: {str(e)[:60]}")
                continue
            job.extend(run_intent(create_intent(plan, part, 1)))
        said += [str(x.message)[:80] for x in w]
    job.job_end()
    ctx = {"unit_scale": 1 / 25.4, "gcode_precision": 4} if dialect is INCH else {}
    return job.to_gcode(GcodeDialectSpec(**dialect), ctx)["text"], said, len(part.face_ids)


def part_of(sheet):
    svg = sheet.svg()
    sx, sy, off, size = svg_page_mapping(svg)
    g = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy)
    g.transform(Matrix.translation(*off))
    return Part.from_geometry_multi_face(g, size_mm=size), sheet.area()


def two_depths(r=1.5):
    """A 60 x 40 pocket 3 deep with a 20 x 15 pocket 6 deep in it: one part a depth, run side by side."""
    outer, a_out = part_of(Sheet(70, 50, [("rect", 5, 5, 60, 40)]))
    inner, a_in = part_of(Sheet(70, 50, [("rect", 25, 17, 20, 15)]))
    job = Ops()
    job.job_start()
    job.set_spindle_rpm(12000)
    job.set_feed_rate(1200)
    intents = [create_intent(plan_clearing(p, "", tool_radius=r, step_over=1.0, target_z=z, finishing=True), p, 1)
               for p, z in ((outer, -3.0), (inner, -6.0))]
    for ops in run_intents(intents):
        job.extend(ops)
    job.job_end()
    return job.to_gcode(GcodeDialectSpec(**MM), {})["text"], [(-3.0, a_out), (-6.0, a_in)]


def main(names=None):
    sh = sheets()
    sh["text"] = text_sheet("Mill", 12.0)
    sh["text-B8"] = text_sheet("B8&", 10.0, family="DejaVu Serif")
    for name, r, z, opts, dialect in CASES:
        if names and name not in names:
            continue
        svg, area = sh[ALIAS.get(name, name)]
        t0 = time.time()
        try:
            prog, said, faces = run(svg, r, z, opts, dialect)
        except Exception as e:  # noqa: BLE001 - a case that fails is a row of the table
            print(f"{name:28s} FAILED {type(e).__name__}: {e}")
            continue
        if dialect is MM:
            v = J.judge(prog, r, [(z, area)])
        else:  # inch words of four decimals, replayed by rs274 to four
            v = J.judge(prog, r, [(z, area)], tol=0.004, ztol=0.004, rapid_tol=0.025)
        print(f"{name:28s} r={r:g} z={z:g} faces={faces} {v.row()} {time.time() - t0:.1f}s"
              + (f" said={said}" if said else ""), flush=True)

    if not names or "two-depths" in names:
        prog, layers = two_depths()
        print(f"{'two-depths':28s} r=1.5 z=-3/-6 faces=2 {J.judge(prog, 1.5, layers).row()}")


if __name__ == "__main__":
    main(sys.argv[1:])
