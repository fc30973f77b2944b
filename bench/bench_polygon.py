"""The polygon module beside its peers: numpy for the measures, shapely 2 (GEOS)
for the booleans and offsets.

Every figure is process CPU time with one thread on each side, the median of
interleaved rounds (ours, theirs, ours, theirs, ...), so that a change of load
on the machine falls on both sides alike. The ratio is tolvik / peer.
Round joins are compared at the same arc fidelity (QUAD_SEGS below), and the
offset rows print the vertices each side gives.

Run: PYTHONPATH=<build>/python python bench/bench_polygon.py
"""
import os

for _v in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_v, "1")

import math  # noqa: E402
import random  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

import tolvik.geo.shape.polygon as P  # noqa: E402

try:  # installed by `make bench` only, for the comparison
    import shapely
except ImportError:
    shapely = None


def cpu(fn, number):
    t0 = time.process_time()
    for _ in range(number):
        fn()
    return (time.process_time() - t0) / number


def race(ours, theirs, rounds=7, min_time=0.05, warm=True):
    """Median CPU seconds of each side over interleaved rounds."""
    if warm:
        ours(), theirs()
    number = 1
    while cpu(ours, number) * number < min_time and number < 1 << 12:
        number *= 2
    a, b = [], []
    for _ in range(rounds):
        a.append(cpu(ours, number))
        b.append(cpu(theirs, number))
    return statistics.median(a), statistics.median(b)


def row(name, ours, theirs=None, peer=""):
    if theirs is None:
        print(f"  {name:<58} {ours * 1e3:9.3f} ms")
        return None
    if not callable(ours):
        t_ours, t_theirs = ours, theirs
    else:
        t_ours, t_theirs = race(ours, theirs)
    print(f"  {name:<58} {t_ours * 1e3:9.3f} ms   {peer:<8} {t_theirs * 1e3:9.3f} ms   ratio {t_ours / t_theirs:5.2f}")
    return t_ours, t_theirs


def np_area(a):
    x, y = a[:, 0], a[:, 1]
    return 0.5 * float(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y))


def np_bounds(a):
    lo = a.min(axis=0)
    hi = a.max(axis=0)
    return (float(lo[0]), float(lo[1]), float(hi[0]), float(hi[1]))


def np_point_in(a, px, py):
    x, y = a[:, 0], a[:, 1]
    xp, yp = np.roll(x, 1), np.roll(y, 1)
    cond = (y > py) != (yp > py)
    with np.errstate(divide="ignore", invalid="ignore"):
        xs = xp + (py - yp) * (x - xp) / (y - yp)
    return bool(np.count_nonzero(cond & (px < xs)) % 2)


def star(n, r0, r1, cx=0.0, cy=0.0):
    t = np.linspace(0.0, 2 * math.pi, n, endpoint=False)
    r = np.where(np.arange(n) % 2 == 0, r0, r1)
    return np.column_stack([cx + r * np.cos(t), cy + r * np.sin(t)])


def measures():
    arr = star(100_000, 100.0, 90.0)
    lst = [tuple(p) for p in arr.tolist()]
    q = (5.0, 3.0)
    print("measures on a 100,000-vertex polygon (peer: numpy)")
    row("area, numpy array (polygon_area_numpy)", lambda: P.polygon_area_numpy(arr), lambda: np_area(arr), "numpy")
    row("bounds, numpy array (polygon_bounds_numpy)", lambda: P.polygon_bounds_numpy(arr), lambda: np_bounds(arr), "numpy")
    row("point in polygon, numpy (point_in_polygon_numpy)", lambda: P.point_in_polygon_numpy(q, arr),
        lambda: np_point_in(arr, *q), "numpy")
    row("point in polygon, array (is_point_inside_polygon)", lambda: P.is_point_inside_polygon(q, arr),
        lambda: np_point_in(arr, *q), "numpy")
    row("point in polygon, list of tuples (is_point_inside_polygon)", lambda: P.is_point_inside_polygon(q, lst),
        lambda: np_point_in(arr, *q), "numpy")
    assert abs(P.polygon_area_numpy(arr) - np_area(arr)) < 1e-6 * abs(np_area(arr))
    assert P.point_in_polygon_numpy(q, arr) == np_point_in(arr, *q)


def part():
    """A 2,000-vertex outline with 20 clockwise holes, as rings of tuples."""
    outline = [tuple(p) for p in star(2_000, 500.0, 480.0).tolist()]
    holes = []
    for k in range(20):
        a = 2 * math.pi * k / 20
        c = (250 * math.cos(a), 250 * math.sin(a))
        holes.append([tuple(p) for p in star(40, 20.0, 15.0, *c)[::-1].tolist()])
    return outline, holes


