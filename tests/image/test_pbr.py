import numpy as np
import pytest

from tolvik.image.pbr import generate_brdf_lut


def test_table():
    lut = generate_brdf_lut()
    assert lut.dtype == np.float32 and lut.shape == (32, 32, 2)
    assert (lut >= 0).all() and np.array_equal(lut, generate_brdf_lut(32, 1024))
    # Smooth surface seen head-on: the full response, no Fresnel bias.
    assert lut[0, -1, 0] == pytest.approx(1.0, abs=0.01) and lut[0, -1, 1] < 1e-6
    # Grazing views of rough surfaces lose energy and gain bias.
    assert lut[-1, 0, 0] < lut[0, -1, 0] and lut[-1, 0, 1] > lut[0, -1, 1]
    one = generate_brdf_lut(1, 1024)
    assert one.shape == (1, 1, 2) and (one > 0).all()


@pytest.mark.parametrize("args, exc, message", [
    ((0, 0), ValueError, "size must be positive"), ((0, 4), ValueError, "size must be positive"),
    ((4, 0), ValueError, "sample_count must be positive"), ((-1, 4), OverflowError, "negative"),
    ((4097, 1), ValueError, "limit of 4096"), ((2**40, 1), ValueError, "limit of 4096"),
    ((4.0, 4), TypeError, "argument 'size'"),
    ((32, 10**9), ValueError,
     "^sample_count 1000000000 needs 16000000000 bytes of samples, more than the limit of 268435456 bytes$"),
    ((1, 2**40), ValueError, "^sample_count 1099511627776 needs 17592186044416 bytes of samples"),
])
def test_arguments(args, exc, message):
    with pytest.raises(exc, match=message):
        generate_brdf_lut(*args)
