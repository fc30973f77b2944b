import numpy as np
import pytest

from tolvik.image import transparency as tr


def pixels(*bgra):
    return np.array(bgra, np.uint8).reshape(-1)


def test_by_brightness():
    px = pixels((255, 255, 255, 255), (250, 250, 250, 255), (249, 249, 249, 255), (0, 0, 0, 9))
    tr.make_transparent_by_brightness(px, 4, 1, 4)
    assert px.reshape(4, 4)[:, 3].tolist() == [0, 0, 255, 9]
    assert px.reshape(4, 4)[:, :3].tolist() == [[255] * 3, [250] * 3, [249] * 3, [0] * 3]
    tr.make_transparent_by_brightness(px, 4, 1, 4, threshold=0)
    assert not px.reshape(4, 4)[:, 3].any()


def test_except_colour_and_stride():
    px = pixels((0, 0, 255, 200), (0, 0, 254, 200), (255, 0, 0, 200), (1, 2, 3, 200))
    tr.make_transparent_except_color(px, 3, 1, 4, 255, 0, 0)
    assert px.reshape(4, 4)[:, 3].tolist() == [200, 0, 0, 200]  # the padding pixel is left alone


def test_list_is_unchanged_and_short_buffer_raises():
    as_list = [255, 255, 255, 255]
    tr.make_transparent_by_brightness(as_list, 1, 1, 1)
    assert as_list == [255, 255, 255, 255]
    px = pixels((255, 255, 255, 255))
    with pytest.raises(ValueError):
        tr.make_transparent_by_brightness(px, 2, 1, 2)
    with pytest.raises(ValueError):
        tr.make_transparent_except_color(px, 1, 2, 1, 0, 0, 0)
    assert px.tolist() == [255, 255, 255, 255]
    with pytest.raises(OverflowError):
        tr.make_transparent_except_color(px, 1, 1, 1, 256, 0, 0)
