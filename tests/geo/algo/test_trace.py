import numpy as np
import pytest

from tolvik.geo.algo import trace as t


def image(h, w, *blocks, hole=None):
    img = np.zeros((h, w), bool)
    for y0, y1, x0, x1 in blocks:
        img[y0:y1, x0:x1] = True
    if hole:
        y0, y1, x0, x1 = hole
        img[y0:y1, x0:x1] = False
    return img


def signed_area(pts):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:])) / 2


def test_module_surface():
    assert t.__doc__.startswith("Contour extraction from binary images.\n\nProvides boundary tracing")
    assert t.__all__ == ["find_external_contours"]
    assert t.find_external_contours.__doc__.startswith("find_external_contours(boolean_image)")


@pytest.mark.parametrize(
    "img, expected",
    [
        (image(4, 4, (1, 3, 1, 3)), [[(1, 1), (2, 1), (2, 2), (1, 2), (1, 1)]]),
        (image(3, 4, (1, 2, 1, 3)), [[(1, 1), (2, 1), (1, 1)]]),
        # Diagonally touching squares: one region, the joint passed twice.
        (
            image(5, 5, (0, 2, 0, 2), (2, 4, 2, 4)),
            [[(0, 0), (1, 0), (1, 1), (2, 2), (3, 2), (3, 3), (2, 3), (2, 2), (1, 1), (0, 1), (0, 0)]],
        ),
        # A hole one pixel in from the ring starts a trace of its own from the pixel right of it.
        (
            image(5, 5, (0, 5, 0, 5), hole=(2, 3, 2, 3)),
            [
                [(0, 0), (1, 0), (2, 0), (3, 0), (4, 0), (4, 1), (4, 2), (4, 3), (4, 4),
                 (3, 4), (2, 4), (1, 4), (0, 4), (0, 3), (0, 2), (0, 1), (0, 0)],
                [(3, 2), (2, 1), (1, 2), (2, 3), (3, 2)],
            ],
        ),
        # A wall one pixel wide right of a hole lies on the outline too; the ring round the hole starts there.
        (
            image(5, 6, (0, 5, 0, 6), hole=(1, 4, 2, 5)),
            [
                [(0, 0), (1, 0), (2, 0), (3, 0), (4, 0), (5, 0), (5, 1), (5, 2), (5, 3), (5, 4),
                 (4, 4), (3, 4), (2, 4), (1, 4), (0, 4), (0, 3), (0, 2), (0, 1), (0, 0)],
                [(5, 1), (4, 0), (3, 0), (2, 0), (1, 1), (1, 2), (1, 3), (2, 4), (3, 4), (4, 4), (5, 3), (5, 2),
                 (5, 1)],
            ],
        ),
        # Pixels joined only at corners ring a hole each; the rings come in the order of their start pixels.
        (
            image(5, 5, (0, 1, 1, 2), (0, 1, 3, 4), (1, 2, 0, 1), (1, 2, 2, 3), (1, 2, 4, 5), (2, 3, 1, 2),
                  (2, 3, 3, 4)),
            [
                [(1, 0), (2, 1), (3, 0), (4, 1), (3, 2), (2, 1), (1, 2), (0, 1), (1, 0)],
                [(2, 1), (1, 0), (0, 1), (1, 2), (2, 1)],
                [(4, 1), (3, 0), (2, 1), (3, 2), (4, 1)],
            ],
        ),
        (image(5, 5, (2, 3, 2, 3)), []),
        (image(5, 5), []),
        (np.zeros((0, 4), bool), []),
        (np.zeros((3, 0), bool), []),
    ],
)
def test_contours(img, expected):
    assert t.find_external_contours(img) == [[(float(x), float(y)) for x, y in c] for c in expected]


def test_square_with_large_hole():
    outer, inner = t.find_external_contours(image(7, 7, (0, 7, 0, 7), hole=(2, 5, 2, 5)))
    assert len(outer) == 25 and outer[0] == outer[-1] == (0.0, 0.0)
    assert len(inner) == 13 and inner[0] == inner[-1] == (5.0, 2.0)
    # Outer boundaries run clockwise on screen, hole rings the other way.
    assert signed_area(outer) > 0 > signed_area(inner)


def test_block_and_separate_blocks():
    (c,) = t.find_external_contours(image(5, 5, (1, 4, 1, 4)))
    assert {p for p in c} == {(float(x), float(y)) for x in range(1, 4) for y in range(1, 4) if (x, y) != (2, 2)}
    assert len(t.find_external_contours(image(8, 8, (1, 3, 1, 3), (5, 7, 4, 7)))) == 2


def test_column_zero_always_starts():
    img = image(3, 3, (0, 3, 0, 1))
    assert t.find_external_contours(img) == [[(0.0, 0.0), (0.0, 1.0), (0.0, 2.0), (0.0, 1.0), (0.0, 0.0)]]


@pytest.mark.parametrize(
    "convert",
    [
        lambda b: b.astype(np.uint8) * 255,
        lambda b: b.astype(np.int64) * 3,
        lambda b: b.tolist(),
        lambda b: np.asfortranarray(b),
        lambda b: np.ascontiguousarray(b.T).T,
    ],
)
def test_inputs_numpy_can_convert(convert):
    img = image(6, 7, (1, 4, 1, 3), (2, 5, 4, 6))
    assert t.find_external_contours(convert(img)) == t.find_external_contours(img)


def test_uint8_cast_decides_foreground():
    img = np.zeros((4, 4), np.int64)
    img[1:3, 1:3] = 256
    assert t.find_external_contours(img) == []


def test_sliced_view_matches_its_copy():
    big = image(9, 9, (0, 9, 0, 9), hole=(3, 6, 3, 6))[::2, 1::2]
    assert t.find_external_contours(big) == t.find_external_contours(big.copy())


@pytest.mark.parametrize("arr, ndim", [(np.array(True), 0), (np.ones(5, bool), 1), (np.ones((2, 2, 2), bool), 3)])
def test_rank_other_than_two_is_refused(arr, ndim):
    with pytest.raises(ValueError, match=f"expected tuple of length 2, but got tuple of length {ndim}"):
        t.find_external_contours(arr)


@pytest.mark.parametrize("gc_on", [True, False])
def test_result_is_lists_of_float_pairs_and_leaves_the_collector_as_it_was(gc_on):
    import gc

    # Columns past a million too: the pairs share one float per small value and make the rest afresh.
    img = np.zeros((3, (1 << 20) + 4), bool)
    img[0:2, 2:4] = img[1:3, -3:] = True
    was = gc.isenabled()
    (gc.enable if gc_on else gc.disable)()
    try:
        contours = t.find_external_contours(img)
        assert gc.isenabled() is gc_on
    finally:
        (gc.enable if was else gc.disable)()
    assert type(contours) is list and all(type(c) is list for c in contours)
    assert all(type(p) is tuple and len(p) == 2 and all(type(v) is float for v in p) for c in contours for p in c)
    w = img.shape[1]
    assert [sorted(set(c)) for c in contours] == [
        [(2.0, 0.0), (2.0, 1.0), (3.0, 0.0), (3.0, 1.0)],
        [(w - 3.0, 1.0), (w - 3.0, 2.0), (w - 2.0, 1.0), (w - 2.0, 2.0), (w - 1.0, 1.0), (w - 1.0, 2.0)],
    ]