def shifted(ring, dx, dy):
    return [(x + dx, y + dy) for x, y in ring]


def random_gons(count, seed=7):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        cx, cy, r = rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(10, 60)
        out.append(P.get_circle_polygon((cx, cy), r, 64))
    return out


# tolvik's round joins use Clipper2's default arc tolerance, 0.002 of the
# offset distance: about 12.4 chords a quarter circle. shapely's quad_segs
# chords a quarter circle; the next whole number keeps its chord error no
# larger than tolvik's, so both sides give arcs of the same fidelity.
ARC_SHARE = 0.002
QUAD_SEGS = math.ceil(math.pi / (4 * math.acos(1 - ARC_SHARE)))


def fidelity_note():
    peer = 1 - math.cos(math.pi / (4 * QUAD_SEGS))
    return f"chord error {ARC_SHARE:.4f} x offset (tolvik) and {peer:.4f} x offset (shapely)"


def vertices(result):
    """Vertices of an offset result: a tolvik group or a shapely geometry (closing points left out)."""
    if shapely is not None and isinstance(result, shapely.Geometry):
        return int(shapely.get_num_coordinates(result)) - len(shapely.get_parts(result)) - int(
            sum(shapely.get_num_interior_rings(shapely.get_parts(result))))
    return sum(len(r) for r in result)


def region_area(group):
    return sum(P.get_polygon_signed_area(r) for r in group)


def noisy_ring(n, seed=3):
    """An outline traced from an image: a blob of about 50 mm whose n vertices
    are each moved radially by up to 0.02 mm, noise finer than the offset."""
    rng = np.random.default_rng(seed)
    t = np.linspace(0.0, 2 * math.pi, n, endpoint=False)
    r = 50.0 * (1 + 0.2 * np.sin(3 * t) + 0.1 * np.cos(7 * t)) + rng.uniform(-0.02, 0.02, n)
    return list(zip((r * np.cos(t)).tolist(), (r * np.sin(t)).tolist()))


def offset_spread(boundaries, ring):
    """Least and greatest distance to the ring of points 0.01 apart on the boundaries."""
    pts = np.concatenate([shapely.get_coordinates(shapely.LinearRing(r).segmentize(0.01)) for r in boundaries])
    dist = shapely.distance(shapely.points(pts), shapely.LinearRing(ring))
    return float(dist.min()), float(dist.max())


def noisy_offsets():
    if shapely is None:
        return
    print("a ring with fine noise offset by -3, round joins (peer: shapely 2 / GEOS, which simplifies the ring first)")
    for n in (20_000, 100_000):
        ring = noisy_ring(n)
        s_ring = shapely.Polygon(ring)
        ours = lambda ring=ring: P.offset_polygon(ring, -3.0, P.JoinStyle.ROUND)  # noqa: E731
        theirs = lambda s_ring=s_ring: s_ring.buffer(-3.0, quad_segs=QUAD_SEGS)  # noqa: E731
        # One round where shapely takes many seconds.
        timing = race(ours, theirs, rounds=7 if n <= 20_000 else 1, min_time=0.0, warm=n <= 20_000)
        row(f"offset_polygon of the {n:,}-vertex ring by -3", *timing, peer="shapely")
        a, b = ours(), theirs()
        print(f"  {'':<58} {vertices(a):9,d} vertices        {vertices(b):9,d} vertices")
        rings_b = [g.exterior.coords for g in shapely.get_parts(b)] + [
            h.coords for g in shapely.get_parts(b) for h in g.interiors]
        lo_a, hi_a = offset_spread(a, ring)
        lo_b, hi_b = offset_spread(rings_b, ring)
        print(f"  {'':<58} distance of the boundary to the ring: tolvik {lo_a:.4f}-{hi_a:.4f}, "
              f"shapely {lo_b:.4f}-{hi_b:.4f}")


