"""CompressedArray beside python-zstandard, and fold_effects beside numpy.

Run by `make bench`; python-zstandard is installed here for the comparison only.
"""

import os
import subprocess
import sys
import time
import tracemalloc

import numpy as np

try:
    import zstandard
except ImportError:
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--only-binary", ":all:", "zstandard"], check=True)
    import zstandard

from tolvik.compressed_array import CompressedArray
from tolvik.geo import Matrix
from tolvik.ops.material import RasterEffect
from tolvik.ops.material.fold import fold_effects
from tolvik.ops.material.spec import FoldEntry, GridBudget, MaterialFoldSpec, PrismaticStock


def best(f, n=3):
    t = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        t.append(time.perf_counter() - t0)
    return min(t)


def peak_of(f):
    """Peak bytes numpy allocated (it reports to tracemalloc) while f ran."""
    tracemalloc.start()
    tracemalloc.reset_peak()
    result = f()
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    del result
    return peak


def compressed_array():
    print("CompressedArray vs zstandard (level 3), best of 3")
    rng = np.random.default_rng(0)
    cctx, dctx = zstandard.ZstdCompressor(level=3), zstandard.ZstdDecompressor()
    for mib in (1, 16, 256):
        n = mib * (1 << 20) // 4
        side = int(np.sqrt(n))
        yy, xx = np.mgrid[0:n // side, 0:side].astype(np.float32)
        smooth = (np.sin(xx / 97) * np.cos(yy / 53) * 40 + 40).astype(np.float32).ravel()
        del yy, xx
        for name, data in (("smooth", smooth), ("noise", rng.random(n, dtype=np.float32))):
            raw = data.tobytes()
            ours_c = best(lambda: CompressedArray.from_float32(data))
            peer_c = best(lambda: cctx.compress(raw))
            a, frame = CompressedArray.from_float32(data), cctx.compress(raw)
            ours_d = best(lambda: a.to_numpy())
            peer_d = best(lambda: dctx.decompress(frame))
            grown = peak_of(a.to_numpy) / data.nbytes
            print(f"  {mib:4d} MiB {name:6s} compress {ours_c * 1e3:8.1f} ms vs {peer_c * 1e3:8.1f} ms "
                  f"({ours_c / peer_c:.2f}x)  decompress {ours_d * 1e3:7.1f} ms vs {peer_d * 1e3:7.1f} ms "
                  f"({ours_d / peer_d:.2f}x)  ratio {a.ratio:.3f}  to_numpy peak {grown:.2f}x the array")


def fold_spec(scale=1.0):
    rng = np.random.default_rng(1)
    stock = PrismaticStock([[(0.0, 0.0), (400.0, 0.0), (400.0, 100.0), (0.0, 100.0)]], 3.0)
    entries = []
    for k in range(8):
        values = rng.random((400, 1000), dtype=np.float32) * 50  # 100 x 40 mm at 10 px/mm
        place = Matrix.translation(k * 37.0, (k % 3) * 25.0)
        entries.append(FoldEntry(f"n{k}", place, [RasterEffect(values, (0.0, 0.0), (10.0, 10.0))]))
    grid = GridBudget(50.0, int(8192 * scale))
    return MaterialFoldSpec(stock, entries, grid), entries


def numpy_fold(spec, entries):
    """The same nearest-pixel maximum in plain numpy, raster by raster over its box."""
    p = min(50.0, spec.grid.max_px / 400.0)
    W, H = int(np.ceil(400 * p)), int(np.ceil(100 * p))
    out = np.zeros((H, W), np.float32)
    xs = (np.arange(W) + 0.5) / p
    ys = (np.arange(H) + 0.5) / p
    for e in entries:
        tx, ty = e.placement.get_translation()
        r = e.effects[0]
        v = r.fluence.to_numpy()
        c = np.floor((xs - tx) * 10).astype(np.int64)
        rr = np.floor((ys - ty) * 10).astype(np.int64)
        ci, ri = np.nonzero((c >= 0) & (c < v.shape[1]))[0], np.nonzero((rr >= 0) & (rr < v.shape[0]))[0]
        if len(ci) and len(ri):
            block = v[np.ix_(rr[ri], c[ci])]
            view = out[ri[0]:ri[-1] + 1, ci[0]:ci[-1] + 1]
            np.maximum(view, block, out=view)
    return out


def fold():
    spec, entries = fold_spec()
    ours = best(lambda: fold_effects(spec))
    peer = best(lambda: numpy_fold(spec, entries))
    # The fold also stores its map compressed; the peer does the same for a like-for-like figure.
    stored = best(lambda: CompressedArray.from_float32_2d(numpy_fold(spec, entries)))
    np.testing.assert_array_equal(fold_effects(spec).surface_map.to_numpy(), numpy_fold(spec, entries))
    print(f"fold_effects, 8 rasters, 400 x 100 mm, {spec.grid.max_px} px budget, {len(os.sched_getaffinity(0))} "
          f"cpus: {ours * 1e3:.1f} ms vs numpy {peer * 1e3:.1f} ms, numpy + compressed map {stored * 1e3:.1f} ms "
          f"({stored / ours:.2f}x)")
    for scale in (0.1, 0.316, 1.0, 3.16):
        spec, _ = fold_spec(scale)
        t = best(lambda: fold_effects(spec))
        state = fold_effects(spec)
        w, h = state.grid.size_px
        print(f"  {w} x {h} = {w * h / 1e6:.1f} Mpx: {t * 1e3:.1f} ms")


if __name__ == "__main__":
    if "--fold-only" in sys.argv:
        fold()
        sys.exit()
    compressed_array()
    fold()
    # One core: the pool sizes itself to the process's affinity.
    print("-- on one core")
    subprocess.run(["taskset", "-c", "0", sys.executable, __file__, "--fold-only"], check=True)
