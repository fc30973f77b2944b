"""Drawings machined the way a user does it, judged by an independent oracle (shapely).

A drawing is SVG text with several shapes on a page in millimetres, plus the area a
reader of that drawing means to cut, built here with shapely from the same shape
descriptions (never from tolvik's reading of the SVG). The road is the README's:
``extract_svg_metadata``, ``svg_string_to_geometry`` mapped to millimetres with y up,
``Part.from_geometry_multi_face``, every face planned with ``plan_clearing`` and run
with ``create_intent`` / ``run_intent`` into one job, and the job encoded as G-code
for a milling machine.

The whole job is judged move by move (the checks of pocket_oracle, over all faces):
gouge, travel over uncut stock, engagement of first cuts, cleared share with
finishing, a toolpath for every shape the tool fits; and beside them:
- each face's cuts stay inside one shape of the drawing;
- no move goes anywhere no step named: every motion's end lies inside the drawing;
- the program is complete: every axis on the first motion line, a feed rate and the
  spindle before the first cut, no non-finite number, a program end; where LinuxCNC's
  ``rs274`` is installed, it replays the program to its end without a message.

Shared by tests/cnc/test_drawings.py and bench/bench_acceptance.py.
"""

from __future__ import annotations

import dataclasses
import math
import random
import re
import shutil
import subprocess
import types
import warnings

import numpy as np
import shapely
from shapely.geometry import LineString, Point, Polygon, box
from shapely import affinity
from shapely.ops import unary_union

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Matrix
from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.svg import svg_string_to_geometry
from tolvik.svg.metadata import extract_svg_metadata

from . import pocket_oracle as O
from .. import rs274

ROUND = 256  # segments per quarter circle of the oracle's own circles
QUAD = 16  # segments per quarter circle of a reach
ENDPOINT_TOL = 0.05  # mm a motion's end may lie outside the drawing
MILL = dict(preamble=["G21", "G90", "G17", "G0 Z10"], postscript=["M2"], modal_feedrate=True)
CHECKS = O.CHECKS + ("faces", "endpoints", "program", "uncut")
LEFT_SHARE = 0.5  # a piece of the tool-centre area whose reach is cleared less than this is left uncut
LEFT_AREA = 0.5  # mm^2 of its reach, at the least, left uncut


# --- drawings -----------------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Drawing:
    """A page of w x h mm; `body` is the SVG content in page coordinates (y down);
    `area_wkt` the area to cut in millimetres with y up."""

    name: str
    w: float
    h: float
    body: str
    area_wkt: str

    @property
    def svg(self):
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.w:g}mm" height="{self.h:g}mm" '
                f'viewBox="0 0 {self.w:g} {self.h:g}">{self.body}</svg>')

    @property
    def area(self):
        return shapely.from_wkt(self.area_wkt)

    def r_max(self):
        """The radius of the largest circle inside any one shape of the drawing."""
        return max(shapely.maximum_inscribed_circle(g, 0.01).length for g in _parts(self.area))


def _parts(geom):
    return [g for g in getattr(geom, "geoms", [geom]) if isinstance(g, Polygon) and not g.is_empty]


class Page:
    """Builds a drawing: shapes written to SVG with y flipped, and the area they mean."""

    def __init__(self, name, w, h):
        self.name, self.w, self.h = name, w, h
        self.elements = []

    def _y(self, y):
        return self.h - y

    def _d(self, rings):
        out = []
        for ring in rings:
            pts = list(ring)
            out.append("M" + " L".join(f"{x:.6g} {self._y(y):.6g}" for x, y in pts) + " Z")
        return " ".join(out)

    def path(self, *rings, evenodd=True):
        """One <path> whose subpaths are the rings (points in mm, y up)."""
        rule = ' fill-rule="evenodd"' if evenodd else ""
        self.elements.append(f'<path d="{self._d(rings)}"{rule}/>')
        return self

    def rect(self, x0, y0, x1, y1):
        self.elements.append(f'<rect x="{x0:g}" y="{self._y(y1):g}" width="{x1 - x0:g}" height="{y1 - y0:g}"/>')
        return self

    def circle(self, cx, cy, r):
        self.elements.append(f'<circle cx="{cx:g}" cy="{self._y(cy):g}" r="{r:g}"/>')
        return self

    def ellipse(self, cx, cy, rx, ry):
        self.elements.append(f'<ellipse cx="{cx:g}" cy="{self._y(cy):g}" rx="{rx:g}" ry="{ry:g}"/>')
        return self

    def raw(self, element):
        self.elements.append(element)
        return self

    def done(self, area):
        return Drawing(self.name, self.w, self.h, "".join(self.elements), shapely.to_wkt(area, rounding_precision=-1))


def disk(cx, cy, r):
    return Point(cx, cy).buffer(r, quad_segs=ROUND)


def ring_of(poly):
    return list(poly.exterior.coords)[:-1]


def evenodd(rings):
    """The area of rings read by the even-odd rule."""
    out = Polygon()
    for ring in rings:
        out = out.symmetric_difference(shapely.make_valid(Polygon(ring)))
    return out


def nonzero(rings):
    """The area of rings read by the nonzero rule: the faces their edges cut the plane into whose
    winding number is not 0 (overlapping strokes of a script font stay filled)."""
    edges = unary_union([LineString(list(r) + [r[0]]) for r in rings])
    shells = [(Polygon(r), 1 if Polygon(r).exterior.is_ccw else -1) for r in rings]
    shells = [(shapely.make_valid(p), w) for p, w in shells]
    kept = []
    for face in shapely.polygonize(list(getattr(edges, "geoms", [edges]))).geoms:
        q = face.representative_point()
        if sum(w for p, w in shells if p.contains(q)) != 0:
            kept.append(face)
    return unary_union(kept)


