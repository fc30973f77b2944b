"""Curved shapes for the knife tests and what a blade makes of them, judged without the transforms' own code.

The shapes: font text outlines (matplotlib's TextPath, the quadratic curves of a TrueType font raised to cubics),
a tight S made of two cubics, circles of small radius drawn as four cubics, and cubics with a cusp. The judges:

- ``tip_path``: a drag blade's tip trailing the pivot at the offset, from the pivot commands of an ``Ops``
  sampled finely (lines, arcs, cubics); the tip starts at the first arc-in's centre, as the arc-in assumes, and
  keeps its place behind the pivot through every travel;
- ``ideal_pivot``: the drawn curve shifted along its own tangent by the offset, the path the pivot must follow;
- ``heading_errors``: a tangential blade's A axis replayed from G-code against the true tangent of the drawn
  curve at the nearest point.
"""
from __future__ import annotations

import math

import numpy as np
import shapely

from tolvik.ops import Ops
from tolvik.ops.types import SectionType


def bezier(p0, c1, c2, p3, t):
    t = np.asarray(t, dtype=float)[:, None]
    u = 1 - t
    p0, c1, c2, p3 = (np.asarray(p, dtype=float)[:2] for p in (p0, c1, c2, p3))
    return u ** 3 * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t ** 3 * p3


def bezier_d(p0, c1, c2, p3, t):
    t = np.asarray(t, dtype=float)[:, None]
    u = 1 - t
    p0, c1, c2, p3 = (np.asarray(p, dtype=float)[:2] for p in (p0, c1, c2, p3))
    return 3 * (u * u * (c1 - p0) + 2 * u * t * (c2 - c1) + t * t * (p3 - c2))


# --- shapes: each a list of contours, a contour a start point and a list of cubics (c1, c2, end) or lines (end,)


def text_contours(text, size=10.0, at=(0.0, 0.0)):
    """The outline of a text in DejaVu Sans, ``size`` mm high, as contours of lines and cubics."""
    from matplotlib.font_manager import FontProperties
    from matplotlib.path import Path
    from matplotlib.textpath import TextPath

    tp = TextPath(at, text, size=size, prop=FontProperties(family="DejaVu Sans"))
    contours, cur, start, last = [], None, None, None
    for verts, code in tp.iter_segments(curves=True, simplify=False):
        v = [tuple(verts[i:i + 2]) for i in range(0, len(verts), 2)]
        if code == Path.MOVETO:
            if cur and cur[1]:
                contours.append(cur)
            start = last = v[0]
            cur = (start, [])
        elif code == Path.LINETO:
            cur[1].append((v[0],))
            last = v[0]
        elif code == Path.CURVE3:
            q, e = v
            c1 = (last[0] + 2 / 3 * (q[0] - last[0]), last[1] + 2 / 3 * (q[1] - last[1]))
            c2 = (e[0] + 2 / 3 * (q[0] - e[0]), e[1] + 2 / 3 * (q[1] - e[1]))
            cur[1].append((c1, c2, e))
            last = e
        elif code == Path.CURVE4:
            cur[1].append(tuple(v))
            last = v[-1]
        elif code == Path.CLOSEPOLY:
            if math.dist(last, start) > 1e-9:
                cur[1].append((start,))
            last = start
    if cur and cur[1]:
        contours.append(cur)
    return contours


def tight_s(r=0.6, at=(0.0, 0.0)):
    """An S of two half-turns of radius about ``r``, each a cubic, open."""
    x, y = at
    k = 4 / 3 * r
    return [((x, y), [((x + k, y), (x + k, y + 2 * r), (x, y + 2 * r)),
                      ((x - k, y + 2 * r), (x - k, y + 4 * r), (x, y + 4 * r))])]


def small_circle(r, at=(0.0, 0.0)):
    """A circle of radius ``r`` drawn as four cubics, counter-clockwise from its right."""
    cx, cy = at
    k = 0.5522847498 * r
    pts = [(cx + r, cy), (cx, cy + r), (cx - r, cy), (cx, cy - r), (cx + r, cy)]
    segs = []
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        # the controls run along the tangents at both ends
        t0 = (-(y0 - cy) / r, (x0 - cx) / r)
        t1 = (-(y1 - cy) / r, (x1 - cx) / r)
        segs.append(((x0 + k * t0[0], y0 + k * t0[1]), (x1 - k * t1[0], y1 - k * t1[1]), (x1, y1)))
    return [(pts[0], segs)]


def cusp(at=(0.0, 0.0), w=4.0):
    """A cubic whose derivative vanishes mid-way (crossed controls), closed by a line."""
    x, y = at
    return [((x, y), [((x + w, y + w), (x, y + w), (x + w, y)), ((x, y),)])]


