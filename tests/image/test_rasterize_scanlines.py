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
