"""End-to-end pocket runs judged by an independent oracle (shapely).

A case plans a pocket with ``plan_clearing``, runs it with ``create_intent`` and
``run_intent`` and replays every move of the resulting ``Ops``. The checks use
shapely only, never tolvik's own polygon functions, so a fault shared by the
toolpath and its check cannot hide:

(a) gouge: every feed move below the stock top keeps the tool disk inside the
    pocket minus its islands;
(b) travel: no travel below the stock top sweeps area that earlier feed moves
    at that depth left standing;
(c) toolpath: a tool that fits gets a toolpath, and a failed step's error names
    the step and its cause;
(d) engagement: no horizontal cut removes more than a full slot (2 r per mm),
    and the first cut after arriving at depth stays under the stepper's hard
    limit (0.95 of a full slot);
(e) cleared: with finishing, nearly all of what a tool of radius r can reach
    (the pocket minus islands, opened by r) is cleared to depth.

Shared by tests/cnc/test_acceptance.py and bench/bench_acceptance.py.
"""

from __future__ import annotations

import dataclasses
import math
import os
import pathlib
import random
import re
import struct
import warnings
import zlib

import numpy as np
import shapely
from shapely.geometry import LineString, Point, Polygon

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.ops import Ops
from tolvik.ops.part import Part

GOUGE_TOL = 0.05  # mm the disk may pass the wall
STOCK_TOL = 0.05  # mm of radial stock a travel may graze
AREA_EPS = 0.01  # mm^2 below which a travel's uncut area is noise of the circle polygons
PLUNGE_SHARE = 1e-3  # share of the disk's area below which the stock under a plunge is polygon noise
SLOT_TOL = 0.05  # relative slack on the full-slot area
SLOT_ABS = 0.2  # mm^2 of slack for the polygonised circles of short moves
FIRST_LIMIT = 0.95  # the stepper's hard limit, as a share of a full slot
CLEARED_MIN = 0.98
QUAD_SEGS = 16
REACH_SEGS = 256
Z_EPS = 1e-3
MIN_MOVE = 0.05  # mm: the path tolerance, below which a move starves a controller's look-ahead
PREVIEW_ENV = "TOLVIK_ACCEPT_PREVIEW"

CHECKS = ("gouge", "travel", "plunge", "toolpath", "engagement", "cleared")


# --- pockets ------------------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Pocket:
    name: str
    outline: tuple  # counter-clockwise ring of (x, y)
    islands: tuple = ()  # clockwise rings
    svg: str | None = None  # when set, the part is read from this SVG with the y axis flipped

    @property
    def polygon(self):
        """The material-free area: pocket minus islands."""
        return shapely.make_valid(Polygon(self.outline, [list(i) for i in self.islands]))

    def r_max(self):
        """Radius of the largest circle inside the pocket minus islands."""
        line = shapely.maximum_inscribed_circle(self.polygon, 0.01)
        return line.length


def ccw(ring):
    ring = [(float(x), float(y)) for x, y in ring]
    return tuple(ring if shapely.LinearRing(ring).is_ccw else ring[::-1])


def cw(ring):
    return ccw(ring)[::-1]


def circle(cx, cy, r, n=48):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def square(cx, cy, half):
    return [(cx - half, cy - half), (cx + half, cy - half), (cx + half, cy + half), (cx - half, cy + half)]


def rect(w, h, x0=0.0, y0=0.0):
    return [(x0, y0), (x0 + w, y0), (x0 + w, y0 + h), (x0, y0 + h)]


def rectangle(w, h, islands=(), name=None):
    """A w x h rectangle; islands are ("round" | "square", cx, cy, radius or half side)."""
    rings = tuple(cw(circle(cx, cy, s) if kind == "round" else square(cx, cy, s)) for kind, cx, cy, s in islands)
    return Pocket(name or f"rect{w:g}x{h:g}+{len(islands)}", ccw(rect(w, h)), rings)


def island_grid(w, h, count, size=4.0):
    """Up to six islands alternating round and square, spread over a 3 x 2 grid."""
    spots = [(w * (i + 1) / 4, h * (j + 1) / 3) for j in range(2) for i in range(3)]
    return tuple(("round" if k % 2 == 0 else "square", x, y, size) for k, (x, y) in enumerate(spots[:count]))


def l_shape(a=80.0, b=30.0):
    return Pocket(f"L{a:g}-{b:g}", ccw([(0, 0), (a, 0), (a, b), (b, b), (b, a), (0, a)]))


def u_shape(w=90.0, h=60.0, arm=25.0, base=20.0):
    ring = [(0, 0), (w, 0), (w, h), (w - arm, h), (w - arm, base), (arm, base), (arm, h), (0, h)]
    return Pocket(f"U{w:g}x{h:g}", ccw(ring))


