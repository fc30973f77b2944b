"""Strip packing beside spyrrow (the Python wrapper of sparrow) at equal CPU
time, single-threaded both, on the ESICUP instances in ../shared/data/nesting/
(skipped when that folder is absent).

The strip is turned so place_parts fills it upward: the sheet is strip_height
wide and long enough for every part, the parts turned with it. The host loop
starts from the best of a few rotation seeds (all parts alike; copies of an
item alternating), placed largest first; then it either swaps two parts in the
placement order (place_parts' order) or turns one to three parts to another of
their allowed orientations, and keeps the layout when it is no worse, until its
CPU budget is spent. After the six, four instances made here by seed
(own_jobs(): deep notches, copies of three shapes, parts with holes, very
different sizes; `--own` runs only these). `--new` runs the jobs of new_jobs() instead (concave
outlines at 7.5 and 1 degree steps, 200 and 1,000 copies of one outline, the
curved outlines of bench/bench_nest.py's SVG drawing). Density = part area / (strip
height x used length). Every layout is checked with shapely: inside the
strip, no overlap. Run from the repository root; the budget in seconds per
instance and engine is the first argument (default 10): spyrrow's own budget
is wall time, so tolvik gets the CPU time spyrrow used. NESTING_DATA names
another folder of instances. ironnest, when installed, runs once per instance
beside them (its effort is a sample count, not a time: its CPU is shown).
"""
import json
import math
import os
import random
import sys
import time

from shapely.geometry import Polygon as Shape
from shapely.strtree import STRtree

from tolvik.geo.algo.nest2d import placement
from tolvik.geo.shape import polygon as P

DATA = os.environ.get("NESTING_DATA", os.path.join("..", "shared", "data", "nesting"))
INSTANCES = ["albano", "dagli", "fu", "jakobs1", "mao", "shirts"]


def load(name):
    with open(os.path.join(DATA, name + ".json")) as f:
        d = json.load(f)
    parts, orients = [], []
    for it in d["items"]:
        ring = [tuple(p) for p in it["shape"]["data"]]
        if ring[0] == ring[-1]:
            ring = ring[:-1]
        if P.get_polygon_signed_area(ring) < 0:
            ring = ring[::-1]
        for _ in range(it["demand"]):
            parts.append(ring)
            orients.append(it["allowed_orientations"] or [0.0])
    return d["strip_height"], parts, orients


def overlaps(shapes, tol):
    tree = STRtree(shapes)
    bad = 0
    for i, s in enumerate(shapes):
        for j in tree.query(s):
            if j > i and s.intersection(shapes[j]).area > tol:
                bad += 1
    return bad


def outer(part):
    """A part's outline: the part itself, or the first ring of a part with holes."""
    return part[0] if isinstance(part[0][0], (list, tuple)) else part


