"""Cleared-area bookkeeping of an adaptive clearing, beside shapely.

A 200 x 150 mm pocket, a 6 mm tool, 10,000 steps along an elliptical spiral.
Each step tries 10-30 steering candidates (the crescent cut area against the
fragments cleared so far), then commits the chosen move.

1. Crescent: ClearedArea.cut_area for every trial, beside shapely's
   disk.difference(cleared).area with the same disks (buffer, 64 segments)
   on a sample of the steps (shapely is timed per call and scaled), and the
   accuracy against a fine-polygon reference on a sample.
2. Step updates: begin_batch / expand_batched / commit_batch_local per step,
   cut_fast of every 10th swept segment and compact_if_needed_threshold,
   beside shapely union_all of the swept polygons.
3. Part.image from a 4,000 x 4,000 array.

Run: make bench (installs shapely for the benchmark only).
"""

import math
import resource
import time

import numpy as np
import shapely
from shapely.geometry import LineString, Point, Polygon

from tolvik.ops.part import Part, StockRegion
from tolvik.ops.part.cleared_area import ClearedArea

W, H, R = 200.0, 150.0, 3.0
STEPS = 10_000
STEP = 1.2
PITCH = 3.6  # radial growth per turn (mm)
SAMPLE_EVERY = 50


def peak_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def spiral():
    """Points along an elliptical Archimedean spiral about the pocket centre."""
    cx, cy = W / 2, H / 2
    pts, theta = [(cx, cy)], 0.3
    while len(pts) <= STEPS:
        rad = PITCH * theta / (2 * math.pi)
        x, y = cx + rad * math.cos(theta), cy + 0.75 * rad * math.sin(theta)
        px, py = pts[-1]
        if math.hypot(x - px, y - py) >= STEP:
            pts.append((x, y))
        theta += 0.002
    return pts


def trials(rng, c1, c2):
    """10-30 candidates fanned around the chosen step."""
    n = int(rng.integers(10, 31))
    dx, dy = c2[0] - c1[0], c2[1] - c1[1]
    base = math.atan2(dy, dx)
    return [(c1[0] + STEP * math.cos(base + d), c1[1] + STEP * math.sin(base + d))
            for d in np.linspace(-0.8, 0.8, n)]


def to_shapely(fragments):
    polys = [Polygon(r) for r in fragments if len(r) >= 3 and Polygon(r).area > 0]
    return shapely.union_all(polys) if polys else Polygon()


def crescent_bench(path):
    rng = np.random.default_rng(3)
    area = ClearedArea()
    t_ours = 0.0
    n_ours = 0
    t_shp = 0.0
    n_shp = 0
    worst = 0.0
    for i in range(1, len(path)):
        c1, c2 = path[i - 1], path[i]
        cands = trials(rng, c1, c2)
        t0 = time.perf_counter()
        ours = [area.cut_area(c1, c, R) for c in cands]
        t_ours += time.perf_counter() - t0
        n_ours += len(cands)
        if i % SAMPLE_EVERY == 0:
            cleared = to_shapely(area.fragments())
            disks = [Point(c).buffer(R, quad_segs=16) for c in cands]
            d1 = Point(c1).buffer(R, quad_segs=16)
            done = shapely.union_all([cleared, d1])
            t0 = time.perf_counter()
            for d in disks:
                d.difference(done).area
            t_shp += time.perf_counter() - t0
            n_shp += len(cands)
            if i % (SAMPLE_EVERY * 4) == 0:
                fine_done = shapely.union_all([cleared, Point(c1).buffer(R, quad_segs=8192)])
                for c, got in zip(cands[::5], ours[::5]):
                    ref = Point(c).buffer(R, quad_segs=8192).difference(fine_done).area
                    if ref > 1e-3:
                        worst = max(worst, abs(got - ref) / ref)
        area.begin_batch()
        area.expand_batched(c1, c2, R)
        area.commit_batch_local()
    per_ours = t_ours / n_ours
    per_shp = t_shp / n_shp
    print(f"crescent: {n_ours} trials, tolvik {t_ours:.3f} s ({per_ours * 1e6:.1f} us/call); "
          f"shapely {per_shp * 1e6:.1f} us/call on {n_shp} sampled trials "
          f"(~{per_shp * n_ours:.1f} s for all) -> {per_shp / per_ours:.1f}x")
    print(f"crescent accuracy: worst relative error {worst:.2e} against 8192-segment disks")


def update_bench(path):
    region = StockRegion([(0.0, 0.0), (W, 0.0), (W, H), (0.0, H)])
    area = ClearedArea()
    rss0 = peak_rss_mb()
    max_points = 0
    t0 = time.perf_counter()
    for i in range(1, len(path)):
        c1, c2 = path[i - 1], path[i]
        area.begin_batch()
        area.expand_batched(c1, c2, R)
        area.commit_batch_local()
        if i % 10 == 0:
            area.cut_fast([[(c2[0] - 0.5, c2[1] - 0.5), (c2[0] + 0.5, c2[1] - 0.5), (c2[0], c2[1] + 0.5)]])
        area.compact_if_needed_threshold(region, 0.01, 4000)
        if i % 500 == 0:
            max_points = max(max_points, sum(len(r) for r in area.fragments()))
    t_ours = time.perf_counter() - t0
    rss1 = peak_rss_mb()

    swept = [LineString([path[i - 1], path[i]]).buffer(R, quad_segs=16) for i in range(1, len(path))]
    t0 = time.perf_counter()
    union = shapely.union_all(swept)
    t_shp = time.perf_counter() - t0
    print(f"step updates: {len(path) - 1} steps, tolvik {t_ours:.2f} s, shapely union_all {t_shp:.2f} s "
          f"-> {t_ours / t_shp:.2f}x shapely's time; area {area.total_area():.0f} vs {union.area:.0f} mm^2")
    print(f"step updates memory: peak fragment points {max_points}, peak RSS {rss1:.0f} MB "
          f"(+{rss1 - rss0:.0f} MB during the loop)")


def image_bench():
    arr = (np.arange(4000 * 4000, dtype=np.uint32) % 251).astype(np.uint8).reshape(4000, 4000)
    part = Part()
    rss0 = peak_rss_mb()
    t0 = time.perf_counter()
    part.image = arr
    t = time.perf_counter() - t0
    assert part.image[:5] == bytes(arr.ravel()[:5])
    print(f"Part.image from 4000 x 4000: {t * 1e3:.0f} ms, peak RSS {peak_rss_mb():.0f} MB "
          f"(+{peak_rss_mb() - rss0:.0f} MB)")


def main():
    path = spiral()
    crescent_bench(path)
    update_bench(path)
    image_bench()


if __name__ == "__main__":
    main()
