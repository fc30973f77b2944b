import math

import numpy as np
import pytest

from tolvik.geo import Geometry
from tolvik.ops.part import FaceState, Part, StockRegion
from tolvik.ops.part.cleared_area import ClearedArea
from tolvik.ops.part.image_source import VipsChunkSource, WholeImageSource

from .part_shapes import group_area, rings_geometry, square


def kinds(g):
    return [type(c).__name__ for c in g.data]


def test_new_part_defaults():
    part = Part()
    assert part.face_ids == [""]
    assert part.size_mm == (0.0, 0.0)
    assert part.pixels_per_mm is None and part.geometry is None
    assert part.image is None and part.image_source is None
    assert not part.has_geometry()
    assert repr(part) == "Part(size_mm=(0.0, 0.0), geometry=None)"
    face = part.face("")
    assert isinstance(face, FaceState)
    assert repr(face) == "FaceState(geometry=None, stock_region=..., cleared=...)"
    assert face.stock_region.boundary == [] and face.stock_region.islands == []
    assert face.cleared.is_empty()
    assert part.face("nope") is None
    assert repr(Part(size_mm=(2.04, 7.06))) == "Part(size_mm=(2.0, 7.1), geometry=None)"
    assert Part(pixels_per_mm=(10, 12)).pixels_per_mm == (10.0, 12.0)
    with pytest.raises(TypeError):
        FaceState()


def test_face_id_order():
    part = Part()
    nines = "9" * 21
    for fid in ["10", "2", "02", "a", "B", "-1", "+3", nines]:
        part.add_face(fid, None)
    ids = part.face_ids
    assert ids[0] == ""
    assert sorted(ids[1:3]) == ["02", "2"]
    assert ids[3:] == ["+3", "10", "-1", nines, "B", "a"]


def test_add_face_on_used_id_panics_and_keeps_the_face():
    part = Part.from_polygons(square(0, 0, 10), initial=[square(0, 0, 2)])
    for fid in ["", "x"]:
        if fid:
            part.add_face(fid, rings_geometry(square(0, 0, 1)))
        with pytest.raises(BaseException, match=f"^face {fid} already exists$") as e:
            part.add_face(fid, None)
        assert not isinstance(e.value, Exception)
    assert part.face("").cleared.total_area() == 4.0
    assert part.face("x").stock_region.boundary == square(0.0, 0.0, 1.0)
    with pytest.raises(TypeError, match="argument 'id'"):
        part.add_face(3, None)
    with pytest.raises(TypeError, match="argument 'geometry'"):
        part.add_face("y", [square(0, 0, 1)])


@pytest.mark.parametrize(
    "rings, boundary, islands",
    [
        ([square(0, 0, 10), square(20, 0, 10)], square(20, 0, 10), 0),  # equal areas: the last wins
        ([square(0, 0, 20), square(30, 0, 10)], square(0, 0, 20), 0),
        ([square(0, 0, 10), square(2, 2, 2), square(20, 0, 20), square(22, 2, 2)], square(20, 0, 20), 2),
    ],
)
def test_boundary_and_islands_of_a_geometry(rings, boundary, islands):
    # The one face holds the largest shape and says that it leaves the other out.
    with pytest.warns(UserWarning, match=r"^Part: the geometry holds 2 separate closed shapes; the part's one face "
                      r"is the largest and leaves 1 out \(Part.from_geometry_multi_face makes a face of each\)$"):
        stock = Part(rings_geometry(*rings)).stock_region
    assert group_area([stock.boundary]) == pytest.approx(group_area([boundary]))
    assert min(x for x, _ in stock.boundary) == boundary[0][0]
    assert len(stock.islands) == islands


def test_open_paths_give_no_boundary():
    part = Part(rings_geometry([(0, 0), (5, 0), (5, 5)], closed=False))
    assert part.has_geometry()
    assert part.stock_region.boundary == [] and part.stock_region.islands == []


def test_from_polygons():
    cw = square(0, 0, 10, cw=True)
    part = Part.from_polygons(cw)
    assert kinds(part.geometry) == ["Move", "Line", "Line", "Line", "Line"]
    assert part.stock_region.boundary == cw
    empty = Part.from_polygons([])
    assert len(empty.geometry.data) == 0 and empty.stock_region.boundary == []
    assert Part.from_polygons(square(0, 0, 5), initial=[[(0.0, 0.0), (1.0, 1.0)]]).cleared.is_empty()
    with_list = Part.from_polygons(square(0, 0, 5), [], (1.0, 2.0), [])
    assert with_list.cleared.is_empty() and with_list.size_mm == (1.0, 2.0)
    seeded = Part.from_polygons(square(0, 0, 5), [square(1, 1, 1)], initial=[square(0, 0, 1)])
    assert seeded.cleared.fragments() == [square(0.0, 0.0, 1.0)]
    assert seeded.stock_region.islands == [square(1.0, 1.0, 1.0)]


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda: Part.from_polygons([[0, 0], [1, None], [1, 1]]), TypeError, "argument 'boundary'"),
        (lambda: Part.from_polygons([(0, 0, 0), (1, 0, 0), (1, 1, 0)]), ValueError,
         "expected tuple of length 2, but got tuple of length 3"),
        (lambda: Part.from_polygons("abc"), TypeError, "argument 'boundary': a str cannot be taken as a list"),
        (lambda: Part.from_polygons(np.zeros(3)), TypeError, "argument 'boundary'"),
        (lambda: Part.from_polygons([], islands="x"), TypeError, "argument 'islands'"),
        (lambda: Part(size_mm=(1.0, 2.0, 3.0)), ValueError, "expected tuple of length 2"),
        (lambda: Part(size_mm=[1.0, 2.0]), TypeError, "argument 'size_mm'"),
        (lambda: Part(geometry="g"), TypeError, "argument 'geometry'"),
        (lambda: Part.from_geometry_multi_face(None), TypeError, "argument 'geometry'"),
        (lambda: StockRegion([(0, 0)], islands=[[[1, None]]]), TypeError, "argument 'islands'"),
    ],
)
def test_bad_arguments(call, exc, text):
    with pytest.raises(exc, match=text):
        call()