def tolvik_run(height, parts, orients, budget):
    # The strip turned: parts turned by +90 degrees, so an orientation o of the
    # instance is o + 90 here; the sheet is `height` wide.
    length = sum(max(P.get_polygon_group_bounds([outer(r)])[2:]) for r in parts) * 1.1
    sheet = [(0.0, 0.0), (height, 0.0), (height, length), (0.0, length)]
    # Holes count as filled, as in spyrrow, which is given the outlines.
    area = sum(P.get_polygon_area(outer(r)) for r in parts)
    groups = [[r] if r is outer(r) else r for r in parts]
    hulls = [[P.get_polygon_convex_hull(outer(r))] for r in parts]
    rng = random.Random(1)

    def evaluate(rot, order=None):
        [lay] = placement.place_parts(groups, hulls, [sheet], [(0.0, 0.0)], [o + 90.0 for o in rot], [], [],
                                      spacing=0.0, order=order)
        if lay["unused_part_indices"]:
            return 0.0, lay
        top = max(y for p in lay["placements"] for r in p["polygons"] for _, y in r)
        return area / (height * top), lay

    start = time.process_time()
    # Seeds: every part at each of its first orientations, then copies of a
    # part alternating between them (copies are placed one after another, and
    # turned copies often interlock); the best seed starts the climb.
    width = max(len(o) for o in orients)
    seeds = [[o[k % len(o)] for o in orients] for k in range(width)]
    copy = [parts[:i].count(r) for i, r in enumerate(parts)]
    for k in range(min(width, 2)):
        seeds.append([o[(c + k) % len(o)] for o, c in zip(orients, copy)])
    best, best_rot, lay, calls = -1.0, None, None, 0
    for rot in seeds:
        if calls and time.process_time() - start >= budget:
            break
        d, l = evaluate(rot)
        calls += 1
        if d > best:
            best, best_rot, lay = d, rot, l
    # The climb starts from the seed's placement order (largest first).
    order = [p["part_index"] for p in lay["placements"]]
    kind = [parts.index(r) for r in parts]
    while time.process_time() - start < budget:
        cand, cand_order = list(best_rot), list(order)
        if rng.random() < 0.5:
            # Two parts of different outline or turn swap places in the order
            # (a swap of two alike would cost a call for nothing).
            a, b = rng.randrange(len(order)), rng.randrange(len(order))
            pa, pb = order[a], order[b]
            if (kind[pa], cand[pa]) == (kind[pb], cand[pb]):
                continue
            cand_order[a], cand_order[b] = pb, pa
        else:
            # One to three parts turned to another of their orientations.
            for _ in range(rng.randint(1, 3)):
                i = rng.randrange(len(cand))
                others = [o for o in orients[i] if o != cand[i]]
                if others:
                    cand[i] = rng.choice(others)
            if cand == best_rot:
                continue
        d, l = evaluate(cand, cand_order)
        calls += 1
        if d >= best:
            best, best_rot, order, lay = d, cand, cand_order, l
    cpu = time.process_time() - start
    shapes = [Shape(p["polygons"][0]) for p in lay["placements"]]
    strip = Shape(sheet).buffer(1e-6 * height)
    outside = sum(not strip.contains(s) for s in shapes)
    return best, cpu, calls, outside, overlaps(shapes, 1e-6 * area / len(parts))


def spyrrow_run(name, height, parts, orients, budget):
    import spyrrow

    items = [spyrrow.Item(str(i), outer(r), 1, o) for i, (r, o) in enumerate(zip(parts, orients))]
    inst = spyrrow.StripPackingInstance(name, height, items)
    start = time.process_time()
    sol = inst.solve(spyrrow.StripPackingConfig(total_computation_time=max(1, round(budget)), num_workers=1, seed=0))
    cpu = time.process_time() - start
    return sol.density, cpu


def ironnest_run(height, parts, orients):
    """ironnest (a true-shape sheet nester) on a strip as long as tolvik's,
    filling it from x = 0: 20 restarts, 2,000 samples a part and its
    densification pass. It has no CPU budget of its own; its CPU is shown."""
    import ironnest

    kinds, qty, rots = [], [], []
    for r, o in zip(parts, orients):
        if r in kinds:
            qty[kinds.index(r)] += 1
        else:
            kinds.append(r)
            qty.append(1)
            rots.append([float(a) for a in o])
    length = sum(max(P.get_polygon_group_bounds([r])[2:]) for r in parts) * 1.1
    strip = [(0.0, 0.0), (length, 0.0), (length, height), (0.0, height)]
    start = time.process_time()
    placed, unplaced = ironnest.nest([list(r) for r in kinds], qty, strip, [], 0.0, rots, 0, 2000, restarts=20,
                                     separation_effort="max")
    cpu = time.process_time() - start
    shapes = [Shape([(x + px, y + py) for px, py in P.rotate_polygon(kinds[k], rot)]) for k, x, y, rot in placed]
    area = sum(P.get_polygon_area(r) for r in parts)
    used = max(s.bounds[2] for s in shapes)
    outside = sum(not Shape(strip).buffer(1e-6 * height).contains(s) for s in shapes)
    bad = overlaps(shapes, 1e-6 * area / len(parts))
    return (area / (height * used) if not unplaced else 0.0), cpu, outside, bad


def _l(s):
    return [(0, 0), (s, 0), (s, s * 0.4), (s * 0.4, s * 0.4), (s * 0.4, s), (0, s)]


def _u(s):
    a = s * 0.3
    return [(0, 0), (s, 0), (s, s), (s - a, s), (s - a, a), (a, a), (a, s), (0, s)]


def _comb(s, teeth=4):
    w = s / (2 * teeth - 1)
    pts = [(0, 0), (s, 0)]
    for k in range(teeth - 1, -1, -1):
        pts += [((2 * k + 1) * w, s), (2 * k * w, s)]
        if k:
            pts += [(2 * k * w, s * 0.3), ((2 * k - 1) * w, s * 0.3)]
    return pts