def dumbbell(passage, chamber=(50.0, 80.0), length=20.0, island=8.0):
    """Two chambers joined by a straight passage; a round island in the left chamber.

    The defaults make a 120 x 80 dumbbell with a 20 mm passage; dumbbell_svg is
    the same shape drawn as an SVG and mirrored by the y flip of reading it."""
    cw_, ch = chamber
    y0, y1 = ch / 2 - passage / 2, ch / 2 + passage / 2
    x1, x2 = cw_, cw_ + length
    ring = [(0, 0), (x1, 0), (x1, y0), (x2, y0), (x2, 0), (x2 + cw_, 0), (x2 + cw_, ch), (x2, ch), (x2, y1),
            (x1, y1), (x1, ch), (0, ch)]
    islands = (cw(circle(cw_ / 2, ch / 2, island, 64)),) if island else ()
    size = "" if (cw_, ch, length) == (50.0, 80.0, 20.0) else f"-{cw_:g}x{ch:g}"
    return Pocket(f"dumbbell{passage:g}{size}" + ("" if island else "-bare"), ccw(ring), islands)


def rooms(y0=4.0, y1=12.0, room=40.0, length=20.0):
    """Two square rooms joined by a corridor that leaves the first room at x = room
    between y0 and y1 (off the rooms' axis unless y0 + y1 = room)."""
    x1, x2 = room, room + length
    ring = [(0, 0), (x1, 0), (x1, y0), (x2, y0), (x2, 0), (x2 + room, 0), (x2 + room, room), (x2, room),
            (x2, y1), (x1, y1), (x1, room), (0, room)]
    return Pocket(f"rooms{y0:g}-{y1:g}", ccw(ring))


def dumbbell_svg(passage=8.0):
    """The 120 x 80 dumbbell drawn as an SVG and read with the y flip, as a user's
    drawing arrives: chambers at y 0..-80, the passage around y = -40, the island
    a true circle."""
    y0, y1 = 40 - passage / 2, 40 + passage / 2
    d = f"M0,0 H50 V{y0:g} H70 V0 H120 V80 H70 V{y1:g} H50 V80 H0 Z"
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="120mm" height="80mm" viewBox="0 0 120 80">'
           f'<path d="{d}"/><circle cx="25" cy="40" r="8"/></svg>')
    base = dumbbell(passage)
    flip = [(x, -y) for x, y in base.outline]
    return Pocket(f"svg-dumbbell{passage:g}", ccw(flip), (cw(circle(25, -40, 8, 256)),), svg)


def wavy(n=300, w=120.0, h=80.0, amp=3.0, waves=11, islands=0):
    """An ellipse-like outline with n vertices and a wavy rim."""
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n
        k = 1 + amp / min(w, h) * 2 * math.sin(waves * t)
        pts.append((w / 2 + w / 2 * k * math.cos(t), h / 2 + h / 2 * k * math.sin(t)))
    spots = island_grid(w, h, islands, 3.0)
    rings = tuple(cw(circle(cx, cy, s) if kind == "round" else square(cx, cy, s)) for kind, cx, cy, s in spots)
    return Pocket(f"wavy{n}" + (f"+{islands}" if islands else ""), ccw(pts), rings)


def scatter(seed):
    """A random pocket: a star-shaped outline of 5-40 vertices with up to four round or
    square islands, and a tool radius from 1.5 mm to the largest that fits (a third
    of the seeds within half a millimetre of it). Returns the case."""
    rng = random.Random(seed)
    n, w, h = rng.randint(5, 40), rng.uniform(30, 150), rng.uniform(20, 100)
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n + rng.uniform(-0.3, 0.3) / n * 2 * math.pi
        k = rng.uniform(0.55, 1.0)
        pts.append((w / 2 + w / 2 * k * math.cos(t), h / 2 + h / 2 * k * math.sin(t)))
    outline = Polygon(pts)
    islands = []
    for _ in range(rng.randint(0, 4)):
        for _ in range(20):
            cx, cy, s = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(1.5, 6)
            ring = circle(cx, cy, s) if rng.random() < 0.5 else square(cx, cy, s)
            spot = Polygon(ring)
            if outline.buffer(-1.0).contains(spot) and not any(Polygon(o).buffer(1.0).intersects(spot) for o in islands):
                islands.append(cw(ring))
                break
    pocket = Pocket(f"scatter{seed}", ccw(pts), tuple(islands))
    top = pocket.r_max()
    if rng.random() < 0.7:
        r = rng.uniform(1.5, max(1.6, top - 0.02))
    else:
        r = max(1.0, top - rng.choice([0.02, 0.05, 0.1, 0.3, 0.5]))
    so, fin = rng.choice([0.5, 1.0, 1.5, 2.0]), rng.random() < 0.6
    return Case(pocket, round(r, 3), so, fin)


