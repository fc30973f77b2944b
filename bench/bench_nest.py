"""Nesting benchmark: 102 finger-jointed box panels (slots, round holes) on
600 x 400 sheets sheet by sheet and in one call, one place_parts on a standard-like irregular set, a
10-generation GA run, a shop's job of 60 to 300 mixed parts (circles,
rectangles, L and T outlines, 3 mm spacing) with its growth exponent, 10,000
small parts, six large gears on a sheet that holds fewer, 40 parts read from
SVG with their holes and their curves flattened (hundreds to thousands of
vertices, turned in 7.5 degree steps), random jobs on sheets with clamps and keyhole defects (flips,
odd rotation steps, several sheets far from the origin), and the scaling and Ctrl-C
latency of nfp_minkowski. Every layout is checked with shapely: each
part inside its sheet, the spacing kept to 0.01 mm. The strip-packing
comparison with spyrrow is bench/bench_nest_strip.py.

The set mimics the common irregular-nesting instances: L, T, U, jigsaw and
gear-like outlines of 20-200 vertices on a 1220 x 2440 mm sheet, rotations
0/90/180/270. The peer ironnest (a true-shape nesting engine) runs on the
same parts when it is installed; its wheels need Python 3.13 or newer.
"""
import math
import pathlib
import random
import signal
import sys
import time

from shapely.geometry import Polygon as Shape
from shapely.strtree import STRtree

from tolvik.geo.algo.nest2d import genetic, nfp, placement
from tolvik.geo.shape import polygon as P

SHEET_W, SHEET_H = 1220.0, 2440.0
SHEET = [(0.0, 0.0), (SHEET_W, 0.0), (SHEET_W, SHEET_H), (0.0, SHEET_H)]


