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

Then the speed series beside FreeCAD: CPU time of each engine's own call inside
its own process (the best of several repeats), FreeCAD's finishing pass off,
on rectangles whose edges wave by 0.5 mm with n outline vertices and k round
islands: n from 100 to 5,000 (100 x 60, six islands of radius 4), k from 0 to
20 (n 400, radius 3) and the area from 100 x 60 to 250 x 150 (n 1,000, six islands of
radius 4 to 10); the ratio per case and the growth exponents of both engines.
Goals: the 250 x 150 pocket at most 0.5 x FreeCAD's time, at most 1.0 x at
2,000 vertices and 1.5 x at 5,000; growth at most linear in n.
Last the planned road of a 50 x 30 pocket (400 vertices, six islands of radius
2, 21 steps) and of pocket (b): plan, create, run and encode, beside one direct
clearing (goal for (b): run <= 1.3 x direct); with --long or "plan800" also an
800 x 500 pocket (2,000 outline vertices, 30 islands of R 20; tool r 6, step
over 2, finishing) beside one direct clearing and FreeCAD (goal: <= 1.5x each).

Then the large-work table: one child process per engine and pocket (tolvik,
then FreeCAD, alternating), each reporting the CPU time of its own call and its
high-water mark (VmHWM) beside the interpreter's before the call; tolvik's
child also reads the result's trace once and reports the mark after it. Rows:
300 x 300 square; 100 x 60 with 400 outline vertices; 100 x 60 with 5,000 and
six islands; a 4-turn spiral channel 12 mm wide; slits narrower than the tool
in a rectangle; a 5 x 5 maze of 12 mm corridors; with --long also the 1 m
square and 1,000 x 600 with 2,000 outline vertices and 40 islands of R 40
(minutes each). Goals: <= 1.0x FreeCAD on the square and 100 x 60, <= 1.2x at
5,000 vertices, <= 1.5x in the channel, slits and maze and on the long cases,
whose peak stays within 300 MB of the interpreter's.

With --islands only the island series: a 400 x 300 rectangle with 25, 50,
100 and 200 round islands of R 4 at seeded random places (no two closer than
2 mm, none closer than 2 mm to the walls); each engine in its own child
process as in the table, the CPU time of its call, the ratio, the digest of
tolvik's commands (a speed change that keeps them keeps it) and the
log-log exponent of time over the island count (goals: at most 0.2 x
FreeCAD, ours no steeper). --counts picks the counts; a whole run has the
25 and 50 rows after the table, with --long all four.