# --- cases and runs -----------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Case:
    pocket: Pocket
    tool_radius: float = 3.0
    step_over: float = 1.2
    finishing: bool = False
    target_z: float = -3.0
    safe_z: float = 5.0

    @property
    def id(self):
        return (f"{self.pocket.name}-r{self.tool_radius:g}-so{self.step_over:g}"
                + ("-fin" if self.finishing else ""))


@dataclasses.dataclass
class Run:
    case: Case
    kinds: list
    ops: Ops | None
    node_errors: list  # (key, error text) of failed nodes
    error: str | None  # what run_intent raised
    warnings: list = dataclasses.field(default_factory=list)  # texts of the RuntimeWarnings of the run


def run_case(case):
    poly = case.pocket
    w, h = (max(p[i] for p in poly.outline) - min(p[i] for p in poly.outline) for i in (0, 1))
    if poly.svg:
        from tolvik.svg import svg_string_to_geometry

        part = Part.from_geometry_multi_face(svg_string_to_geometry(poly.svg, 1, -1), size_mm=(w, h))
    else:
        part = Part.from_polygons(list(poly.outline), islands=[list(i) for i in poly.islands], size_mm=(w, h))
    try:
        plan = plan_clearing(part, tool_radius=case.tool_radius, step_over=case.step_over, target_z=case.target_z,
                             safe_z=case.safe_z, finishing=case.finishing)
    except ValueError as e:  # a refusal is judged like an empty plan: wrong only when the tool fits
        return Run(case, [], None, [], f"plan_clearing raised {e}")
    kinds = [s.kind for s in plan.steps]
    done = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        try:
            ops = run_intent(create_intent(plan, part, 1), on_completed=lambda c: done.append((c.key, c.error)))
            error = None
        except RuntimeError as e:
            ops, error = None, str(e)
    return Run(case, kinds, ops, [(k, e) for k, e in done if e], error, [str(w.message) for w in caught])


# --- replay -------------------------------------------------------------------------------------


def _arc_points(p0, end, offset, clockwise, chord=0.01):
    cx, cy = p0[0] + offset[0], p0[1] + offset[1]
    r = math.hypot(p0[0] - cx, p0[1] - cy)
    a0 = math.atan2(p0[1] - cy, p0[0] - cx)
    a1 = math.atan2(end[1] - cy, end[0] - cx)
    sweep = a1 - a0
    if clockwise:
        sweep = sweep if sweep < 0 else sweep - 2 * math.pi
    else:
        sweep = sweep if sweep > 0 else sweep + 2 * math.pi
    if math.dist(p0[:2], end[:2]) < 1e-9:
        sweep = -2 * math.pi if clockwise else 2 * math.pi
    step = 2 * math.acos(max(-1.0, 1 - chord / r)) if r > chord else math.pi / 8
    n = max(1, math.ceil(abs(sweep) / max(step, 1e-3)))
    pts = [(cx + r * math.cos(a0 + sweep * k / n), cy + r * math.sin(a0 + sweep * k / n),
            p0[2] + (end[2] - p0[2]) * k / n) for k in range(1, n)]
    return pts + [tuple(end)]


def _bezier_points(p0, c1, c2, end, n=24):
    out = []
    for k in range(1, n + 1):
        t = k / n
        u = 1 - t
        out.append(tuple(u ** 3 * a + 3 * u * u * t * b + 3 * u * t * t * c + t ** 3 * d
                         for a, b, c, d in zip(p0, c1, c2, end)))
    return out


@dataclasses.dataclass
class Moves:
    """Every move as straight elements: arrays of start and end points, the command
    index and whether the move is a feed."""
    p0: np.ndarray
    p1: np.ndarray
    cmd: np.ndarray
    feed: np.ndarray


def replay(ops):
    p0, p1, cmd, feed = [], [], [], []
    pos = None
    for i, c in enumerate(ops.to_dict()["commands"]):
        t = c["type"]
        if t not in ("MOVE_TO", "LINE_TO", "ARC_TO", "BEZIER_TO", "QUADRATIC_BEZIER_TO"):
            continue
        end = tuple(float(v) for v in c["end"])
        if pos is None:
            pos = end
            continue
        if t == "ARC_TO":
            pts = _arc_points(pos, end, c["center_offset"], c["clockwise"])
        elif t == "BEZIER_TO":
            pts = _bezier_points(pos, c["control1"], c["control2"], end)
        elif t == "QUADRATIC_BEZIER_TO":
            q = c["control"]
            pts = _bezier_points(pos, tuple(a + 2 / 3 * (b - a) for a, b in zip(pos, q)),
                                 tuple(e + 2 / 3 * (b - e) for e, b in zip(end, q)), end)
        else:
            pts = [end]
        for q in pts:
            p0.append(pos)
            p1.append(q)
            cmd.append(i)
            feed.append(t != "MOVE_TO")
            pos = q
    a = np.array(p0, float).reshape(-1, 3)
    b = np.array(p1, float).reshape(-1, 3)
    return Moves(a, b, np.array(cmd, int), np.array(feed, bool))


