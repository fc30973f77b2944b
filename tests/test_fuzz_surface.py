"""Hostile arguments found by fuzzing the Python surface, kept as cases.

Broadcast views give arrays of 10**12 elements that hold a few bytes: a
reader that walks them hangs, one that copies them is killed by the kernel.
"""
import re

import numpy as np
import pytest
from numpy.lib.stride_tricks import as_strided

from tolvik.compressed_array import CompressedArray
from tolvik.geo import Geometry, Matrix
from tolvik.ops import Ops


def view(shape, dtype=np.float64):
    return as_strided(np.zeros(1, dtype), shape=shape, strides=(0,) * len(shape))


def segment():
    return Geometry().move_to(0, 0).line_to(3, 4)


HUGE_MATRICES = [view((10**12, 2)), view((4, 10**12)), view((10**6, 10**6), np.uint8), view((10**12, 4))]


@pytest.mark.parametrize("data", HUGE_MATRICES)
@pytest.mark.parametrize("call, message", [
    (Matrix, "Matrix data must be a 3x3 or 4x4 sequence"),
    (Matrix.from_list, "Matrix data must be a 3x3 or 4x4 sequence"),
    (lambda m: segment().transform(m), "expected a 4x4 matrix"),
    (lambda m: Ops().transform(m), "transform requires a 4x4 matrix"),
])
def test_huge_matrix_arrays_are_refused_by_shape(call, message, data):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        call(data)


def test_matrix_shape_rules_still_hold_for_small_rows():
    assert Matrix([[1, 2, 0, 3], [4, 5, 0, 6, 99], [], [7]]) == Matrix([[1, 2, 3], [4, 5, 6], [0, 0, 1]])
    with pytest.raises(ValueError, match="^Matrix data must be a Matrix, or a 3x3 or 4x4 sequence$"):
        Matrix([[1, 2, 3], [4, "x", 6], [0, 0, 1]])
    with pytest.raises(TypeError, match="^expected a Matrix or a 4x4 list of lists$"):
        segment().transform([[1, 0, 0, 0], [0, "x", 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
def test_numeric_arrays_are_read_from_their_buffer(dtype):
    path = Geometry().move_to(0, 0).line_to(6, 8)
    distances = np.array([0, 5, 10, 12], dtype)
    expected = [(1, 0.0, (0.0, 0.0)), (1, 0.5, (3.0, 4.0)), (1, 1.0, (6.0, 8.0)), (1, 1.0, (6.0, 8.0))]
    assert path.get_positions_at_distances(distances) == expected
    assert path.get_positions_at_distances(distances[::-2]) == expected[::-2]


@pytest.mark.parametrize("call, shape, dtype", [
    (lambda a: segment().get_positions_at_distances(a), (10**12,), np.float64),
    (Geometry.from_points, (10**12, 2), np.float64),
    (CompressedArray.from_float32, (10**12,), np.float32),
    (CompressedArray.from_uint8_2d, (10**6, 10**6), np.uint8),
])
def test_arrays_larger_than_memory_are_refused_before_the_copy(call, shape, dtype):
    with pytest.raises(ValueError, match=r"^an array of 1000000000000 (numbers|points|elements) needs \d+ bytes, "
                                         r"more than the \d+ bytes of memory of this machine$"):
        call(view(shape, dtype))


def test_from_points_of_none_fails_as_its_iteration():
    with pytest.raises(TypeError, match="^'NoneType' object is not iterable$"):
        Geometry.from_points(None)


class LyingLength:
    """Claims 2**60 rings and holds one."""

    def __len__(self):
        return 2**60

    def __getitem__(self, i):
        if i == 0:
            return [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)]
        raise IndexError(i)


def test_a_lying_length_reserves_nothing_and_its_own_error_propagates():
    from tolvik.ops.part.crescent import cut_area

    with pytest.raises(IndexError, match="^1$"):
        cut_area((0, 0), (1, 0), 1.0, LyingLength(), [])
