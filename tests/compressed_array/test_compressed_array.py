import threading

import numpy as np
import pytest

from tolvik.compressed_array import CompressedArray


@pytest.mark.parametrize(
    "n, compressed",
    [(1023, False), (1024, True)],  # 4092 and 4096 bytes: the threshold from both sides
)
def test_threshold(n, compressed):
    data = np.arange(n, dtype=np.float32)
    a = CompressedArray.from_float32(data)
    assert a.uncompressed_size == 4 * n
    if compressed:
        assert a.compressed_size < 4 * n and a.ratio == a.compressed_size / (4 * n)
    else:
        assert a.compressed_size == 4 * n and a.ratio == 1.0
    out = a.to_numpy()
    assert out.dtype == np.float32 and out.shape == (n,)
    np.testing.assert_array_equal(out, data)


@pytest.mark.parametrize(
    "make, data",
    [
        (CompressedArray.from_float32, np.zeros(0, np.float32)),
        (CompressedArray.from_int32, np.zeros(0, np.int32)),
        (CompressedArray.from_uint8_2d, np.zeros((0, 3), np.uint8)),
        (CompressedArray.from_float32_2d, np.zeros((2, 0), np.float32)),
    ],
)
def test_empty(make, data):
    a = make(data)
    assert (a.compressed_size, a.uncompressed_size, a.ratio) == (0, 0, 1.0)
    out = a.to_numpy()
    assert out.dtype == data.dtype and out.shape == data.shape


def test_round_trips():
    u8 = np.arange(15, dtype=np.uint8).reshape(3, 5)
    a = CompressedArray.from_uint8_2d(u8)
    assert a.uncompressed_size == 15
    np.testing.assert_array_equal(a.to_numpy(), u8)
    assert a.to_numpy().dtype == np.uint8

    i32 = np.array([-1, -(2**31), 2**31 - 1, 0, -7], dtype=np.int32)
    out = CompressedArray.from_int32(i32).to_numpy()
    assert out.dtype == np.int32
    np.testing.assert_array_equal(out, i32)

    big = np.random.default_rng(1).integers(-(2**31), 2**31, 5000, dtype=np.int32)
    np.testing.assert_array_equal(CompressedArray.from_int32(big).to_numpy(), big)

    # Bit patterns survive, NaN payloads and negative zero included.
    f = np.array([np.nan, -0.0, np.inf, 1e-45], dtype=np.float32)
    assert CompressedArray.from_float32(f).to_numpy().tobytes() == f.tobytes()


def test_zeros_compress_well():
    a = CompressedArray.from_float32_2d(np.zeros((64, 64), np.float32))
    assert a.uncompressed_size == 16384 and a.ratio < 0.05
    out = a.to_numpy()
    assert out.shape == (64, 64) and not out.any()


@pytest.mark.parametrize("size", [10, 3000])  # raw and compressed
def test_layouts_read_in_logical_order(size):
    base = np.arange(2 * size, dtype=np.float32)
    # Strided 1-D views: every second element, reversed, and unaligned memory.
    raw = np.zeros(4 * size + 1, np.uint8)
    unaligned = raw[1:].view(np.float32)
    unaligned[:] = np.arange(size, dtype=np.float32)
    for view in (base[::2], base[::-1], unaligned):
        np.testing.assert_array_equal(CompressedArray.from_float32(view).to_numpy(), view)
    ints = np.arange(2 * size, dtype=np.int32)[1::2]
    np.testing.assert_array_equal(CompressedArray.from_int32(ints).to_numpy(), ints)

    t = np.arange(8, dtype=np.float32).reshape(4, 2).T
    out = CompressedArray.from_float32_2d(t).to_numpy()
    assert out.shape == (2, 4)
    np.testing.assert_array_equal(out, t)
    sliced = np.arange(size * 6, dtype=np.uint8).reshape(size, 6)[::2, 1:5]
    np.testing.assert_array_equal(CompressedArray.from_uint8_2d(sliced).to_numpy(), sliced)


@pytest.mark.parametrize(
    "make, bad",
    [
        (CompressedArray.from_float32, np.zeros(3)),
        (CompressedArray.from_float32, np.zeros((2, 2), np.float32)),
        (CompressedArray.from_float32, [1.0, 2.0]),
        (CompressedArray.from_float32, np.zeros(3, ">f4")),
        (CompressedArray.from_int32, np.zeros(3, np.int64)),
        (CompressedArray.from_int32, np.zeros(3, np.uint32)),
        (CompressedArray.from_uint8_2d, np.zeros(3, np.uint8)),
        (CompressedArray.from_uint8_2d, np.zeros((2, 2), np.int8)),
        (CompressedArray.from_float32_2d, np.zeros((2, 2, 2), np.float32)),
        (CompressedArray.from_float32_2d, None),
    ],
)
def test_wrong_arrays_name_data(make, bad):
    with pytest.raises(TypeError, match="data"):
        make(bad)


def test_no_constructor_and_read_only():
    with pytest.raises(TypeError):
        CompressedArray()
    a = CompressedArray.from_float32(np.zeros(4, np.float32))
    with pytest.raises(AttributeError):
        a.ratio = 0.5


def test_to_numpy_from_threads():
    data = np.random.default_rng(0).random(1 << 16, dtype=np.float32)
    a = CompressedArray.from_float32(data)
    results = []
    threads = [threading.Thread(target=lambda: results.append(a.to_numpy())) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 4
    for r in results:
        np.testing.assert_array_equal(r, data)