def _clip_below(a, b, level):
    """The part of segment a-b with z <= level, or None."""
    za, zb = a[2], b[2]
    if za > level and zb > level:
        return None
    if za <= level and zb <= level:
        return a, b
    t = (level - za) / (zb - za)
    m = a + t * (b - a)
    return (a, m) if za <= level else (m, b)


def _same(p, q):
    return abs(p[0] - q[0]) < 1e-9 and abs(p[1] - q[1]) < 1e-9


def _reverses(line, q):
    """Whether going on from the line's end to q turns back nearly onto its last
    segment. GEOS buffers a line that retraces itself with parts missing (a walk
    up a stem and back lost 28 mm2 of its sweep), so such a line is split there."""
    if len(line) < 2:
        return False
    (ax, ay), (bx, by) = line[-2], line[-1]
    ux, uy, vx, vy = bx - ax, by - ay, q[0] - bx, q[1] - by
    lu, lv = math.hypot(ux, uy), math.hypot(vx, vy)
    return lu > 1e-12 and lv > 1e-12 and (ux * vx + uy * vy) / (lu * lv) < -0.9


def _sweep(a, b, r):
    if math.dist(a[:2], b[:2]) < 1e-9:
        return Point(a[0], a[1]).buffer(r, quad_segs=QUAD_SEGS)
    return LineString([a[:2], b[:2]]).buffer(r, quad_segs=QUAD_SEGS)


# --- checks -------------------------------------------------------------------------------------


@dataclasses.dataclass
class Report:
    case: Case
    fits: bool
    error: str | None = None
    gouge: float = 0.0  # worst mm the tool disk passes the walls or islands
    gouge_at: tuple | None = None
    gouge_moves: int = 0
    travel_uncut: float = 0.0  # worst mm^2 of standing stock crossed by one travel
    travel_at: tuple | None = None
    travel_moves: int = 0
    plunge_uncut: float = 0.0  # worst mm^2 of stock under the disk where a feed goes straight down into it
    plunge_at: tuple | None = None
    plunge_moves: int = 0
    first_ratio: float = 0.0  # worst fresh area of a first cut at depth over its full-slot area
    first_at: tuple | None = None
    first_moves: int = 0
    cleared: float | None = None  # share of the reachable area cleared to depth
    swept: object = None  # the area the tool swept at the target depth (shapely)
    flagged: dict = dataclasses.field(default_factory=dict)  # check -> element indices of offending moves
    moves: Moves | None = None

    def failures(self):
        """{check: text with its worst value} for every check that fails."""
        out = {}
        if self.error:
            out["toolpath"] = self.error
        if self.gouge > GOUGE_TOL:
            out["gouge"] = f"{self.gouge:.3f} mm into the wall at {_pt(self.gouge_at)} ({self.gouge_moves} moves)"
        if self.travel_uncut > AREA_EPS:
            out["travel"] = (f"{self.travel_uncut:.2f} mm2 of uncut stock crossed at {_pt(self.travel_at)} "
                             f"({self.travel_moves} travels)")
        if self.plunge_uncut > max(AREA_EPS, PLUNGE_SHARE * math.pi * self.case.tool_radius ** 2):
            out["plunge"] = (f"a feed goes straight down onto {self.plunge_uncut:.2f} mm2 of uncut stock at "
                             f"{_pt(self.plunge_at)} ({self.plunge_moves} plunges)")
        if self.first_ratio > FIRST_LIMIT + SLOT_TOL:
            over = "more than a full slot" if self.first_ratio > 1 + SLOT_TOL else "beyond the hard limit"
            out["engagement"] = (f"the first cut at depth removes {self.first_ratio:.2f} x the full-slot area "
                                 f"({over}) at {_pt(self.first_at)} ({self.first_moves} cuts)")
        if self.case.finishing and self.cleared is not None and self.cleared < CLEARED_MIN:
            out["cleared"] = f"cleared fraction {self.cleared:.4f} < {CLEARED_MIN}"
        return out

    def summary(self):
        cl = "-" if self.cleared is None else f"{self.cleared:.4f}"
        return (f"gouge {self.gouge:.3f} mm, travel uncut {self.travel_uncut:.2f} mm2, "
                f"first cut {self.first_ratio:.2f} x full slot, cleared {cl}")


def _pt(p):
    return "-" if p is None else f"({p[0]:.2f}, {p[1]:.2f})"


