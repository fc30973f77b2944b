"""Adaptive pocket clearing beside FreeCAD's Adaptive2d, in the same run.

Pockets: (a) 100 x 60 mm with a round island of radius 10 at the centre;
(b) 250 x 150 mm with a 1,000-vertex outline and six such islands.
Ours: tool_radius 3, step_over 1.2, defaults otherwise, the face seeded as the
assembler seeds it (a disk at the pole of inaccessibility). FreeCAD:
tolerance 0.1, stepOverFactor 0.2, toolDiameter 6, ClearingInside, run in
Debian's system python3 (the module `area` lives in FreeCAD's lib folder).

Measured independently of the engines (shapely): per cutting move the fresh
area (its swept disk minus the seed and all earlier sweeps) per mm against the
target, and the uncut area of the pocket shrunk by the finish inset.
Targets: >= 3x faster than FreeCAD; engagement p99.9 <= 1.1 x target and max
below 0.85 x M / s; uncut < area_tolerance with no piece wider than 0.1.

Run: make bench (installs shapely; FreeCAD only when the Debian package is there).
"""

import json
import math
import os
import subprocess
import sys
import time

import shapely
from shapely.geometry import LineString, Point, Polygon

from tolvik.geo.algo.polylabel import get_polylabel
from tolvik.geo.shape.polygon import get_polygon_closest_point
from tolvik.ops.assembly.adaptive import adaptive_clearing, target_area_per_distance
from tolvik.ops.part import Part

R, STEP_OVER, S, AREA_TOL = 3.0, 1.2, 0.6, 1.0


def circle(cx, cy, r, n=64):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def pocket_a():
    return [(0.0, 0.0), (100.0, 0.0), (100.0, 60.0), (0.0, 60.0)], [circle(50.0, 30.0, 10.0)[::-1]]


def pocket_b():
    # A 250 x 150 rectangle whose edges wave by 0.5 mm, 1,000 vertices.
    pts = []
    w, h = 250.0, 150.0
    per = 2 * (w + h)
    for i in range(1000):
        t = per * i / 1000
        if t < w:
            x, y, nx, ny = t, 0.0, 0.0, 1.0
        elif t < w + h:
            x, y, nx, ny = w, t - w, -1.0, 0.0
        elif t < 2 * w + h:
            x, y, nx, ny = w - (t - w - h), h, 0.0, -1.0
        else:
            x, y, nx, ny = 0.0, h - (t - 2 * w - h), 1.0, 0.0
        d = 0.5 + 0.5 * math.sin(t / 7.0)
        pts.append((x + nx * d, y + ny * d))
    islands = [circle(cx, cy, 10.0)[::-1] for cx in (60.0, 125.0, 190.0) for cy in (45.0, 105.0)]
    return pts, islands


def seed_of(boundary, islands):
    p = get_polylabel(boundary, islands, 0.1)
    best = min(get_polygon_closest_point(ring, p[0], p[1])[2] for ring in [boundary, *islands])
    return circle(p[0], p[1], max(0.25 * math.sqrt(best), R), 32)


def ours(boundary, islands, seed):
    part = Part.from_polygons(boundary, islands=islands, initial=[seed])
    t0 = time.perf_counter()
    res = adaptive_clearing(part, tool_radius=R, step_over=STEP_OVER)
    dt = time.perf_counter() - t0
    cuts, prev = [], None
    for c in res.ops.to_dict()["commands"]:
        if c["type"] == "MOVE_TO":
            prev = c["end"][:2]
        elif c["type"] == "LINE_TO":
            cuts.append((prev, c["end"][:2]))
            prev = c["end"][:2]
    return dt, len(res.ops), cuts, []


FREECAD = r"""
import json, sys, time
sys.path.insert(0, sys.argv[1])
import area
job = json.load(sys.stdin)
a = area.Adaptive2d()
a.tolerance = 0.1
a.stepOverFactor = 0.2
a.toolDiameter = 6.0
a.opType = area.AdaptiveOperationType.ClearingInside
paths = [job["boundary"]] + job["islands"]
t0 = time.perf_counter()
out = a.Execute([], paths, lambda tp: False)
dt = time.perf_counter() - t0
cuts, helix, moves = [], [], 0
for o in out:
    helix.append([o.HelixCenterPoint[0], o.HelixCenterPoint[1]])
    for kind, path in o.AdaptivePaths:
        moves += len(path)
        if kind == 0:
            cuts += [[path[i - 1][:2], path[i][:2]] for i in range(1, len(path))]
print(json.dumps({"time": dt, "moves": moves, "cuts": cuts, "helix": helix}))
"""


