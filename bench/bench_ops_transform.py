"""Ops.transform of a million lines beside numpy's `p @ M.T + t` on the same
points (one BLAS thread, both warm): process CPU time, median of interleaved
rounds. Then merge_overlapping_lines on distinct segments overlapping on one
line, along X and slanted, with ends on the line or scattered across it.

Run: PYTHONPATH=<build>/python python bench/bench_ops_transform.py
"""
import os

for _v in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_v, "1")

import math  # noqa: E402
import random  # noqa: E402
import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

from tolvik.geo import Matrix  # noqa: E402
from tolvik.ops import Ops  # noqa: E402

N = 1_000_000


def cpu(fn):
    t0 = time.process_time()
    fn()
    return time.process_time() - t0


def main():
    rng = np.random.default_rng(3)
    pts = rng.uniform(-500.0, 500.0, size=(N, 3))
    ops = Ops()
    ops.move_to(0.0, 0.0, 0.0)
    for x, y, z in pts[1:].tolist():
        ops.line_to(x, y, z)
    m = Matrix.rotation(0.3, (1.0, 2.0)) @ Matrix.translation(0.5, -0.25)
    m4 = m.to_4x4_numpy()
    lin, t = m4[:3, :3].copy(), m4[:3, 3].copy()

    def ours():
        ops.transform(m)

    def theirs():
        return pts @ lin.T + t

    ours(), theirs()
    a, b = [], []
    for _ in range(9):
        a.append(cpu(ours))
        b.append(cpu(theirs))
    ta, tb = statistics.median(a), statistics.median(b)
    print(f"Ops.transform of {N:,} lines (peer: numpy p @ M.T + t, one thread)")
    print(f"  {'Ops.transform':<58} {ta * 1e3:9.3f} ms   numpy    {tb * 1e3:9.3f} ms   ratio {ta / tb:5.2f}"
          f"   ({ta / N * 1e9:.1f} ns a point)")
    # The same map as numpy's, to the last bits of a double.
    probe = Ops()
    probe.move_to(*pts[1])
    probe.transform(m)
    end = probe.endpoint(0)
    assert all(math.isclose(u, v, abs_tol=1e-9) for u, v in zip(end, pts[1] @ lin.T + t))


def merge_one_line(sizes=(5_000, 20_000, 100_000)):
    # Segments of 1 to 30 mm starting anywhere on 1000 mm of one line: each overlaps hundreds of others. With
    # scattered ends each end lies anywhere up to 0.05 across the line, so directions differ by up to 0.1 rad.
    print("merge_overlapping_lines(0.1), distinct segments overlapping on one line (process CPU time)")
    for name, angle, spread in (("along X", 0.0, 0.0), ("slanted 30 degrees", math.radians(30), 0.0),
                                ("ends scattered", 0.0, 0.05), ("ends scattered, 30", math.radians(30), 0.05)):
        c, s = math.cos(angle), math.sin(angle)
        for n in sizes:
            rng = random.Random(7)
            o = Ops()
            for _ in range(n):
                a = rng.uniform(0, 1000)
                b = a + rng.uniform(1.0, 30.0)
                oa, ob = 5.0, 5.0
                if spread:
                    oa, ob = 5.0 + rng.uniform(-spread, spread), 5.0 + rng.uniform(-spread, spread)
                o.move_to(a * c - oa * s, a * s + oa * c)
                o.line_to(b * c - ob * s, b * s + ob * c)
            print(f"  {name:<20} {n:8,} segments {cpu(lambda: o.merge_overlapping_lines(0.1)):8.3f} s")


if __name__ == "__main__":
    main()
    merge_one_line()