def _spiral(s, turns=1.5, n=48, width=0.16):
    outer, inner = [], []
    for i in range(n + 1):
        t = i / n * turns * 2 * math.pi
        r = s * (0.12 + 0.3 * i / n)
        outer.append((s / 2 + (r + s * width / 2) * math.cos(t), s / 2 + (r + s * width / 2) * math.sin(t)))
        inner.append((s / 2 + (r - s * width / 2) * math.cos(t), s / 2 + (r - s * width / 2) * math.sin(t)))
    ring = outer + inner[::-1]
    return ring if P.get_polygon_signed_area(ring) > 0 else ring[::-1]


def new_jobs():
    """Jobs beyond the ESICUP set: concave outlines (L, U, comb, spiral) turned
    in 7.5 degree steps, 200 and 1,000 copies of one L at right angles, the concave
    set again at 0.01 scale (parts a few tenths of a millimetre) in 1 degree steps,
    and curved outlines read from SVG at right angles."""
    rng = random.Random(7)
    makers = [_l, _u, _comb, _spiral]
    concave = [makers[i % 4](rng.uniform(30.0, 80.0)) for i in range(40)]
    steps75 = [7.5 * k for k in range(48)]
    yield "concave7.5", 250.0, concave, [steps75] * len(concave)
    yield "L x200", 400.0, [_l(40.0)] * 200, [[0.0, 90.0, 180.0, 270.0]] * 200
    yield "L x1000", 800.0, [_l(40.0)] * 1000, [[0.0, 90.0, 180.0, 270.0]] * 1000
    tiny = [[(x * 0.01, y * 0.01) for x, y in r] for r in concave[:24]]
    yield "tiny1deg", 2.5, tiny, [[float(k) for k in range(360)]] * len(tiny)
    # The outlines of bench_nest.py's SVG drawing, curves flattened to 0.05 mm
    # (hundreds of vertices), six copies at right angles.
    from bench_nest import svg_parts

    curves = [g[0] if P.get_polygon_signed_area(g[0]) > 0 else g[0][::-1] for g in svg_parts(0.05)] * 6
    yield "svg curves", 200.0, curves, [[0.0, 90.0, 180.0, 270.0]] * len(curves)


def _notched(w, h, rng):
    """A plate with two to four deep notches cut in from its long sides (an
    E, a comb, a C), up to 0.7 of its height deep."""
    n = rng.randint(2, 4)
    pts = [(0.0, 0.0), (w, 0.0)]
    # Notches from the top, right to left.
    xs = sorted(rng.uniform(0.1, 0.9) * w for _ in range(n))
    top = [(w, h)]
    for x in reversed(xs):
        nw, depth = rng.uniform(0.05, 0.12) * w, rng.uniform(0.4, 0.7) * h
        top += [(x + nw / 2, h), (x + nw / 2, h - depth), (x - nw / 2, h - depth), (x - nw / 2, h)]
    top.append((0.0, h))
    ring = pts + top
    shape = Shape(ring)
    return ring if shape.is_valid and P.get_polygon_signed_area(ring) > 0 else [(0, 0), (w, 0), (w, h), (0, h)]


def _holed(s, rng):
    """A square or round plate and the holes in it (kept with the part)."""
    if rng.random() < 0.5:
        outer = [(0.0, 0.0), (s, 0.0), (s, s * 0.7), (0.0, s * 0.7)]
    else:
        outer = [(s / 2 + s / 2 * math.cos(2 * math.pi * k / 40), s / 2 + s / 2 * math.sin(2 * math.pi * k / 40))
                 for k in range(40)]
    r = s * rng.uniform(0.1, 0.25)
    hole = [(s / 2 + r * math.cos(-2 * math.pi * k / 24), s * 0.35 + r * math.sin(-2 * math.pi * k / 24))
            for k in range(24)]
    return [outer, hole]


