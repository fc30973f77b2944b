import numpy as np
import pytest

from tolvik.ops.material.grid import compute_power_uvs


@pytest.mark.parametrize(
    "point, origin, ppm, size, uv",
    [
        ((1.5, -2.0, 7.0), (1.5, -2.0), (20, 10), (40, 30), (0.0, 0.0)),
        ((3.5, 1.0, 0.0), (1.5, -2.0), (20, 10), (40, 30), (1.0, 1.0)),
        ((2.0, 3.0, 0.0), (0, 0), (1, 1), (0, 0), (2.0, 3.0)),  # size (0, 0) acts as (1, 1)
        ((-1.0, 5.0, 0.0), (0, 0), (1, 1), (2, 2), (-0.5, 2.5)),  # nothing is clamped
    ],
)
def test_uv_corners(point, origin, ppm, size, uv):
    out = compute_power_uvs(np.array([point], np.float32), origin, ppm, size)
    assert out.dtype == np.float32 and out.shape == (1, 2)
    assert tuple(out[0]) == pytest.approx(uv)


def test_uvs_follow_positions_in_any_layout():
    pts = np.arange(12, dtype=np.float32).reshape(3, 4)[:, :3]  # strided rows
    out = compute_power_uvs(pts, (0, 0), (1, 2), (4, 8))
    np.testing.assert_allclose(out, np.stack([pts[:, 0] / 4, pts[:, 1] * 2 / 8], axis=1))
    empty = compute_power_uvs(np.zeros((0, 3), np.float32), (0, 0), (1, 1), (1, 1))
    assert empty.shape == (0, 2) and empty.dtype == np.float32


@pytest.mark.parametrize(
    "args, exc, text",
    [
        ((np.zeros((4, 2), np.float32), (0, 0), (1, 1), (1, 1)), ValueError, "^positions must be an \\(N, 3\\) array$"),
        ((np.zeros((4, 3)), (0, 0), (1, 1), (1, 1)), TypeError, "argument 'positions'"),
        ((np.zeros((4, 3), np.float32), [0, 0], (1, 1), (1, 1)), TypeError, "argument 'origin_mm'"),
        ((np.zeros((4, 3), np.float32), (0, 0), (1, 1), (-1, 1)), OverflowError, None),
    ],
)
def test_bad_arguments(args, exc, text):
    with pytest.raises(exc, match=text):
        compute_power_uvs(*args)