def freecad_lib():
    try:
        names = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\\n"], capture_output=True, text=True).stdout
        listing = ""
        for pkg in names.split():
            if pkg.startswith("libfreecad-python3") or pkg == "freecad-python3":
                listing += subprocess.run(["dpkg", "-L", pkg], capture_output=True, text=True).stdout
    except OSError:
        return None
    for line in listing.splitlines():
        if line.endswith("/area.so") or (os.path.basename(line).startswith("area.") and line.endswith(".so")):
            return os.path.dirname(line)
    return None


def freecad(lib, boundary, islands):
    job = json.dumps({"boundary": boundary, "islands": islands})
    run = subprocess.run(["/usr/bin/python3", "-c", FREECAD, lib], input=job, capture_output=True, text=True)
    if run.returncode != 0:
        print("  FreeCAD failed:", run.stderr.strip().splitlines()[-1:] or run.returncode)
        return None
    r = json.loads(run.stdout.strip().splitlines()[-1])
    return r["time"], r["moves"], [tuple(map(tuple, c)) for c in r["cuts"]], r["helix"]


def measure(boundary, islands, seed_polys, cuts):
    """Fresh area per mm of every cutting move, and the uncut area."""
    sweeps = [LineString([a, b]).buffer(R, quad_segs=16) if a != b else Point(a).buffer(R) for a, b in cuts]
    tree = shapely.STRtree(sweeps)
    seed = shapely.union_all(seed_polys)
    ratios = []
    for i, (sw, (a, b)) in enumerate(zip(sweeps, cuts)):
        length = math.dist(a, b)
        if length < 1e-9:
            continue
        near = [j for j in tree.query(sw) if j < i]
        done = shapely.union_all([sweeps[j] for j in near] + [seed])
        ratios.append(sw.difference(done).area / length)
    inset = 1.5 * S
    pocket = Polygon(boundary).buffer(-inset)
    for isl in islands:
        pocket = pocket.difference(Polygon(isl).buffer(inset))
    uncut = pocket.difference(shapely.union_all(sweeps + [seed]))
    pieces = list(getattr(uncut, "geoms", [uncut])) if not uncut.is_empty else []
    wide = sum(1 for p in pieces if not p.buffer(-0.05).is_empty)
    ratios.sort()
    p999 = ratios[min(len(ratios) - 1, int(0.999 * len(ratios)))] if ratios else 0.0
    return p999, (ratios[-1] if ratios else 0.0), uncut.area, wide


def main():
    target = target_area_per_distance(R, STEP_OVER, S)
    m = math.pi * R * R - 2 * R * R * math.acos(S / (2 * R)) + (S / 2) * math.sqrt(4 * R * R - S * S)
    soft = 0.85 * m / S
    lib = freecad_lib()
    print(f"target {target:.3f} mm2/mm, soft limit {soft:.3f} mm2/mm; FreeCAD area module: {lib or 'not installed'}")
    print(f"{'pocket':>7} {'engine':>8} {'s':>7} {'moves':>7} {'p99.9/t':>8} {'max/t':>7} {'uncut mm2':>10} "
          f"{'wide':>5} {'ratio':>6}")
    for name, make in (("a", pocket_a), ("b", pocket_b)):
        boundary, islands = make()
        seed = seed_of(boundary, islands)
        t_ours, n_ours, cuts, _ = ours(boundary, islands, seed)
        p, mx, unc, wide = measure(boundary, islands, [Polygon(seed)], cuts)
        peer = freecad(lib, boundary, islands) if lib else None
        ratio = f"{peer[0] / t_ours:.2f}" if peer else "-"
        print(f"{name:>7} {'tolvik':>8} {t_ours:7.3f} {n_ours:7d} {p / target:8.3f} {mx / target:7.3f} {unc:10.3f} "
              f"{wide:5d} {ratio:>6}")
        if peer:
            t_fc, n_fc, fc_cuts, helix = peer
            disks = [Point(c).buffer(R) for c in helix]
            p, mx, unc, wide = measure(boundary, islands, disks, fc_cuts)
            print(f"{name:>7} {'FreeCAD':>8} {t_fc:7.3f} {n_fc:7d} {p / target:8.3f} {mx / target:7.3f} {unc:10.3f} "
                  f"{wide:5d}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