def densify(ring, n):
    """The ring with extra points on its edges, n points in all."""
    per = max(1, n // len(ring))
    out = []
    for i, (x0, y0) in enumerate(ring):
        x1, y1 = ring[(i + 1) % len(ring)]
        for k in range(per):
            t = k / per
            out.append((x0 + (x1 - x0) * t, y0 + (y1 - y0) * t))
    return out


def l_shape(s):
    return densify([(0, 0), (s, 0), (s, s * 0.35), (s * 0.35, s * 0.35), (s * 0.35, s), (0, s)], 24)


def t_shape(s):
    a = s * 0.35
    l, r = (s - a) / 2, (s + a) / 2
    return densify([(l, 0), (r, 0), (r, s - a), (s, s - a), (s, s), (0, s), (0, s - a), (l, s - a)], 32)


def u_shape(s):
    a = s * 0.3
    return densify([(0, 0), (s, 0), (s, s), (s - a, s), (s - a, a), (a, a), (a, s), (0, s)], 40)


def jigsaw(s):
    pts = []
    for side in range(4):
        for k in range(20):
            t = k / 20
            bump = 0.18 * s * math.sin(math.pi * (t - 0.35) / 0.3) if 0.35 < t < 0.65 else 0.0
            u, v = t * s, -bump if side % 2 else bump
            x, y = [(u, -v), (s + v, u), (s - u, s + v), (-v, s - u)][side]
            pts.append((x, y))
    return pts


def gear(s, teeth=25):
    r0, r1 = s * 0.42, s * 0.5
    return [((r1 if (i // 4) % 2 else r0) * math.cos(2 * math.pi * i / (teeth * 8)) + s / 2,
             (r1 if (i // 4) % 2 else r0) * math.sin(2 * math.pi * i / (teeth * 8)) + s / 2)
            for i in range(teeth * 8)]


def instance(count, rng):
    makers = [l_shape, t_shape, u_shape, jigsaw, gear]
    parts = []
    for i in range(count):
        s = rng.uniform(90.0, 220.0)
        ring = makers[i % len(makers)](s)
        parts.append(ring)
    return parts


def place(parts, rotations, sheets=1):
    hulls = [[P.get_polygon_convex_hull(r)] for r in parts]
    offsets = [(j * (SHEET_W + 100.0), 0.0) for j in range(sheets)]
    return placement.place_parts([[r] for r in parts], hulls, [SHEET] * sheets, offsets, rotations, [], [],
                                 spacing=2.0)


def utilisation_of(rings):
    """Placed part area over the used sheet area, the box of the placed parts."""
    if not rings:
        return 0.0
    x0, y0, x1, y1 = P.get_polygon_group_bounds(rings)
    return sum(P.get_polygon_area(r) for r in rings) / ((x1 - x0) * (y1 - y0))


def strip_utilisation(rings):
    """Placed part area over the sheet cut off at the layout's far edge, along
    whichever sheet axis leaves the larger offcut (tolvik fills upwards,
    ironnest fills columns)."""
    if not rings:
        return 0.0
    _, _, x1, y1 = P.get_polygon_group_bounds(rings)
    return sum(P.get_polygon_area(r) for r in rings) / min(SHEET_W * y1, x1 * SHEET_H)


def utilisation(layout):
    return utilisation_of([r for p in layout["placements"] for r in p["polygons"]])


def ga_run(parts, generations=10, population=6):
    ga = genetic.GeneticAlgorithm(len(parts), {"rotation_count": 4, "population_size": population})
    best = None
    for _ in range(generations):
        for i in range(len(ga)):
            rot, _, _, _ = ga.get_individual(i)
            [layout] = place(parts, rot)
            ga.set_fitness(i, layout["fitness"])
            if best is None or layout["fitness"] < best["fitness"]:
                best = layout
        ga.generation()
    return best


def peer(parts, seconds):
    """ironnest on the same parts, rotations and gap; its fixed sample budget
    is its effort knob (its run time hardly depends on it at this size)."""
    if sys.version_info < (3, 13):
        print("  ironnest: skipped (its wheel needs Python 3.13 or newer)")
        return None
    try:
        import ironnest
    except ImportError:
        print("  ironnest: not installed, skipped")
        return None
    t = time.perf_counter()
    placed, unplaced = ironnest.nest([list(map(tuple, r)) for r in parts], [1] * len(parts), SHEET, [], 2.0,
                                     [0.0, 90.0, 180.0, 270.0], 1, 200)
    dt = time.perf_counter() - t
    rings = []
    for item, x, y, rot in placed:
        ring = P.rotate_polygon(parts[item], rot)
        rings.append([(px + x, py + y) for px, py in ring])
    u = utilisation_of(rings)
    print(f"  ironnest (budget 200): {dt:.2f} s, utilisation {u:.3f} (strip {strip_utilisation(rings):.3f}), "
          f"{len(placed)} placed, {len(unplaced)} unplaced")
    return u


def layout_faults(layouts, sheets, offsets, spacing, tol=0.01):
    """Parts off their sheet and pairs closer than spacing - tol, by shapely."""
    off, close = 0, 0
    for lay in layouts:
        ox, oy = offsets[lay["sheet_index"]]
        outline = Shape([(x + ox, y + oy) for x, y in sheets[lay["sheet_index"]]])
        # Holes filled: no part may lie in another's hole.
        shapes = [Shape(p["polygons"][0]) for p in lay["placements"]]
        for sh in shapes:
            if not outline.buffer(1e-4).contains(sh) or outline.exterior.distance(sh) < spacing - tol:
                off += 1
        tree = STRtree(shapes)
        for i, sh in enumerate(shapes):
            for j in tree.query(sh.buffer(spacing)):
                if j > i and sh.distance(shapes[j]) < spacing - tol:
                    close += 1
    return off, close


def circle(r, n=64):
    return [(r + r * math.cos(2 * math.pi * k / n), r + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def shop_job(count, seed=1):
    """Circles, rectangles, L and T outlines of 60-350 mm, as a shop nests them."""
    rng = random.Random(seed)
    out = []
    for i in range(count):
        k, s = i % 4, rng.uniform(60.0, 350.0)
        if k == 0:
            out.append(circle(s / 2))
        elif k == 1:
            h = rng.uniform(40.0, 300.0)
            out.append([(0, 0), (s, 0), (s, h), (0, h)])
        elif k == 2:
            out.append([(0, 0), (s, 0), (s, s * .4), (s * .4, s * .4), (s * .4, s), (0, s)])
        else:
            a = s * .35
            out.append([((s - a) / 2, 0), ((s + a) / 2, 0), ((s + a) / 2, s - a), (s, s - a), (s, s), (0, s),
                        (0, s - a), ((s - a) / 2, s - a)])
    return out


def nest_checked(parts, sheets, spacing, rotations=None):
    offsets = [(j * (SHEET_W + 100.0), 0.0) for j in range(len(sheets))]
    rotations = rotations if rotations is not None else [0.0] * len(parts)
    t = time.process_time()
    # A part is a ring, or a group of its outline and its holes.
    groups = [r if isinstance(r[0][0], (list, tuple)) else [r] for r in parts]
    layouts = placement.place_parts(groups, [[P.get_polygon_convex_hull(g[0])] for g in groups], sheets,
                                    offsets, rotations, [], [], spacing=spacing)
    dt = time.process_time() - t
    placed = sum(len(lay["placements"]) for lay in layouts)
    return dt, placed, len(layouts[0]["unused_part_indices"]), layout_faults(layouts, sheets, offsets, spacing)


def shop_series():
    print("shop job, 3 mm spacing, one call with enough 1220 x 2440 sheets (CPU s, placed, off sheet / gaps < 3 mm):")
    times = []
    for count in (60, 100, 130, 200, 300):
        sheets = [SHEET] * max(1, math.ceil(count / 40))
        dt, placed, unused, (off, close) = nest_checked(shop_job(count), sheets, 3.0)
        times.append((count, dt))
        print(f"  {count} parts on {len(sheets)} sheets: {dt:.2f} s, {placed} placed, {unused} unused, "
              f"{off} off sheet, {close} gaps under 3 mm")
    (n0, t0), (n1, t1) = times[0], times[-1]
    print(f"  growth: time ~ n^{math.log(t1 / t0) / math.log(n1 / n0):.2f}")
    dt, placed, unused, (off, close) = nest_checked(shop_job(300), [SHEET] * 4, 3.0)
    print(f"  300 parts on 4 sheets (too few): {dt:.2f} s, {placed} placed, {unused} unused, {off} off sheet, "
          f"{close} gaps under 3 mm")


def hard_cases():
    small = [[(0, 0), (8, 0), (8, 5), (0, 5)] if i % 2 else [(0, 0), (6, 0), (6, 6), (3, 9), (0, 6)]
             for i in range(10000)]
    dt, placed, unused, _ = nest_checked(small, [SHEET], 3.0)
    print(f"10,000 small parts on one sheet: {dt:.2f} s, {placed} placed, {unused} unused")
    g = gear(280.0, teeth=30)
    box = [(0.0, 0.0), (600.0, 0.0), (600.0, 600.0), (0.0, 600.0)]
    dt, placed, unused, (off, close) = nest_checked([g] * 6, [box], 3.0)
    print(f"six 240-vertex gears on a 600 mm sheet: {dt:.2f} s, {placed} placed, {unused} unused, {off} off sheet, "
          f"{close} gaps under 3 mm")


def zoned_sheet(rng, w, h):
    """A sheet with clamps cut into its lower and upper edges and, half the
    time, a defect reached through a zero-width slit (a keyhole, clockwise)."""
    pts, x = [(0.0, 0.0)], 0.0
    while True:
        x += rng.uniform(40, 150)
        if x > w - 60:
            break
        if rng.random() < 0.5:
            cw, ch = rng.uniform(10, 40), rng.uniform(5, 30)
            pts += [(x, 0), (x, ch), (x + cw, ch), (x + cw, 0)]
            x += cw
    pts += [(w, 0), (w, h)]
    if rng.random() < 0.5:
        pts += [(w * 0.6, h), (w * 0.6, h - rng.uniform(10, 60)), (w * 0.4, h - rng.uniform(10, 60)), (w * 0.4, h)]
    pts.append((0, h))
    if rng.random() < 0.5:
        y, a = h * 0.5, w * 0.3
        pts += [(0, y), (a, y), (a, y + 20), (a + 30, y + 20), (a + 30, y - 20), (a, y - 20), (a, y), (0, y)]
    return pts


def expected_rings(rings, rot, fh, fv, position):
    """A part as place_parts documents it: mirrored about its box centre, turned,
    its box moved to the position."""
    if fh or fv:
        x0, y0, x1, y1 = P.get_polygon_group_bounds(rings)
        rings = [[(x0 + x1 - x if fh else x, y0 + y1 - y if fv else y) for x, y in r] for r in rings]
    rings = P.rotate_polygons(rings, rot)
    x0, y0, _, _ = P.get_polygon_group_bounds(rings)
    return [[(x - x0 + position[0], y - y0 + position[1]) for x, y in r] for r in rings]


def zones_job(count=120):
    """Random jobs on zoned sheets (some drawn clockwise): clamps, keyhole defects, one to three sheets
    at offsets up to 1e6, L, U, comb and framed parts turned in 1, 7.5, 15 or
    90 degree steps or at any angle, flipped at random, spacing 0 to 5 mm.
    Checked with shapely: every part once, as documented moved, inside its
    sheet, at least the spacing (less 1e-6) from every edge and other part."""
    from shapely.ops import unary_union
    from shapely.validation import make_valid

    def filled(group):
        return unary_union([make_valid(Shape(r)) for r in group if len(r) >= 3])

    from bench_nest_strip import _comb, _l, _u

    makers = [_l, _u, _comb, lambda s: [(0, 0), (s, 0), (s, s * 0.5), (0, s * 0.5)]]
    faults, cpu, placed_total, total = 0, 0.0, 0, 0
    for seed in range(count):
        rng = random.Random(seed)
        n = rng.randint(10, 40)
        parts = []
        for _ in range(n):
            s = rng.uniform(20, 80)
            if rng.random() < 0.2:
                parts.append([[(0, 0), (s, 0), (s, s), (0, s)], [(s * .3, s * .3), (s * .3, s * .7), (s * .7, s * .7),
                                                                (s * .7, s * .3)]])
            else:
                parts.append([makers[rng.randrange(4)](s)])
        step = rng.choice([1.0, 7.5, 15.0, 90.0, None])
        rots = [rng.uniform(0, 360) if step is None else step * rng.randrange(int(360 / step)) for _ in range(n)]
        fh = [rng.random() < 0.3 for _ in range(n)]
        fv = [rng.random() < 0.3 for _ in range(n)]
        spacing = rng.choice([0.0, 0.5, 2.0, 5.0])
        ns = rng.randint(1, 3)
        sheets = [zoned_sheet(rng, rng.uniform(200, 500), rng.uniform(150, 400)) for _ in range(ns)]
        sheets = [s[::-1] if rng.random() < 0.3 else s for s in sheets]  # some drawn clockwise
        offsets = [(rng.uniform(-1e6, 1e6), rng.uniform(-1e6, 1e6)) for _ in range(ns)]
        hulls = [[P.get_polygon_convex_hull([p for r in g for p in r])] for g in parts]
        t = time.process_time()
        layouts = placement.place_parts(parts, hulls, sheets, offsets, rots, fh, fv, spacing=spacing)
        cpu += time.process_time() - t
        bad = []
        done = sorted([p["part_index"] for lay in layouts for p in lay["placements"]] +
                      layouts[0]["unused_part_indices"])
        if done != list(range(n)):
            bad.append("parts not placed once or unused")
        for lay in layouts:
            ox, oy = offsets[lay["sheet_index"]]
            outline = filled([[(x + ox, y + oy) for x, y in sheets[lay["sheet_index"]]]])
            shapes = []
            for p in lay["placements"]:
                i = p["part_index"]
                want = expected_rings(parts[i], rots[i], fh[i], fv[i], p["position"])
                if any(abs(a - b) > 1e-6 for g, w in zip(p["polygons"], want) for q, r in zip(g, w)
                       for a, b in zip(q, r)):
                    bad.append(f"part {i} not its outline moved")
                shape = filled(p["polygons"])
                shapes.append(shape)
                if not outline.buffer(1e-6 * 1e6).contains(shape):
                    bad.append(f"part {i} off its sheet")
                elif spacing and outline.boundary.distance(shape) < spacing - 1e-6:
                    bad.append(f"part {i} too near the edge")
            for a in range(len(shapes)):
                for b in range(a + 1, len(shapes)):
                    if (shapes[a].distance(shapes[b]) < spacing - 1e-6 if spacing else
                            shapes[a].intersection(shapes[b]).area > 1e-9 * shapes[a].area):
                        bad.append("parts too close")
        placed_total += len(done) - len(layouts[0]["unused_part_indices"])
        total += n
        if bad:
            faults += 1
            print(f"  seed {seed}: {bad[:3]}")
    print(f"zoned sheets, {count} random jobs (flips, 1-90 degree steps, 1-3 sheets at offsets to 1e6): "
          f"{cpu:.1f} s CPU, {placed_total} of {total} parts placed, {faults} layouts with faults")


SVG_PARTS = """<svg xmlns="http://www.w3.org/2000/svg" width="300mm" height="200mm" viewBox="0 0 300 200">
  <g fill="none" stroke="#000">
    <path d="M 10 10 C 60 -10 110 30 120 60 S 90 120 60 110 Q 20 100 10 60 Z"/>
    <circle cx="60" cy="55" r="15"/>
    <rect x="150" y="20" width="120" height="70" rx="15"/>
    <ellipse cx="180" cy="55" rx="15" ry="25"/>
    <circle cx="240" cy="55" r="20"/>
    <path d="M 20 150 A 30 30 0 1 1 80 150 L 80 190 L 20 190 Z"/>
    <circle cx="230" cy="150" r="40"/>
  </g>
</svg>"""


def svg_parts(tolerance):
    """The drawing's parts in millimetres, curves flattened: each outer ring
    with the rings inside it (its holes) as one part."""
    from tolvik.geo import Matrix
    from tolvik.svg import svg_page_mapping, svg_string_to_geometry

    sx, sy, offset, _ = svg_page_mapping(SVG_PARTS)
    geometry = svg_string_to_geometry(SVG_PARTS, scale_x=sx, scale_y=sy)
    geometry.transform(Matrix.translation(*offset))
    rings = [[tuple(p) for p in r] for r in geometry.to_polygons(tolerance)]
    shapes = [Shape(r) for r in rings]
    inside = [[o for o in range(len(rings)) if o != i and shapes[o].contains(shapes[i])] for i in range(len(rings))]
    # A ring inside an even number of others is an outline; its holes lie in it one level deeper.
    return [[rings[i]] + [rings[k] for k in range(len(rings)) if i in inside[k] and len(inside[k]) == len(inside[i]) + 1]
            for i in range(len(rings)) if len(inside[i]) % 2 == 0]


def svg_job():
    for tol in (0.01, 0.001):
        drawn = svg_parts(tol)
        parts = drawn * 10
        sheets = [[(0.0, 0.0), (600.0, 0.0), (600.0, 400.0), (0.0, 400.0)],
                  [(0.0, 0.0), (300.0, 0.0), (300.0, 300.0), (0.0, 300.0)]]
        dt, placed, unused, (off, close) = nest_checked(parts, sheets, 3.0, [7.5 * i for i in range(len(parts))])
        sizes = [len(r) for g in drawn for r in g]
        print(f"{len(parts)} parts from SVG with their holes, flattened at {tol} mm ({min(sizes)}-{max(sizes)} "
              f"vertices a ring), 7.5 degree steps, 2 sheets: {dt:.2f} s, {placed} placed, {unused} unused, {off} off "
              f"sheet, {close} gaps under 3 mm")


BOX_SHEET = [(0.0, 0.0), (600.0, 0.0), (600.0, 400.0), (0.0, 400.0)]


def box_job(seed=3):
    """102 finger-jointed box panels (8 drawings, 5-40 fingers a side, slots
    and round holes) on 600 x 400 mm sheets, 2 mm gap, turned 0 or 90
    degrees: sheet by sheet as a host adds sheets (each call gets the parts
    still unplaced and one sheet), then in one call on as many sheets as that
    took. CPU time; every layout checked with shapely."""
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
    from tests.geo.algo.nest2d.box_parts import box_parts

    parts = box_parts(seed)
    rots = [90.0 * (i % 2) for i in range(len(parts))]
    hulls = [[P.get_polygon_convex_hull(g[0])] for g in parts]
    vertices = sum(len(r) for g in parts for r in g)
    holes = sum(len(g) - 1 for g in parts)
    left, layouts, cpu = list(range(len(parts))), [], 0.0
    while left and len(layouts) < 20:
        t = time.process_time()
        [lay] = placement.place_parts([parts[i] for i in left], [hulls[i] for i in left], [BOX_SHEET], [(0.0, 0.0)],
                                      [rots[i] for i in left], [], [], spacing=2.0)
        cpu += time.process_time() - t
        if not lay["placements"]:
            break
        layouts.append(lay)
        left = [left[k] for k in lay["unused_part_indices"]]
    faults = sum(sum(layout_faults([lay], [BOX_SHEET], [(0.0, 0.0)], 2.0)) for lay in layouts)
    print(f"box parts ({len(parts)} parts, {holes} holes, {vertices} vertices), 600 x 400 sheets, 2 mm gap, 0/90 degrees:")
    print(f"  sheet by sheet: {cpu:.2f} s CPU, {len(layouts)} sheets, {len(left)} left over, {faults} faults")
    n = len(layouts)
    sheets = [BOX_SHEET] * n
    offsets = [(j * 700.0, 0.0) for j in range(n)]
    t = time.process_time()
    lays = placement.place_parts(parts, hulls, sheets, offsets, rots, [], [], spacing=2.0)
    dt = time.process_time() - t
    placed = sum(len(lay["placements"]) for lay in lays)
    off, close = layout_faults(lays, sheets, offsets, 2.0)
    print(f"  one call on {n} sheets: {dt:.2f} s CPU, {placed} placed, {off} off sheet, {close} gaps under 2 mm")


def ctrl_c_latency(a, b, at=0.2):
    """Seconds from a SIGALRM raising KeyboardInterrupt to nfp_minkowski's return."""
    def handler(*_):
        raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, at)
    start = time.perf_counter()
    try:
        nfp.nfp_minkowski(a, b)
        return None
    except KeyboardInterrupt:
        return time.perf_counter() - start - at
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


def main():
    box_job()
    zones_job()
    shop_series()
    hard_cases()
    svg_job()
    rng = random.Random(7)
    for count, sheets in ((50, 1), (100, 1), (200, 2)):
        # 200 parts need more than one sheet; on a full sheet every further
        # part falls back to the no-fit-polygon search (see the nfp timing).
        parts = instance(count, rng)
        t = time.perf_counter()
        layouts = place(parts, [0.0] * count, sheets)
        dt = time.perf_counter() - t
        placed = sum(len(lay["placements"]) for lay in layouts)
        util = " / ".join(f"{utilisation(lay):.3f}" for lay in layouts)
        print(f"place_parts, {count} parts on {sheets} sheet(s): {dt:.3f} s, {placed} placed, utilisation {util}")
    parts = instance(50, rng)
    t = time.perf_counter()
    best = ga_run(parts)
    dt = time.perf_counter() - t
    ours = utilisation(best)
    strip = strip_utilisation([r for p in best["placements"] for r in p["polygons"]])
    print(f"GA 10 generations x 6, 50 parts: {dt:.2f} s, best utilisation {ours:.3f} (strip {strip:.3f}), "
          f"{len(best['placements'])} placed")
    theirs = peer(parts, dt)
    if theirs:
        print(f"  utilisation ratio tolvik / ironnest: {ours / theirs:.2f}")
    times = []
    for n in (25, 50, 100, 200, 240, 960):
        a = gear(100.0, teeth=max(1, n // 8))
        b = gear(80.0, teeth=max(1, n // 8))
        t = time.process_time()
        nfp.nfp_minkowski(a, b)
        times.append((len(a) * len(b), time.process_time() - t))
        print(f"nfp_minkowski {len(a)} x {len(b)}: {times[-1][1] * 1e3:.1f} ms CPU")
    (n0, t0), (n1, t1) = times[0], times[-1]
    print(f"nfp_minkowski scaling: time ~ (n x m)^{math.log(t1 / t0) / math.log(n1 / n0):.2f}")
    late = ctrl_c_latency(gear(100.0, teeth=150), gear(80.0, teeth=150))
    print("nfp_minkowski 1200 x 1200, Ctrl-C after 0.2 s: " +
          ("returned before the signal" if late is None else f"KeyboardInterrupt {late * 1e3:.0f} ms after it"))


if __name__ == "__main__":
    main()
