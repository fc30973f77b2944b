"""A milling program judged from its G-code alone: replayed by LinuxCNC's ``rs274``, the tool swept with shapely.

`judge` takes the program text, the tool radius and the area a reader of the drawing means to cut (shapely, built
from the drawing's own description, never from tolvik's reading of it), as a list of (floor z, area) layers: the
tool may be below the stock top (z = 0) only over the union of the layers whose floor lies at or below its z.
It reports:
- gouge: the farthest (mm) a cutting move's sweep (the move buffered by the tool radius) reaches outside the area
  open at its depth, and where (0 within the tolerance);
- rapids: rapid moves below the stock top whose sweep leaves the ground already cut at or above their depth;
- floor: the uncut floor of each layer at its depth, within what the tool can reach there (the layer's area opened
  by the tool radius), counting only pieces wider than `WIDE`;
- wall: the farthest a point of the reachable boundary lies from the sweep at the floor (how far a wall is missed);
- depth: the lowest z against each layer's floor, and the steepest helix or ramp descent (z per turn of a helix,
  dz/dxy of a straight descent).
"""

from __future__ import annotations

import dataclasses
import math
import re

import shapely
from shapely.geometry import LineString, Point
from shapely.ops import unary_union

from .. import rs274

INCH = 25.4
WIDE = 0.2  # mm: uncut pieces narrower than this are not counted
ARC_CHORD = 0.005  # mm of sagitta for the replayed arcs
QUAD = 32


@dataclasses.dataclass
class Move:
    rapid: bool
    pts: list  # (x, y, z) in mm, the first the start
    turn: float = 0.0  # radians swept by an arc (0 for lines)


_CALL = re.compile(r"(STRAIGHT_TRAVERSE|STRAIGHT_FEED|ARC_FEED|USE_LENGTH_UNITS)\(([^)]*)\)")


def moves(program):
    rep = rs274.replay(program)
    assert rep.ended, rep.summary()
    scale, pos, out = 1.0, None, []
    for m in _CALL.finditer(rep.canon):
        name, args = m.group(1), m.group(2)
        if name == "USE_LENGTH_UNITS":
            scale = INCH if "INCHES" in args else 1.0
            continue
        a = [float(v) for v in args.split(",")]
        if name == "ARC_FEED":
            ex, ey, cx, cy, rot, ez = (a[0] * scale, a[1] * scale, a[2] * scale, a[3] * scale, int(a[4]),
                                       a[5] * scale)
            sx, sy, sz = pos
            r0 = math.hypot(sx - cx, sy - cy)
            a0, a1 = math.atan2(sy - cy, sx - cx), math.atan2(ey - cy, ex - cx)
            sweep = a1 - a0
            if rot < 0:  # clockwise
                while sweep >= 0:
                    sweep -= 2 * math.pi
                sweep -= 2 * math.pi * (abs(rot) - 1)
            else:
                while sweep <= 0:
                    sweep += 2 * math.pi
                sweep += 2 * math.pi * (rot - 1)
            r1 = math.hypot(ex - cx, ey - cy)
            step = 2 * math.acos(max(-1.0, 1 - ARC_CHORD / max(r0, r1, 1e-9))) if max(r0, r1) > ARC_CHORD else 1.0
            n = max(2, int(abs(sweep) / max(step, 1e-3)) + 1)
            pts = []
            for k in range(n + 1):
                t = k / n
                ang, rr = a0 + sweep * t, r0 + (r1 - r0) * t
                pts.append((cx + rr * math.cos(ang), cy + rr * math.sin(ang), sz + (ez - sz) * t))
            pts[-1] = (ex, ey, ez)
            out.append(Move(False, pts, abs(sweep)))
            pos = (ex, ey, ez)
        else:
            end = (a[0] * scale, a[1] * scale, a[2] * scale)
            if pos is not None:
                out.append(Move(name == "STRAIGHT_TRAVERSE", [pos, end]))
            pos = end  # the machine's position before the first move is unknown: that move is not judged
    return out


def _sweep(pts, r):
    xy = [(p[0], p[1]) for p in pts]
    if all(math.dist(xy[0], q) < 1e-9 for q in xy):
        return Point(xy[0]).buffer(r, QUAD)
    return LineString(xy).buffer(r, QUAD)