def _no_room_for_an_entry(run):
    """Whether no piece of the tool-centre area holds a circle of a quarter of the tool radius: no helix of that
    radius goes down into the stock there. (A ramp might, along a strip: the planner's own tests hold it to one
    where the strip is straight.)"""
    r = run.case.tool_radius
    centre = run.case.pocket.polygon.buffer(-r)
    pieces = getattr(centre, "geoms", [centre])
    return all(shapely.maximum_inscribed_circle(p, 1e-3).length < r / 4 for p in pieces if not p.is_empty)


def _failed_step_error(run, fits):
    """What failed, or None: a step's error, checked to be named by what run_intent
    raised; or a plan without steps for a tool that fits."""
    if not run.kinds:
        if fits and run.error and "is left out: no helix or ramp" in run.error and _no_room_for_an_entry(run):
            return None
        return (run.error or "plan_clearing gave no steps") + " although the tool fits" if fits else None
    if run.error is None and not run.node_errors:
        return None
    steps = [k for k, _ in run.node_errors if k.startswith("step:")]
    first = steps[0] if steps else None
    if run.error is None:
        return f"step {first} failed: {dict(run.node_errors)[first]}" if first else None
    if first is None:
        return f"run_intent raised {run.error!r}"
    _, index, name = first.split(":", 2)
    cause = dict(run.node_errors)[first]
    if not (re.search(rf"\b{index}\b", run.error) and name in run.error and cause in run.error):
        return f"run_intent raised {run.error!r}, which does not name the failed step {first} and its cause {cause!r}"
    return f"run_intent raised {run.error!r}"


def check(run):
    case, r = run.case, run.case.tool_radius
    pocket = case.pocket.polygon
    fits = not pocket.buffer(-(r + 0.01)).is_empty
    rep = Report(case, fits)
    rep.error = _failed_step_error(run, fits)
    if run.ops is None:
        return rep
    mv = replay(run.ops)
    rep.moves = mv
    if fits and not (mv.feed & (np.minimum(mv.p0[:, 2], mv.p1[:, 2]) <= case.target_z + Z_EPS)).any():
        rep.error = rep.error or "no cutting move reaches the target depth although the tool fits"
    below = np.minimum(mv.p0[:, 2], mv.p1[:, 2]) < -Z_EPS
    _gouge(rep, mv, below, pocket, r)
    chains = _Chains(mv, below, r)
    _travel(rep, mv, below, chains)
    _plunge(rep, mv, below, chains)
    _engagement(rep, mv, below, chains)
    _cleared(rep, mv, pocket, r, case.target_z)
    return rep


def _clipped(mv, sel):
    """Feed elements of sel clipped to z <= 0: new p0, p1 arrays."""
    a, b = mv.p0[sel].copy(), mv.p1[sel].copy()
    for k in np.nonzero((a[:, 2] > 0) | (b[:, 2] > 0))[0]:
        a[k], b[k] = _clip_below(a[k], b[k], 0.0)
    return a, b


def _gouge(rep, mv, below, pocket, r):
    sel = np.nonzero(mv.feed & below)[0]
    if not len(sel):
        return
    a, b = _clipped(mv, sel)
    lines = shapely.linestrings(np.stack([a[:, :2], b[:, :2] + 1e-12], axis=1))
    shapely.prepare(pocket)
    inside = shapely.covered_by(lines, pocket)
    depth = r - shapely.distance(lines, pocket.boundary)
    for k in np.nonzero(~inside)[0]:  # the centre left the pocket: sample how far
        n = max(2, math.ceil(math.dist(a[k, :2], b[k, :2]) / 0.1) + 1)
        pts = shapely.points(np.linspace(a[k, :2], b[k, :2], n))
        out = shapely.distance(pts, pocket) * ~shapely.covered_by(pts, pocket)
        depth[k] = r + out.max()
    worst = int(np.argmax(depth))
    rep.gouge = max(0.0, float(depth[worst]))
    rep.gouge_at = tuple(b[worst, :2]) if depth[worst] > 0 else None
    bad = depth > GOUGE_TOL
    rep.gouge_moves = int(len(np.unique(mv.cmd[sel[bad]])))
    rep.flagged.setdefault("gouge", []).extend(int(i) for i in sel[bad])


