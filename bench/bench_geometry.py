"""Geometry paths: building, dict form, bounds, linearisation and transforms.

Each tolvik timing is printed beside the same work in plain Python / numpy.
"""
import math
import time

import numpy as np

from tolvik.geo import Geometry, Matrix

N = 1_000_000
ARCS = 10_000


def timed(fn, repeat=3):
    best = float("inf")
    out = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t0)
    return best, out


def row(name, ours, theirs):
    print(f"{name:44s} tolvik {ours * 1e3:9.1f} ms   baseline {theirs * 1e3:9.1f} ms   ratio {ours / theirs:6.2f}")


def main():
    xs = np.linspace(0, 1000, N)
    ys = np.sin(xs)
    pts = list(zip(xs.tolist(), ys.tolist()))

    t_ours, g = timed(lambda: Geometry.from_points(pts, False), 1)
    t_base, _ = timed(lambda: [("L", x, y, 0.0) for x, y in pts], 1)
    row("build 1,000,000 lines (from_points)", t_ours, t_base)

    def loop():
        h = Geometry()
        line_to = h.line_to
        for x, y in pts[:100_000]:
            line_to(x, y)
        return h

    t_ours, _ = timed(loop, 1)
    t_base, _ = timed(lambda: [list((x, y)) for x, y in pts[:100_000]], 1)
    row("build 100,000 lines (line_to loop)", t_ours, t_base)

    t_ours, d = timed(g.to_dict, 1)
    t_base, _ = timed(lambda: [["L", x, y, 0.0] for x, y in pts], 1)
    row("to_dict of 1,000,000 lines", t_ours, t_base)
    t_ours, _ = timed(lambda: Geometry.from_dict(d), 1)
    t_base, _ = timed(lambda: [(r[1], r[2], r[3]) for r in d["commands"]], 1)
    row("from_dict of 1,000,000 lines", t_ours, t_base)

    t_ours, _ = timed(g.rect)
    t_base, _ = timed(lambda: (xs.min(), ys.min(), xs.max(), ys.max()))
    row("rect of 1,000,000 lines", t_ours, t_base)

    arcs = Geometry().move_to(1, 0)
    for k in range(ARCS):
        arcs.arc_to(1 if k % 2 else -1, 0, -1 if k % 2 == 0 else 1, 0, clockwise=False)

    def numpy_arcs():
        n = math.ceil(math.pi / 0.01)
        t = np.linspace(0, math.pi, n + 1)
        return [np.stack([np.cos(t), np.sin(t)], axis=1) for _ in range(ARCS)]

    t_ours, _ = timed(lambda: arcs.copy().linearize(0.01), 1)
    t_base, _ = timed(numpy_arcs, 1)
    row("linearize 10,000 half-circle arcs", t_ours, t_base)

    m = Matrix.translation(3, 4) @ Matrix.rotation(30)
    mat = np.array(m.to_numpy())
    t_ours, _ = timed(lambda: g.copy().transform(m), 1)
    coords = np.stack([xs, ys, np.ones(N)], axis=0)
    t_base, _ = timed(lambda: mat @ coords, 1)
    row("transform 1,000,000 lines by a Matrix", t_ours, t_base)


if __name__ == "__main__":
    main()
