"""Resuming a stalled adaptive cut, and routing the travel to it.

No open peer resumes an adaptive cut, so both parts are scaling series.

1. Resume search: `try_resume` on a pocket cleared part-way (the left 40 %,
   as an adaptive run stopped there), the tool standing in the cleared part,
   for pockets from 100 x 60 mm to 1,000 x 600 mm (envelope perimeter x10).
   Target: time about x10 (at most x15), memory of the call bounded by a small
   multiple of the input.
2. Routing: `emit_resume_travel` across a cleared 200 x 120 mm pocket with
   0, 10 and 100 pillars of standing material between the two points.
   Target: about linear in the obstacle vertex count.

Run: make bench.
"""

import math
import resource
import time

from tolvik.ops import Ops
from tolvik.ops.assembly.adaptive.resume import emit_resume_travel, try_resume
from tolvik.ops.assembly.adaptive.tool import Tool
from tolvik.ops.part import Part

R = 3.0
REPEAT = 5


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def resume_series():
    print("resume search (try_resume):")
    print(f"{'pocket mm':>12} {'perimeter':>10} {'ms/call':>9} {'found':>6} {'+RSS MB':>8}")
    rows = []
    for k in (1, 2, 5, 10):
        w, h = 100.0 * k, 60.0 * k
        part = Part.from_polygons(box(0, 0, w, h), initial=[box(0, 0, 0.4 * w, h)])
        cleared = part.cleared
        valid = [box(R, R, w - R, h - R)]
        start = (0.2 * w, 0.5 * h, -5.0)
        rss0 = rss_mb()
        t0 = time.perf_counter()
        found = False
        for _ in range(REPEAT):
            tool = Tool(start, 0.0, R)
            found = try_resume(part, cleared, Ops(), tool, valid_tool_area=valid, segment_start=start)
        ms = (time.perf_counter() - t0) / REPEAT * 1e3
        rows.append((k, ms))
        print(f"{w:5.0f} x {h:4.0f} {2 * (w + h - 4 * R):10.0f} {ms:9.2f} {str(found):>6} {rss_mb() - rss0:8.1f}")
    print(f"time ratio largest/smallest {rows[-1][1] / rows[0][1]:.1f}x for a perimeter x10 (target ~x10, at most x15)")


def pillars(n, w, h):
    """n 2 mm square pillars on a grid across the middle of the pocket (holes
    of the cleared area, clockwise), the first one across the straight travel."""
    out = [box(w / 2 - 1, h / 2 - 1, w / 2 + 1, h / 2 + 1)[::-1]] if n else []
    cols = max(1, int(math.ceil(math.sqrt(n * w / h))))
    rows = max(1, int(math.ceil(n / cols)))
    for i in range(n - 1):
        cx = w * (0.25 + 0.5 * ((i % cols) + 0.5) / cols)
        cy = h * (0.15 + 0.7 * ((i // cols) + 0.5) / rows)
        out.append(box(cx - 1, cy - 1, cx + 1, cy + 1)[::-1])
    return out


def routing_series():
    print("routing (emit_resume_travel):")
    print(f"{'pillars':>8} {'vertices':>9} {'ms/call':>9} {'moves':>6}")
    w, h = 200.0, 120.0
    rows = []
    for n in (0, 10, 100):
        part = Part.from_polygons(box(0, 0, w, h), initial=[box(0, 0, w, h)] + pillars(n, w, h))
        t0 = time.perf_counter()
        moves = 0
        for _ in range(REPEAT):
            ops = Ops()
            emit_resume_travel(part, ops, (w - 10, h / 2, -5.0), from_pt=(10.0, h / 2, -5.0))
            moves = len(ops)
        ms = (time.perf_counter() - t0) / REPEAT * 1e3
        rows.append((n, 4 * n, ms))
        print(f"{n:8d} {4 * n:9d} {ms:9.2f} {moves:6d}")
    per_vertex = (rows[-1][2] - rows[0][2]) / max(rows[-1][1], 1)
    print(f"cost per obstacle vertex {per_vertex * 1e3:.1f} us (100 pillars against 10: "
          f"{rows[2][2] / max(rows[1][2], 1e-9):.1f}x time for 10x vertices)")


def main():
    resume_series()
    routing_series()


if __name__ == "__main__":
    main()