class _Chains:
    """Runs of consecutive feed elements below the stock top, each buffered as one
    line: far fewer and simpler polygons than one sweep per element."""

    def __init__(self, mv, below, r):
        self.mv, self.r = mv, r
        runs, run = [], []
        for k in np.nonzero(mv.feed & below)[0]:
            if run and (k != run[-1] + 1 or not _same(mv.p0[k], mv.p1[run[-1]])):
                runs.append(run)
                run = []
            run.append(int(k))
        if run:
            runs.append(run)
        self.runs = runs
        self.last = np.array([ks[-1] for ks in runs], int)
        self.zmax = np.array([max(mv.p0[ks, 2].max(), mv.p1[ks, 2].max()) for ks in runs])
        self.full = [self._buffer([_clip_below(mv.p0[k], mv.p1[k], 0.0) for k in ks]) for ks in runs]
        self.tree = shapely.STRtree(self.full)
        self.cache = {}

    def _buffer(self, segs):
        """The tool sweep along a list of segments (None entries break the line)."""
        geoms, line = [], []
        for seg in segs + [None]:
            # A zero-length cut adds nothing, and kept in the line it would hide a turn back
            # after it from _reverses (GEOS then buffered a walk out and back to 0.3% of its sweep).
            if seg is not None and line and _same(line[-1], seg[0][:2]) and _same(seg[0][:2], seg[1][:2]):
                continue
            if seg is not None and line and _same(line[-1], seg[0][:2]) and not _reverses(line, seg[1][:2]):
                line.append(seg[1][:2])
                continue
            if len(line) > 1 and sum(math.dist(p, q) for p, q in zip(line, line[1:])) > 1e-9:
                geoms.append(LineString(line).buffer(self.r, quad_segs=QUAD_SEGS))
            elif line:
                geoms.append(Point(line[0]).buffer(self.r, quad_segs=QUAD_SEGS))
            line = [] if seg is None else [seg[0][:2], seg[1][:2]]
        return shapely.union_all(geoms) if len(geoms) > 1 else (geoms[0] if geoms else Polygon())

    def at_level(self, ci, level):
        """Sweep of run ci where it reaches `level` or deeper."""
        if self.zmax[ci] <= level + Z_EPS:
            return self.full[ci]
        key = (ci, round(level, 4))
        if key not in self.cache:
            mv = self.mv
            self.cache[key] = self._buffer([_clip_below(mv.p0[k], mv.p1[k], min(level + Z_EPS, 0.0))
                                            for k in self.runs[ci]])
        return self.cache[key]

    def uncut(self, geom, before, level):
        """Area of geom that no run ending before element `before` swept at `level`."""
        rest = geom
        cand = self.tree.query(geom, predicate="intersects")
        cand = cand[self.last[cand] < before]
        for ci in cand[np.argsort(-self.last[cand])]:  # the latest runs cover most
            g = self.at_level(ci, level)
            if g.intersects(rest):
                rest = rest.difference(g)
                if rest.area <= AREA_EPS * 1e-3:
                    return 0.0
        return rest.area


def _travel(rep, mv, below, chains):
    sel = np.nonzero(~mv.feed & below)[0]
    worst, bad_cmds = 0.0, set()
    for k in sel:
        seg = _clip_below(mv.p0[k], mv.p1[k], 0.0)
        level = min(seg[0][2], seg[1][2])
        uncut = chains.uncut(_sweep(*seg, rep.case.tool_radius - STOCK_TOL), k, level)
        if uncut > AREA_EPS:
            bad_cmds.add(int(mv.cmd[k]))
            rep.flagged.setdefault("travel", []).append(int(k))
        if uncut > worst:
            worst = uncut
            rep.travel_at = tuple(seg[1][:2])
    rep.travel_uncut = worst
    rep.travel_moves = len(bad_cmds)


def _plunge(rep, mv, below, chains):
    """A feed straight down below the stock top bores the whole disk under it: it may only go down onto
    ground cut before at that depth (a helix or a ramp moves sideways as it goes down)."""
    length = np.hypot(*(mv.p1[:, :2] - mv.p0[:, :2]).T)
    sel = np.nonzero(mv.feed & below & (length <= 1e-6) & (mv.p1[:, 2] < mv.p0[:, 2] - Z_EPS))[0]
    worst, bad_cmds = 0.0, set()
    for k in sel:
        level = float(mv.p1[k, 2])
        disk = Point(mv.p1[k, 0], mv.p1[k, 1]).buffer(rep.case.tool_radius - STOCK_TOL, quad_segs=QUAD_SEGS)
        uncut = chains.uncut(disk, k, level)
        if uncut > max(AREA_EPS, PLUNGE_SHARE * disk.area):
            bad_cmds.add(int(mv.cmd[k]))
            rep.flagged.setdefault("plunge", []).append(int(k))
        if uncut > worst:
            worst, rep.plunge_at = uncut, tuple(mv.p1[k, :2])
    rep.plunge_uncut = worst
    rep.plunge_moves = len(bad_cmds)


