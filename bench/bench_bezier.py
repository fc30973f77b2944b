"""Bezier linearisation and closest-point queries against plain numpy.

Run: PYTHONPATH=<build>/python python bench/bench_bezier.py [count]
"""

import sys
import time

import numpy as np

from tolvik.geo.shape import bezier as bz

N = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
STEPS = 16
SAMPLES = 65  # the closest-point root search samples 64 intervals

rng = np.random.default_rng(7)
ctrl = rng.uniform(-10, 10, size=(N, 4, 2))
queries = rng.uniform(-12, 12, size=(N, 2))
curves = [tuple(map(tuple, c)) for c in ctrl.tolist()]
qs = [tuple(q) for q in queries.tolist()]


def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return time.perf_counter() - t0, out


def bernstein_weights(ts):
    s = 1.0 - ts
    return np.stack([s**3, 3 * s * s * ts, 3 * s * ts * ts, ts**3], axis=1)  # (T, 4)


def numpy_linearize():
    w = bernstein_weights(np.arange(STEPS + 1) / STEPS)
    pts = np.einsum("tk,nkd->ntd", w, ctrl)
    return np.stack([pts[:, :-1], pts[:, 1:]], axis=2)  # (N, STEPS, 2, 2)


def tolvik_linearize():
    lin = bz.linearize_bezier
    return [lin(c[0], c[1], c[2], c[3], STEPS) for c in curves]


def numpy_closest():
    w = bernstein_weights(np.linspace(0.0, 1.0, SAMPLES))
    pts = np.einsum("tk,nkd->ntd", w, ctrl)
    d2 = ((pts - queries[:, None, :]) ** 2).sum(axis=2)
    return d2.min(axis=1)


def tolvik_closest():
    cp = bz.get_bezier_closest_point
    return np.array([cp(c[0], c[1], c[2], c[3], q[0], q[1])[2] for c, q in zip(curves, qs)])


def main():
    print(f"{N} cubic Beziers")
    t_np, ref = timed(numpy_linearize)
    t_tv, got = timed(tolvik_linearize)
    ends = np.array([[s[0][0], s[0][1]] for s in got[0]])
    assert np.allclose(ends, ref[0, :, 0, :])
    print(f"linearize ({STEPS} steps): tolvik {t_tv:.3f} s, numpy {t_np:.3f} s, ratio {t_tv / t_np:.2f}")

    t_np, ref = timed(numpy_closest)
    t_tv, got = timed(tolvik_closest)
    worse = int(np.sum(got > ref + 1e-9))
    print(f"closest point: tolvik {t_tv:.3f} s, numpy {SAMPLES}-sample {t_np:.3f} s, ratio {t_tv / t_np:.2f}")
    print(f"  tolvik nearer than sampling on {int(np.sum(got < ref - 1e-12))} curves, farther on {worse}")


if __name__ == "__main__":
    main()
