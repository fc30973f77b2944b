import numpy as np
import pytest

from tolvik.image.composite import composite_views_into


def ramp(h, w):
    """An opaque source whose blue byte is its column and green byte its row."""
    src = np.zeros((h, w, 4), np.uint8)
    src[..., 0] = np.arange(w)[None, :]
    src[..., 1] = np.arange(h)[:, None]
    src[..., 3] = 255
    return src


def test_placement_and_clipping():
    src = ramp(3, 20)
    target = np.zeros((4, 12, 4), np.uint8)
    composite_views_into(target, [(src, 0.0, 0.0, 1.0, 1.0)])
    assert (target[:3] == src[:, :12]).all() and not target[3].any()
    target[:] = 0
    composite_views_into(target, [(src, -10.0, 0.0, 1.0, 1.0)])
    assert target[0, :10, 0].tolist() == list(range(10, 20)) and not target[0, 10:].any()


def test_nearest_neighbour_sampling():
    src = ramp(2, 4)
    target = np.zeros((2, 10, 4), np.uint8)
    composite_views_into(target, [(src, 2.5, 0.0, 1.0, 1.0)])
    assert target[0, :, 3].tolist() == [0, 0] + [255] * 5 + [0] * 3
    assert target[0, 2:7, 0].tolist() == [0, 1, 2, 3, 3]
    target = np.zeros((4, 8, 4), np.uint8)
    composite_views_into(target, [(src, 0.0, 0.0, 2.0, 2.0)])
    assert target[:, :, 0].tolist() == [[0, 0, 1, 1, 2, 2, 3, 3]] * 4
    assert target[:, 0, 1].tolist() == [0, 0, 1, 1]
    target = np.zeros((1, 2, 4), np.uint8)
    composite_views_into(target, [(src, 0.0, 0.0, 0.5, 0.5)])
    assert target[0, :, 0].tolist() == [1, 3] and target[0, 0, 1] == 1


def test_blending():
    target = np.zeros((1, 3, 4), np.uint8)
    target[..., 3] = 255
    src = np.array([[[10, 20, 30, 128], [9, 9, 9, 0], [1, 2, 3, 255]]], np.uint8)
    composite_views_into(target, [(src, 0.0, 0.0, 1.0, 1.0)])
    assert target.tolist() == [[[10, 20, 30, 255], [0, 0, 0, 255], [1, 2, 3, 255]]]
    # Later views go over earlier ones.
    composite_views_into(target, [(ramp(1, 3), 0.0, 0.0, 1.0, 1.0), (np.full((1, 1, 4), 255, np.uint8), 1.0, 0.0, 1.0, 1.0)])
    assert target[0, :, 0].tolist() == [0, 255, 2]


def test_strided_source_is_read_as_packed():
    src = ramp(4, 8)[:, ::2]
    target = np.zeros((4, 4, 4), np.uint8)
    composite_views_into(target, [(src, 0.0, 0.0, 1.0, 1.0)])
    assert target[0, :, 0].tolist() == [0, 2, 4, 6] and target[:, 0, 1].tolist() == [0, 1, 2, 3]


GOOD = (np.full((2, 2, 4), 255, np.uint8), 0.0, 0.0, 1.0, 1.0)


@pytest.mark.parametrize("target, views, exc, message", [
    (np.zeros((4, 4), np.uint8), [], TypeError, "target must be a numpy.uint8 3-D array"),
    (np.zeros((4, 4, 4), np.float32), [], TypeError, "target must be a numpy.uint8 3-D array"),
    ([[[0, 0, 0, 0]]], [], TypeError, "target must be a numpy.uint8 3-D array"),
    (np.zeros((4, 4, 3), np.uint8), [], ValueError, "target must have shape (H, W, 4) with H, W > 0"),
    (np.zeros((0, 4, 4), np.uint8), [], ValueError, "target must have shape (H, W, 4) with H, W > 0"),
    (np.zeros((4, 8, 4), np.uint8)[:, ::2], [], ValueError, "target must be C-contiguous"),
    (np.zeros((4, 4, 4), np.uint8), 5, TypeError, "argument 'views'"),
    (np.zeros((4, 4, 4), np.uint8), [GOOD, list(GOOD)], TypeError, "tuple"),
    (np.zeros((4, 4, 4), np.uint8), [GOOD, GOOD[:4]], ValueError,
     "each view must be a tuple (source, dst_x, dst_y, scale_x, scale_y)"),
    (np.zeros((4, 4, 4), np.uint8), [GOOD, (np.zeros((2, 2, 4)),) + GOOD[1:]], TypeError,
     "source must be a numpy.uint8 3-D array"),
    (np.zeros((4, 4, 4), np.uint8), [GOOD, (np.zeros((2, 0, 4), np.uint8),) + GOOD[1:]], ValueError,
     "source must have shape (H, W, 4) with H, W > 0"),
    (np.zeros((4, 4, 4), np.uint8), [GOOD, GOOD[:4] + ("x",)], TypeError, "must be real number"),
])
def test_arguments_are_validated_before_the_target_changes(target, views, exc, message):
    with pytest.raises(exc) as info:
        composite_views_into(target, views)
    assert message in str(info.value)
    if isinstance(target, np.ndarray):
        assert not target.any()


def test_read_only_target_and_empty_views():
    target = np.zeros((2, 2, 4), np.uint8)
    composite_views_into(target, iter([]))
    assert not target.any()
    target.flags.writeable = False
    with pytest.raises(ValueError, match="target must be writeable"):
        composite_views_into(target, [GOOD])
