import math

import numpy as np
import pytest
import shapely

from tolvik.geo import Arc, Geometry, Matrix
from tolvik.geo.shape.text import FontConfig, text_to_geometry
from tolvik.image.render import geometry_to_image
from tolvik.svg import svg_page_mapping, svg_string_to_geometry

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
    # The unit square covers the bottom-left pixel of a 2 x 2 mm image: only the
    # pixel whose centre it holds is filled.
    img = geometry_to_image(Geometry(), square(Geometry(), 0, 0, 1, 1), (2.0, 2.0), 25.4)
    assert img.tolist() == [[WHITE, WHITE], [GREY, WHITE]]
    # Nested squares in either orientation leave the inner one empty; the open
    # subpath is closed automatically.
    for inner in ((3, 3, 7, 7), (7, 3, 3, 7)):
        g = square(Geometry(), 1, 1, 9, 9, close=False)
        img = geometry_to_image(Geometry(), square(g, *inner), (10.0, 10.0), 25.4)
        assert img[5, 5].tolist() == WHITE and img[8, 1].tolist() == GREY and img[5, 2].tolist() == GREY
        assert img[0].tolist() == [WHITE] * 10


def test_sliver_between_row_centres_fills_nothing():
    g = Geometry().move_to(0, 1).line_to(9, 1).line_to(9, 1.4).line_to(0, 1.4)
    assert (geometry_to_image(Geometry(), g, (10.0, 10.0), 25.4) == 255).all()


def polygon_geometry(rings):
    g = Geometry()
    for ring in rings:
        g.move_to(*ring[0])
        for p in ring[1:]:
            g.line_to(*p)
    return g


def circle_ring(n, r=15.0, cx=20.0, cy=20.0, phase=0.0):
    return [(cx + r * math.cos(phase + 2 * math.pi * k / n), cy + r * math.sin(phase + 2 * math.pi * k / n))
            for k in range(n)]


def even_odd_oracle(rings, size_mm, dpi):
    """Per pixel: shapely's contains of its centre, by ring, combined even-odd."""
    ppm = dpi / 25.4
    w, h = math.ceil(size_mm[0] * ppm - 1e-6), math.ceil(size_mm[1] * ppm - 1e-6)
    xs, ys = np.meshgrid((np.arange(w) + 0.5) / ppm, size_mm[1] - (np.arange(h) + 0.5) / ppm)
    inside = np.zeros((h, w), bool)
    for ring in rings:
        polygon = shapely.Polygon(ring)
        shapely.prepare(polygon)
        inside ^= shapely.contains_xy(polygon, xs, ys)
    return inside


def filled(img):
    return (img[..., :3] == 208).all(axis=2)


def fine_rings(geometry):
    """Chords of 3 um: a few nanometres from the curves of these drawings."""
    return [[(x, y) for x, y, *_ in seg] for seg in geometry.copy().linearize(0.003).segments() if len(seg) > 2]


SVG_CIRCLE = '<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="40mm" viewBox="0 0 40 40">' \
             '<circle cx="20" cy="20" r="15"/></svg>'


def svg_geometry(svg):
    sx, sy, offset, _ = svg_page_mapping(svg)
    g = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy)
    return g.transform(Matrix.translation(*offset))


def sign_geometry():
    g = text_to_geometry("Tolvik & Co. 8%", FontConfig("DejaVu Sans", 40.0))
    return g.transform(Matrix.translation(4.0, 6.0))


# Each fill against shapely's contains of every pixel centre: polygons of many
# short edges (each under half a pixel in y), arcs as the SVG reader returns
# them, holes, overlaps (even-odd) and a sign's text outline of cubics.
@pytest.mark.parametrize("case, size, dpi, count", [
    ("circle 1000", (40.0, 40.0), 96.0, None),
    ("circle 3000", (40.0, 40.0), 254.0, None),
    ("svg circle", (40.0, 40.0), 96.0, None),
    ("svg circle linearized", (40.0, 40.0), 96.0, None),
    ("square", (20.0, 20.0), 254.0, 10000),
    ("holes", (40.0, 40.0), 150.0, None),
    ("overlap", (40.0, 40.0), 72.0, None),
    ("sign", (160.0, 40.0), 96.0, None),
    ("sign", (160.0, 40.0), 300.0, None),
])
def test_fill_matches_pixel_centres(case, size, dpi, count):
    if case.startswith("circle"):
        rings = [circle_ring(int(case.split()[1]), phase=0.1)]
        g = polygon_geometry(rings)
    elif case == "square":
        rings = [[(5, 5), (15, 5), (15, 15), (5, 15)]]
        g = polygon_geometry(rings)
    elif case == "holes":
        rings = [[(2, 2), (38, 2), (38, 38), (2, 38)], circle_ring(200, 6.0, 12.0, 12.0)[::-1],
                 circle_ring(7, 7.0, 26.0, 26.0)]
        g = polygon_geometry(rings)
    elif case == "overlap":
        rings = [[(3, 3), (25, 3), (25, 25), (3, 25)], [(15, 15), (37, 15), (37, 37), (15, 37)]]
        g = polygon_geometry(rings)
    else:
        g = svg_geometry(SVG_CIRCLE) if case.startswith("svg") else sign_geometry()
        if case == "svg circle":
            assert any(isinstance(c, Arc) for c in g.iter_typed_commands())
        if case.endswith("linearized"):
            g.linearize(0.01)
        rings = fine_rings(g)
    want = even_odd_oracle(rings, size, dpi)
    got = filled(geometry_to_image(Geometry(), g, size, dpi))
    assert got.shape == want.shape
    assert np.array_equal(got, want), f"{int((got != want).sum())} pixels differ of {int(want.sum())}"
    if count is not None:
        assert int(got.sum()) == count


def test_page_size_in_whole_pixels():
    # 120 mm at 10 px/mm is 1200 rows, not one more for the rounding of 120 * 254 / 25.4.
    sx, sy, offset, size = svg_page_mapping(
        '<svg xmlns="http://www.w3.org/2000/svg" width="120mm" height="80mm" viewBox="0 0 120 80"/>')
    assert size == (120.0, 80.0) and (sx, sy) == (1.0, -1.0) and offset == (0.0, 80.0)
    assert geometry_to_image(Geometry(), Geometry(), size, 254.0).shape == (800, 1200, 4)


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


def test_arc_stroke_follows_the_arc():
    # A half circle of r 4 round (5, 5) from (1, 5) to (9, 5) over the top: its
    # apex at y 9 is drawn, the chord along y 5 is not.
    g = Geometry().move_to(1, 5).arc_to(9, 5, 4, 0, clockwise=True)
    img = geometry_to_image(g, Geometry(), (10.0, 10.0), 25.4)
    assert img[1, 5, 0] < 128 and (img[5, 3:8, 0] == 255).all()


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
