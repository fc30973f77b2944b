"""Ops transforms from Python beside their peers.

- Ops.transform and Ops.rotate on 10^6 line commands of a copy beside numpy
  applying the same affine matrix to the same (N, 3) points, process CPU with
  one BLAS thread (target: at or below numpy).
- apply_multipass followed by link_passes on a 10^5-line drawing beside vpype's
  multipass (target: at least 10x faster).
- apply_transformers (smooth, merge_lines, tabs, multipass) at 10^5 and 10^6
  commands: time should grow about tenfold, peak memory stay a small multiple
  of the output.
- transform_moving beside a plain Python loop calling the same callback as
  often (target: at most 1.5x).

Run: make bench (installs vpype for this script only).
"""

import math
import os
import resource
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # before numpy loads BLAS
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np
import vpype as vp
import vpype_cli
from bench_transform_basic import REPEAT, best  # the same best-of-three timer

from tolvik.ops import Ops
from tolvik.ops.transform.link import LinkStrategy, link_passes
from tolvik.ops.transform.merge_lines import MergeLinesSpec
from tolvik.ops.transform.multipass import MultiPassSpec
from tolvik.ops.transform.smooth import SmoothSpec
from tolvik.ops.transform.tabs import TabsSpec
from tolvik.ops.types import CommandType, SectionType


def polyline(pts):
    o = Ops()
    o.move_to(*pts[0])
    for p in pts[1:]:
        o.line_to(*p)
    return o


def best_cpu(fn, setup):
    times = []
    for _ in range(REPEAT):
        arg = setup()
        t = time.process_time()
        fn(arg)
        times.append(time.process_time() - t)
    return min(times)


def affine():
    n = 1_000_000
    rng = np.random.default_rng(3)
    block = rng.uniform(0, 300, size=(1_000, 3))
    ops = polyline(block) * (n // 1_000)
    pts = np.tile(block, (n // 1_000, 1))
    a = math.radians(30)
    m = np.array([[math.cos(a), -math.sin(a), 0, 5], [math.sin(a), math.cos(a), 0, 7], [0, 0, 1, 0], [0, 0, 0, 1]])
    rows = m.tolist()
    t_np, t_tr, t_rot = [], [], []
    for _ in range(3):  # alternating, so that drift on a shared machine hits both
        t_np.append(best_cpu(lambda p: p @ m[:3, :3].T + m[:3, 3], lambda: pts))
        t_tr.append(best_cpu(lambda c: c.transform(rows), lambda: ops.copy()))
        t_rot.append(best_cpu(lambda c: c.rotate(30, 5, 7), lambda: ops.copy()))
    t_np, t_tr, t_rot = min(t_np), min(t_tr), min(t_rot)
    print(f"affine on {n:,} lines (process CPU): numpy {t_np * 1e3:.1f} ms, Ops.transform {t_tr * 1e3:.1f} ms "
          f"({t_tr / t_np:.2f}x numpy), Ops.rotate {t_rot * 1e3:.1f} ms ({t_rot / t_np:.2f}x numpy); target <= 1x")


def drawing_lines(rng, n):
    x, y = rng.uniform(0, 300, n), rng.uniform(0, 300, n)
    ang = rng.uniform(0, math.pi, n)
    return np.stack([x, y, x + 3 * np.cos(ang), y + 3 * np.sin(ang)], axis=1)


def multipass_link():
    n = 100_000
    segs = drawing_lines(np.random.default_rng(5), n)
    drawing = Ops()
    drawing.ops_section_start(SectionType.VECTOR_OUTLINE, "part")
    for x0, y0, x1, y1 in segs.tolist():
        drawing.move_to(x0, y0)
        drawing.line_to(x1, y1)
    drawing.ops_section_end(SectionType.VECTOR_OUTLINE)

    def tolvik(o):
        o.apply_multipass(3, 0.5)
        return link_passes(o.split_at(CommandType.OPS_SECTION_START), 5.0, LinkStrategy.RETRACT)

    t_tv = best(tolvik, lambda: drawing.copy())

    def doc():
        d = vp.Document()
        d.add(vp.LineCollection([np.array([complex(a, b), complex(c, e)]) for a, b, c, e in segs.tolist()]), 1)
        return d

    t_vp = best(lambda d: vpype_cli.execute("multipass -n 3", document=d), doc)
    print(f"multipass + link_passes on {n:,} lines: tolvik {t_tv * 1e3:.1f} ms, vpype multipass "
          f"{t_vp * 1e3:.1f} ms ({t_vp / t_tv:.1f}x faster); target >= 10x")


def peak_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def batch():
    # Separate 100-point rings on a grid, each in its own outline section, so
    # that no two lines overlap and every ring is a tab candidate.
    ring = [(2 * math.cos(t), 2 * math.sin(t)) for t in np.linspace(0, 2 * math.pi, 100)]
    results = {}
    for n in (100_000, 1_000_000):
        rings = n // (3 * 104)  # the batch triples the sequence
        src = Ops()
        for k in range(rings):
            cx, cy = 5.0 * (k % 100), 5.0 * (k // 100)
            src.ops_section_start(SectionType.VECTOR_OUTLINE, "part")
            src.set_power(0.8)
            src.move_to(cx + ring[0][0], cy + ring[0][1])
            for x, y in ring[1:]:
                src.line_to(cx + x, cy + y)
            src.ops_section_end(SectionType.VECTOR_OUTLINE)
        tabs = [(5.0 * k + 2.0, 0.0, 0.5) for k in range(10)]
        specs = [MultiPassSpec(3, 0.5), TabsSpec(0.0, 0.8, tabs), MergeLinesSpec(0.01), SmoothSpec(10, 30.0)]
        before = peak_rss_mb()
        work = src.copy()
        t = time.perf_counter()
        work.apply_transformers(specs)
        dt = time.perf_counter() - t
        grown = peak_rss_mb() - before
        out_mb = work.heap_size() / 2**20
        results[n] = dt
        print(f"apply_transformers(smooth, merge_lines, tabs, multipass): {len(src):,} -> {len(work):,} commands "
              f"in {dt * 1e3:.0f} ms; peak RSS grew {grown:.0f} MB for an output of {out_mb:.0f} MB")
        del work, src
    print(f"  time ratio 10^6 / 10^5: {results[1_000_000] / results[100_000]:.1f} (about 10 expected)")


def moving():
    n = 200_000
    ops = polyline([(float(k % 100), float(k // 100), 0.0) for k in range(n)])

    def cb(p, axes):
        p[0] += 1.0

    def loop(_):
        for _ in range(n):
            cb([0.0, 0.0, 0.0], {})

    t_loop = best(loop)
    # A list of its own, so the timing holds no copy-on-write clone.
    t_tm = best(lambda c: c.transform_moving(cb), lambda: ops * 1)
    print(f"transform_moving over {n:,} commands: {t_tm * 1e3:.0f} ms, plain Python loop {t_loop * 1e3:.0f} ms "
          f"({t_tm / t_loop:.2f}x); target <= 1.5x")


def main():
    affine()
    multipass_link()
    batch()
    moving()


if __name__ == "__main__":
    main()
