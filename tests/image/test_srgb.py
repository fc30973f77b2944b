import numpy as np
import pytest

from tolvik.image import srgb


def test_round_trip_of_every_code():
    codes = np.arange(256, dtype=np.uint8)
    linear = srgb.srgb_to_linear(codes)
    assert linear.dtype == np.float32 and linear.shape == (256,)
    assert linear[0] == 0.0 and linear[255] == 1.0
    assert linear[10] == pytest.approx(0.0030353, abs=1e-7)
    assert linear[11] == pytest.approx(0.0033465, abs=1e-7)
    assert linear[128] == pytest.approx(0.21586, abs=1e-5)
    assert srgb.linear_to_srgb(linear).tolist() == codes.tolist()


@pytest.mark.parametrize("value, code", [(0.5, 188), (1.0, 255), (7.0, 255), (0.0, 0), (-3.0, 0), (np.nan, 0),
                                         (1024 / 32768, 49), (102 / 32768, 10), (103 / 32768, 10)])
def test_linear_to_srgb_values(value, code):
    assert srgb.linear_to_srgb(np.array([value], np.float32)).tolist() == [code]


def test_shapes_dtypes_and_dither():
    assert srgb.linear_to_srgb(np.array([1])).tolist() == [255]  # cast to float32 first
    zeros = srgb.linear_to_srgb(np.zeros((2, 3)), dither=True)
    assert zeros.dtype == np.uint8 and zeros.shape == (2, 3) and not zeros.any()
    assert srgb.linear_to_srgb(0.25).shape == ()
    assert srgb.srgb_to_linear(np.zeros((0, 4), np.uint8)).shape == (0, 4)
    assert srgb.linear_to_srgb(np.zeros((3, 0)), dither=np.True_).shape == (3, 0)
    src = np.arange(256, dtype=np.uint8).reshape(16, 16)
    out = srgb.srgb_to_linear(src)
    out[:] = 0
    assert src[15, 15] == 255  # the result never aliases the argument


@pytest.mark.parametrize("arg, exc", [(np.array([0.5]), TypeError), (np.array([256]), OverflowError),
                                      (np.array([-1]), OverflowError), ([1, 300], OverflowError)])
def test_srgb_to_linear_refuses_non_codes(arg, exc):
    with pytest.raises(exc):
        srgb.srgb_to_linear(arg)


def test_dither_must_be_bool():
    with pytest.raises(TypeError, match="argument 'dither'"):
        srgb.linear_to_srgb(np.zeros(2), dither=1)