def _engagement(rep, mv, below, chains):
    """The fresh area of each cut that starts where the tool arrived at depth
    without cutting, over its full-slot area 2 r L.

    A disk moved by L can sweep no more than 2 r L beyond its start disk, so a
    cut that continues from a cut can never remove more than a full slot: where
    the tool stands is empty. The check bites where the tool reached depth
    without cutting: by a travel that ends below the stock top, or by a feed
    plunge without sideways motion. The first cut after such an arrival pays for
    the stock in its start disk: what the feed moves before the arrival did not
    sweep at that depth."""
    r = rep.case.tool_radius
    length = np.hypot(*(mv.p1[:, :2] - mv.p0[:, :2]).T)
    arrival = -1
    for k in range(len(mv.feed)):
        if not mv.feed[k] or length[k] <= 1e-6:  # a travel, or a plunge without sideways motion
            if mv.p1[k, 2] < -Z_EPS and (not mv.feed[k] or mv.p1[k, 2] < mv.p0[k, 2] - Z_EPS):
                arrival = k if arrival < 0 or not mv.feed[k] else arrival
            elif not mv.feed[k]:
                arrival = -1
            continue
        if arrival < 0 or not below[k]:
            arrival = -1
            continue
        level = min(0.0, max(mv.p0[k, 2], mv.p1[k, 2]))
        fresh = chains.uncut(_sweep(*_clip_below(mv.p0[k], mv.p1[k], 0.0), r), arrival, level)
        ratio = max(0.0, fresh - SLOT_ABS) / (2 * r * length[k])
        if ratio > rep.first_ratio:
            rep.first_ratio, rep.first_at = ratio, tuple(mv.p0[k, :2])
        if ratio > FIRST_LIMIT + SLOT_TOL:
            rep.flagged.setdefault("engagement", []).append(int(k))
            rep.first_moves += 1
        arrival = -1


def _unreversed(pts):
    """The path cut where it turns back on itself: GEOS buffers a line that retraces its own segments (a slot
    run there and back) as a sliver of no area."""
    out, cur, last = [], [pts[0]], None
    for p, q in zip(pts, pts[1:]):
        d = (q[0] - p[0], q[1] - p[1])
        if d == (0.0, 0.0):
            continue
        if last is not None and d[0] * last[0] + d[1] * last[1] < 0:
            out.append(cur)
            cur = [p]
        cur.append(q)
        last = d
    out.append(cur)
    return out


def _cleared(rep, mv, pocket, r, target_z):
    # The tool-centre area finely: a coarse inset's chords cut across the arcs
    # round the walls' corners and reach past the cusps where two arcs meet
    # (by millimetres for a large tool), claiming stock no tool centre reaches.
    reach = pocket.buffer(-r, quad_segs=REACH_SEGS).buffer(r, quad_segs=QUAD_SEGS)
    if reach.is_empty:
        return
    deep = mv.feed & (np.maximum(mv.p0[:, 2], mv.p1[:, 2]) <= target_z + 0.01)
    # Buffer each run of consecutive deep elements as one line: far fewer polygons to unite.
    lines, run = [], []
    for k in np.nonzero(deep)[0]:
        if run and (k != run[-1] + 1):
            lines.append(run)
            run = []
        run.append(k)
    if run:
        lines.append(run)
    geoms = []
    for ks in lines:
        pts = [mv.p0[ks[0], :2]] + [mv.p1[k, :2] for k in ks]
        for piece in _unreversed(pts):
            geoms.append(LineString(piece).buffer(r, quad_segs=QUAD_SEGS) if len(piece) > 1 and
                         sum(math.dist(p, q) for p, q in zip(piece, piece[1:])) > 1e-9
                         else Point(piece[0]).buffer(r, quad_segs=QUAD_SEGS))
    swept = shapely.union_all(geoms) if geoms else Polygon()
    rep.swept = swept
    rep.cleared = float(reach.intersection(swept).area / reach.area)


# --- preview ------------------------------------------------------------------------------------


