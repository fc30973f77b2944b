import numpy as np
import pytest

from tolvik.image import preprocess as pp


@pytest.mark.parametrize("gray, kwargs, expected", [
    ([[0, 0, 255, 255]], {}, [[1, 1, 0, 0]]),
    ([[0, 0, 255, 255]], {"invert": True}, [[0, 0, 1, 1]]),
    ([[200] * 3] * 2, {}, [[0] * 3] * 2),
    ([[0] * 3] * 2, {}, [[1] * 3] * 2),
    ([[10, 20, 200, 210, 220]], {}, [[1, 1, 0, 0, 0]]),
    ([[127, 128]], {"auto_threshold": False}, [[1, 0]]),
    ([[0, 1]], {"auto_threshold": False, "threshold": float("nan")}, [[1, 0]]),
    ([[254, 255]], {"auto_threshold": False, "threshold": 7.0}, [[1, 1]]),
])
def test_grayscale_to_binary(gray, kwargs, expected):
    out = pp.grayscale_to_binary(np.array(gray, np.uint8), **kwargs)
    assert out.dtype == np.uint8 and out.tolist() == expected


@pytest.mark.parametrize("image, areas", [
    ([[1, 0], [0, 1]], [2]), ([[1, 0, 1]], [1, 1]), ([[1, 0, 1], [1, 1, 1]], [5]), ([[1]], [1]),
    ([[0, 0], [0, 0]], []), ([[0, 0, 1], [0, 1, 0], [1, 0, 0]], [3]),
    # Arms that meet only at the bottom-right, after both have their own labels.
    ([[1, 0, 0, 1], [1, 0, 0, 1], [0, 1, 1, 0], [0, 0, 0, 0], [9, 9, 0, 1]], [1, 2, 6]),
])
def test_component_areas(image, areas):
    assert pp.get_component_areas(np.array(image, np.uint8)) == areas


def test_filter_components():
    image = np.array([[255, 0, 255], [0, 0, 255]], np.uint8)
    assert pp.filter_components(image, 1).tolist() == image.tolist()
    assert pp.filter_components(image, 2).tolist() == [[0, 0, 1], [0, 0, 1]]
    assert pp.filter_components(image, 3).tolist() == [[0, 0, 0], [0, 0, 0]]
    with pytest.raises(OverflowError):
        pp.filter_components(image, -1)


def test_denoise_removes_the_speck():
    image = np.zeros((12, 12), np.uint8)
    image[0, 0] = 1
    image[2:8, 2:12] = 3
    out = pp.denoise_binary(image)
    assert out[0, 0] == 0 and out[2:8, 2:12].min() == 1 and out.sum() == 60
    single = np.zeros((3, 3), np.uint8)
    single[1, 1] = 7
    assert pp.denoise_binary(single).tolist() == single.tolist()


@pytest.mark.parametrize("areas, t", [([], 0), ([5], 2), ([20, 30], 2), ([1, 1, 2, 50, 60], 3), ([3, 500], 4),
                                      ([3, 200, 400], 100), ([60, 2, 1, 50, 1], 3), ([40] * 10 + [90], 41)])
def test_adaptive_threshold(areas, t):
    assert pp.compute_adaptive_threshold(areas) == t


@pytest.mark.parametrize("areas, exc", [("123", TypeError), ([-1], OverflowError), ([2**32], OverflowError),
                                        ([1.0], TypeError)])
def test_adaptive_threshold_argument(areas, exc):
    with pytest.raises(exc):
        pp.compute_adaptive_threshold(areas)


def test_areas_agree_with_filtering_on_noise():
    # The areas and the filter label independently; both must see the same components.
    image = (np.random.default_rng(5).random((60, 70)) < 0.45).astype(np.uint8)
    areas = pp.get_component_areas(image)
    assert sum(areas) == image.sum() and len(areas) > 20
    for k in (2, 3, 5, 20):
        assert pp.filter_components(image, k).sum() == sum(a for a in areas if a >= k)