def _below(pts, level):
    """The pieces of a polyline whose z lies below `level` (a point list each)."""
    pieces, cur = [], []
    for a, b in zip(pts, pts[1:]):
        za, zb = a[2], b[2]
        if za >= level and zb >= level:
            if cur:
                pieces.append(cur)
                cur = []
            continue
        pa, pb = a, b
        if za >= level:
            t = (za - level) / (za - zb)
            pa = tuple(a[i] + (b[i] - a[i]) * t for i in range(3))
        if zb >= level:
            t = (za - level) / (za - zb)
            pb = tuple(a[i] + (b[i] - a[i]) * t for i in range(3))
        if not cur:
            cur = [pa]
        cur.append(pb)
        if zb >= level:
            pieces.append(cur)
            cur = []
    if cur:
        pieces.append(cur)
    return pieces


@dataclasses.dataclass
class Verdict:
    gouge: float = 0.0  # mm: the deepest a sweep reaches outside the open area
    gouge_at: tuple | None = None
    rapids_into_stock: int = 0
    rapid_worst: float = 0.0  # mm^2 of the worst such rapid's sweep over uncut ground
    rapid_at: tuple | None = None
    floor_uncut: list = dataclasses.field(default_factory=list)  # per layer, mm^2 of pieces wider than WIDE
    floor_reach: list = dataclasses.field(default_factory=list)  # per layer, mm^2 the tool can reach
    wall_miss: list = dataclasses.field(default_factory=list)  # per layer, mm
    lowest: float = 0.0
    too_deep: float = 0.0  # mm below the deepest floor
    helix_pitch: float = 0.0  # largest z drop per helix turn
    ramp_slope: float = 0.0  # steepest dz / dxy of a straight descent in xy
    plunges: int = 0  # straight feeds down in z alone below the stock top
    cut_moves: int = 0

    def row(self):
        return dict(gouge=round(self.gouge, 4), at=self.gouge_at and tuple(round(c, 2) for c in self.gouge_at), rapids=self.rapids_into_stock, rworst=round(self.rapid_worst, 3), rat=self.rapid_at and tuple(round(c, 2) for c in self.rapid_at),
                    uncut=[round(u, 2) for u in self.floor_uncut], reach=[round(u, 1) for u in self.floor_reach],
                    wall=[round(w, 3) for w in self.wall_miss], lowest=round(self.lowest, 4),
                    pitch=round(self.helix_pitch, 3), slope=round(self.ramp_slope, 3), plunges=self.plunges)


def judge(program, tool_radius, layers, tol=1e-3, ztol=1e-3, rapid_tol=0.02):
    """`layers`: [(floor_z, shapely area)], any order; the area open at z is the union of those with floor <= z."""
    mv = moves(program)
    layers = sorted(layers, key=lambda l: l[0])
    deepest = layers[0][0]
    v = Verdict()

    def open_at(z):
        return unary_union([a for f, a in layers if f <= z + ztol])

    open_cache = {}

    def allowed(z):
        key = max((f for f, _ in layers if f <= z + ztol), default=None)
        if key not in open_cache:
            open_cache[key] = open_at(z).buffer(tol, QUAD) if key is not None else shapely.Polygon()
        return open_cache[key]

    cut_sweeps = []  # (lowest z, sweep)
    for m in mv:
        lo = min(p[2] for p in m.pts)
        v.lowest = min(v.lowest, lo)
        if lo >= -ztol:
            continue
        # the parts of the move between floors: judge each piece against the area open at its lowest z
        for piece in _below(m.pts, -ztol):
            zlo = min(p[2] for p in piece)
            sw = _sweep(piece, tool_radius)
            if m.rapid:
                if piece[-1][2] >= piece[0][2] and all(abs(p[0] - piece[0][0]) + abs(p[1] - piece[0][1]) < 1e-9
                                                       for p in piece):
                    continue  # straight up out of its own cut
                near = [s for z, s in cut_sweeps if z <= zlo + ztol and s.intersects(sw)]
                outside = sw.difference(unary_union(near).buffer(rapid_tol, QUAD)).area if near else sw.area
                if outside > 1e-4:
                    v.rapids_into_stock += 1
                    v.rapid_worst = max(v.rapid_worst, outside)
                    v.rapid_at = v.rapid_at or piece[0]
                continue
            outside = sw.difference(allowed(zlo))
            if not outside.is_empty:
                region = allowed(zlo)
                depth = max(region.boundary.distance(Point(c)) for c in shapely.get_coordinates(outside))
                if depth > v.gouge:
                    v.gouge, v.gouge_at = depth + tol, piece[0]
            cut_sweeps.append((zlo, sw))
        if not m.rapid:
            v.cut_moves += 1
            a, b = m.pts[0], m.pts[-1]
            dz = a[2] - b[2]
            if m.turn > 0 and dz > ztol:
                v.helix_pitch = max(v.helix_pitch, dz / (m.turn / (2 * math.pi)))
            elif m.turn == 0 and dz > ztol:
                dxy = math.hypot(b[0] - a[0], b[1] - a[1])
                if dxy < 1e-6:
                    if b[2] < -ztol:
                        v.plunges += 1
                else:
                    v.ramp_slope = max(v.ramp_slope, dz / dxy)
    v.too_deep = max(0.0, deepest - v.lowest)
    for floor, area in layers:
        at_floor = unary_union([s for z, s in cut_sweeps if abs(z - floor) <= ztol])
        reach = area.buffer(-tool_radius, QUAD).buffer(tool_radius, QUAD).intersection(area)
        left = reach.difference(at_floor)
        wide = left.buffer(-WIDE / 2, QUAD).buffer(WIDE / 2, QUAD).intersection(left)
        v.floor_uncut.append(wide.area)
        v.floor_reach.append(reach.area)
        miss = 0.0
        if not reach.is_empty:
            b = reach.boundary
            n = max(8, int(b.length / 0.25))
            for k in range(n):
                p = b.interpolate(k / n, normalized=True)
                if not at_floor.is_empty:
                    d = at_floor.distance(p)
                else:
                    d = math.inf
                miss = max(miss, d)
        v.wall_miss.append(miss)
    return v


