import numpy as np
import pytest

from tolvik.image import convert, grayscale


def bgra(*pixels):
    return np.array(pixels, dtype=np.uint8).reshape(-1)


def test_opaque_grey_keeps_its_code_everywhere():
    v = np.arange(256, dtype=np.uint8)
    px = np.stack([v, v, v, np.full(256, 255, np.uint8)], axis=1).reshape(-1)
    gray, alpha = convert.rgba_to_grayscale(px, 256, 1, 256)
    assert gray.tolist() == [v.tolist()] and alpha.tolist() == [[1.0] * 256]
    flat = px.copy()
    convert.rgba_to_grayscale_inplace(flat, 256, 1, 256)
    assert flat.tolist() == px.tolist()
    for invert in (False, True):
        # A gray equal to the threshold is 0 in both modes.
        assert not any(convert.rgba_to_binary(px[4 * k:4 * k + 4], 1, 1, 1, k, invert)[0, 0] for k in range(256))
    assert convert.rgba_to_binary(px, 256, 1, 256, 128).tolist() == [[1] * 128 + [0] * 128]
    assert convert.rgba_to_binary(px, 256, 1, 256, 128, True).tolist() == [[0] * 129 + [1] * 127]


def test_transparency_and_premultiplication():
    px = bgra((9, 9, 9, 0), (0, 0, 0, 128))
    gray, alpha = convert.rgba_to_grayscale(px, 2, 1, 2)
    assert gray.dtype == np.uint8 and alpha.dtype == np.float32 and gray.shape == (1, 2)
    assert gray.tolist() == [[255, 187]]
    assert alpha[0, 0] == 0.0 and alpha[0, 1] == pytest.approx(128 / 255)
    assert convert.rgba_to_binary(px, 2, 1, 2).tolist() == [[0, 1]]
    assert convert.rgba_to_binary(px, 2, 1, 2, invert=True).tolist() == [[0, 0]]
    flat = px.copy()
    convert.rgba_to_grayscale_inplace(flat, 2, 1, 2)
    assert flat[3] == 0 and flat[4:].tolist() == [0, 0, 0, 128]



@pytest.mark.parametrize("colour, dark", [(255, False), (0, True), (200, False), (40, True)])
def test_binary_judges_a_faint_pixel_by_its_own_colour(colour, dark):
    # The edge of an anti-aliased shape on a transparent ground: one grey at
    # every alpha, stored premultiplied. A light edge is not burned as dark.
    a = np.arange(1, 256)
    px = np.stack([(colour * a + 127) // 255] * 3 + [a], axis=1).astype(np.uint8).reshape(-1)
    assert convert.rgba_to_binary(px, 255, 1, 255).tolist() == [[int(dark)] * 255]
    assert convert.rgba_to_binary(px, 255, 1, 255, invert=True).tolist() == [[int(not dark)] * 255]

def test_stride_padding_is_neither_read_nor_written():
    # 1 x 2 image with a stride of 2 pixels: the second pixel of each row is padding.
    px = bgra((255, 255, 255, 255), (1, 2, 3, 4), (0, 0, 0, 255), (5, 6, 7, 8))
    gray, _ = convert.rgba_to_grayscale(px, 1, 2, 2)
    assert gray.tolist() == [[255], [0]]
    flat = px.copy()
    convert.rgba_to_grayscale_inplace(flat, 1, 2, 2)
    assert flat[4:8].tolist() == [1, 2, 3, 4] and flat[12:].tolist() == [5, 6, 7, 8]


def test_inplace_reaches_only_a_flat_array():
    as_list = [0, 0, 0, 255]
    convert.rgba_to_grayscale_inplace(as_list, 1, 1, 1)
    assert as_list == [0, 0, 0, 255]


@pytest.mark.parametrize("fn", [convert.rgba_to_grayscale, convert.rgba_to_binary, convert.rgba_to_grayscale_inplace])
@pytest.mark.parametrize("size", [(2, 2, 2), (3, 1, 3), (1, 2**40, 0), (2**62, 2**62, 2**62)])
def test_short_buffers_raise(fn, size):
    w, h, stride = size
    with pytest.raises(ValueError):
        fn(np.zeros(8, np.uint8), w, h, stride)


def test_argument_errors():
    with pytest.raises(OverflowError):
        convert.rgba_to_binary(bgra((0, 0, 0, 255)), 1, 1, 1, threshold=256)
    with pytest.raises(OverflowError):
        convert.rgba_to_grayscale(bgra((0, 0, 0, 255)), 1, 1, -1)
    with pytest.raises(TypeError, match="argument 'width'"):
        convert.rgba_to_grayscale(bgra((0, 0, 0, 255)), 1.0, 1, 1)
    with pytest.raises(TypeError, match="argument 'invert'"):
        convert.rgba_to_binary(bgra((0, 0, 0, 255)), 1, 1, 1, invert=0)
    assert convert.rgba_to_grayscale(np.zeros(0, np.uint8), 0, 5, 0)[0].shape == (5, 0)


@pytest.mark.parametrize("image, clip, levels", [
    ([], 1.0, (0, 255)), ([255], 1.0, (253, 255)), ([7] * 10, 0.0, (0, 255)), ([100] * 10, 1.0, (100, 102)),
    (list(range(100)), 5.0, (4, 95)), ([3] * 100, -1.0, (0, 255)),
])
def test_auto_levels(image, clip, levels):
    assert grayscale.compute_auto_levels(np.array(image, np.uint8), clip) == levels


def test_normalize():
    out = grayscale.normalize_grayscale(np.array([[0, 50, 75], [100, 200, 60]], np.uint8), 50, 100)
    assert out.dtype == np.uint8 and out.tolist() == [[0, 0, 128], [255, 255, 51]]
    with pytest.raises(ValueError, match="^black_point must be less than white_point$"):
        grayscale.normalize_grayscale(object(), 100, 100)
