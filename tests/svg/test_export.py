import math

import pytest

from tolvik.geo import Geometry
from tolvik.svg import geometry_to_svg_path


def arc(start, end, offset, clockwise):
    return Geometry().move_to(*start).arc_to(*end, *offset, clockwise=clockwise)


@pytest.mark.parametrize("g, w, h, text", [
    (Geometry(), 10, 10, ""),
    (Geometry().move_to(0, 0).line_to(1, 1), 100, 50, "M 0.000 50.000 L 100.000 0.000"),
    (Geometry().move_to(0, 0).bezier_to(1, 0, 0, 1, 1, 1), 10, 10,
     "M 0.000 10.000 C 0.000 0.000 10.000 0.000 10.000 10.000"),
    (arc((0, 0.5), (1, 0.5), (0.5, 0), True), 100, 100, "M 0.000 50.000 A 50.000 50.000 0 0 1 100.000 50.000"),
    (arc((0, 0.5), (1, 0.5), (0.5, 0), False), 100, 100, "M 0.000 50.000 A 50.000 50.000 0 0 0 100.000 50.000"),
    (arc((1, 0), (0, -1), (-1, 0), False), 1, 1, "M 1.000 1.000 A 1.000 1.000 0 1 0 0.000 2.000"),
    # a full turn as two halves: an SVG arc that ends where it starts draws nothing
    (arc((1, 0), (1, 0), (-1, 0), False), 2, 3,
     "M 2.000 3.000 A 2.000 3.000 0 0 0 -2.000 3.000 A 2.000 3.000 0 0 0 2.000 3.000"),
    (arc((1, 0), (1, 1e-12), (-1, 0), True), 1, 1, "M 1.000 1.000 A 1.000 1.000 0 0 1 -1.000 1.000 "
     "A 1.000 1.000 0 0 1 1.000 1.000"),
    (Geometry().arc_to(1, 1, 1, 0, clockwise=True), 1, 1, "A 1.000 1.000 0 0 1 1.000 0.000"),
    (Geometry().move_to(-0.0, 1.25), 1, 4, "M -0.000 -1.000"),
    (Geometry().move_to(0.12345, 0).line_to(0.0005, 0), 1, 1, "M 0.123 1.000 L 0.001 1.000"),
    (Geometry().move_to(math.nan, math.inf), 1, 1, "M NaN -inf"),
])
def test_paths(g, w, h, text):
    assert geometry_to_svg_path(g, w, h) == text


def test_arguments():
    with pytest.raises(TypeError, match="^argument 'geometry': "):
        geometry_to_svg_path([], 1, 1)
    with pytest.raises(TypeError, match="^argument 'width': "):
        geometry_to_svg_path(Geometry(), 1.5, 1)
    with pytest.raises(OverflowError):
        geometry_to_svg_path(Geometry(), 2**31, 1)


def unit_square_map(w, h):
    """The path data's pixels back to the unit square with y up."""
    return [[1 / w, 0, 0], [0, -1 / h, 1], [0, 0, 1]]


TOL = 1e-4
ROUND_TRIP = {
    "full circle": Geometry().move_to(0.8, 0.5).arc_to(0.8, 0.5, -0.3, 0, clockwise=False),
    "full circle, clockwise": Geometry().move_to(0.8, 0.5).arc_to(0.8, 0.5, -0.3, 0, clockwise=True),
    "ring with a round hole": Geometry().move_to(0.1, 0.1).line_to(0.9, 0.1).line_to(0.9, 0.9)
    .line_to(0.1, 0.9).close_path().move_to(0.7, 0.5).arc_to(0.7, 0.5, -0.2, 0, clockwise=True),
    "slot": Geometry().move_to(0.2, 0.4).line_to(0.8, 0.4).arc_to(0.8, 0.6, 0, 0.1, clockwise=False)
    .line_to(0.2, 0.6).arc_to(0.2, 0.4, 0, -0.1, clockwise=False),
    "270 degrees and lines": Geometry().move_to(0.5, 0.5).line_to(0.8, 0.5).arc_to(0.5, 0.8, -0.3, 0, clockwise=True)
    .close_path(),
    "curves": Geometry().move_to(0.2, 0.2).bezier_to(0.8, 0.2, 0.5, 0.0, 0.9, 0.1)
    .bezier_to(0.8, 0.8, 1.0, 0.5, 0.9, 0.9).line_to(0.2, 0.8).close_path(),
}


@pytest.mark.parametrize("w, h", [(100, 100), (1000, 1000), (200, 50), (7, 7)])
@pytest.mark.parametrize("g", ROUND_TRIP.values(), ids=ROUND_TRIP.keys())
def test_exported_path_data_reads_back_as_the_same_area(g, w, h):
    shapely = pytest.importorskip("shapely")
    from shapely.geometry import Polygon

    from tolvik.svg import parse_svg_path_data

    def region(geometry):
        return shapely.union_all([Polygon(p).buffer(0) for p in geometry.to_polygons(TOL) if len(p) >= 3])

    back = Geometry()
    for sub in parse_svg_path_data(geometry_to_svg_path(g, w, h), unit_square_map(w, h), tolerance=TOL):
        back.extend(sub)
    a, b = region(g), region(back)
    # Three decimals of a pixel, and the two flattenings, along the outline.
    assert a.symmetric_difference(b).area <= (2e-3 / min(w, h) + TOL) * a.length