@dataclasses.dataclass
class Descent:
    """A run of feed moves going down, some of them into stock that no earlier move cut at their depth."""

    at: tuple  # where it starts (x, y, z)
    drop: float  # mm of z
    run: float  # mm the tool centre travels in xy
    span: float  # mm: the radius of the smallest circle holding the tool centre's path
    steepest: float  # the largest dz / dxy over any stretch of `window` mm of path (the whole run if shorter)


def descents(program, tool_radius, window=None, ztol=1e-3, uncut_share=0.01):
    """Every descent into uncut stock of the replayed program.

    A feed move below the stock top goes into uncut stock when the tool disk at its end meets more than
    `uncut_share` of its area that no earlier move's sweep at or below that depth covers. The consecutive
    moves going down around such a move form one descent, measured over its whole path: a plunge written as a hundred moves of a helix a
    few hundredths across is one steep descent inside a tiny circle, whatever each move looks like.
    `window` (default a quarter of the tool radius) is the shortest stretch the steepness is taken over.
    """
    window = tool_radius / 4 if window is None else window
    disk_area = math.pi * tool_radius ** 2
    sweeps, floors = [], []
    out, cur, seen = [], [], [False]

    def close():
        if cur and seen[0]:
            out.append(_descent(cur, window))
        cur.clear()
        seen[0] = False

    for m in moves(program):
        lo = min(p[2] for p in m.pts)
        if m.rapid or lo >= -ztol:
            close()
            continue
        a, b = m.pts[0], m.pts[-1]
        if b[2] < a[2] - ztol:
            # One descent runs as long as the tool keeps going down; it counts where any move of it meets uncut stock.
            disk = Point(b[0], b[1]).buffer(tool_radius, QUAD)
            below = [s for s, f in zip(sweeps, floors) if f <= b[2] + ztol]
            cut = shapely.union_all([s for s in below if s.intersects(disk)]) if below else None
            left = disk.area if cut is None else disk.difference(cut).area
            seen[0] = seen[0] or left > uncut_share * disk_area
            if not cur:
                cur.append(a)
            cur.extend(m.pts[1:])
        else:
            close()
        for piece in _below(m.pts, -ztol):
            sweeps.append(_sweep(piece, tool_radius))
            floors.append(min(p[2] for p in piece))
    close()
    return out


def _descent(pts, window):
    s = [0.0]
    for p, q in zip(pts, pts[1:]):
        s.append(s[-1] + math.hypot(q[0] - p[0], q[1] - p[1]))
    steepest, j = 0.0, 0
    for i in range(len(pts)):
        j = max(j, i)
        while j < len(pts) - 1 and s[j] - s[i] < window:
            j += 1
        dz, ds = pts[i][2] - pts[j][2], s[j] - s[i]
        if dz > 0:
            steepest = max(steepest, dz / ds if ds > 1e-12 else math.inf)
        if j == len(pts) - 1:
            break
    xy = shapely.MultiPoint([(p[0], p[1]) for p in pts])
    return Descent(tuple(pts[0]), pts[0][2] - pts[-1][2], s[-1], shapely.minimum_bounding_radius(xy), steepest)
