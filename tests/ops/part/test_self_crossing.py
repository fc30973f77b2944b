"""Rings that cross themselves are read by the region they fill (non-zero rule), before the rings nest."""
import warnings

import pytest
import shapely
from shapely.geometry import Polygon

from tolvik.geo.shape.polygon import clean_polygon
from tolvik.ops.part import Part
from tolvik.svg import svg_string_to_geometry

from .part_shapes import ring_area, rings_geometry as geometry, square

BOW_TIE = [(10, 10), (90, 90), (90, 10), (10, 90)]
# The same, with the crossing drawn as a corner visited twice.
BOW_TIE_CORNER = [(10, 10), (50, 50), (90, 90), (90, 10), (50, 50), (10, 90)]
PENTAGRAM = [(50, 5), (79, 95), (2, 40), (98, 40), (21, 95)]
FIGURE_EIGHT = '<path d="M10 50 Q 30 10 50 50 S 80 90 90 50 Z"/>'


def svg_geometry(body):
    return svg_string_to_geometry(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">{body}</svg>')


def fan_union(ring):
    """Non-zero fill of a ring whose fan triangles round its vertex centroid all turn one way."""
    cx, cy = sum(p[0] for p in ring) / len(ring), sum(p[1] for p in ring) / len(ring)
    return shapely.union_all([Polygon([(cx, cy), ring[i], ring[(i + 1) % len(ring)]]) for i in range(len(ring))])


def faces_area(part):
    """Cut area of all faces, each boundary and island by its signed area, so cancelling lobes show."""
    total = 0.0
    for fid in part.face_ids:
        region = part.face(fid).stock_region
        total += abs(ring_area(region.boundary)) - sum(abs(ring_area(i)) for i in region.islands)
    return total


def both_parts(make):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return Part.from_geometry_multi_face(make()), Part(make())


@pytest.mark.parametrize(
    "make, filled",
    [
        (lambda: geometry(BOW_TIE), 3200.0),
        (lambda: geometry(BOW_TIE_CORNER), 3200.0),
        (lambda: geometry(PENTAGRAM), fan_union(PENTAGRAM).area),
        (lambda: svg_geometry(FIGURE_EIGHT), shapely.make_valid(Polygon(svg_geometry(FIGURE_EIGHT).to_polygons()[0])).area),
        # Lobes of a crossing hole are holes: the rings nest as they fill.
        (lambda: geometry(square(0, 0, 100), BOW_TIE), 10000.0 - 3200.0),
    ],
    ids=["bow_tie", "bow_tie_corner", "pentagram", "figure_eight", "bow_tie_hole"],
)
def test_self_crossing_ring_keeps_its_whole_fill(make, filled):
    for part in both_parts(make):
        assert part.face_ids == [""]
        assert faces_area(part) == pytest.approx(filled, abs=0.05)
        # The face geometry is what the planner reads again: it gives the same outline.
        region = part.face("").stock_region
        again = Part(part.face("").geometry).face("").stock_region
        assert abs(ring_area(again.boundary)) == pytest.approx(abs(ring_area(region.boundary)))


@pytest.mark.parametrize(
    "ring",
    [
        [(10, 10), (50, 10), (50, 50), (90, 50), (90, 90), (50, 90), (50, 50), (10, 50)],  # touches itself, one way
        [(10, 10), (50, 10), (50, 2), (50, 10), (90, 10), (90, 90), (10, 90)],  # a spike out and back
        [(0, 0), (40, 0), (40, 30), (20, 10), (0, 30)],  # simple and concave
    ],
    ids=["touching", "spike", "simple"],
)
def test_rings_that_fill_as_drawn_are_kept_as_drawn(ring):
    for part in both_parts(lambda: geometry(ring)):
        region = part.face("").stock_region
        assert region.boundary == clean_polygon(ring, 1e-7)