def _png(rgba, path):
    h, w, _ = rgba.shape
    raw = b"".join(b"\0" + rgba[y].tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def _ring_ops(rings, power):
    o = Ops()
    o.set_power(power)
    for ring in rings:
        ring = list(ring)
        if len(ring) < 2:
            continue
        o.move_to(*ring[0])
        for p in ring[1:] + ring[:1]:
            o.line_to(*p)
    return o


def _rings(geom):
    out = []
    for g in getattr(geom, "geoms", [geom]):
        if isinstance(g, Polygon) and not g.is_empty:
            out += [list(g.exterior.coords)[:-1]] + [list(i.coords)[:-1] for i in g.interiors]
    return out


FLAG_COLOURS = {"gouge": (0, 0, 230, 255), "travel": (200, 0, 200, 255), "plunge": (230, 120, 0, 255),
                "engagement": (0, 140, 255, 255)}


def write_preview(run, rep, directory, ppm=8.0):
    """Writes <case id>.png: the toolpath (feed grey, travels light blue), the pocket
    and islands (black), the tool-centre region (green) and the flagged moves:
    gouging feed moves red, travels through stock magenta, first cuts orange."""
    from tolvik.ops.convert import ViewSpec
    from tolvik.ops.convert.view import render_ops, render_ops_into

    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    pocket = run.case.pocket.polygon
    x0, y0, x1, y1 = pocket.bounds
    bbox = (x0 - 3, y0 - 3, x1 + 3, y1 + 3)
    scale = min(ppm, 4000 / max(x1 - x0 + 6, y1 - y0 + 6))

    def spec(cut, travel=(0, 0, 0, 0)):  # colours are premultiplied B, G, R, A
        return ViewSpec((scale, scale), bbox, cut, travel, cut, [cut] * 256, [cut] * 256,
                        show_travel_moves=travel[3] > 0)

    frame = Ops()
    frame.move_to(bbox[0], bbox[1])
    frame.move_to(bbox[2], bbox[3])
    bitmap = np.ascontiguousarray(render_ops(frame, spec((0, 0, 0, 0))).bitmap)
    bitmap[:] = 255
    if run.ops is not None:
        render_ops_into(run.ops, spec((160, 160, 160, 255), (235, 190, 120, 255)), bitmap, bbox)
    centre = pocket.buffer(-run.case.tool_radius, quad_segs=QUAD_SEGS)
    render_ops_into(_ring_ops(_rings(centre), 1.0), spec((0, 170, 0, 255)), bitmap, bbox)
    render_ops_into(_ring_ops(_rings(pocket), 1.0), spec((0, 0, 0, 255)), bitmap, bbox)
    mv = rep.moves
    for check, elements in rep.flagged.items():
        bad = Ops()
        bad.set_power(1.0)
        for k in sorted(set(elements)):
            bad.move_to(*mv.p0[k, :2])
            bad.line_to(*mv.p1[k, :2])
        render_ops_into(bad, spec(FLAG_COLOURS[check]), bitmap, bbox)
    rgba = bitmap[:, :, [2, 1, 0, 3]].copy()
    rgba[:, :, 3] = 255
    path = directory / (re.sub(r"[^\w.+-]", "_", run.case.id) + ".png")
    _png(np.ascontiguousarray(rgba), path)
    return path


def maybe_preview(run, rep, directory=None):
    """Writes the preview of a flagged case to `directory`, or to the directory named by
    the environment variable TOLVIK_ACCEPT_PREVIEW; returns its path or None."""
    directory = directory or os.environ.get(PREVIEW_ENV)
    if directory and rep.failures():
        return write_preview(run, rep, directory)
    return None


# --- tables of cases ----------------------------------------------------------------------------


def table_params(table, checks):
    """pytest params (case, check) of a table of (case, {check: reason of a known fault}):
    every check of every case, the known faults as strict xfails, "cleared" only with finishing."""
    import pytest

    for case, known in table:
        for check in checks:
            if check == "cleared" and not case.finishing:
                continue
            marks = [pytest.mark.xfail(strict=True, reason=known[check])] if check in known else []
            yield pytest.param(case, check, marks=marks, id=f"{case.id}-{check}")


# --- the corpus ---------------------------------------------------------------------------------


def headline():
    """The cases whose numbers the bench prints first: the 120 x 80 dumbbell from its
    SVG with r = 3 at three step-overs, and a 300 x 300 pocket, each with and
    without finishing."""
    cases = [Case(dumbbell_svg(8.0), 3.0, so, fin) for so in (0.5, 1.2, 2.0) for fin in (False, True)]
    return cases + [Case(rectangle(300, 300), 3.0, 2.0, fin) for fin in (False, True)]


def corpus():
    """The large generated corpus: every family over tool radii from 1.5 mm to the
    largest that fits (with half a millimetre and with two hundredths of play),
    step-overs 0.5 to 2, with and without finishing."""
    pockets = [rectangle(80, 50, island_grid(80, 50, n)) for n in range(7)]
    pockets += [rectangle(40, 30), rectangle(14, 60), rectangle(22, 60), l_shape(), u_shape(), dumbbell(8.0),
                dumbbell(5.0), dumbbell(8.0, island=0), dumbbell_svg(8.0), rooms(4, 12), rooms(2.25, 9.75),
                wavy(300), wavy(400, islands=3)]
    cases = headline()
    for pocket in pockets:
        big = math.floor((pocket.r_max() - 0.5) * 10) / 10  # half a millimetre of play
        tight = math.floor((pocket.r_max() - 0.02) * 1000) / 1000  # and two hundredths
        for r in sorted({1.5, 3.0, min(5.0, big), big, tight}):
            cases += [Case(pocket, r, 0.5, True), Case(pocket, r, 1.2, False), Case(pocket, r, 2.0, True)]
    seen = set()
    return [c for c in cases if not (c.id in seen or seen.add(c.id))]