# The families. Each returns a Drawing.


def two_rectangles():
    a, b = box(10, 10, 50, 40), box(70, 10, 110, 40)
    return Page("two-rects", 120, 50).rect(10, 10, 50, 40).rect(70, 10, 110, 40).done(a.union(b))


def ring_with_island_in_its_hole():
    outline, sq = box(10, 10, 150, 110), box(72, 52, 88, 68)
    ring = disk(80, 60, 35).difference(disk(80, 60, 22))
    rings = [ring_of(outline), ring_of(disk(80, 60, 35)), ring_of(disk(80, 60, 22)), ring_of(sq)]
    return Page("ring-nest", 160, 120).path(*rings).done(outline.difference(ring).difference(sq))


def islands_touching():
    outline = box(10, 10, 150, 100)
    islands = [box(10, 40, 35, 60), box(60, 30, 80, 70), box(80, 40, 100, 60),
               Polygon([(150, 100), (130, 100), (150, 80)])]
    rings = [ring_of(outline)] + [ring_of(i) for i in islands]
    return Page("islands-touch", 160, 110).path(*rings).done(outline.difference(unary_union(islands)))


def annulus(r_out=40.0, r_in=15.0):
    area = disk(50, 50, r_out).difference(disk(50, 50, r_in))
    return Page(f"annulus{r_out:g}-{r_in:g}", 100, 100).circle(50, 50, r_out).circle(50, 50, r_in).done(area)


def round_pockets():
    """A circle, an ellipse and a slot drawn with arcs."""
    p = Page("round", 160, 80).circle(30, 40, 22).ellipse(85, 40, 25, 15)
    # A slot 14 wide from (120, 20) to (120, 60) as two lines and two half circles.
    h = p.h
    p.raw(f'<path d="M113 {h - 20:g} A7 7 0 0 0 127 {h - 20:g} L127 {h - 60:g} A7 7 0 0 0 113 {h - 60:g} Z"/>')
    ell = affinity.scale(disk(0, 0, 1), 25, 15).buffer(0)
    ell = affinity.translate(ell, 85, 40)
    slot = LineString([(120, 20), (120, 60)]).buffer(7, quad_segs=ROUND)
    return p.done(unary_union([disk(30, 40, 22), ell, slot]))


def spiral_channel(turns=4, width=12.0, wall=4.0, r0=12.0):
    pitch = width + wall
    n = int(turns * 180)
    th = np.linspace(0, 2 * math.pi * turns, n + 1)
    rad = r0 + pitch * th / (2 * math.pi)
    c = r0 + pitch * turns + width
    centre = LineString(np.column_stack([c + rad * np.cos(th), c + rad * np.sin(th)]))
    area = centre.buffer(width / 2, quad_segs=32).simplify(0.005)
    size = 2 * c
    return Page(f"spiral{turns}", size, size).path(ring_of(area)).done(Polygon(ring_of(area)))


def maze(n=5, corridor=12.0, wall=4.0, seed=3):
    """A perfect n x n maze: its corridors are the area to cut."""
    rng = random.Random(seed)
    cell = corridor + wall
    seen, stack, links = {(0, 0)}, [(0, 0)], []
    while stack:
        x, y = stack[-1]
        nxt = [(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))
               if 0 <= x + dx < n and 0 <= y + dy < n and (x + dx, y + dy) not in seen]
        if not nxt:
            stack.pop()
            continue
        q = rng.choice(nxt)
        seen.add(q)
        links.append(((x, y), q))
        stack.append(q)
    x0 = wall + 5

    def room(i, j):
        return box(x0 + i * cell, x0 + j * cell, x0 + i * cell + corridor, x0 + j * cell + corridor)

    area = unary_union([room(*a).union(room(*b)).envelope for a, b in links])
    size = 2 * x0 + n * cell - wall
    rings = [ring_of(area)] + [list(i.coords)[:-1] for i in area.interiors]
    return Page(f"maze{n}", size, size).path(*rings).done(area)


def slits(width=4.0, depth=20.0):
    """A rectangle with slits narrower than a 6 mm tool cut into it from its edges, and a notch."""
    outline = box(10, 10, 110, 70)
    cuts = [box(30 + 25 * k, 70 - depth, 30 + 25 * k + width, 70) for k in range(3)]
    cuts.append(box(10, 35, 10 + depth, 35 + width / 2))  # a notch in the left wall
    area = outline.difference(unary_union(cuts))
    return Page(f"slits{width:g}", 120, 80).path(ring_of(area)).done(area)


def crossing_bar_and_band():
    bar = box(10, 40, 110, 52.5)
    u = Polygon([(30, 10), (90, 10), (90, 80), (78, 80), (78, 22), (42, 22), (42, 80), (30, 80)])
    return Page("bar-band", 120, 90).path(ring_of(bar)).path(ring_of(u)).done(bar.union(u))


def overlapping_icon():
    """A cup: body, lid and handle drawn as separate overlapping shapes."""
    body = box(30, 10, 80, 60)
    lid = box(25, 55, 85, 68)
    handle = disk(85, 35, 14).difference(disk(85, 35, 6))
    p = Page("icon", 120, 80).rect(30, 10, 80, 60).rect(25, 55, 85, 68)
    p.path(ring_of(disk(85, 35, 14)), ring_of(disk(85, 35, 6)))
    return p.done(unary_union([body, lid, handle]))