def shapes():
    """The test shapes by name."""
    return {
        "Ag&": text_contours("Ag&", size=10.0),
        "S": text_contours("S", size=10.0),
        "tight S": tight_s(0.6),
        "circle r0.5": small_circle(0.5),
        "circle r1.5": small_circle(1.5),
        "cusp": cusp(),
    }


def to_ops(contours, z=0.0, power=0.6, feed=1200):
    o = Ops()
    o.job_start()
    o.set_power(power)
    o.set_feed_rate(feed)
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "knife")
    for start, segs in contours:
        o.move_to(start[0], start[1], z)
        for s in segs:
            if len(s) == 1:
                o.line_to(s[0][0], s[0][1], z)
            else:
                o.bezier_to((*s[0], z), (*s[1], z), (*s[2], z))
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    o.job_end()
    return o


def drawn_samples(contours, n=400):
    """Per contour, per cut: (points, unit tangents) sampled finely along the drawing."""
    out = []
    for start, segs in contours:
        at, cut = start, []
        for s in segs:
            if len(s) == 1:
                t = np.linspace(0, 1, n)[:, None]
                p = np.asarray(at) + (np.asarray(s[0]) - np.asarray(at)) * t
                d = np.tile(np.asarray(s[0]) - np.asarray(at), (n, 1))
            else:
                t = np.linspace(0, 1, n)
                p, d = bezier(at, *s, t), bezier_d(at, *s, t)
            L = np.hypot(d[:, 0], d[:, 1])
            ok = L > 1e-12
            cut.append((p[ok], d[ok] / L[ok, None]))
            at = s[-1]
        out.append(cut)
    return out


def drawn_lines(contours):
    return [shapely.LineString(np.vstack([p for p, _ in cut])) for cut in drawn_samples(contours)]


def ideal_pivot(contours, off):
    """The pivot's path: every point of the drawing shifted along its tangent by the offset (one line per cut)."""
    return [shapely.LineString(p + off * d) for cut in drawn_samples(contours) for p, d in cut if len(p) > 1]


# --- the pivot commands of an Ops, sampled


def pivot_moves(o, step=0.002):
    """(kind, power on, points) of every move of ``o`` in order, sampled about every ``step`` mm."""
    out, at, power = [], None, 0.0
    for c in o.to_dict()["commands"]:
        t = c["type"]
        if t == "SET_POWER":
            power = c["power"]
            continue
        if "end" not in c:
            continue
        e = np.asarray(c["end"][:2], dtype=float)
        if t == "MOVE_TO" or at is None:
            out.append(("move", False, np.array([e])))
        elif t == "LINE_TO":
            n = max(2, int(np.hypot(*(e - at)) / step) + 1)
            out.append(("line", power > 0, at + (e - at) * np.linspace(0, 1, n)[:, None]))
        elif t == "ARC_TO":
            ctr = at + np.asarray(c["center_offset"][:2])
            r = np.hypot(*(at - ctr))
            a0, a1 = math.atan2(*(at - ctr)[::-1]), math.atan2(*(e - ctr)[::-1])
            sw = (a1 - a0) % (2 * math.pi)
            if c["clockwise"]:
                sw = sw - 2 * math.pi if sw > 0 else -2 * math.pi
            elif sw == 0:
                sw = 2 * math.pi
            n = max(2, int(abs(sw) * r / step) + 1)
            ang = a0 + sw * np.linspace(0, 1, n)
            out.append(("arc", power > 0, ctr + r * np.column_stack([np.cos(ang), np.sin(ang)]), ctr))
        elif t == "BEZIER_TO":
            p = bezier(at, c["control1"], c["control2"], e, np.linspace(0, 1, 64))
            L = np.hypot(*np.diff(p, axis=0).T).sum()
            out.append(("bezier", power > 0, bezier(at, c["control1"], c["control2"], e,
                                                    np.linspace(0, 1, max(2, int(L / step) + 1)))))
        at = e
    return out


def trail(moves, off):
    """Runs of the points a drag blade's tip cuts while it is down, trailing the pivot at ``off``: ``moves`` are
    (kind, down, points, centre of an arc) in order, a "move" or "rapid" lifting the blade; the tip starts at the
    centre of the first arc (the arc-in swings the blade round it). A lifted blade keeps its heading through a
    travel, as a real one does: the tip keeps its place behind the pivot."""
    runs, cur, tip = [], None, None
    pivot, carried = None, None  # where the pivot stands; the tip's place behind it through a travel
    for m in moves:
        kind, on, pts = m[:3]
        if kind in ("move", "rapid"):
            if cur:
                runs.append(np.array(cur))
            if tip is not None and pivot is not None:
                carried = (pivot[0] - tip[0], pivot[1] - tip[1])
            cur, tip = None, None
            pivot = tuple(pts[-1][:2])
            continue
        if tip is None and carried is not None:
            tip = (pts[0][0] - carried[0], pts[0][1] - carried[1])
        if tip is None:
            if kind != "arc":
                pivot = tuple(pts[-1][:2])
                continue  # a feed line written in place before the arc-in
            tip = tuple(m[3][:2])
        tx, ty = tip
        for qx, qy in pts[1:, :2].tolist():
            L = math.hypot(qx - tx, qy - ty)
            if L > 1e-12:
                tx, ty = qx - off * (qx - tx) / L, qy - off * (qy - ty) / L
            if on:
                cur = cur or [(tx, ty)]
                cur.append((tx, ty))
        tip = (tx, ty)
        pivot = tuple(pts[-1][:2])
        if not on and cur:
            runs.append(np.array(cur))
            cur = None
    if cur:
        runs.append(np.array(cur))
    return runs


