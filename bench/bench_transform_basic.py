"""Whole-sequence Ops transforms: linearize_all, a rotation matrix, flip_ops and
a multipass run through apply_transformers.

No peer does exactly this, so the report is a scaling series: the same mixed
sequence (lines, arcs of radius 1-50 mm, cubic Béziers) at 10^5 and 10^6
commands, where ten times the work should take about ten times as long. It
also shows that copy() followed by a transform copies the command list once
(the copy is O(1), the transform builds the one new list), and that 10^6
commands transform in well under a second.

Run: PYTHONPATH=<build>/python python bench/bench_transform_basic.py
"""

import math
import time

import numpy as np

from tolvik.ops import Ops
from tolvik.ops.transform.multipass import MultiPassSpec

BLOCK = 1_000
SIZES = (100_000, 1_000_000)
REPEAT = 3


def block(rng):
    """BLOCK mixed commands; arcs run for 0.5 mm."""
    o = Ops()
    x, y = 0.0, 0.0
    o.move_to(x, y)
    for k in range(BLOCK - 1):
        kind = k % 3
        if kind == 0:
            x, y = x + rng.uniform(-5, 5), y + rng.uniform(-5, 5)
            o.line_to(x, y)
        elif kind == 1:
            r = rng.uniform(1, 50)
            a0 = rng.uniform(0, 2 * math.pi)
            cx, cy = x - r * math.cos(a0), y - r * math.sin(a0)
            a1 = a0 + 0.5 / r
            x, y = cx + r * math.cos(a1), cy + r * math.sin(a1)
            # The centre as seen from the arc's start.
            o.arc_to(x, y, -r * math.cos(a0), -r * math.sin(a0), clockwise=False)
        else:
            ex, ey = x + rng.uniform(-2, 2), y + rng.uniform(-2, 2)
            o.bezier_to((x + 0.5, y + 1, 0), (ex - 0.5, ey + 1, 0), (ex, ey, 0))
            x, y = ex, ey
    return o


def best(fn, setup=lambda: None):
    times = []
    for _ in range(REPEAT):
        arg = setup()
        t = time.perf_counter()
        fn(arg)
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    rng = np.random.default_rng(7)
    base = block(rng)
    a = math.radians(30)
    rot = [[math.cos(a), -math.sin(a), 0, 0], [math.sin(a), math.cos(a), 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
    results = {}
    for n in SIZES:
        ops = base * (n // BLOCK)
        row = {
            "transform (rotation)": best(lambda c: c.transform(rot), lambda: ops.copy()),
            "flip_ops": best(lambda _: ops.flip_ops()),
            "apply_transformers([MultiPassSpec(3, 0.5)])":
                best(lambda c: c.apply_transformers([MultiPassSpec(3, 0.5)]), lambda: ops.copy()),
            "linearize_all": best(lambda c: c.linearize_all(), lambda: ops.copy()),
        }
        results[n] = row
        lin = ops.copy()
        lin.linearize_all()
        print(f"n = {n:>9,}: linearize_all gives {len(lin):,} commands")
        del lin
    small, large = SIZES
    print(f"{'operation':<46}{'1e5 (ms)':>10}{'1e6 (ms)':>10}{'ratio':>8}")
    for name in results[small]:
        t0, t1 = results[small][name], results[large][name]
        print(f"{name:<46}{t0 * 1e3:>10.1f}{t1 * 1e3:>10.1f}{t1 / t0:>8.1f}")

    # copy() is O(1): the rotation of a fresh copy costs what the rotation alone costs.
    ops = base * (large // BLOCK)
    alone = best(lambda c: c.transform(rot), lambda: base * (large // BLOCK))
    with_copy = best(lambda _: ops.copy().transform(rot))
    copy_only = best(lambda _: ops.copy())
    print(f"1e6: transform {alone * 1e3:.1f} ms, copy() + transform {with_copy * 1e3:.1f} ms "
          f"(ratio {with_copy / alone:.2f}), copy() alone {copy_only * 1e6:.1f} us")
    assert results[large]["transform (rotation)"] < 1.0, "10^6 commands should transform in under a second"


if __name__ == "__main__":
    main()
