"""Faces of a drawing: every closed shape read by one rule, checked against shapely's reading.

The rule (Part.from_geometry_multi_face): a ring's depth is the number of other rings that
cover it, shared edges and corners allowed; even depth is area to cut, odd depth material
to keep; each ring of even depth d is cut less the rings of depth d + 1 inside it, and
overlapping pieces are one area. shapely reads the same rings by the same rule here, with
its own predicates, and the faces must tile exactly that area.
"""
import pathlib

import pytest
import shapely
from shapely.geometry import Polygon

from tolvik.geo import Matrix
from tolvik.ops.part import Part
from tolvik.svg import svg_string_to_geometry
from tolvik.svg.metadata import extract_svg_metadata

from .part_shapes import rings_geometry


DRAWINGS = pathlib.Path(__file__).resolve().parents[2] / "data" / "drawings"


def in_mm(svg):
    """The README's mapping: millimetres, y up, the page corner at (0, 0)."""
    meta = extract_svg_metadata(svg)
    vx, vy, vw, vh = meta.viewbox
    w, h = meta.width_mm(), meta.height_mm()
    g = svg_string_to_geometry(svg, scale_x=vw / w, scale_y=-vh / h)
    return g.transform(Matrix.translation(-vx * w / vw, (vy + vh) * h / vh)), (w, h)


def shapely_reading(rings):
    """The area to cut by the rule above, with shapely's own predicates."""
    polys = [Polygon(r).buffer(0) for r in rings]
    grown = [p.buffer(1e-6) for p in polys]
    n = len(polys)

    def covers(j, i):  # ring j counts as a container of ring i; the earlier of two equal rings wins
        return grown[j].covers(polys[i]) and (not grown[i].covers(polys[j]) or j < i)

    depth = [sum(covers(j, i) for j in range(n) if j != i) for i in range(n)]
    pieces = []
    for p in range(n):
        if depth[p] % 2 == 0:
            holes = [polys[q] for q in range(n) if depth[q] == depth[p] + 1 and covers(p, q)]
            pieces.append(polys[p].difference(shapely.union_all(holes)) if holes else polys[p])
    return shapely.union_all(pieces)


def faces_of(part):
    return [Polygon(part.face(f).stock_region.boundary, part.face(f).stock_region.islands) for f in part.face_ids]


@pytest.mark.parametrize(
    "drawing, faces, islands",
    [
        # The ring's hole is a pocket of its own, and the square in it is that pocket's island.
        ("nested_in_island_hole", 2, [1, 1]),
        # The corner triangle is material to keep, like the island on the wall: the wall runs
        # round both; the two islands that share an edge are one.
        ("touching_islands", 1, [1]),
        # Crossing shapes are one area; the hole their union encloses is kept.
        ("bar_and_band", 1, [1]),
        ("icon", 1, [1]),
        ("two_rectangles", 2, [0, 0]),
        ("corner_overlap", 1, [0]),
    ],
)
def test_faces_tile_the_filled_drawing(drawing, faces, islands):
    geometry, size = in_mm((DRAWINGS / f"{drawing}.svg").read_text())
    rings = geometry.to_polygons(0.1)
    part = Part.from_geometry_multi_face(geometry, size_mm=size)
    got = faces_of(part)
    assert (len(got), [len(part.face(f).stock_region.islands) for f in part.face_ids]) == (faces, islands)
    want = shapely_reading(rings)
    assert shapely.union_all(got).symmetric_difference(want).area < 1e-3 * want.area
    assert sum(f.area for f in got) == pytest.approx(want.area, rel=1e-3)  # the faces do not overlap
    for f in part.face_ids:  # every island lies in the face it was given to
        region = part.face(f).stock_region
        outline = Polygon(region.boundary).buffer(1e-6)
        assert all(outline.covers(Polygon(i)) for i in region.islands)


def test_nested_pockets_keep_their_own_islands():
    # Pocket P holds island I; inside I lies pocket Q with island J: J belongs to Q, whose
    # centroid test put it in P before.
    def rect(x0, y0, x1, y1):
        return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]

    i, j = rect(2, 2, 18, 18)[::-1], rect(6, 6, 8, 8)[::-1]
    part = Part.from_geometry_multi_face(rings_geometry(rect(0, 0, 20, 20), i, rect(5, 5, 10, 10), j))
    assert part.face_ids == ["", "1"]
    assert part.face("").stock_region.islands == [[(float(x), float(y)) for x, y in i]]
    assert part.face("1").stock_region.islands == [[(float(x), float(y)) for x, y in j]]