def test_multi_face_pockets_by_area():
    g = rings_geometry(square(0, 0, 10), square(20, 0, 20))
    g.move_to(50, 0).line_to(60, 0).line_to(60, 5)  # an open path: named, as it bounds no face
    with pytest.warns(UserWarning, match=r"^Part.from_geometry_multi_face: 1 open contour is left out of the "
                                         r"faces \(contour 1 from \(50, 0\) to \(60, 5\), 10 x 5 mm\)"):
        part = Part.from_geometry_multi_face(g, (100.0, 50.0))
    assert part.face_ids == ["", "1"]
    assert group_area([part.face("").stock_region.boundary]) == pytest.approx(400.0)
    assert group_area([part.face("1").stock_region.boundary]) == pytest.approx(100.0)
    assert kinds(part.face("").geometry)[-3:] == ["Move", "Line", "Line"]
    assert kinds(part.face("1").geometry) == ["Move"] + ["Line"] * 4
    assert part.size_mm == (100.0, 50.0)
    equal = Part.from_geometry_multi_face(rings_geometry(square(0, 0, 5), square(10, 0, 5), square(20, 0, 5)))
    assert [equal.face(i).stock_region.boundary[0] for i in ["", "1", "2"]] == [(0.0, 0.0), (10.0, 0.0), (20.0, 0.0)]


def test_multi_face_islands():
    hole = square(5, 5, 5, cw=True)
    single = Part.from_geometry_multi_face(rings_geometry(square(0, 0, 20), hole))
    assert single.face_ids == [""]
    assert single.stock_region.islands == [[(float(x), float(y)) for x, y in hole]]
    assert len(single.geometry.data) == 10


def test_multi_face_without_closed_or_outer_contours_is_new_part():
    g = Geometry().move_to(0, 0).line_to(5, 0)
    with pytest.warns(UserWarning, match="1 open contour is left out"):
        part = Part.from_geometry_multi_face(g)
    assert part.face_ids == [""] and part.stock_region.boundary == [] and len(part.geometry.data) == 2


def test_multi_face_arc_pocket_is_linearised():
    g = Geometry().move_to(10, 0).arc_to(-10, 0, -10, 0, False).arc_to(10, 0, 10, 0, False)
    part = Part.from_geometry_multi_face(g)
    kinds_ = set(kinds(part.geometry))
    assert kinds_ == {"Move", "Line"}
    assert all(c.end[2] == 0.0 for c in part.geometry.data)
    assert group_area([part.stock_region.boundary]) == pytest.approx(math.pi * 100, rel=1e-2)


def test_getters_hand_out_copies():
    part = Part.from_polygons(square(0, 0, 10))
    cleared = part.cleared
    cleared.cut([square(0, 0, 5)])
    assert part.cleared.is_empty()
    face = part.face("")
    face.cleared.cut([square(0, 0, 5)])
    assert face.cleared.is_empty()
    g = part.geometry
    g.line_to(99, 99)
    assert len(part.geometry.data) == 5


def test_stock_region():
    region = StockRegion([(0, 0), (1, 0), (1, 1)], [[(0.2, 0.2), (0.4, 0.2), (0.3, 0.3)]])
    assert repr(region) == "StockRegion(boundary_len=3, islands=1)"
    assert region.boundary == [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]
    assert all(type(v) is float for p in region.boundary for v in p)
    assert StockRegion([]).islands == []


def test_image_property():
    part = Part()
    part.image = np.zeros((2, 3), dtype=np.uint8)
    assert part.image == bytes(6)
    src = part.image_source
    assert isinstance(src, WholeImageSource) and (src.width, src.height) == (3, 2)
    assert part.image_source is src
    with pytest.raises(ValueError, match="^Part.image: array has zero dimension$"):
        part.image = np.zeros((0, 3))
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        part.image = np.zeros((2, 2, 3))
    assert part.image == bytes(6) and part.image_source is src
    part.image = None
    assert part.image is None and part.image_source is None


def test_image_source_property():
    part = Part()
    src = WholeImageSource(np.arange(6).reshape(2, 3))
    part.image_source = src
    assert part.image_source is src and part.image == bytes(range(6))
    with pytest.raises(TypeError, match="^Part.image_source expects a WholeImageSource or VipsChunkSource$"):
        part.image_source = "image"
    assert part.image_source is src
    for name in ["image", "image_source"]:
        with pytest.raises(AttributeError, match="^property has no deleter$"):
            delattr(part, name)
    part.image_source = None
    assert part.image is None and part.image_source is None


def test_lazy_source_above_threshold_gives_no_image(fake_vips):
    part = Part()
    src = VipsChunkSource(fake_vips(4, 3), in_memory_threshold_mb=0)
    part.image_source = src
    assert part.image is None and part.image_source is src
    part.image_source = VipsChunkSource(fake_vips(4, 3))
    assert part.image == bytes(range(12))
