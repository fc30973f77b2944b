import threading

import numpy as np
import pytest

from tolvik.compressed_array import CompressedArray
from tolvik.image import rasterize_scanlines
from tolvik.ops import Ops


def scan_ops(values):
    ops = Ops()
    ops.move_to(0.0, 0.5, 0.0)
    ops.scan_to(float(len(values)), 0.5, 0.0, bytes(values))
    return ops


def is_empty_result(r):
    return isinstance(r, np.ndarray) and r.ndim == 0 and r.item() == b""


def test_power_map_rows_first_and_maximum():
    r = rasterize_scanlines(scan_ops([10, 200, 30, 0]), 6, 3, (1.0, 1.0), (0.0, -1.0))
    assert isinstance(r, CompressedArray)
    m = r.to_numpy()
    assert m.shape == (3, 6) and m.dtype == np.uint8
    assert m.max() == 200
    assert sorted(v for v in m.ravel() if v) == [10, 30, 200]


def test_dilation_widens_by_maximum():
    thin = rasterize_scanlines(scan_ops([0, 0, 255, 0, 0]), 5, 5, (1.0, 1.0), (0.0, -2.0)).to_numpy()
    wide = rasterize_scanlines(scan_ops([0, 0, 255, 0, 0]), 5, 5, (1.0, 1.0), (0.0, -2.0), 1).to_numpy()
    assert np.count_nonzero(thin) == 1
    assert np.count_nonzero(wide) == 9


@pytest.mark.parametrize("ops, w, h", [
    (Ops(), 8, 8),                       # no scan lines
    (scan_ops([0, 0, 0]), 8, 8),         # only zero bytes
    (scan_ops([9, 9]), 0, 8),            # zero-sized map
])
def test_empty_maps_give_the_empty_numpy_result(ops, w, h):
    assert is_empty_result(rasterize_scanlines(ops, w, h, (1.0, 1.0)))


@pytest.mark.parametrize("kwargs, exc", [
    (dict(ops="x", width_px=1, height_px=1, px_per_mm=(1.0, 1.0)), TypeError),
    (dict(width_px=-1, height_px=1, px_per_mm=(1.0, 1.0)), OverflowError),
    (dict(width_px=1, height_px=1, px_per_mm=(1.0, 1.0), radius_px=-2), OverflowError),
    (dict(width_px=1, height_px=1, px_per_mm="ab"), TypeError),
])
def test_argument_errors(kwargs, exc):
    kwargs.setdefault("ops", scan_ops([1]))
    with pytest.raises(exc):
        rasterize_scanlines(**kwargs)


def test_ops_stays_borrowed_while_drawing():
    ops = scan_ops([255] * 2000)
    errors, stop = [], threading.Event()

    def writer():
        while not stop.is_set():
            try:
                ops.line_to(1.0, 1.0, 0.0)
            except RuntimeError as e:
                errors.append(str(e))

    t = threading.Thread(target=writer)
    t.start()
    try:
        for _ in range(50):
            rasterize_scanlines(ops, 2000, 4, (1.0, 1.0), (0.0, -1.0), 1)
    finally:
        stop.set()
        t.join()
    assert all(e == "Already borrowed" for e in errors)


def square_dilation(m, r):
    """Maximum over the (2r + 1)^2 square around each texel, over an array that
    already holds every texel the brush can reach from outside."""
    out = m.copy()
    for axis in (0, 1):
        src, out = out, out.copy()
        for s in range(1, r + 1):
            np.maximum(out, np.roll(src, s, axis), out=out)
            np.maximum(out, np.roll(src, -s, axis), out=out)
    return out


def random_scan_ops(rng, w, h, n_lines):
    """Slanted lines of random bytes reaching up to 60 px outside a w x h map,
    and horizontal rows on the map with at least a pixel per byte."""
    ops = Ops()
    for _ in range(n_lines):
        n = int(rng.integers(1, 9))
        values = bytes(int(v) for v in rng.integers(0, 256, n))
        if rng.random() < 0.3:
            y = int(rng.integers(0, h)) + 0.5
            x0 = rng.uniform(-30, w + 30)
            x1 = x0 + rng.choice([-1, 1]) * n * rng.uniform(1.0, 4.0)
            ops.move_to(x0, y, 0.0)
            ops.scan_to(x1, y, 0.0, values)
        else:
            ops.move_to(rng.uniform(-60, w + 60), rng.uniform(-60, h + 60), 0.0)
            ops.scan_to(rng.uniform(-60, w + 60), rng.uniform(-60, h + 60), 0.0, values)
    return ops


@pytest.mark.parametrize("w, h, r", [(16, 12, 1), (16, 12, 2), (16, 12, 3), (16, 12, 13), (5, 30, 17), (16, 12, 45),
                                     (1, 7, 9)])
def test_brush_is_the_square_dilation_of_the_thin_raster(w, h, r):
    # The thin raster on a map grown by r on each side holds every texel whose
    # brush reaches the map; brushes larger than the map included.
    rng = np.random.default_rng(w * 1000 + h * 10 + r)
    ops = random_scan_ops(rng, w, h, 60)

    def dense(res, shape):
        return np.zeros(shape, np.uint8) if is_empty_result(res) else res.to_numpy()

    thin = dense(rasterize_scanlines(ops, w + 2 * r, h + 2 * r, (1.0, 1.0), (-r, -r)), (h + 2 * r, w + 2 * r))
    want = square_dilation(np.pad(thin, r), r)[2 * r:2 * r + h, 2 * r:2 * r + w]
    got = dense(rasterize_scanlines(ops, w, h, (1.0, 1.0), (0.0, 0.0), r), (h, w))
    assert np.array_equal(got, want)
    assert want.any()


@pytest.mark.parametrize("radius", [10**6, 2**31 - 1, 2**32 - 1])
def test_huge_brush_on_huge_spans_covers_the_map(radius):
    # One byte spanning about 2 x 10^9 px from far outside the map, and a brush
    # larger than any span: the map is covered, and only the map is worked.
    ops = Ops()
    ops.move_to(-3e3, -1e3, 0.0)
    ops.scan_to(3e3, 1e3, 0.0, bytes([0, 77, 0]))
    m = rasterize_scanlines(ops, 9, 4, (1e6, 1e6), (0.0, 0.0), radius).to_numpy()
    assert m.shape == (4, 9) and (m == 77).all()
