import numpy as np
import pytest

from tolvik.image import dither

BAYER2 = np.array([[0, 2], [3, 1]])


def test_bayer():
    flat = np.full((2, 2), 64, np.uint8)
    assert dither.apply_bayer_dither(flat, BAYER2, False).tolist() == [[0, 1], [1, 0]]
    assert dither.apply_bayer_dither(flat, BAYER2, True).tolist() == [[1, 0], [0, 1]]
    big = dither.apply_bayer_dither(np.full((4, 6), 64, np.uint8), BAYER2, False, cell_size=2)
    assert big.dtype == np.uint8 and big.tolist() == [[0, 0, 1, 1, 0, 0]] * 2 + [[1, 1, 0, 0, 1, 1]] * 2
    assert dither.apply_bayer_dither(np.array([[0, 255]], np.uint8), BAYER2, False).tolist() == [[1, 0]]


def test_bayer_reads_a_wider_matrix_as_n_columns():
    # The first n * n elements, row-major, are the thresholds of (2, 3) [[0, 2, 9], [3, 1, 9]]: [[0, 2], [9, 3]].
    wide = np.array([[0, 2, 9], [3, 1, 9]])
    flat = np.full((2, 2), 64, np.uint8)
    assert dither.apply_bayer_dither(flat, wide, False).tolist() == \
        dither.apply_bayer_dither(flat, np.array([[0, 2], [9, 3]]), False).tolist() == [[0, 1], [1, 1]]


@pytest.mark.parametrize("matrix, cell", [(np.zeros((3, 2)), 1), (np.zeros((0, 0)), 1), (BAYER2, 0)])
def test_bayer_refuses_what_it_cannot_read(matrix, cell):
    with pytest.raises(ValueError):
        dither.apply_bayer_dither(np.zeros((2, 2), np.uint8), matrix, False, cell)
    # An empty image is returned before the matrix and cell size matter, unless the matrix holds too few.
    if matrix.shape[0] <= matrix.shape[1]:
        assert dither.apply_bayer_dither(np.zeros((0, 3), np.uint8), matrix, False, cell).shape == (0, 3)


@pytest.mark.parametrize("image, invert, expected", [
    ([[255] * 3] * 2, False, [[0] * 3] * 2), ([[0] * 3] * 2, False, [[1] * 3] * 2),
    ([[188]], False, [[0]]), ([[187]], False, [[1]]), ([[187]], True, [[0]]),
    # One pixel wide: only the 5/16 share goes down. 187 -> linear 0.4969 quantises dark (err +0.4969),
    # the pixel below gets 0.4969 * 5/16 extra.
    ([[187], [160]], False, [[1], [0]]), ([[187], [140]], False, [[1], [1]]),
])
def test_floyd_steinberg(image, invert, expected):
    src = np.array(image, np.uint8)
    out = dither.apply_floyd_steinberg_dither(src, invert)
    assert out.tolist() == expected
    assert src.tolist() == image


def test_floyd_steinberg_follows_linear_light():
    out = dither.apply_floyd_steinberg_dither(np.full((64, 64), 128, np.uint8), False)
    assert 1 - out.mean() == pytest.approx(0.216, abs=0.01)


@pytest.mark.parametrize("row, n, expected", [
    ([1, 1, 0, 1, 1, 1], 3, [0, 0, 0, 1, 1, 1]), ([1, 1, 2, 1], 3, [0, 0, 2, 0]),
    ([1, 0, 1, 1], 1, [1, 0, 1, 1]), ([1, 0, 1, 1], 0, [1, 0, 1, 1]),
])
def test_minimum_run_length(row, n, expected):
    assert dither.apply_minimum_run_length(np.array([row, row], np.uint8), n).tolist() == [expected, expected]


def test_argument_errors():
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 1"):
        dither.apply_floyd_steinberg_dither(np.zeros(3, np.uint8), False)
    with pytest.raises(TypeError, match="argument 'invert'"):
        dither.apply_floyd_steinberg_dither(np.zeros((1, 1), np.uint8), None)
    with pytest.raises(OverflowError):
        dither.apply_minimum_run_length(np.zeros((1, 1), np.uint8), -1)
    with pytest.raises(TypeError):
        dither.apply_bayer_dither(np.full((1, 1), 0.5), BAYER2, False)