def clipper_ops():
    if shapely is None:
        print("Clipper2 operations: shapely is not installed, no peer")
        return
    outline, holes = part()
    region = [outline] + holes
    other = [shifted(r, 7.0, 3.0) for r in region]
    s_part = shapely.Polygon(outline, holes)
    s_other = shapely.Polygon(other[0], other[1:])
    print("a part of 2,000 outline vertices with 20 holes (peer: shapely 2 / GEOS)")
    row("union with a shifted copy (get_polygons_union)", lambda: P.get_polygons_union(region + other),
        lambda: s_part.union(s_other), "shapely")
    row("difference with it (get_polygons_group_difference)", lambda: P.get_polygons_group_difference(region, other),
        lambda: s_part.difference(s_other), "shapely")
    assert abs(region_area(P.get_polygons_union(region + other)) - s_part.union(s_other).area) < 1e-3
    assert abs(region_area(P.get_polygons_group_difference(region, other)) - s_part.difference(s_other).area) < 1e-3
    s_outline = shapely.Polygon(outline)
    print(f"  (round joins beside shapely at quad_segs={QUAD_SEGS}: {fidelity_note()})")
    for d in (-1.0, 2.0):
        for join, name, peer in (
            (P.JoinStyle.ROUND, "round", lambda d=d: s_outline.buffer(d, quad_segs=QUAD_SEGS)),
            (P.JoinStyle.MITER, "mitre", lambda d=d: s_outline.buffer(d, join_style="mitre", mitre_limit=2.0)),
        ):
            ours = lambda d=d, join=join: P.offset_polygon(outline, d, join)  # noqa: E731
            row(f"offset_polygon of the outline by {d:+g}, {name} joins", ours, peer, "shapely")
            print(f"  {'':<58} {vertices(ours()):9,d} vertices        {vertices(peer()):9,d} vertices")
            # The same result form on both sides: rings as lists of (x, y) tuples.
            as_tuples = lambda peer=peer: [  # noqa: E731
                r.coords[:-1] for g in shapely.get_parts(peer()) for r in (g.exterior, *g.interiors)]
            row("  the same, shapely with its rings as lists of tuples", ours, as_tuples, "shapely")

    print("random overlapping 64-gons in a 1,000 mm square (peer: shapely 2 / GEOS)")
    sizes = (1_000, 2_000, 5_000, 10_000)
    times = {}
    for n in sizes:
        gons = random_gons(n)
        sg = [shapely.Polygon(g) for g in gons]
        times[n] = row(f"get_polygons_union of {n:,}", lambda gons=gons: P.get_polygons_union(gons),
                       lambda sg=sg: shapely.union_all(sg), "shapely")
        if n == 1_000:
            assert abs(region_area(P.get_polygons_union(gons)) - shapely.union_all(sg).area) < 1e-2
    lo, hi = sizes[0], sizes[-1]
    for side, k in (("tolvik", 0), ("shapely", 1)):
        slope = math.log(times[hi][k] / times[lo][k]) / math.log(hi / lo)
        print(f"  growth exponent of the union, {lo:,} to {hi:,} polygons, {side}: {slope:.2f}")

    gons = random_gons(1_000)
    half = len(gons) // 2
    sg = [shapely.Polygon(g) for g in gons]
    sa = np.array(sg, dtype=object)
    ours = lambda: [P.offset_polygon(g, 1.0, P.JoinStyle.ROUND) for g in gons]  # noqa: E731
    row("offset_polygon of each of 1,000 by 1, round (shapely loop)", ours,
        lambda: [g.buffer(1.0, quad_segs=QUAD_SEGS) for g in sg], "shapely")
    row("offset_polygon of each of 1,000 by 1, round (shapely array)", ours,
        lambda: shapely.buffer(sa, 1.0, quad_segs=QUAD_SEGS), "shapely")
    # The same result form on both sides: rings as lists of (x, y) tuples.
    row("  the same, shapely array with its rings as lists of tuples", ours,
        lambda: [[g.exterior.coords[:-1]] for g in shapely.buffer(sa, 1.0, quad_segs=QUAD_SEGS)], "shapely")
    print(f"  {'':<58} {sum(vertices(r) for r in ours()):9,d} vertices        "
          f"{sum(vertices(g) for g in shapely.buffer(sa, 1.0, quad_segs=QUAD_SEGS)):9,d} vertices")
    # Shrinking them: by 5 each keeps its shape, by 30 a third vanish (radius
    # 10 to 30), by 70 all of them.
    for d in (-5.0, -30.0, -70.0):
        ours = lambda d=d: [P.offset_polygon(g, d, P.JoinStyle.ROUND) for g in gons]  # noqa: E731
        theirs = lambda d=d: [g.buffer(d, quad_segs=QUAD_SEGS) for g in sg]  # noqa: E731
        row(f"offset_polygon of each of 1,000 by {d:+g}, round (shapely loop)", ours, theirs, "shapely")
        print(f"  {'':<58} {sum(vertices(r) for r in ours()):9,d} vertices        "
              f"{sum(vertices(g) for g in theirs()):9,d} vertices")
    row("get_polygons_group_difference of 500 minus 500",
        lambda: P.get_polygons_group_difference(gons[:half], gons[half:]),
        lambda: shapely.union_all(sg[:half]).difference(shapely.union_all(sg[half:])), "shapely")


if __name__ == "__main__":
    measures()
    clipper_ops()
    noisy_offsets()