def tip_path(o, off):
    """Runs of the points a drag blade's tip cuts while the power is on, trailing the pivot at ``off``."""
    return trail(pivot_moves(o), off)


def far(points, lines):
    """Largest distance from the points to the lines."""
    segs = []
    for ln in lines:
        c = shapely.get_coordinates(ln) if isinstance(ln, shapely.Geometry) else np.asarray(ln)[:, :2]
        segs.extend(shapely.linestrings(np.stack([c[:-1], c[1:]], axis=1)))
    _, d = shapely.STRtree(segs).query_nearest(shapely.points(points), return_distance=True, all_matches=False)
    return float(d.max())


def curve_pivot_points(o, contours, off):
    """The sampled points of the pivot's path along the cuts with the power on: the arc-in, the swivels and the
    arc-out (arcs of the offset's radius round a point of the drawing) left out."""
    drawn = drawn_lines(contours)
    pts = []
    for m in pivot_moves(o):
        if m[0] not in ("bezier", "line", "arc") or not m[1]:
            continue
        if m[0] == "arc":
            r = math.dist(m[2][0], m[3])
            if abs(r - off) < 1e-9 and far(np.asarray([m[3]]), drawn) < 1e-6:
                continue
        pts.append(m[2])
    return np.vstack(pts) if pts else np.zeros((0, 2))


def moving_count(o):
    return sum(1 for c in o.to_dict()["commands"] if "end" in c)


# --- the tangential blade, replayed


def heading_errors(moves, contours, safe_z, step=0.01, corner_gap=0.05):
    """For each replayed cut below ``safe_z`` that moves in XY, sampled about every ``step`` mm: the blade's A
    against the tangent of the drawn curve at the nearest drawn point (degrees, largest), and against the
    direction the cut moves in (largest). ``moves`` come from ``rs274.motions``: (name, start, numbers)."""
    pts, tans = [], []
    for cut in drawn_samples(contours, n=2000):
        for p, d in cut:
            pts.append(p)
            tans.append(d)
    pts, tans = np.vstack(pts), np.vstack(tans)
    tree = shapely.STRtree(shapely.points(pts))
    # Near a corner or a cusp the nearest drawn point may lie on either side of it: those samples are left out
    # (the corners themselves are turned in place or in the air).
    jump = np.degrees(np.abs(np.angle(
        (tans[1:, 0] + 1j * tans[1:, 1]) * np.conj(tans[:-1, 0] + 1j * tans[:-1, 1]))))
    # a contour's start is a corner where it closes at an angle
    corners = np.vstack([pts[1:][jump > 10.0]] + [np.asarray(start, dtype=float)[None] for start, _ in contours])
    ctree = shapely.STRtree(shapely.points(corners))
    vs_tangent, vs_motion = 0.0, 0.0
    a_prev = None
    for name, start, v in moves:
        if name == "ARC_FEED":
            raise AssertionError("the shapes hold no arcs")
        x, y, z, a = v[0], v[1], v[2], v[3]
        if start is not None and a_prev is not None and name == "STRAIGHT_FEED" and z < safe_z - 1e-6:
            s, e = np.asarray(start), np.array([x, y])
            L = math.hypot(*(e - s))
            if L > 1e-6:
                t = np.linspace(0, 1, max(2, int(L / step) + 1))
                q = s + (e - s) * t[:, None]
                blade = a_prev + (a - a_prev) * t
                if ctree is not None:
                    _, dc = ctree.query_nearest(shapely.points(q), return_distance=True, all_matches=False)
                    keep = dc > corner_gap
                    q, blade, t = q[keep], blade[keep], t[keep]
                    if not len(q):
                        a_prev = a
                        continue
                near = tree.query_nearest(shapely.points(q), all_matches=False)[1]
                h = np.degrees(np.arctan2(tans[near, 1], tans[near, 0]))
                vs_tangent = max(vs_tangent, float(np.abs((blade - h + 180) % 360 - 180).max()))
                hm = math.degrees(math.atan2(e[1] - s[1], e[0] - s[0]))
                vs_motion = max(vs_motion, float(np.abs((blade - hm + 180) % 360 - 180).max()))
        a_prev = a
    return vs_tangent, vs_motion