With --growth only the growth series: a 750 x 480 rectangle with 24 round
islands of R 40, one at the centre of each 125 x 120 cell, scaled by 0.4, 0.55,
0.7, 0.85 and 1.0 (islands and tool as they are); each engine in its own child
process as in the table, the CPU time of its call, and the least-squares
log-log exponent of time over area of both (goal: ours no steeper than
FreeCAD's). Then the same for a square pocket without islands, sides 300 to
1,000 mm. --no-peer leaves FreeCAD out; --scales picks the island series'
scales.

Run: make bench (installs shapely; FreeCAD only when the Debian package is there).
Options: --series-only, --table-only, --growth, --islands, --counts K,K,.., --no-peer, --scales S,S,..,
--repeats N, --no-plan, --no-table, --long, --peer-first, --only NAMES (comma-separated parts of series case names, or of
table rows with --table-only, "plan" for the planned roads, "plan250" for the
250 x 150 one only, "plan800" for the 800 x 500 one: only those, no engagement table; e.g. --only
"250x150,n5000,plan"; --table-only --only spiral).
"""

import argparse
import json
import math
import os
import random
import subprocess
import sys
import time

# Process CPU time counts every thread of the process: one BLAS thread for
# both engines (numpy, loaded by shapely, would start a pool of them), set
# before it loads and handed on to FreeCAD's process through the environment.
os.environ["OPENBLAS_NUM_THREADS"] = "1"

import shapely  # noqa: E402
from shapely.geometry import LineString, Point, Polygon  # noqa: E402

from tolvik.geo.algo.polylabel import get_polylabel  # noqa: E402
from tolvik.geo.shape.polygon import get_polygon_closest_point  # noqa: E402
from tolvik.ops.assembly.adaptive import adaptive_clearing, target_area_per_distance  # noqa: E402
from tolvik.ops.part import Part  # noqa: E402

# The pocket outlines are shared with the tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "ops", "assembly",
                                "adaptive"))

from pocket_shapes import wavy  # noqa: E402

R, STEP_OVER, S, AREA_TOL = 3.0, 1.2, 0.6, 1.0


def circle(cx, cy, r, n=64):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def pocket_a():
    return [(0.0, 0.0), (100.0, 0.0), (100.0, 60.0), (0.0, 60.0)], [circle(50.0, 30.0, 10.0)[::-1]]


def pocket_b():
    islands = [circle(cx, cy, 10.0)[::-1] for cx in (60.0, 125.0, 190.0) for cy in (45.0, 105.0)]
    return wavy(250.0, 150.0, 1000), islands


def grid_islands(w, h, k, r):
    """k round islands (clockwise) of radius r on a regular grid."""
    if k == 0:
        return []
    cols = {6: 3, 12: 4, 20: 5}[k]
    rows = k // cols
    return [circle(w * (i + 0.5) / cols, h * (j + 0.5) / rows, r)[::-1] for i in range(cols) for j in range(rows)]


def seed_of(boundary, islands, r=R):
    p = get_polylabel(boundary, islands, 0.1)
    best = min(get_polygon_closest_point(ring, p[0], p[1])[2] for ring in [boundary, *islands])
    return circle(p[0], p[1], max(0.25 * math.sqrt(best), r), 32)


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


# The speed series: CPU time of the engine's own call, best of `repeats`.
FREECAD_CPU = r"""
import json, sys, time
sys.path.insert(0, sys.argv[1])
import area
job = json.load(sys.stdin)
best, moves = None, 0
for _ in range(job["repeats"]):
    a = area.Adaptive2d()
    a.tolerance = 0.1
    a.stepOverFactor = 0.2
    a.toolDiameter = 6.0
    a.finishingProfile = False
    a.opType = area.AdaptiveOperationType.ClearingInside
    paths = [job["boundary"]] + job["islands"]
    t0 = time.process_time()
    out = a.Execute([], paths, lambda tp: False)
    dt = time.process_time() - t0
    best = dt if best is None else min(best, dt)
    moves = sum(len(path) for o in out for kind, path in o.AdaptivePaths)
print(json.dumps({"cpu": best, "moves": moves}))
"""


def ours_cpu(boundary, islands, repeats, r=R, step_over=STEP_OVER):
    seed = seed_of(boundary, islands, r)
    best, count = None, 0
    for _ in range(repeats):
        part = Part.from_polygons(boundary, islands=islands, initial=[seed])
        t0 = time.process_time()
        res = adaptive_clearing(part, tool_radius=r, step_over=step_over)
        dt = time.process_time() - t0
        best = dt if best is None else min(best, dt)
        count = len(res.ops)
    return best, count


def freecad_cpu(lib, boundary, islands, repeats):
    job = json.dumps({"boundary": boundary, "islands": islands, "repeats": repeats})
    run = subprocess.run(["/usr/bin/python3", "-c", FREECAD_CPU, lib], input=job, capture_output=True, text=True)
    if run.returncode != 0:
        return None
    r = json.loads(run.stdout.strip().splitlines()[-1])
    return r["cpu"], r["moves"]


def slope(xs, ys):
    """Least-squares slope of log y over log x: the growth exponent."""
    pts = [(math.log(x), math.log(y)) for x, y in zip(xs, ys) if x > 0 and y and y > 0]
    if len(pts) < 2:
        return float("nan")
    mx = sum(p[0] for p in pts) / len(pts)
    my = sum(p[1] for p in pts) / len(pts)
    den = sum((p[0] - mx) ** 2 for p in pts)
    return sum((p[0] - mx) * (p[1] - my) for p in pts) / den if den else float("nan")


def series_cases():
    cases = []
    for n in (100, 400, 1000, 2000, 5000):
        cases.append(("n", n, f"100x60 n{n} k6", wavy(100.0, 60.0, n), grid_islands(100.0, 60.0, 6, 4.0)))
    for k in (0, 6, 12, 20):
        cases.append(("k", k, f"100x60 n400 k{k} R3", wavy(100.0, 60.0, 400), grid_islands(100.0, 60.0, k, 3.0)))
    for w, h in ((100.0, 60.0), (175.0, 105.0), (250.0, 150.0)):
        isl = [circle(w * cx, h * cy, 0.04 * w)[::-1] for cx in (0.24, 0.5, 0.76) for cy in (0.3, 0.7)]
        cases.append(("area", w * h, f"{w:.0f}x{h:.0f} n1000 k6 R{0.04 * w:.0f}", wavy(w, h, 1000), isl))
    return cases


def run_series(lib, repeats, only=None):
    print(f"\nSpeed series: CPU s, best of {repeats}; ratio = tolvik / FreeCAD")
    print(f"{'pocket':>26} {'tolvik s':>9} {'moves':>6} {'FreeCAD s':>9} {'moves':>6} {'ratio':>6}")
    rows = {"n": [], "k": [], "area": []}
    for axis, x, name, boundary, islands in series_cases():
        if only is not None and not any(part in name for part in only):
            continue
        try:
            t, count = ours_cpu(boundary, islands, repeats)
        except Exception as e:  # a failed case is reported, the series goes on
            print(f"{name:>26} tolvik failed: {type(e).__name__}: {e}")
            continue
        peer = freecad_cpu(lib, boundary, islands, repeats) if lib else None
        tf = peer[0] if peer else None
        ratio = f"{t / tf:.2f}" if tf else "-"
        print(f"{name:>26} {t:9.3f} {count:6d} {tf if tf is not None else float('nan'):9.3f} "
              f"{peer[1] if peer else 0:6d} {ratio:>6}")
        sys.stdout.flush()
        rows[axis].append((x, t, tf))
    print("growth exponents (log-log slope)  tolvik  FreeCAD")
    for axis, label in (("n", "outline vertices 100..5000"), ("k", "islands 6..20 (n 400, R3)"),
                        ("area", "area 100x60..250x150")):
        pts = sorted(r for r in rows[axis] if r[0] > 0)
        e_ours = slope([p[0] for p in pts], [p[1] for p in pts])
        e_fc = slope([p[0] for p in pts], [p[2] for p in pts])
        print(f"  {label:>30} {e_ours:7.2f} {e_fc:8.2f}")
    big = [r for r in rows["n"] if r[0] >= 2000]
    if len(big) == 2:
        (n1, t1, f1), (n2, t2, f2) = big
        local = math.log(t2 / t1) / math.log(n2 / n1)
        peer_local = math.log(f2 / f1) / math.log(n2 / n1) if f1 and f2 else float("nan")
        print(f"  {'outline vertices 2000..5000':>30} {local:7.2f} {peer_local:8.2f}")


# The large-work table: each engine in a child process of its own, so that its
# high-water mark is its own.
HWM = r'''
import resource


def hwm():
    # The high-water mark of this process's own memory: ru_maxrss of a child
    # started by vfork and exec also counts the parent's mark at the exec.
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
'''

TOLVIK_CHILD = HWM + r"""
import json, sys, time
from tolvik.ops.assembly.adaptive import adaptive_clearing
from tolvik.ops.part import Part
job = json.load(sys.stdin)
ring = lambda r: [tuple(p) for p in r]  # noqa: E731
part = Part.from_polygons(ring(job["boundary"]), islands=[ring(i) for i in job["islands"]], initial=[ring(job["seed"])])
base = hwm()
t0 = time.process_time()
res = adaptive_clearing(part, tool_radius=job["r"], step_over=job["step_over"])
cpu = time.process_time() - t0
peak = hwm()
trace = res.trace
events = len(trace["events"]) if trace else 0
for e in (trace["events"] if trace else []):
    pass
del trace
after = hwm()
out = {"cpu": cpu, "moves": len(res.ops), "base": base, "peak": peak, "trace": after, "events": events}
if job.get("hash"):
    # The commands' digest, to tell a change that keeps the output bit for bit.
    import hashlib
    text = json.dumps(res.ops.to_dict()["commands"], separators=(",", ":"))
    out["hash"] = hashlib.sha256(text.encode()).hexdigest()[:16]
print(json.dumps(out))
"""

FREECAD_CHILD = HWM + r"""
import json, sys, time
sys.path.insert(0, sys.argv[1])
import area
job = json.load(sys.stdin)
a = area.Adaptive2d()
a.tolerance = 0.1
a.stepOverFactor = job["step_over"] / (2 * job["r"])
a.toolDiameter = 2 * job["r"]
a.finishingProfile = False
a.opType = area.AdaptiveOperationType.ClearingInside
base = hwm()
t0 = time.process_time()
out = a.Execute([], [job["boundary"]] + job["islands"], lambda tp: False)
cpu = time.process_time() - t0
peak = hwm()
moves = sum(len(path) for o in out for kind, path in o.AdaptivePaths)
print(json.dumps({"cpu": cpu, "moves": moves, "base": base, "peak": peak}))
"""


def oriented(poly):
    """Outline (counter-clockwise) and islands (clockwise) of a shapely polygon."""
    poly = shapely.geometry.polygon.orient(poly, 1.0)
    return [tuple(p) for p in poly.exterior.coords[:-1]], [[tuple(p) for p in r.coords[:-1]] for r in poly.interiors]


def spiral_channel(turns=4, width=12.0, pitch=16.0, r0=12.0):
    """An Archimedean channel: its centre line r0 + pitch * turns of a full circle, width wide."""
    n = int(turns * 180)
    line = [((r0 + pitch * t / n * turns) * math.cos(2 * math.pi * t / n * turns),
             (r0 + pitch * t / n * turns) * math.sin(2 * math.pi * t / n * turns)) for t in range(n + 1)]
    return oriented(LineString(line).buffer(width / 2, cap_style="flat", quad_segs=16).simplify(0.01))


def slits(w=100.0, h=60.0, count=6, width=4.0, depth=30.0):
    """A rectangle with `count` slits narrower than the tool reaching into it from its top edge."""
    rect = Polygon([(0, 0), (w, 0), (w, h), (0, h)])
    cuts = [Polygon([(x - width / 2, h - depth), (x + width / 2, h - depth), (x + width / 2, h + 1),
                     (x - width / 2, h + 1)]) for x in (w * (i + 1) / (count + 1) for i in range(count))]
    return oriented(rect.difference(shapely.union_all(cuts)))


def maze(n=5, corridor=12.0, wall=4.0, seed=7):
    """A perfect n x n maze (depth-first, fixed seed) whose corridors are the pocket."""
    rng, cell = random.Random(seed), corridor + wall
    seen, stack, rooms = {(0, 0)}, [(0, 0)], []

    def room(i, j, di=0, dj=0):
        """The corridor square of cell (i, j), reaching into its neighbour (i + di, j + dj)."""
        x0, y0 = wall + min(i, i + di) * cell, wall + min(j, j + dj) * cell
        x1, y1 = wall + max(i, i + di) * cell + corridor, wall + max(j, j + dj) * cell + corridor
        return Polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])

    rooms.append(room(0, 0))
    while stack:
        i, j = stack[-1]
        nxt = [(i + di, j + dj, di, dj) for di, dj in ((1, 0), (-1, 0), (0, 1), (0, -1))
               if 0 <= i + di < n and 0 <= j + dj < n and (i + di, j + dj) not in seen]
        if not nxt:
            stack.pop()
            continue
        a, b, di, dj = rng.choice(nxt)
        rooms.append(room(i, j, di, dj))
        seen.add((a, b))
        stack.append((a, b))
    return oriented(shapely.union_all(rooms).simplify(0.001))


def table_cases(long):
    square = [(0.0, 0.0), (300.0, 0.0), (300.0, 300.0), (0.0, 300.0)]
    cases = [("300x300 square", square, []),
             ("100x60 n400", wavy(100.0, 60.0, 400), []),
             ("100x60 n5000 k6", wavy(100.0, 60.0, 5000), grid_islands(100.0, 60.0, 6, 4.0)),
             ("spiral channel 4 turns 12 mm", *spiral_channel()),
             ("slits 4 mm in 100x60", *slits()),
             ("maze 5x5 12 mm", *maze())]
    if long:
        big = [(0.0, 0.0), (1000.0, 0.0), (1000.0, 1000.0), (0.0, 1000.0)]
        isl = [circle(1000.0 * (i + 0.5) / 8, 600.0 * (j + 0.5) / 5, 40.0)[::-1] for i in range(8) for j in range(5)]
        cases += [("1000x1000 square", big, []), ("1000x600 n2000 k40 R40", wavy(1000.0, 600.0, 2000), isl)]
    return cases


def child(script, args, job):
    run = subprocess.run([*script, *args], input=json.dumps(job), capture_output=True, text=True)
    if run.returncode != 0:
        print("  child failed:", (run.stderr.strip().splitlines() or [run.returncode])[-1])
        return None
    return json.loads(run.stdout.strip().splitlines()[-1])


def run_table(lib, long, only=None, peer_first=False):
    print("\nLarge work: CPU s of each engine's call in its own process; memory MB: the interpreter's before "
          "the call, the high-water mark after it (tolvik: and after reading result.trace)")
    print(f"{'pocket':>30} {'tolvik s':>9} {'FreeCAD s':>9} {'ratio':>6} {'moves':>7} {'FC moves':>8} "
          f"{'base':>5} {'peak':>6} {'trace':>6} {'FC base':>7} {'FC peak':>7}")
    first = peer_first
    for name, boundary, islands in table_cases(long):
        if only is not None and not any(part in name for part in only):
            continue
        job = {"boundary": boundary, "islands": islands, "seed": seed_of(boundary, islands), "r": R,
               "step_over": STEP_OVER}
        runs = [("tolvik", [sys.executable, "-c", TOLVIK_CHILD], [])]
        if lib:
            runs.append(("freecad", ["/usr/bin/python3", "-c", FREECAD_CHILD], [lib]))
        if first and lib:
            runs.reverse()
        first = not first  # the engines alternate which runs first
        got = {engine: child(script, args, job) for engine, script, args in runs}
        ours, peer = got.get("tolvik"), got.get("freecad")
        mb = lambda r, k: f"{r[k] / 1024:.0f}" if r else "-"  # noqa: E731
        ratio = f"{ours['cpu'] / peer['cpu']:.2f}" if ours and peer else "-"
        print(f"{name:>30} {ours['cpu'] if ours else float('nan'):9.2f} "
              f"{peer['cpu'] if peer else float('nan'):9.2f} {ratio:>6} {ours['moves'] if ours else 0:7d} "
              f"{peer['moves'] if peer else 0:8d} {mb(ours, 'base'):>5} {mb(ours, 'peak'):>6} {mb(ours, 'trace'):>6} "
              f"{mb(peer, 'base'):>7} {mb(peer, 'peak'):>7}")
        sys.stdout.flush()


# The growth series: the same pocket at growing scale, where the work per
# resume must not grow with the whole pocket.
GROWTH_SCALES = (0.4, 0.55, 0.7, 0.85, 1.0)


def growth_pocket(scale):
    w, h = 750.0 * scale, 480.0 * scale
    boundary = [(0.0, 0.0), (w, 0.0), (w, h), (0.0, h)]
    islands = [circle(w * (i + 0.5) / 6, h * (j + 0.5) / 4, 40.0 * scale)[::-1] for i in range(6) for j in range(4)]
    return boundary, islands


def square_pocket(side):
    return [(0.0, 0.0), (side, 0.0), (side, side), (0.0, side)], []


GROWTH_SIDES = (300.0, 475.0, 650.0, 825.0, 1000.0)


def growth_rows(lib, title, pockets, over="area", hashed=False):
    """Each (label, boundary, islands, area) in its own child per engine; the two exponents.
    hashed: also the digest of tolvik's commands per row."""
    print(f"\nGrowth with {over}: {title}; CPU s of each engine's call in its own process; ratio = tolvik / FreeCAD")
    print(f"{'size':>6} {'area mm2':>9} {'tolvik s':>9} {'moves':>7} {'FreeCAD s':>9} {'FC moves':>8} {'ratio':>6}"
          + (f" {'commands sha256':>16}" if hashed else ""))
    rows = []
    for label, boundary, islands, area in pockets:
        job = {"boundary": boundary, "islands": islands, "seed": seed_of(boundary, islands), "r": R,
               "step_over": STEP_OVER, "hash": hashed}
        ours = child([sys.executable, "-c", TOLVIK_CHILD], [], job)
        peer = child(["/usr/bin/python3", "-c", FREECAD_CHILD], [lib], job) if lib else None
        t = ours["cpu"] if ours else None
        tf = peer["cpu"] if peer else None
        ratio = f"{t / tf:.2f}" if t and tf else "-"
        print(f"{label:>6} {area:9.0f} {t if t else float('nan'):9.2f} {ours['moves'] if ours else 0:7d} "
              f"{tf if tf else float('nan'):9.2f} {peer['moves'] if peer else 0:8d} {ratio:>6}"
              + (f" {ours.get('hash', '-') if ours else '-':>16}" if hashed else ""))
        sys.stdout.flush()
        rows.append((area, t, tf))
    e_ours = slope([r[0] for r in rows], [r[1] for r in rows])
    e_fc = slope([r[0] for r in rows], [r[2] for r in rows]) if lib else float("nan")
    print(f"growth exponent over {over} (log-log slope): tolvik {e_ours:.2f}  FreeCAD {e_fc:.2f}")


ISLAND_COUNTS = (25, 50, 100, 200)


def random_islands(k, w=400.0, h=300.0, r=4.0, gap=2.0, seed=63):
    """k round islands (clockwise) of radius r at seeded random places in a w x h rectangle."""
    rng, centres = random.Random(seed), []
    while len(centres) < k:
        c = (rng.uniform(r + gap, w - r - gap), rng.uniform(r + gap, h - r - gap))
        if all(math.dist(c, q) >= 2 * r + gap for q in centres):
            centres.append(c)
    return [(0.0, 0.0), (w, 0.0), (w, h), (0.0, h)], [circle(x, y, r)[::-1] for x, y in centres]


def run_islands(lib, counts=ISLAND_COUNTS):
    pockets = []
    for k in counts:
        boundary, islands = random_islands(k)
        pockets.append((f"{k}", boundary, islands, float(k)))
    growth_rows(lib, "400 x 300 with k random islands of R 4 (size = k)", pockets, "island count", hashed=True)


def run_growth(lib, scales=GROWTH_SCALES, sides=GROWTH_SIDES):
    pockets = []
    for scale in scales:
        boundary, islands = growth_pocket(scale)
        area = 750.0 * 480.0 * scale * scale - len(islands) * math.pi * (40.0 * scale) ** 2
        pockets.append((f"{scale:.2f}", boundary, islands, area))
    growth_rows(lib, "750 x 480 with 24 islands of R 40 scaled", pockets)
    growth_rows(lib, "square pocket, no island", [(f"{side:.0f}", *square_pocket(side), side * side) for side in sides])


# The planned road's pockets: name, outline, islands, the part's size, tool
# radius, step-over, finishing; the large one only with --long or when named.
def plan_pockets(long):
    small = (wavy(50.0, 30.0, 400), [circle(x, y, 2.0)[::-1] for x in (12.5, 25.0, 37.5) for y in (10.0, 20.0)])
    pockets = [("50 x 30, n 400, six islands R2", *small, (50, 30), R, STEP_OVER, False),
               ("250 x 150, n 1000, six islands R10", *pocket_b(), (250, 150), R, STEP_OVER, False)]
    if long:
        isl = [circle(800.0 * (i + 0.5) / 6, 500.0 * (j + 0.5) / 5, 20.0)[::-1] for i in range(6) for j in range(5)]
        pockets.append(("800 x 500, n 2000, 30 islands R20, r 6, step over 2, finishing",
                        wavy(800.0, 500.0, 2000), isl, (800, 500), 6.0, 2.0, True))
    return pockets


def plan_road(repeats, only=None, long=False):
    """The planned pocket: plan, create, run and encode, beside one direct clearing (and FreeCAD on the large one)."""
    from tolvik.cnc.execution.intent import create_intent, run_intent
    from tolvik.cnc.plan.clearing import plan_clearing
    from tolvik.ops.convert import GcodeDialectSpec

    context = {"default_head_uid": "spindle", "heads": [{"uid": "spindle", "tool_number": 1, "max_power": 1000}]}
    named = long or (only is not None and any(part and part in "800" for part in only))
    for name, boundary, islands, size, r, step_over, finishing in plan_pockets(named):
        if only is not None and not any(part in name for part in only):
            continue
        best = None
        for _ in range(repeats):
            part = Part.from_polygons(boundary, islands, size_mm=size)
            t0 = time.process_time()
            plan = plan_clearing(part, tool_radius=r, step_over=step_over, finishing=finishing)
            t1 = time.process_time()
            intent = create_intent(plan, part, 0)
            t2 = time.process_time()
            ops = run_intent(intent)
            t3 = time.process_time()
            ops.to_gcode(GcodeDialectSpec(preamble=["G21", "G90"], postscript=["M2"]), context)
            t4 = time.process_time()
            res = (t1 - t0, t2 - t1, t3 - t2, t4 - t3, plan.step_count, len(ops))
            best = res if best is None or res[2] < best[2] else best
        direct = ours_cpu(boundary, islands, repeats, r, step_over)[0]
        plan_s, create_s, run_s, encode_s, steps, commands = best
        print(f"\nPlanned road, {name}: {steps} steps, {commands} commands; CPU s")
        line = (f"  plan {plan_s:.3f}  create {create_s:.3f}  run {run_s:.3f}  encode {encode_s:.3f}  "
                f"direct clearing {direct:.3f}  run / direct {run_s / direct:.2f}")
        lib = freecad_lib() if r != R else None
        if lib:
            job = {"boundary": boundary, "islands": islands, "r": r, "step_over": step_over}
            peer = child(["/usr/bin/python3", "-c", FREECAD_CHILD], [lib], job)
            if peer:
                line += f"  FreeCAD {peer['cpu']:.3f}  plan / FreeCAD {(plan_s + create_s + run_s) / peer['cpu']:.2f}"
        print(line)
        sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--series-only", action="store_true")
    ap.add_argument("--no-plan", action="store_true")
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--only", default=None)
    ap.add_argument("--no-table", action="store_true")
    ap.add_argument("--table-only", action="store_true", help="only the large-work table (--only picks its rows)")
    ap.add_argument("--long", action="store_true", help="add the 1 m square and the 40-island pocket (minutes)")
    ap.add_argument("--peer-first", action="store_true", help="run FreeCAD first in the table's first row")
    ap.add_argument("--growth", action="store_true", help="only the growth series over area (minutes)")
    ap.add_argument("--no-peer", action="store_true", help="leave FreeCAD out of the growth series")
    ap.add_argument("--islands", action="store_true", help="only the random-island series (minutes)")
    ap.add_argument("--counts", default=None, help="the island series' counts, comma-separated")
    ap.add_argument("--scales", default=None, help="the growth series' scales, comma-separated")
    args = ap.parse_args()
    if args.growth:
        scales = tuple(float(x) for x in args.scales.split(",")) if args.scales else GROWTH_SCALES
        run_growth(None if args.no_peer else freecad_lib(), scales)
        return
    if args.islands:
        counts = tuple(int(x) for x in args.counts.split(",")) if args.counts else ISLAND_COUNTS
        run_islands(None if args.no_peer else freecad_lib(), counts)
        return
    if args.only is not None:
        only = [part for part in args.only.split(",") if part]
        cases = [part for part in only if not part.startswith("plan")]
        if cases:
            if args.table_only:
                run_table(freecad_lib(), True, cases, args.peer_first)
            else:
                run_series(freecad_lib(), args.repeats, cases)
        plans = [part[len("plan"):] for part in only if part.startswith("plan")]
        if plans:
            plan_road(args.repeats, None if "" in plans else plans, args.long)
        return
    if args.table_only:
        run_table(freecad_lib(), args.long, None, args.peer_first)
        return
    if args.series_only:
        run_series(freecad_lib(), args.repeats)
        return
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
    run_series(lib, args.repeats)
    if not args.no_table:
        run_table(lib, args.long, None, args.peer_first)
        run_islands(lib, ISLAND_COUNTS if args.long else ISLAND_COUNTS[:2])
    if not args.no_plan:
        plan_road(args.repeats, long=args.long)


if __name__ == "__main__":
    main()
