"""Arc linearisation and closest-point queries: tolvik against plain numpy.

100,000 random counter-clockwise / clockwise arcs in the XY plane, sampled with
the same chord rule (ceil(mean radius x sweep / resolution), at least 2), then a
closest-point query per arc. The numpy side is vectorised over all arcs and
returns arrays; tolvik is called once per arc and returns Python lists, so the
ratio includes building those lists.
"""

import gc
import math
import time

import numpy as np

from tolvik.geo.shape import arc

N = 100_000
RESOLUTION = 0.1
TAU = 2 * math.pi


def make_arcs(rng):
    start = rng.uniform(-50, 50, (N, 2))
    radius = rng.uniform(0.5, 3.0, N)
    a0 = rng.uniform(-math.pi, math.pi, N)
    sweep = rng.uniform(0.1, TAU - 0.1, N)
    ccw = rng.random(N) < 0.5
    center = start - radius[:, None] * np.column_stack([np.cos(a0), np.sin(a0)])
    a1 = a0 + np.where(ccw, sweep, -sweep)
    end = center + radius[:, None] * np.column_stack([np.cos(a1), np.sin(a1)])
    targets = center + rng.uniform(-4, 4, (N, 2))
    return start, end, center, ccw, targets


def numpy_linearize(start, end, center, ccw):
    u = start - center
    r_s = np.hypot(u[:, 0], u[:, 1])
    r_e = np.hypot(*(end - center).T)
    a_s = np.arctan2(u[:, 1], u[:, 0])
    theta = np.arctan2(end[:, 1] - center[:, 1], end[:, 0] - center[:, 0]) - a_s
    theta = np.where(ccw, theta, -theta)
    theta = np.where(np.abs(theta) < 1e-9, TAU, np.where(theta < 0, theta + TAU, theta))
    k = np.maximum(np.ceil((r_s + r_e) / 2 * theta / RESOLUTION), 2).astype(np.int64)
    arc_of = np.repeat(np.arange(N), k + 1)
    offsets = np.cumsum(k + 1) - (k + 1)
    i = np.arange(arc_of.size) - offsets[arc_of]
    t = i / k[arc_of]
    phi = a_s[arc_of] + np.where(ccw[arc_of], 1.0, -1.0) * theta[arc_of] * t
    r = r_s[arc_of] + (r_e - r_s)[arc_of] * t
    pts = center[arc_of] + r[:, None] * np.column_stack([np.cos(phi), np.sin(phi)])
    pts[offsets] = start  # the first chord starts exactly at the start
    return pts, k


def numpy_closest(start, end, center, ccw, targets):
    v = targets - center
    r = np.hypot(*(start - center).T)
    vl = np.hypot(v[:, 0], v[:, 1])
    q = center + r[:, None] * v / np.where(vl < 1e-9, 1.0, vl)[:, None]
    q = np.where((vl < 1e-9)[:, None], start, q)
    a_s = np.arctan2(*(start - center).T[::-1])
    dq = np.arctan2(*(q - center).T[::-1]) - a_s
    de = np.arctan2(*(end - center).T[::-1]) - a_s
    dq = np.where(ccw, np.where(dq < -1e-9, dq + TAU, dq), np.where(dq > 1e-9, dq - TAU, dq))
    de = np.where(ccw, np.where(de < -1e-9, de + TAU, de), np.where(de > 1e-9, de - TAU, de))
    on = np.where(ccw, (dq >= -1e-9) & (dq <= de + 1e-9), (dq >= de - 1e-9) & (dq <= 1e-9))
    d_end = np.sum((targets - end) ** 2, axis=1)
    d_start = np.sum((targets - start) ** 2, axis=1)
    point = np.where(on[:, None], q, np.where((d_end < d_start)[:, None], end, start))
    t = np.where(on, np.where(np.abs(de) <= 1e-9, 0.0, dq / np.where(de == 0, 1.0, de)),
                 np.where(d_end < d_start, 1.0, 0.0))
    return np.clip(t, 0, 1), point, np.sum((targets - point) ** 2, axis=1)


def timed(fn, *args):
    # Collector passes over millions of fresh tuples would dominate the timings.
    gc.collect()
    gc.disable()
    try:
        t0 = time.perf_counter()
        out = fn(*args)
        return time.perf_counter() - t0, out
    finally:
        gc.enable()


def main():
    start, end, center, ccw, targets = make_arcs(np.random.default_rng(7))
    off = center - start
    rows = [
        [2, end[i, 0], end[i, 1], 0.0, off[i, 0], off[i, 1], 0.0, 0.0, 0.0, 1.0 if ccw[i] else -1.0]
        for i in range(N)
    ]
    starts = [(float(x), float(y), 0.0) for x, y in start]

    def tolvik_linearize():
        return [arc.linearize_arc(row, s, RESOLUTION) for row, s in zip(rows, starts)]

    def tolvik_closest():
        return [arc.get_arc_closest_point(row, s, float(x), float(y)) for row, s, (x, y) in zip(rows, starts, targets)]

    t_lin, segs = timed(tolvik_linearize)
    t_np_lin, (pts, k) = timed(numpy_linearize, start, end, center, ccw)
    assert sum(len(s) for s in segs) == int(k.sum()), "chord counts differ"
    del segs, pts
    t_cp, closest = timed(tolvik_closest)
    t_np_cp, (t_np, _, d_np) = timed(numpy_closest, start, end, center, ccw, targets)
    assert np.allclose([c[2] for c in closest], d_np, atol=1e-9), "closest distances differ"

    print(f"{N} arcs, {int(k.sum())} chords at resolution {RESOLUTION}")
    print(f"linearize_arc       tolvik {t_lin:8.3f} s   numpy {t_np_lin:8.3f} s   ratio tolvik/numpy {t_lin / t_np_lin:6.2f}")
    print(f"get_arc_closest_pt  tolvik {t_cp:8.3f} s   numpy {t_np_cp:8.3f} s   ratio tolvik/numpy {t_cp / t_np_cp:6.2f}")


if __name__ == "__main__":
    main()
