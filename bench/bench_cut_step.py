"""One engagement-controlled cut step, as a scaling series.

No peer takes this exact step, so the series times `step` itself. For each
size a spiral of N steps (2,000 to 20,000) is swept by a 6 mm tool into a
100 x 60 mm pocket, the way an adaptive run grows its cleared area (batches
of 20 steps, local commits, compaction), and then 10,000 `step` calls are
timed at poses along the frontier of that cleared area (1.5 mm engagement,
heading along the frontier).

Target: the time per call stays flat (within 2x) while the fragment vertex
count grows about x10; the memory of the ClearedArea grows at most linearly.
The share of the area queries is estimated by making as many fresh cut_area
queries per pose as the steps made (mean iterations plus the look-ahead).

Run: make bench.
"""

import math
import resource
import time

from tolvik.ops.assembly.adaptive import target_area_per_distance
from tolvik.ops.cut.stepper import StepperOptions, step
from tolvik.ops.part import StockRegion
from tolvik.ops.part.cleared_area import ClearedArea

W, H, R = 100.0, 60.0, 3.0
S = 0.6
CALLS = 10_000
SIZES = (2_000, 5_000, 10_000, 20_000)


def rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def spiral(n):
    """n steps of an elliptical spiral filling most of the pocket."""
    cx, cy = W / 2, H / 2
    turns = 7.0
    pts = []
    for i in range(n + 1):
        t = i / n
        theta = 2 * math.pi * turns * math.sqrt(t)
        rad = 44.0 * math.sqrt(t)
        pts.append((cx + rad * math.cos(theta), cy + 0.57 * rad * math.sin(theta)))
    return pts


def sweep(path, region, compact):
    """Batches of 20 steps committed locally, compacted as a clearing run
    does (or not at all, so that the fragment record grows with the path)."""
    area = ClearedArea()
    for i in range(1, len(path), 20):
        area.begin_batch()
        for k in range(i, min(i + 20, len(path))):
            area.expand_batched(path[k - 1], path[k], R)
        area.commit_batch_local()
        if compact:
            area.compact_if_needed_threshold(region, 0.01, 4000)
    return area


def frontier_poses(area, region, count):
    """Poses 1.5 mm inside the largest frontier ring, heading along it."""
    rings = area.frontier(region, 0.01)
    ring = max(rings, key=lambda r: abs(sum(r[i][0] * r[(i + 1) % len(r)][1] - r[(i + 1) % len(r)][0] * r[i][1]
                                           for i in range(len(r)))))
    n = len(ring)
    lengths = [math.dist(ring[i], ring[(i + 1) % n]) for i in range(n)]
    total = sum(lengths)
    poses, i, walked = [], 0, 0.0
    for k in range(count):
        target = total * k / count
        while walked + lengths[i] < target:
            walked += lengths[i]
            i = (i + 1) % n
        a, b = ring[i], ring[(i + 1) % n]
        f = (target - walked) / lengths[i] if lengths[i] > 0 else 0.0
        x, y = a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])
        dx, dy = (b[0] - a[0]) / max(lengths[i], 1e-12), (b[1] - a[1]) / max(lengths[i], 1e-12)
        # A counter-clockwise ring has the cleared side on its left.
        poses.append(((x - 1.5 * dy, y + 1.5 * dx), math.atan2(dy, dx)))
    return poses


def series(region, compact):
    target = target_area_per_distance(R, 1.5, S)
    rows = []
    for n in SIZES:
        rss0 = rss_mb()
        area = sweep(spiral(n), region, compact)
        vertices = sum(len(r) for r in area.fragments())
        envelope = area.envelope(region, R)
        opts = StepperOptions(target, S, R, math.radians(30.0), envelope, dir_sign=-1.0)
        poses = frontier_poses(area, region, CALLS)
        t0 = time.perf_counter()
        iters = 0
        for pos, heading in poses:
            iters += step(area, pos, heading, 0.0, opts).iters
        per_call = (time.perf_counter() - t0) / CALLS
        # As many queries per pose as the steps made (their mean iterations
        # plus the look-ahead), at spread steering angles, on a fresh copy so
        # that no memo answers them.
        probe = ClearedArea(area.fragments())
        k = round(iters / CALLS) + 1
        angles = [0.0, -0.52, 0.52, 0.26, -0.26, 0.1, -0.1, 0.05][:k]
        t0 = time.perf_counter()
        for pos, heading in poses:
            for a in angles:
                probe.cut_area(pos, (pos[0] + S * math.cos(heading + a), pos[1] + S * math.sin(heading + a)), R)
        share = (time.perf_counter() - t0) / CALLS / per_call
        rows.append((n, len(area), vertices, per_call, iters / CALLS, share, rss_mb() - rss0))
    print(f"{'compacted' if compact else 'never compacted'}:")
    print(f"{'steps':>7} {'frags':>6} {'vertices':>9} {'us/step':>9} {'iters':>6} {'query share':>12} {'+RSS MB':>8}")
    for n, frags, verts, per_call, it, share, drss in rows:
        print(f"{n:7d} {frags:6d} {verts:9d} {per_call * 1e6:9.1f} {it:6.2f} {share * 100:11.0f}% {drss:8.1f}")
    flat = max(r[3] for r in rows) / min(r[3] for r in rows)
    growth = rows[-1][2] / max(rows[0][2], 1)
    print(f"per-call time spread {flat:.2f}x while the fragment vertices grew {growth:.1f}x (target: within 2x)")


def main():
    region = StockRegion([(0.0, 0.0), (W, 0.0), (W, H), (0.0, H)])
    series(region, True)
    series(region, False)
    print("query share: estimated from the same number of fresh cut_area queries per pose")


if __name__ == "__main__":
    main()
