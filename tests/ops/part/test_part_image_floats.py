"""A float picture assigned to Part.image: read as 0..1 (Pillow's, matplotlib's and scikit-image's floats), not
cast to the bytes 0 and 1, which lost the picture; one no byte range holds is refused with what to do."""
import warnings

import numpy as np
import pytest

from tolvik.ops.part import Part


@pytest.mark.parametrize("image, stored", [
    (np.ones((4, 4)), [255] * 16),
    (np.linspace(0.0, 1.0, 6, dtype=np.float32).reshape(2, 3), [0, 51, 102, 153, 204, 255]),
])
def test_a_float_image_from_0_to_1_is_scaled_with_a_warning(image, stored):
    part = Part()
    with pytest.warns(UserWarning, match="a float image from 0 to 1 is scaled by 255"):
        part.image = image
    assert list(part.image) == stored


def test_float_and_byte_images_in_0_to_255_are_stored_as_they_stand():
    part = Part()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        part.image = np.array([[0.0, 2.0], [128.0, 255.0]])
        assert list(part.image) == [0, 2, 128, 255]
        part.image = np.array([[0, 1], [1, 0]], dtype=np.uint8)
        assert list(part.image) == [0, 1, 1, 0]


@pytest.mark.parametrize("image, told", [
    (np.array([[0.0, 300.0]]), "from 0 to 300"),
    (np.array([[-0.5, 0.5]]), "from -0.5 to 0.5"),
    (np.array([[np.nan, 0.5]]), "holds NaN or infinity"),
])
def test_a_float_image_out_of_every_byte_range_is_refused(image, told):
    part = Part()
    with pytest.raises(ValueError, match=f"Part.image: a float image .*{told}: scale it to 0..255 first"):
        part.image = image
    assert part.image is None
