"""Entry and pass motions, wall profiles and wavefront clearing: scaling series.

No open peer builds these same motions, so each series compares tolvik with
itself as the input grows:
1. profile_inner on elliptic pockets 100 x 60 mm (200 outline vertices) and
   1,000 x 600 mm (2,000 vertices): the perimeter and the vertex count grow x10,
   the time should grow ~x10 (at most x15); the resident memory grows with the
   output (commands and trace events), reported beside it.
2. adaptive_wavefronts on a 100 x 60 pocket with an R10 island and on the same
   pocket x10 in area.
3. helix and toroidal clear at their caps: each returns or refuses within a second.
"""

import math
import time

from tolvik.ops.assembly.helix import generate_helix
from tolvik.ops.assembly.profile import profile_inner
from tolvik.ops.assembly.toroid import generate_toroidal_clear
from tolvik.ops.assembly.wavefront import adaptive_wavefronts
from tolvik.ops.part import Part


def rss_mb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 / 1e6


def ellipse(a, b, n, cx=0.0, cy=0.0):
    return [(cx + a * math.cos(2 * math.pi * k / n), cy + b * math.sin(2 * math.pi * k / n)) for k in range(n)]


def best_of(fn, repeat):
    best, out = math.inf, None
    for _ in range(repeat):
        t = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t)
    return best, out


def profile_series():
    print("profile_inner (tool 3 mm, step 0.6 mm):")
    rows = []
    for scale, n, repeat in [(1, 200, 5), (10, 2000, 1)]:
        boundary = ellipse(50 * scale, 30 * scale, n, 50 * scale, 30 * scale)
        before = rss_mb()
        secs, r = best_of(lambda: profile_inner(Part.from_polygons(boundary)), repeat)
        steps = sum(e["kind"] == "move" for e in r.trace["events"])
        grown = rss_mb() - before
        rows.append((secs, steps))
        print(f"  {100 * scale:>5} x {60 * scale:<4} {n:>5} vertices: {secs * 1e3:8.1f} ms, {steps} steps, "
              f"{secs / steps * 1e6:6.1f} us/step, {len(r.ops)} commands, rss +{grown:.1f} MB")
    print(f"  x10 perimeter: time x{rows[1][0] / rows[0][0]:.1f}, steps x{rows[1][1] / rows[0][1]:.1f}")
    # With stock to leave, every step reads the cleared record and grows it
    # at once; the merge and the compaction touch the whole recorded band.
    print("profile_inner with stock_to_leave 0.5 (engagement control on):")
    for scale, n in [(1, 200), (10, 2000)]:
        boundary = ellipse(50 * scale, 30 * scale, n, 50 * scale, 30 * scale)
        secs, r = best_of(lambda: profile_inner(Part.from_polygons(boundary), stock_to_leave=0.5), 1)
        steps = sum(e["kind"] == "move" for e in r.trace["events"])
        print(f"  {100 * scale:>5} x {60 * scale:<4}: {secs * 1e3:8.1f} ms, {secs / steps * 1e6:6.1f} us/step")


def wavefront_series():
    print("adaptive_wavefronts (step-over 2 mm):")
    times = []
    for k in (1.0, math.sqrt(10)):
        w, h = 100 * k, 60 * k
        rect = [(0, 0), (w, 0), (w, h), (0, h)]
        island = ellipse(10 * k, 10 * k, 64, w / 2, h / 2)[::-1]
        secs, r = best_of(lambda: adaptive_wavefronts(Part.from_polygons(rect, [island])), 3 if k == 1 else 1)
        times.append(secs)
        print(f"  {w:6.1f} x {h:5.1f} with R{10 * k:.1f} island: {secs * 1e3:8.1f} ms, {len(r.ops)} commands")
    print(f"  x10 area: time x{times[1] / times[0]:.1f}")


def caps():
    print("caps:")
    t = time.perf_counter()
    r = generate_helix(Part(), (0, 0), 5, 0, -2, 2, angular_step=2 * math.pi / 1_000_000)
    print(f"  helix at 1,000,000 segments: {len(r.ops)} commands in {time.perf_counter() - t:.2f} s")
    t = time.perf_counter()
    try:
        generate_helix(Part(), (0, 0), 5, 0, -2, 2, angular_step=2 * math.pi / 1_000_001)
    except ValueError as e:
        print(f"  helix past the cap refused in {time.perf_counter() - t:.4f} s: {e}")
    line = [(0, 0), (10, 0)]
    for angle, label in [(0.0, "no descent"), (1e-6, "1.7e7 passes")]:
        t = time.perf_counter()
        try:
            generate_toroidal_clear(Part(), line, (0, 0, 0), -3, 3, 1, angle)
        except RuntimeError as e:
            print(f"  toroidal clear, {label}: refused in {time.perf_counter() - t:.4f} s: {e}")
    t = time.perf_counter()
    # About 3,400 passes of ~630 points each: past the point cap, refused as it is reached.
    try:
        generate_toroidal_clear(Part(), line, (0, 0, 0), -3, 3, 1, 0.005)
    except ValueError as e:
        print(f"  toroidal clear, 3,400 passes: refused in {time.perf_counter() - t:.2f} s: {e}")
    t = time.perf_counter()
    r = generate_toroidal_clear(Part(), line, (0, 0, 0), -3, 3, 1, 0.1)
    print(f"  toroidal clear, 172 passes: {len(r.ops)} commands in {time.perf_counter() - t:.2f} s")


if __name__ == "__main__":
    profile_series()
    wavefront_series()
    caps()