def own_jobs(seed=11):
    """Strip instances made here, by seed: concave plates with deep notches,
    many copies of three shapes, parts with holes, and parts of very
    different sizes in one job. A part is its ring, or its outline and holes."""
    right = [0.0, 90.0, 180.0, 270.0]
    rng = random.Random(seed)
    notched = [_notched(rng.uniform(40, 120), rng.uniform(25, 60), rng) for _ in range(12)]
    yield "notched", 200.0, [r for r in notched for _ in range(3)], [right] * 36
    few = [_l(45.0), _u(38.0), _comb(50.0, 3)]
    yield "copies", 160.0, [few[i % 3] for i in range(90)], [[0.0, 180.0]] * 90
    holed = [_holed(rng.uniform(25, 70), rng) for _ in range(10)]
    yield "holes", 180.0, [g for g in holed for _ in range(3)], [right] * 30
    mixed = ([[(0, 0), (rng.uniform(90, 140), 0), (120, rng.uniform(50, 90)), (0, 70)] for _ in range(6)]
             + [_l(rng.uniform(25, 40)) for _ in range(12)] + [_u(rng.uniform(10, 20)) for _ in range(20)]
             + [[(0, 0), (s, 0), (s, s / 2), (0, s / 2)] for s in (rng.uniform(3, 8) for _ in range(30))])
    yield "sizes", 150.0, mixed, [right] * len(mixed)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    budget = float(args[0]) if args else 10.0
    if "--new" in sys.argv:
        jobs = list(new_jobs())
    else:
        jobs = []
        if "--own" not in sys.argv:
            if os.path.isdir(DATA):
                jobs = [(name, *load(name)) for name in INSTANCES]
            else:
                print(f"{DATA} not found: the ESICUP instances skipped")
        jobs += list(own_jobs())
    try:
        import spyrrow  # noqa: F401
        have_peer = not os.environ.get("NO_PEER")
    except ImportError:
        print("spyrrow not installed: its column is left empty")
        have_peer = False
    try:
        import ironnest  # noqa: F401
        have_iron = not os.environ.get("NO_PEER")
    except ImportError:
        have_iron = False
    print(f"{'instance':10} {'tolvik':>7} {'cpu s':>6} {'calls':>6} {'spyrrow':>8} {'cpu s':>6} {'ratio':>6}"
          + (f" {'ironnest':>8} {'cpu s':>6}" if have_iron else "") + "  check")
    ratios = []
    for name, height, parts, orients in jobs:
        # spyrrow's budget is wall time: on a loaded machine it gets less CPU
        # than that, and tolvik then gets the CPU spyrrow had.
        if have_peer:
            sd, scpu = spyrrow_run(name, height, parts, orients, budget)
        d, cpu, calls, outside, bad = tolvik_run(height, parts, orients, scpu if have_peer else budget)
        line = f"{name:10} {d:7.3f} {cpu:6.1f} {calls:6d}"
        if have_peer:
            ratios.append(d / sd)
            line += f" {sd:8.3f} {scpu:6.1f} {d / sd:6.3f}"
        check = f"  {outside} outside, {bad} overlaps"
        if have_iron:
            idens, icpu, iout, ibad = ironnest_run(height, parts, orients)
            line += f" {idens:8.3f} {icpu:6.1f}"
            check += f" (ironnest {iout} outside, {ibad} overlaps)"
        print(line + check, flush=True)
    if ratios:
        print(f"mean ratio {sum(ratios) / len(ratios):.3f}, lowest {min(ratios):.3f}")
    if "--new" not in sys.argv and "--own" not in sys.argv and os.path.isdir(DATA):
        units_check()


def units_check():
    """One call per instance with the drawing in other units: the density
    must not change (the search scales a typical part to a fixed size)."""
    print("units (one call, largest first; density at scale 1 / 25.4 / 0.001):")
    for name in INSTANCES:
        height, parts, orients = load(name)
        dens = []
        for k in (1.0, 25.4, 0.001):
            ring = [[(x * k, y * k) for x, y in r] for r in parts]
            length = sum(max(P.get_polygon_group_bounds([r])[2:]) for r in ring) * 1.1
            sheet = [(0.0, 0.0), (height * k, 0.0), (height * k, length), (0.0, length)]
            [lay] = placement.place_parts([[r] for r in ring], [[P.get_polygon_convex_hull(r)] for r in ring], [sheet],
                                          [(0.0, 0.0)], [o[0] + 90.0 for o in orients], [], [], spacing=0.0)
            top = max(y for p in lay["placements"] for r in p["polygons"] for _, y in r)
            dens.append(sum(P.get_polygon_area(r) for r in ring) / (height * k * top))
        print(f"  {name:10} " + " / ".join(f"{d:.4f}" for d in dens))


if __name__ == "__main__":
    main()
