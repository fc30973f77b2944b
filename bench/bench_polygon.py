"""Timings of the polygon module beside plain numpy, and of its Clipper2 operations.

Run: PYTHONPATH=<build>/python python bench/bench_polygon.py
"""
import math
import random
import time

import numpy as np

import tolvik.geo.shape.polygon as P

try:  # installed by `make bench` only, for the comparison
    import shapely
except ImportError:
    shapely = None


def best_of(fn, repeat=5, number=1):
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        best = min(best, (time.perf_counter() - t0) / number)
    return best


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


def row(name, ours, theirs=None):
    if theirs is None:
        print(f"  {name:<52} {ours * 1e3:9.3f} ms")
    else:
        print(f"  {name:<52} {ours * 1e3:9.3f} ms   baseline {theirs * 1e3:9.3f} ms   ratio {ours / theirs:6.2f}")


def measures():
    arr = star(100_000, 100.0, 90.0)
    lst = [tuple(p) for p in arr.tolist()]
    q = (5.0, 3.0)
    print("measures on a 100,000-vertex polygon (ratio = tolvik / numpy)")
    t_np = best_of(lambda: np_area(arr))
    row("area, numpy array (polygon_area_numpy)", best_of(lambda: P.polygon_area_numpy(arr)), t_np)
    row("area, list (get_polygon_signed_area)", best_of(lambda: P.get_polygon_signed_area(lst)), t_np)
    t_np = best_of(lambda: np_bounds(arr))
    row("bounds, numpy array (polygon_bounds_numpy)", best_of(lambda: P.polygon_bounds_numpy(arr)), t_np)
    row("bounds, list (get_polygon_bounds)", best_of(lambda: P.get_polygon_bounds(lst)), t_np)
    t_np = best_of(lambda: np_point_in(arr, *q))
    row("point in polygon, numpy (point_in_polygon_numpy)", best_of(lambda: P.point_in_polygon_numpy(q, arr)), t_np)
    row("point in polygon, list (is_point_inside_polygon)", best_of(lambda: P.is_point_inside_polygon(q, lst)), t_np)
    assert abs(P.polygon_area_numpy(arr) - np_area(arr)) < 1e-6 * abs(np_area(arr))
    assert P.point_in_polygon_numpy(q, arr) == np_point_in(arr, *q)


def clipper_ops():
    rng = random.Random(7)
    outline = star(2_000, 500.0, 480.0).tolist()
    islands = []
    for k in range(20):
        a = 2 * math.pi * k / 20
        c = (250 * math.cos(a), 250 * math.sin(a))
        islands.append([tuple(p) for p in star(40, 20.0, 15.0, *c)[::-1].tolist()])  # clockwise holes
    region = [outline] + islands
    print("Clipper2 operations, 2,000-vertex outline with 20 islands (baseline: shapely/GEOS)")
    so = shapely.Polygon(outline) if shapely else None
    sh = [shapely.Polygon(i) for i in islands] if shapely else None
    row("offset_polygon outline by -5 (round joins)", best_of(lambda: P.offset_polygon(outline, -5.0, P.JoinStyle.ROUND)),
        best_of(lambda: so.buffer(-5.0, quad_segs=16)) if shapely else None)
    row("offset_polygon outline by +5 (round joins)", best_of(lambda: P.offset_polygon(outline, 5.0, P.JoinStyle.ROUND)),
        best_of(lambda: so.buffer(5.0, quad_segs=16)) if shapely else None)
    row("get_polygons_union of outline and islands", best_of(lambda: P.get_polygons_union(region)),
        best_of(lambda: shapely.union_all([so] + sh)) if shapely else None)
    row("get_polygons_group_difference outline - islands", best_of(lambda: P.get_polygons_group_difference([outline], islands)),
        best_of(lambda: so.difference(shapely.union_all(sh))) if shapely else None)

    gons = []
    for _ in range(1_000):
        cx, cy, r = rng.uniform(0, 1000), rng.uniform(0, 1000), rng.uniform(10, 60)
        gons.append(P.get_circle_polygon((cx, cy), r, 64))
    half = len(gons) // 2
    print("Clipper2 operations, 1,000 random overlapping 64-gons (baseline: shapely/GEOS)")
    sg = [shapely.Polygon(g) for g in gons] if shapely else None
    row("offset_polygon of each by 1 (round joins)", best_of(lambda: [P.offset_polygon(g, 1.0, P.JoinStyle.ROUND) for g in gons], repeat=3),
        best_of(lambda: [g.buffer(1.0, quad_segs=16) for g in sg], repeat=3) if shapely else None)
    row("get_polygons_union of all", best_of(lambda: P.get_polygons_union(gons), repeat=3),
        best_of(lambda: shapely.union_all(sg), repeat=3) if shapely else None)
    row("get_polygons_group_difference first half - second", best_of(lambda: P.get_polygons_group_difference(gons[:half], gons[half:]), repeat=3),
        best_of(lambda: shapely.union_all(sg[:half]).difference(shapely.union_all(sg[half:])), repeat=3) if shapely else None)


if __name__ == "__main__":
    measures()
    clipper_ops()