def _bezier(p0, c1, c2, p3, n=24):
    t = np.linspace(0, 1, n + 1)[1:, None]
    u = 1 - t
    return list(map(tuple, u ** 3 * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t ** 3 * p3))


def text(word, family="DejaVu Sans", height=40.0, bold=True, margin=10.0, fill=None):
    """The outlines of a word whose capitals are `height` mm high, filled by the nonzero rule
    (`fill`, by default the even-odd rule, which reads the same where no strokes overlap)."""
    from tolvik.geo.shape.text import FontConfig, text_to_geometry

    font = FontConfig(family, 10.0, bold=bold)
    g = text_to_geometry(word, font)
    x0, y0, x1, y1 = g.rect()
    cap = text_to_geometry("H", font).rect()
    s = height / (cap[3] - cap[1])

    def mm(p):
        return np.array([margin + s * (p[0] - x0), margin + s * (p[1] - y0)])

    rings, ring, pos = [], [], None
    for c in g.iter_typed_commands():
        kind = type(c).__name__
        end = mm(c.end)
        if kind == "Move":
            if len(ring) > 2:
                rings.append(ring)
            ring = [tuple(end)]
        elif kind == "Bezier":
            ring += _bezier(pos, mm(c.control1), mm(c.control2), end)
        elif kind == "Line":
            ring.append(tuple(end))
        else:
            raise ValueError(f"unexpected {kind} in a text outline")
        pos = end
    if len(ring) > 2:
        rings.append(ring)
    rings = [[p for k, p in enumerate(r) if k == 0 or math.dist(p, r[k - 1]) > 1e-9] for r in rings]
    w, h = s * (x1 - x0) + 2 * margin, s * (y1 - y0) + 2 * margin
    tag = re.sub(r"\W", "", family.replace("DejaVu ", "").lower()) or "sans"
    name = f"text-{re.sub(r'[^A-Za-z0-9]', '_', word)}-{tag}{height:g}"
    return Page(name, w, h).path(*rings, evenodd=False).done((fill or evenodd)(rings))


