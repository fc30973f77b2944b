"""Lead-in/out on a sheet of many parts: process CPU time of `apply_lead_in_out` on the contour of 7,200 rings.

The sheet is the round-2 road's grid of discs with holes, plates and frames holding parts, tiled until it holds
about 7,200 closed contours; it is cut outside and inside, plain and with four tabs a ring. Each row is the
fastest of `--repeat` runs in this process.

    .venv/bin/python bench/bench_lead_in_out.py [--repeat 5]
"""
from __future__ import annotations

import argparse
import math
import time

from tolvik.geo import Geometry
from tolvik.ops import Ops
from tolvik.ops.assembly.contour import contour
from tolvik.ops.part import Part

KERF = 0.1


def _circle(cx, cy, r, n):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def _square(cx, cy, a):
    return [(cx - a, cy - a), (cx + a, cy - a), (cx + a, cy + a), (cx - a, cy + a)]


def sheet(target=7200):
    """Rings of a grid of cells, each a disc with two holes, a plate with a hole or a frame holding a part
    holding a hole (three kinds in turn), until `target` rings."""
    rings, k = [], 0
    side = math.ceil(math.sqrt(target / 3))
    while len(rings) < target:
        cx, cy = 30 * (k % side), 30 * (k // side)
        kind = k % 3
        if kind == 0:
            rings += [_circle(cx, cy, 12, 48), _circle(cx - 5, cy, 1.5, 24)[::-1], _circle(cx + 5, cy, 1.5, 24)[::-1]]
        elif kind == 1:
            rings += [_square(cx, cy, 11), _square(cx, cy, 3)[::-1]]
        else:
            rings += [_square(cx, cy, 12), _square(cx, cy, 9)[::-1], _square(cx, cy, 6), _square(cx, cy, 2)[::-1]]
        k += 1
    g = Geometry()
    for r in rings[:target]:
        g.extend(Geometry.from_points([(x, y, 0.0) for x, y in r], True))
    return g, 30 * side


def tab_clips(cut, count):
    out = []
    for c in cut.to_geometry().split_into_contours():
        pts = [p for poly in c.to_polygons(0.05) for p in poly]
        step = max(1, len(pts) // count)
        out += [(x, y, 1.0) for x, y in pts[::step][:count]]
    return out


def cpu(fn, repeat):
    best = math.inf
    for _ in range(repeat):
        t = time.process_time()
        fn()
        best = min(best, time.process_time() - t)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()
    g, size = sheet()
    part = Part.from_geometry_multi_face(g, size_mm=(size, size))
    for side in ("outside", "inside"):
        cut = contour(part, offset_mm=KERF, cut_side=side).ops
        for tabs in (0, 4):
            job = Ops()
            job.set_power(0.8)
            job.extend(cut)
            if tabs:
                job.apply_tab_gaps(tab_clips(cut, tabs))
            n = sum(1 for c in job.to_dict()["commands"] if c["type"] == "MOVE_TO")

            def run():
                j = job.copy()
                j.apply_lead_in_out(2.0, 1.0)

            base = cpu(lambda: job.copy(), args.repeat)
            print(f"{side:8s} tabs {tabs}: {n:6d} subpaths  apply_lead_in_out {cpu(run, args.repeat) - base:.3f} s CPU")


if __name__ == "__main__":
    main()
