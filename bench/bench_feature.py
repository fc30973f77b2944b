"""Pocket-feature analysis: scaling, and the slot walk's disk probe beside shapely.

1. analyze_pocket and find_regions on a pocket of four chambers joined by three
   channels narrower than 1.5 tool diameters (7, 6.3 and 5 mm), with 20 round
   islands and a slightly wavy outline of 2,000 vertices and about 1.1 m
   perimeter, tool radius 3; then the same shape scaled x10 (perimeter x10) with
   the same tool. Time should grow about x10, not quadratically. Each size runs
   in a fresh process so that its peak resident memory is its own.
2. probe_disk_centroid (timed by the C++ bench bench_feature_probe, which
   `make bench` builds) beside shapely's Point.buffer (24 segments),
   intersection and centroid on the same eroded 60 x 10 slot.
"""

import math
import pathlib
import re
import resource
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHAMBER_W, CHAMBER_H, CHANNEL_L = 45.0, 90.0, 20.0
CHANNELS = (7.0, 6.3, 5.0)
OUTLINE_VERTICES = 2000


def outline():
    # Chambers along x, the channels centred on y = CHAMBER_H / 2.
    mid = CHAMBER_H / 2
    bottom, top = [], []
    x = 0.0
    for k in range(4):
        bottom += [(x, 0.0), (x + CHAMBER_W, 0.0)]
        top += [(x + CHAMBER_W, CHAMBER_H), (x, CHAMBER_H)][::-1]
        x += CHAMBER_W
        if k < 3:
            h = CHANNELS[k] / 2
            bottom += [(x, mid - h), (x + CHANNEL_L, mid - h)]
            top += [(x + CHANNEL_L, mid + h), (x, mid + h)][::-1]
            x += CHANNEL_L
    corners = bottom + top[::-1]
    corners = [corners[0]] + [p for i, p in enumerate(corners[1:], 1) if p != corners[i - 1]]
    # Resample to OUTLINE_VERTICES points with a 0.2 mm ripple on the long chamber sides.
    n = len(corners)
    lengths = [math.dist(corners[i], corners[(i + 1) % n]) for i in range(n)]
    total = sum(lengths)
    ring = []
    for i in range(n):
        a, b = corners[i], corners[(i + 1) % n]
        count = max(1, round(OUTLINE_VERTICES * lengths[i] / total))
        nx, ny = (b[1] - a[1]) / lengths[i], -(b[0] - a[0]) / lengths[i]
        ripple = 0.2 if lengths[i] > CHAMBER_W - 1 else 0.0
        for j in range(count):
            t = j / count
            w = ripple * math.sin(math.pi * t) * math.sin(40 * math.pi * t)
            ring.append((a[0] + t * (b[0] - a[0]) + w * nx, a[1] + t * (b[1] - a[1]) + w * ny))
    return ring


def islands():
    out = []
    for k in range(4):
        cx = k * (CHAMBER_W + CHANNEL_L) + CHAMBER_W / 2
        for j in range(5):
            cy = 15.0 * (j + 1)
            out.append([(cx + 2.5 * math.cos(2 * math.pi * i / 16), cy + 2.5 * math.sin(2 * math.pi * i / 16))
                        for i in range(16)])
    return out


def perimeter(ring):
    return sum(math.dist(ring[i], ring[(i + 1) % len(ring)]) for i in range(len(ring)))


def run_case(scale):
    from tolvik.ops.feature.narrow import analyze_pocket
    from tolvik.ops.feature.region import find_regions

    ring = [(x * scale, y * scale) for x, y in outline()]
    holes = [[(x * scale, y * scale) for x, y in h] for h in islands()]
    times = {}
    for name, fn in (("analyze_pocket", lambda: analyze_pocket(ring, holes, 3.0)),
                     ("find_regions", lambda: find_regions(ring, holes, 3.0))):
        best = math.inf
        for _ in range(3):
            t0 = time.perf_counter()
            result = fn()
            best = min(best, time.perf_counter() - t0)
        times[name] = (best, len(result))
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{scale} {perimeter(ring):.1f} {len(ring)} {times['analyze_pocket'][0]:.6f} "
          f"{times['analyze_pocket'][1]} {times['find_regions'][0]:.6f} {times['find_regions'][1]} {peak_mb:.1f}")


def scaling():
    print("pocket analysis: 4 chambers, 3 narrow channels, 20 islands, tool radius 3")
    rows = []
    for scale in (1, 10):
        out = subprocess.run([sys.executable, __file__, "--case", str(scale)], check=True, capture_output=True,
                             text=True).stdout.split()
        s, per, verts, ta, na, tr, nr, mb = out
        rows.append((float(ta), float(tr)))
        print(f"  x{s:<3} perimeter {float(per) / 1000:6.2f} m, {verts} vertices: analyze_pocket {float(ta) * 1e3:8.1f} ms"
              f" ({na} passages), find_regions {float(tr) * 1e3:8.1f} ms ({nr} regions), peak RSS {mb} MB")
    print(f"  growth for x10 perimeter: analyze_pocket x{rows[1][0] / rows[0][0]:.1f}, "
          f"find_regions x{rows[1][1] / rows[0][1]:.1f}")


def probe():
    binary = ROOT / "build" / "release" / "bench_feature_probe"
    if not binary.exists():
        print("probe: bench_feature_probe not built (make bench builds it); skipped")
        return
    ours = float(re.search(r"ns_per_probe=([0-9.]+)", subprocess.run([str(binary)], check=True, capture_output=True,
                                                                      text=True).stdout).group(1))
    try:
        from shapely.geometry import Point, Polygon
    except ImportError:
        print(f"probe: tolvik {ours / 1e3:.2f} us per probe; shapely not installed")
        return
    eroded = Polygon([(0, 0), (60, 0), (60, 10), (0, 10)]).buffer(-3.0, join_style="mitre")
    n = 20_000
    centres = [(2.0 + 56.0 * (i % 1000) / 1000.0, 4.0 + 2.0 * (i % 7) / 7.0) for i in range(n)]
    best = math.inf
    for _ in range(3):
        t0 = time.perf_counter()
        for c in centres:
            piece = Point(c).buffer(3.0, quad_segs=6).intersection(eroded)
            if not piece.is_empty:
                piece.centroid
        best = min(best, (time.perf_counter() - t0) / n * 1e9)
    print(f"probe_disk_centroid on the eroded 60 x 10 slot: tolvik {ours / 1e3:.2f} us, shapely {best / 1e3:.2f} us "
          f"per probe, ratio tolvik/shapely {ours / best:.2f}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--case":
        run_case(int(sys.argv[2]))
    else:
        scaling()
        probe()
