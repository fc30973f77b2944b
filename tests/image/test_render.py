import numpy as np
import pytest

from tolvik.geo import Geometry
from tolvik.image.render import geometry_to_image

WHITE, GREY, BLACK = [255, 255, 255, 255], [208, 208, 208, 255], [0, 0, 0, 255]


def square(g, x0, y0, x1, y1, close=True):
    g.move_to(x0, y0).line_to(x1, y0).line_to(x1, y1).line_to(x0, y1)
    return g.line_to(x0, y0) if close else g


@pytest.mark.parametrize("size, dpi, shape", [((25.4, 25.4), 96.0, (96, 96, 4)), ((1.0, 1.0), 96.0, (4, 4, 4)),
                                              ((0.1, 0.1), 96.0, (1, 1, 4)), ((3.0, 2.0), 25.4, (2, 3, 4)),
                                              ((0.0, 5.0), 96.0, (0, 0, 4)), ((-1.0, 5.0), 96.0, (0, 0, 4)),
                                              ((5.0, 5.0), float("nan"), (0, 0, 4))])
def test_image_size(size, dpi, shape):
    img = geometry_to_image(Geometry(), Geometry(), size, dpi)
    assert img.dtype == np.uint8 and img.shape == shape
    if img.size:
        assert not img.flags.writeable and (img == 255).all()


def test_fill_rule():
    # The unit square covers the bottom-left pixel of a 2 x 2 mm image; pixel indices
    # from ceil(0) to floor(1) are filled in its row.
    img = geometry_to_image(Geometry(), square(Geometry(), 0, 0, 1, 1), (2.0, 2.0), 25.4)
    assert img.tolist() == [[WHITE, WHITE], [GREY, GREY]]
    # Nested squares in either orientation leave the inner one empty; the open
    # subpath is closed automatically.
    for inner in ((3, 3, 7, 7), (7, 3, 3, 7)):
        g = square(Geometry(), 1, 1, 9, 9, close=False)
        img = geometry_to_image(Geometry(), square(g, *inner), (10.0, 10.0), 25.4)
        assert img[5, 5].tolist() == WHITE and img[8, 1].tolist() == GREY and img[5, 2].tolist() == GREY
        assert img[0].tolist() == [WHITE] * 10


def test_flat_edges_cast_no_crossing():
    # A sliver thinner than half a pixel fills nothing.
    g = Geometry().move_to(0, 1).line_to(9, 1).line_to(9, 1.4).line_to(0, 1.4)
    assert (geometry_to_image(Geometry(), g, (10.0, 10.0), 25.4) == 255).all()


def test_strokes():
    dot = geometry_to_image(Geometry().move_to(2.5, 2.5).line_to(2.5, 2.5), Geometry(), (5.0, 5.0), 25.4)
    assert dot[2, 2].tolist() == BLACK and (dot[..., 0] < 255).sum() == 1
    # A horizontal line at pixel row 3.5 from x 1.0 to 5.2: coverage 0.25, 0.5, 0.5, 0.5, 0.35 in rows 3 and 4.
    img = geometry_to_image(Geometry().move_to(1.0, 4.5).line_to(5.2, 4.5), Geometry(), (8.0, 8.0), 25.4)
    for row in (3, 4):
        assert img[row, :, 0].tolist() == [255, 191, 127, 127, 127, 165, 255, 255]
    assert (img[[0, 1, 2, 5, 6, 7]] == 255).all()
    # Strokes go over fills; a leading Line only positions the pen.
    g = Geometry().line_to(0.5, 0.5).line_to(9.5, 0.5)
    img = geometry_to_image(g, square(Geometry(), 0, 0, 10, 10), (10.0, 10.0), 25.4)
    assert img[9, 1].tolist() != GREY and img[5, 5].tolist() == GREY


def test_bezier_stroke():
    g = Geometry().move_to(1, 5).bezier_to(9, 5, 3, 9, 7, 9)
    img = geometry_to_image(g, Geometry(), (10.0, 10.0), 25.4)
    assert img[5, 1, 0] < 255 and img[5, 9, 0] < 255 and img[2, 5, 0] < 255 and img[8, 5, 0] == 255


def test_far_away_geometry_is_clipped_quickly():
    g = Geometry().move_to(-1e12, 5.5).line_to(1e12, 5.5).move_to(0, 0).bezier_to(1e9, 1e9, 1e9, 0, 0, 1e9)
    img = geometry_to_image(g, Geometry(), (10.0, 10.0), 25.4)
    assert (img[4, :, 0] < 255).all()


def test_errors():
    with pytest.raises(TypeError, match="argument 'fills'"):
        geometry_to_image(Geometry(), [], (1.0, 1.0))
    with pytest.raises(TypeError, match="argument 'size_mm'"):
        geometry_to_image(Geometry(), Geometry(), (1.0,))
    with pytest.raises(ValueError, match="limit of 32768"):
        geometry_to_image(Geometry(), Geometry(), (1e6, 1.0))
    with pytest.raises(RuntimeError):
        geometry_to_image(Geometry(), square(Geometry(), 0, 0, float("nan"), 5), (10.0, 10.0), 25.4)