_PATH_TOKEN = re.compile(r"[MLQCZmlqcz]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def path_rings(d, h):
    """The rings of an SVG path of absolute M, L, Q, C and Z commands (page coordinates, y down),
    flattened finely, in millimetres with y up. An open subpath is closed."""
    tokens = _PATH_TOKEN.findall(d)
    rings, ring, pos, k, cmd = [], [], None, 0, None

    def num():
        nonlocal k
        k += 1
        return float(tokens[k - 1])

    def pt():
        x = num()
        return np.array([x, num()])

    while k < len(tokens):
        if tokens[k].isalpha():
            cmd = tokens[k]
            k += 1
        if cmd == "M":
            if len(ring) > 2:
                rings.append(ring)
            pos = pt()
            ring = [tuple(pos)]
            cmd = "L"
        elif cmd == "L":
            pos = pt()
            ring.append(tuple(pos))
        elif cmd == "Q":
            q, end = pt(), pt()
            ring += _bezier(pos, pos + 2 / 3 * (q - pos), end + 2 / 3 * (q - end), end, 64)
            pos = end
        elif cmd == "C":
            c1, c2, end = pt(), pt(), pt()
            ring += _bezier(pos, c1, c2, end, 64)
            pos = end
        elif cmd == "Z":
            if len(ring) > 2:
                rings.append(ring)
            ring = []
        else:
            raise ValueError(f"path command {cmd!r} is not read here")
    if len(ring) > 2:
        rings.append(ring)
    return [[(x, h - y) for x, y in r] for r in rings]


def path_drawing(name, w, h, d):
    """A page holding one filled path written as SVG path data (y down)."""
    area = evenodd(path_rings(d, h))
    return Page(name, w, h).raw(f'<path d="{d}"/>').done(area)


# A glyph "8" 9.6 mm tall as a font exports it: quadratic curves, two counters.
EIGHT = ("M 8.4268 5.4000 Q 9.8123 5.4000 10.6746 5.9640 Q 11.5390 6.5259 11.5390 7.6764 Q 11.5390 8.5142 11.0874 9.0639 "
         "Q 10.6378 9.6115 9.9308 9.9527 Q 10.3762 10.2000 10.8074 10.5351 Q 11.2386 10.8682 11.5267 11.3198 "
         "Q 11.8148 11.7693 11.8148 12.3844 Q 11.8148 13.1425 11.4470 13.7310 Q 11.0812 14.3195 10.3292 14.6608 "
         "Q 9.5773 15.0000 8.4003 15.0000 Q 6.6225 15.0000 5.8112 14.2807 Q 5.0000 13.5614 5.0000 12.4110 "
         "Q 5.0000 11.4424 5.4843 10.9070 Q 5.9686 10.3696 6.7001 9.9916 Q 6.1116 9.5992 5.6927 9.0373 "
         "Q 5.2759 8.4733 5.2759 7.6641 Q 5.2759 6.9183 5.6805 6.4156 Q 6.0851 5.9109 6.7921 5.6554 "
         "Q 7.4991 5.4000 8.4268 5.4000 Z M 8.4146 7.2186 Q 8.0999 7.2186 7.8710 7.4026 Q 7.6421 7.5844 7.6421 7.8991 "
         "Q 7.6421 8.1995 7.8567 8.4488 Q 8.0733 8.6960 8.3880 8.8656 Q 8.6618 8.7103 8.9172 8.4937 "
         "Q 9.1727 8.2771 9.1727 7.8991 Q 9.1727 7.5844 8.9438 7.4026 Q 8.7149 7.2186 8.4146 7.2186 Z "
         "M 7.3152 12.3068 Q 7.3152 12.6991 7.5951 12.9402 Q 7.8771 13.1814 8.3737 13.1814 Q 8.9499 13.1814 9.2238 12.9607 "
         "Q 9.4996 12.7379 9.4996 12.3579 Q 9.4996 12.0697 9.3280 11.8347 Q 9.1584 11.5997 8.9295 11.4301 "
         "Q 8.7006 11.2605 8.5453 11.1686 L 8.3737 11.0644 Q 7.9425 11.2851 7.6278 11.5875 Q 7.3152 11.8879 7.3152 12.3068 Z")


def serif_i():
    """A serif capital I: stem 7.1 mm, serifs 12 x 3."""
    ring = [(10, 10), (22, 10), (22, 13), (19.55, 13), (19.55, 37), (22, 37), (22, 40), (10, 40), (10, 37),
            (12.45, 37), (12.45, 13), (10, 13)]
    return Page("serif-I", 32, 50).path(ring).done(Polygon(ring))


def rounded_slot(width=6.25):
    slot = LineString([(15, 15), (55, 15)]).buffer(width / 2, quad_segs=ROUND)
    return Page(f"slot{width:g}", 70, 30).path(ring_of(slot)).done(Polygon(ring_of(slot)))


def round_ended_bars(name, w, h, bars):
    """Bars drawn as <rect>s whose corner radius is half their width (round ends), each turned by
    rotate(angle cx cy) on the page: bars are (x, y, width, height, angle, cx, cy) in page units (y down)."""
    p = Page(name, w, h)
    shapes = []
    for x, y, bw, bh, angle, cx, cy in bars:
        rx = min(bw, bh) / 2
        turn = f' transform="rotate({angle:g} {cx:g} {cy:g})"' if angle else ""
        p.raw(f'<rect x="{x:g}" y="{y:g}" width="{bw:g}" height="{bh:g}" rx="{rx:g}"{turn}/>')
        axis = [(x + rx, y + rx), (x + rx, y + bh - rx)] if bw <= bh else [(x + rx, y + rx), (x + bw - rx, y + rx)]
        bar = affinity.rotate(LineString(axis).buffer(rx, quad_segs=ROUND), angle, origin=(cx, cy))
        shapes.append(affinity.scale(bar, 1, -1, origin=(0, h / 2)))
    return p.done(unary_union(shapes))


def dashes(columns=5, rows=2):
    """A group of separate round-ended dashes 4 x 13, each turned its own way."""
    bars = []
    for i in range(columns):
        for j in range(rows):
            x, y = 6 + 9 * i, 5 + 18 * j
            bars.append((x, y, 4, 13, (17 * (i + 2 * j)) % 60 - 60, x + 2, y + 6.5))
    return round_ended_bars("dashes", 9 * columns + 7, 18 * rows + 4, bars)


def bullseye(radii=(45.0, 36.0, 27.0, 18.0, 9.0)):
    """Five nested <circle>s: pocket, island, pocket, island, pocket."""
    p = Page("bullseye", 100, 100)
    for r in radii:
        p.circle(50, 50, r)
    return p.done(evenodd([ring_of(disk(50, 50, r)) for r in radii]))


def gear(teeth=24, r_tip=40.0, r_root=34.0, bore=10.0):
    """A spur gear outline with a bore, one <path> of two subpaths."""
    pts = []
    for k in range(teeth):
        a = 2 * math.pi * k / teeth
        for da, r in ((0.0, r_root), (0.25, r_tip), (0.5, r_tip), (0.75, r_root)):
            t = a + da * 2 * math.pi / teeth
            pts.append((50 + r * math.cos(t), 50 + r * math.sin(t)))
    outline = Polygon(pts)
    hole = disk(50, 50, bore)
    return Page(f"gear{teeth}", 100, 100).path(pts, ring_of(hole)).done(outline.difference(hole))


def rounded_rect_with_star(rx=8.0):
    """A <rect> with rounded corners and a five-pointed <polygon> star inside it."""
    outline = box(10 + rx, 10 + rx, 110 - rx, 80 - rx).buffer(rx, quad_segs=ROUND)
    star = [(60 + (18 if k % 2 == 0 else 8) * math.cos(math.pi / 2 + k * math.pi / 5),
             45 + (18 if k % 2 == 0 else 8) * math.sin(math.pi / 2 + k * math.pi / 5)) for k in range(10)]
    p = Page("rrect-star", 120, 90)
    p.raw(f'<rect x="10" y="{p._y(80):g}" width="100" height="70" rx="{rx:g}"/>')
    p.raw('<polygon points="' + " ".join(f"{x:.6g},{p._y(y):.6g}" for x, y in star) + '"/>')
    return p.done(outline.difference(Polygon(star)))


def rotated_group(angle=30.0):
    """Two rectangles and a circle in a <g> turned about a point of the page."""
    p = Page("rotated", 120, 100)
    cx, cy = 60.0, 50.0
    shapes = [box(20, 30, 70, 60), box(75, 20, 100, 80), disk(45, 80, 8)]
    p.raw(f'<g transform="rotate({angle:g} {cx:g} {p._y(cy):g})">'
          f'<rect x="20" y="{p._y(60):g}" width="50" height="30"/>'
          f'<rect x="75" y="{p._y(80):g}" width="25" height="60"/>'
          f'<circle cx="45" cy="{p._y(80):g}" r="8"/></g>')
    # Turned clockwise on the page (y down) is turned by -angle with y up.
    return p.done(affinity.rotate(unary_union(shapes), -angle, origin=(cx, cy)))


def keyhole():
    """A circle and a slot drawn as two overlapping shapes: one pocket."""
    hole, slot = disk(30, 40, 12), box(30, 35, 90, 45)
    p = Page("keyhole", 110, 80).circle(30, 40, 12).rect(30, 35, 90, 45)
    return p.done(hole.union(slot))


def comb(fingers=5, finger=3.0, gap=8.0):
    """A rectangle with fingers hanging from its top wall: islands drawn as their own rings on the wall,
    the channels between them a little wider than a 6 mm tool."""
    x0, y0, y1 = 10.0, 10.0, 60.0
    x1 = x0 + gap + fingers * (finger + gap)
    outline = box(x0, y0, x1, y1)
    isl = [box(x0 + gap + k * (finger + gap), 25, x0 + gap + k * (finger + gap) + finger, y1) for k in range(fingers)]
    rings = [ring_of(outline)] + [ring_of(i) for i in isl]
    return Page(f"comb{fingers}", x1 + 10, 70).path(*rings).done(outline.difference(unary_union(isl)))


def corner_islands():
    """Two square islands that touch at one corner, and one touching the outline at a corner."""
    outline = box(10, 10, 110, 70)
    isl = [box(30, 20, 50, 40), box(50, 40, 70, 60), Polygon([(110, 70), (95, 70), (110, 55)])]
    rings = [ring_of(outline)] + [ring_of(i) for i in isl]
    return Page("corner-islands", 120, 80).path(*rings).done(outline.difference(unary_union(isl)))


def script(phrase, family, height):
    """A phrase in a script or handwriting font, whose strokes overlap: one outline of many rings."""
    return text(phrase, family, height, bold=False, fill=nonzero)


def _rings_of(geom):
    out = []
    for g in _parts(geom):
        out.append(ring_of(g))
        out += [list(i.coords)[:-1] for i in g.interiors]
    return out


def filled_logo(size=60.0, slits=12, slit=1.2, counters=10):
    """A filled badge: a disk with thin slits cut in from its rim, small round counters, a thin crescent
    cut out and a bar across its middle thinner than most tools: one path of many rings."""
    c, r = size / 2 + 10, size / 2
    badge = disk(c, c, r)
    cuts = []
    for k in range(slits):
        a = 2 * math.pi * k / slits
        cuts.append(affinity.rotate(box(c + 0.55 * r, c - slit / 2 * (1 + k % 3), c + r + 1, c + slit / 2 * (1 + k % 3)),
                                    a, origin=(c, c), use_radians=True))
    for k in range(counters):
        a = 2 * math.pi * (k + 0.5) / counters
        cuts.append(disk(c + 0.42 * r * math.cos(a), c + 0.42 * r * math.sin(a), 0.6 + 0.25 * (k % 4)))
    cuts.append(disk(c, c, 0.3 * r).difference(disk(c + 0.06 * r, c, 0.27 * r)))  # a crescent 0.03 r to 0.09 r wide
    cuts.append(box(c - 0.25 * r, c - 0.6, c + 0.25 * r, c + 0.6).difference(disk(c, c, 0.27 * r)))
    area = badge.difference(unary_union(cuts))
    rings = _rings_of(area)
    return Page(f"logo{size:g}", size + 20, size + 20).path(*rings).done(area)


def arc_icons():
    """Filled icons drawn with arcs and no closing Z: a person (a head circle as two half arcs, shoulders as a
    half disk), a target (two circles of arcs in one even-odd path) and a pin (a circle with a point)."""
    p = Page("arc-icons", 150, 60)
    y = p._y

    def circle_d(cx, cy, r):  # two half arcs back to the start, left open
        return f"M{cx - r:g} {y(cy):g} A{r:g} {r:g} 0 1 0 {cx + r:g} {y(cy):g} A{r:g} {r:g} 0 1 0 {cx - r:g} {y(cy):g}"

    p.raw(f'<path d="{circle_d(25, 40, 8)}"/>')
    p.raw(f'<path d="M10 {y(12):g} A15 15 0 0 1 40 {y(12):g} L10 {y(12):g}"/>')
    p.raw(f'<path fill-rule="evenodd" d="{circle_d(75, 30, 20)} {circle_d(75, 30, 11)}"/>')
    p.raw(f'<path d="M115 {y(35):g} A12 12 0 1 1 135 {y(35):g} L125 {y(8):g} L115 {y(35):g}"/>')
    head = disk(25, 40, 8)
    shoulders = disk(25, 12, 15).intersection(box(0, 12, 50, 40))
    target = disk(75, 30, 20).difference(disk(75, 30, 11))
    # The pin's arc: from (115, 35) to (135, 35) the long way over the top, radius 12.
    cy = 35 + math.sqrt(12 ** 2 - 10 ** 2)
    pin = unary_union([disk(125, cy, 12), Polygon([(115, 35), (135, 35), (125, 8)])])
    return p.done(unary_union([head, shoulders, target, pin]))


def sheet(count=24, seed=5):
    """A sheet of many shapes in one job: rectangles, circles, rings, stars, slots and rounded squares on a
    grid, each its own element."""
    rng = random.Random(seed)
    cols = 6
    rows = math.ceil(count / cols)
    cell = 45.0
    p = Page(f"sheet{count}", cols * cell + 10, rows * cell + 10)
    shapes = []
    for k in range(count):
        cx, cy = 5 + cell * (k % cols + 0.5), 5 + cell * (k // cols + 0.5)
        kind, s = k % 6, rng.uniform(14.0, 19.0)
        if kind == 0:
            p.rect(cx - s, cy - 0.6 * s, cx + s, cy + 0.6 * s)
            shapes.append(box(cx - s, cy - 0.6 * s, cx + s, cy + 0.6 * s))
        elif kind == 1:
            p.circle(cx, cy, s)
            shapes.append(disk(cx, cy, s))
        elif kind == 2:
            ring = [ring_of(disk(cx, cy, s)), ring_of(disk(cx, cy, 0.45 * s))]
            p.path(*ring)
            shapes.append(disk(cx, cy, s).difference(disk(cx, cy, 0.45 * s)))
        elif kind == 3:
            star = [(cx + (s if j % 2 == 0 else 0.45 * s) * math.cos(math.pi / 2 + j * math.pi / 5),
                     cy + (s if j % 2 == 0 else 0.45 * s) * math.sin(math.pi / 2 + j * math.pi / 5)) for j in range(10)]
            p.raw('<polygon points="' + " ".join(f"{x:.6g},{p._y(v):.6g}" for x, v in star) + '"/>')
            shapes.append(Polygon(star))
        elif kind == 4:
            slot = LineString([(cx - 0.7 * s, cy), (cx + 0.7 * s, cy)]).buffer(0.35 * s, quad_segs=ROUND)
            p.path(ring_of(slot))
            shapes.append(Polygon(ring_of(slot)))
        else:
            rx = 0.3 * s
            p.raw(f'<rect x="{cx - s:g}" y="{p._y(cy + s):g}" width="{2 * s:g}" height="{2 * s:g}" rx="{rx:g}"/>')
            shapes.append(box(cx - s + rx, cy - s + rx, cx + s - rx, cy + s - rx).buffer(rx, quad_segs=ROUND))
    return p.done(unary_union(shapes))


SCRIPT_FONTS = ("Dancing Script", "DkgHandwriting", "rsfs10")


def script_fonts():
    """The script and handwriting fonts fontconfig has of SCRIPT_FONTS."""
    from tolvik.geo.shape.text import FontConfig, text_to_geometry

    have = []
    for family in SCRIPT_FONTS:
        try:
            if text_to_geometry("H", FontConfig(family, 10.0)).rect()[2] > 0 and shutil.which("fc-list"):
                listed = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True).stdout
                if family in listed:
                    have.append(family)
        except Exception:  # noqa: BLE001 - a font the machine lacks
            continue
    return have


# --- cases and the road --------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Case:
    drawing: Drawing
    tool_radius: float = 3.0
    step_over: float = 1.2
    finishing: bool = False
    target_z: float = -3.0
    safe_z: float = 2.0

    @property
    def id(self):
        return (f"{self.drawing.name}-r{self.tool_radius:g}-so{self.step_over:g}"
                + ("-fin" if self.finishing else ""))

    @property
    def pocket(self):  # what pocket_oracle's preview draws
        return types.SimpleNamespace(polygon=shapely.make_valid(self.drawing.area))


@dataclasses.dataclass
class Run:
    case: Case
    faces: list  # face ids in job order
    face_ops: dict  # face id -> Ops of that face, or None
    errors: dict  # face id -> what plan_clearing or run_intent raised
    ops: Ops | None  # the whole job
    program: str | None
    warnings: list


def part_from_svg(svg):
    """The README's road from SVG text to a part: millimetres, y up, a face per pocket."""
    meta = extract_svg_metadata(svg)
    vx, vy, vw, vh = meta.viewbox
    w, h = meta.width_mm(), meta.height_mm()
    geometry = svg_string_to_geometry(svg, scale_x=vw / w, scale_y=-vh / h)
    geometry.transform(Matrix.translation(-vx * w / vw, (vy + vh) * h / vh))
    return Part.from_geometry_multi_face(geometry, size_mm=(w, h))


def part_of(drawing):
    return part_from_svg(drawing.svg)


LARGEST_STEP_OVER = re.compile(r"^step_over: .* the largest that works is ([0-9.]+) ")


def _plan(part, fid, case):
    """plan_clearing as a user drives it: a step-over the clearing cannot hold is refused up front
    with the largest that works, which the user then takes."""
    args = dict(tool_radius=case.tool_radius, target_z=case.target_z, safe_z=case.safe_z,
                finishing=case.finishing)
    try:
        return plan_clearing(part, fid, step_over=case.step_over, **args)
    except ValueError as e:
        m = LARGEST_STEP_OVER.match(str(e))
        if not m or not 0 < float(m.group(1)) < case.step_over:
            raise
        return plan_clearing(part, fid, step_over=float(m.group(1)), **args)


def new_job():
    """The job a case's faces go into, its spindle and feed set as a host sets them."""
    job = Ops()
    job.job_start()
    job.set_spindle_rpm(12000)
    job.set_feed_rate(1200)
    return job


def run_case(case):
    part = part_of(case.drawing)
    faces = list(part.face_ids)
    face_ops, errors = {}, {}
    job = new_job()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        for fid in faces:
            try:
                plan = _plan(part, fid, case)
                ops = run_intent(create_intent(plan, part, 1))
            except (ValueError, RuntimeError) as e:
                face_ops[fid], errors[fid] = None, f"{type(e).__name__}: {e}"
                continue
            face_ops[fid] = ops
            job.extend(ops)
    job.job_end()
    try:
        program = job.to_gcode(GcodeDialectSpec(**MILL), {})["text"]
    except ValueError as e:
        program, errors["<program>"] = None, str(e)
    return Run(case, faces, face_ops, errors, job, program, [str(w.message) for w in caught])


# --- checks -------------------------------------------------------------------------------------


@dataclasses.dataclass
class Report(O.Report):
    faces_out: float = 0.0  # worst mm a face's cuts leave the shape they started in
    faces_at: str | None = None
    endpoint_out: float = 0.0  # worst mm a motion's end lies outside the drawing
    endpoint_at: tuple | None = None
    program_error: str | None = None
    unplanned: list = dataclasses.field(default_factory=list)  # shapes the tool fits that nothing cut
    left: list = dataclasses.field(default_factory=list)  # pieces of the tool-centre area left uncut
    warned: int = 0  # warnings of stock left uncut

    def failures(self):
        out = super().failures()
        if self.faces_out > O.GOUGE_TOL:
            out["faces"] = f"{self.faces_at}"
        if self.endpoint_out > ENDPOINT_TOL:
            out["endpoints"] = f"a move ends {self.endpoint_out:.2f} mm outside the drawing at {O._pt(self.endpoint_at)}"
        if self.program_error:
            out["program"] = self.program_error
        if len(self.left) > self.warned:
            out["uncut"] = (f"{len(self.left)} pieces of the tool-centre area are left uncut (first near "
                            f"{O._pt(self.left[0])}) and {self.warned} warnings say so")
        return out


def check(run, replay_rs274=False):
    case, r = run.case, run.case.tool_radius
    area = shapely.make_valid(case.drawing.area)
    shapes = _parts(area)
    # A shape whose tool-centre area lies within a circle of a quarter of the tool radius has no room for an
    # entry into the stock: it must be left out with a word (counted by `_left`), not cut.
    fits = [_fits(s, r + 0.01) and not _no_room_for_an_entry(s, r) for s in shapes]
    rep = Report(case, any(fits))
    # A refusal up front is judged by what it leaves uncut: wrong only where the tool fits.
    errors = [f"face {f!r}: {e}" for f, e in run.errors.items() if not e.startswith("ValueError")]
    mv = O.replay(run.ops)
    rep.moves = mv
    deep = mv.feed & (np.minimum(mv.p0[:, 2], mv.p1[:, 2]) <= case.target_z + O.Z_EPS)
    if deep.any():
        mids = shapely.points((mv.p0[deep, :2] + mv.p1[deep, :2]) / 2)
        for k, s in enumerate(shapes):
            if fits[k] and not shapely.intersects(mids, s.buffer(0.01)).any():
                rep.unplanned.append(k)
    else:
        rep.unplanned = [k for k, f in enumerate(fits) if f]
    if rep.unplanned:
        errors.append(f"{len(rep.unplanned)} of {len(shapes)} shapes the tool fits are not cut to depth "
                      f"(first near {O._pt(shapes[rep.unplanned[0]].representative_point().coords[0])})")
    rep.error = "; ".join(errors) or None
    below = np.minimum(mv.p0[:, 2], mv.p1[:, 2]) < -O.Z_EPS
    O._gouge(rep, mv, below, area, r)
    chains = O._Chains(mv, below, r)
    O._travel(rep, mv, below, chains)
    O._plunge(rep, mv, below, chains)
    O._engagement(rep, mv, below, chains)
    O._cleared(rep, mv, area, r, case.target_z)
    _left(rep, run, area, r)
    _faces(rep, run, shapes)
    _endpoints(rep, mv, area)
    rep.program_error = program_faults(run.program, replay_rs274)
    return rep


# GEOS's inward buffer of a glyph whose outline nearly meets itself can leave a speck far from any point
# the tool fits at (an "i" 1.06 wide inset by 1.2 gives 1e-7 mm2): a piece counts only where a disk of the
# radius fits round a point of it.
def _centre_pieces(area, r):
    return [p for p in _parts(area.buffer(-r, quad_segs=64))
            if area.boundary.distance(p.representative_point()) >= r - 1e-3]


def _no_room_for_an_entry(shape, r):
    return all(shapely.minimum_bounding_radius(p) < r / 4 for p in _centre_pieces(shape, r))


def _fits(shape, r):
    return bool(_centre_pieces(shape, r))


def _left(rep, run, area, r):
    """The pieces of the tool-centre area whose reach the job left (nearly) uncut, and the warnings."""
    swept = rep.swept if rep.swept is not None else Polygon()
    for piece in _centre_pieces(area, r):
        reach = piece.buffer(r, quad_segs=QUAD).intersection(area)
        done = reach.intersection(swept).area
        if done < LEFT_SHARE * reach.area and reach.area - done > LEFT_AREA:
            rep.left.append(piece.representative_point().coords[0])
    # A face refused because no region of it has room for an entry names each region it leaves out.
    rep.warned = sum("left stock uncut" in w for w in run.warnings) + sum(
        e.count("is left out: no helix or ramp") for e in run.errors.values())


def short_moves(rep, target_z, length=O.MIN_MOVE):
    """The cutting moves at the target depth (commands, an arc or curve counted whole) and how many of them
    are shorter than `length`."""
    mv = rep.moves
    level = mv.feed & (np.abs(mv.p0[:, 2] - target_z) <= O.Z_EPS) & (np.abs(mv.p1[:, 2] - target_z) <= O.Z_EPS)
    run = np.hypot(*(mv.p1[:, :2] - mv.p0[:, :2]).T)
    per = {}
    for k in np.nonzero(level)[0]:
        per[mv.cmd[k]] = per.get(mv.cmd[k], 0.0) + run[k]
    return len(per), sum(1 for v in per.values() if v < length)


def _faces(rep, run, shapes):
    """Each face's cuts below the stock top stay in the one shape its first cut is in."""
    for fid, ops in run.face_ops.items():
        if ops is None:
            continue
        mv = O.replay(ops)
        sel = mv.feed & (np.minimum(mv.p0[:, 2], mv.p1[:, 2]) < -O.Z_EPS)
        if not sel.any():
            continue
        pts = shapely.points(np.vstack([mv.p0[sel, :2], mv.p1[sel, :2]]))
        home = min(shapes, key=lambda s: s.distance(pts[0]))
        out = shapely.distance(pts, home)
        worst = float(out.max())
        if worst > rep.faces_out:
            rep.faces_out = worst
            p = pts[int(np.argmax(out))].coords[0]
            rep.faces_at = f"face {fid!r} cuts {worst:.2f} mm outside its shape, at {O._pt(p)}"


def _endpoints(rep, mv, area):
    if not len(mv.p1):
        return
    pts = shapely.points(mv.p1[:, :2])
    out = shapely.distance(pts, area)
    k = int(np.argmax(out))
    rep.endpoint_out, rep.endpoint_at = float(out[k]), tuple(mv.p1[k, :2])


_WORD = re.compile(r"([A-Z])\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[-+]?(?:nan|inf)\b)", re.I)


def program_faults(program, replay_rs274=False):
    """What a controller would refuse or misread in the program, or None."""
    if program is None:
        return "no program: to_gcode raised"
    if re.search(r"nan|inf", program, re.I):
        return "the program holds a non-finite number"
    lines = [ln.split(";")[0].strip() for ln in program.splitlines()]
    lines = [ln for ln in lines if ln]
    if lines[:len(MILL["preamble"])] == MILL["preamble"]:  # the host's own lines, not the encoder's
        lines = lines[len(MILL["preamble"]):]
    spindle = feed = seen_motion = False
    for ln in lines:
        words = dict((k.upper(), v) for k, v in _WORD.findall(ln))
        if "M" in words and words["M"] in ("3", "03", "4", "04"):
            spindle = True
        if "F" in words:
            feed = float(words["F"]) > 0
        g = words.get("G")
        if g in ("0", "00", "1", "01", "2", "02", "3", "03") and any(a in words for a in "XYZ"):
            if not seen_motion and not all(a in words for a in "XYZ"):
                return f"the first motion line does not write every axis: {ln!r}"
            seen_motion = True
            if g not in ("0", "00") and not (spindle and feed):
                return f"a cut before the spindle and a feed rate are set: {ln!r}"
    if not lines or lines[-1] not in ("M2", "M02", "M30"):
        return "the program does not end with M2"
    if replay_rs274 and shutil.which("rs274"):
        return rs274_faults(program)
    return None


def rs274_faults(program, attempts=2):
    """Replays the program with LinuxCNC's interpreter: None when it ran to its end, else its messages."""
    res = rs274.replay(program, attempts)
    return None if res.ended else res.summary()


def judge(case, replay_rs274=False):
    run = run_case(case)
    return run, check(run, replay_rs274)


# --- the corpus ---------------------------------------------------------------------------------


FONTS = ("DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono")


def drawings():
    out = [two_rectangles(), ring_with_island_in_its_hole(), islands_touching(), annulus(), round_pockets(),
           spiral_channel(), maze(), slits(), crossing_bar_and_band(), overlapping_icon(), serif_i(),
           rounded_slot(6.25), rounded_slot(7.0)]
    out += [text("R2D2", f, 40.0) for f in FONTS]
    out += [text("Qy", "DejaVu Sans Mono", 30.0), text("Hij?", "DejaVu Serif", 30.0), text("word", "DejaVu Sans", 15.0),
            text("&@%8", "DejaVu Serif", 25.0)]
    out += [bullseye(), gear(), rounded_rect_with_star(), rotated_group(), keyhole(), comb(), corner_islands()]
    out += [path_drawing("eight", 17, 20, EIGHT), filled_logo(), filled_logo(100.0, 18, 0.9, 16), arc_icons(), sheet()]
    out += [script("Milling", f, 20.0) for f in script_fonts()]
    return out


def corpus():
    """Every drawing over tool radii from 0.5 mm to two hundredths under the largest that
    fits any of its shapes, step-overs up to the tool's diameter."""
    cases = []
    for d in drawings():
        rmax = d.r_max()
        radii = {r for r in (0.5, 1.0, 3.0) if r < rmax}
        radii |= {math.floor((rmax - 0.5) * 10) / 10, math.floor((rmax - 0.02) * 1000) / 1000}
        for r in sorted(x for x in radii if x > 0):
            cases += [Case(d, r, min(1.2, 2 * r), True), Case(d, r, min(2.0, 2 * r), False)]
        if rmax > 3:
            cases.append(Case(d, 3.0, 6.0, True))
    seen = set()
    return [c for c in cases if not (c.id in seen or seen.add(c.id))]
