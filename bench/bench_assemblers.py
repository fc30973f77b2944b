"""Timings of the assemblers beside their peers.

contour: an outside offset of a 2,000-vertex star outline with 20 star holes,
beside shapely's `buffer` of the same rings (mitred joins, as the contour offset
uses). The offset is the contour's main cost; tolvik's time also includes the
winding normalisation, the containment ordering and building the Ops.

Run: PYTHONPATH=<build>/python python bench/bench_assemblers.py
"""
import math
import time

import numpy as np

from tolvik.geo import Geometry
from tolvik.ops.assembly.contour import contour
from tolvik.ops.part import Part

try:  # installed by `make bench` only, for the comparison
    import shapely
except ImportError:
    shapely = None


def best_of(fn, repeat=5):
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def star(n, r0, r1, cx=0.0, cy=0.0):
    t = np.linspace(0.0, 2 * math.pi, n, endpoint=False)
    r = np.where(np.arange(n) % 2 == 0, r0, r1)
    return np.column_stack([cx + r * np.cos(t), cy + r * np.sin(t)]).tolist()


def row(name, ours, theirs=None):
    if theirs is None:
        print(f"  {name:<52} {ours * 1e3:9.3f} ms")
    else:
        print(f"  {name:<52} {ours * 1e3:9.3f} ms   baseline {theirs * 1e3:9.3f} ms   ratio {ours / theirs:6.2f}")


def bench_contour():
    outline = star(2_000, 500.0, 480.0)
    holes = [star(40, 20.0, 15.0, 250 * math.cos(2 * math.pi * k / 20), 250 * math.sin(2 * math.pi * k / 20))
             for k in range(20)]
    g = Geometry()
    for ring in [outline] + holes:
        g.move_to(*ring[0])
        for p in ring[1:]:
            g.line_to(*p)
        g.line_to(*ring[0])
    part = Part(g, size_mm=(1000.0, 1000.0))
    print("contour, outside offset 2 mm of a 2,000-vertex outline with 20 holes (baseline: shapely buffer)")
    ours = best_of(lambda: contour(part, offset_mm=2.0, cut_side="outside"))
    theirs = None
    if shapely:
        poly = shapely.Polygon(outline, [h[::-1] for h in holes])
        theirs = best_of(lambda: poly.buffer(2.0, join_style="mitre"))
    row("contour(cut_side='outside', offset_mm=2)", ours, theirs)
    assert len(contour(part, offset_mm=2.0, cut_side="outside").ops) > 2_000


def main():
    bench_contour()


if __name__ == "__main__":
    main()
