import math
import sys

import pytest

from tolvik.geo import Geometry
from tolvik.ops.assembly import Assembler, AssemblyResult
from tolvik.ops.assembly import contour as C
from tolvik.ops.assembly.contour import ContourSpec, contour
from tolvik.ops.part import Part
from tolvik.ops.types import SectionType

from .outline_helpers import bbox, commands, signed_area, subpaths


def ring(g, pts):
    g.move_to(*pts[0])
    for p in pts[1:]:
        g.line_to(*p)
    return g.line_to(*pts[0])


def square(x0, y0, side, g=None, clockwise=False):
    pts = [(x0, y0), (x0 + side, y0), (x0 + side, y0 + side), (x0, y0 + side)]
    return ring(g if g is not None else Geometry(), pts[::-1] if clockwise else pts)


def part_of(g):
    return Part(g, size_mm=(100.0, 100.0))


@pytest.fixture
def holed():
    """A 10 x 10 square with a 4 x 4 hole, both drawn counter-clockwise."""
    return part_of(square(3, 3, 4, square(0, 0, 10)))


def test_module_holds_the_function_and_the_spec():
    assert sys.modules["tolvik.ops.assembly.contour"] is C
    assert C.__doc__ is None
    assert sorted(n for n in vars(C) if not n.startswith("_")) == ["ContourSpec", "contour"]
    assert ContourSpec.__module__ == "tolvik.ops.assembly.contour"


def test_centerline_ignores_the_offset_and_wraps_one_section():
    r = contour(part_of(square(0, 0, 10)), offset_mm=5.0)
    assert isinstance(r, AssemblyResult) and r.trace is None
    assert r.start.pos == (0.0, 0.0, 0.0) and r.end.pos == (0.0, 0.0, 0.0)
    ops = r.ops
    assert commands(ops) == [("OPS_SECTION_START", (0.0, 0.0, 0.0)), ("MOVE_TO", (0.0, 0.0, 0.0)),
                             ("LINE_TO", (10.0, 0.0, 0.0)), ("LINE_TO", (10.0, 10.0, 0.0)),
                             ("LINE_TO", (0.0, 10.0, 0.0)), ("LINE_TO", (0.0, 0.0, 0.0)),
                             ("OPS_SECTION_END", (0.0, 0.0, 0.0))]
    assert ops.section_params(0) == (SectionType.VECTOR_OUTLINE, "contour", None)
    assert ops.section_params(len(ops) - 1)[0] == SectionType.VECTOR_OUTLINE
    assert ops.last_move_to == (0.0, 0.0, 0.0)


@pytest.mark.parametrize("side,offset,box", [
    ("OUTSIDE", 1.5, (-1.5, -1.5, 11.5, 11.5)),
    ("inside", 1.5, (1.5, 1.5, 8.5, 8.5)),
    ("outside", -1.5, (1.5, 1.5, 8.5, 8.5)),
    ("Inside", -1.5, (-1.5, -1.5, 11.5, 11.5)),
    ("sideways", 3.0, (0.0, 0.0, 10.0, 10.0)),
    ("", 3.0, (0.0, 0.0, 10.0, 10.0)),
    # An inside offset that consumes the outline leaves it unoffset.
    ("inside", 6.0, (0.0, 0.0, 10.0, 10.0)),
])
def test_cut_side_and_offset(side, offset, box):
    paths = subpaths(contour(part_of(square(0, 0, 10)), offset_mm=offset, cut_side=side).ops)
    assert len(paths) == 1
    assert bbox(paths[0]) == pytest.approx(box, abs=1e-6)


@pytest.mark.parametrize("order,hole_first", [("inside_outside", True), ("INSIDE_OUTSIDE", True),
                                              ("outside_inside", False), ("anything", False)])
def test_cut_order_and_windings(holed, order, hole_first):
    paths = subpaths(contour(holed, cut_order=order).ops)
    assert len(paths) == 2
    hole, outer = (paths[0], paths[1]) if hole_first else (paths[1], paths[0])
    assert bbox(hole) == (3.0, 3.0, 7.0, 7.0) and bbox(outer) == (0.0, 0.0, 10.0, 10.0)
    assert signed_area(hole) == pytest.approx(-16.0)
    assert signed_area(outer) == pytest.approx(100.0)


def test_outside_offset_grows_the_outline_and_shrinks_the_hole(holed):
    hole, outer = subpaths(contour(holed, offset_mm=1.0, cut_side="outside").ops)
    assert bbox(hole) == pytest.approx((4.0, 4.0, 6.0, 6.0))
    assert bbox(outer) == pytest.approx((-1.0, -1.0, 11.0, 11.0))


def test_clockwise_outer_is_cut_counter_clockwise():
    (path,) = subpaths(contour(part_of(square(0, 0, 10, clockwise=True))).ops)
    assert signed_area(path) == pytest.approx(100.0)


def test_open_paths_and_remove_inner():
    g = square(3, 3, 4, square(0, 0, 10))
    g.move_to(20, 0).line_to(30, 0).line_to(30, 5)
    part = part_of(g)
    kept = subpaths(contour(part, overcut=2.0, offset_mm=1.0, cut_side="outside").ops)
    assert len(kept) == 3
    assert kept[2] == [(20.0, 0.0, 0.0), (30.0, 0.0, 0.0), (30.0, 5.0, 0.0)]
    only_outer = subpaths(contour(part, remove_inner=True).ops)
    assert only_outer == [[(0.0, 0.0, 0.0), (10.0, 0.0, 0.0), (10.0, 10.0, 0.0), (0.0, 10.0, 0.0),
                           (0.0, 0.0, 0.0)]]
    assert subpaths(contour(part, remove_inner=True, cut_order="outside_inside", overcut=2.0).ops)[0][-1] == \
        (2.0, 0.0, 0.0)


@pytest.mark.parametrize("overcut,length,end", [(2.0, 42.0, (2.0, 0.0, 0.0)), (12.5, 52.5, (10.0, 2.5, 0.0)),
                                                (0.0, 40.0, (0.0, 0.0, 0.0)), (-3.0, 40.0, (0.0, 0.0, 0.0)),
                                                (math.nan, 40.0, (0.0, 0.0, 0.0))])
def test_overcut(overcut, length, end):
    ops = contour(part_of(square(0, 0, 10)), overcut=overcut).ops
    assert ops.cut_distance() == pytest.approx(length)
    assert ops.endpoint(len(ops) - 2) == pytest.approx(end)


def test_open_path_is_never_overcut():
    g = Geometry().move_to(0, 0).line_to(10, 0).line_to(10, 10)
    assert contour(part_of(g), overcut=5.0).ops.cut_distance() == pytest.approx(20.0)


def circle():
    # Two half-circle arcs of radius 5 around (5, 5).
    return Geometry().move_to(10, 5).arc_to(0, 5, -5, 0, False).arc_to(10, 5, 5, 0, False)


@pytest.mark.parametrize("kwargs,allowed", [
    ({}, {"ARC_TO"}),
    ({"arc_tolerance": 0.05, "allow_arcs": False}, {"LINE_TO"}),
    ({"arc_tolerance": 0.05}, {"LINE_TO", "ARC_TO"}),
])
def test_arc_fitting(kwargs, allowed):
    ops = contour(part_of(circle()), **kwargs).ops
    moving = {n for n, _ in commands(ops)} - {"OPS_SECTION_START", "OPS_SECTION_END", "MOVE_TO"}
    assert moving and moving <= allowed
    if not kwargs:
        assert moving == {"ARC_TO"}
    path = subpaths(ops)[0]
    assert all(math.hypot(x - 5, y - 5) == pytest.approx(5.0, abs=0.05) for x, y, _ in path)


@pytest.mark.parametrize("part", [Part(), Part(Geometry())], ids=["no geometry", "empty"])
def test_nothing_to_cut_gives_no_commands(part):
    r = contour(part, cut_side="outside", offset_mm=2.0, overcut=1.0)
    assert len(r.ops) == 0 and r.trace is None


def test_every_face_is_cut():
    # Part(geometry) of several shapes warns and keeps the largest, pointing to
    # from_geometry_multi_face: that road cuts every shape.
    g = square(50, 0, 20, square(0, 0, 10))
    part = Part.from_geometry_multi_face(g, (100.0, 100.0))
    assert part.face_ids == ["", "1"]
    assert sorted(bbox(p) for p in subpaths(contour(part).ops)) == [(0.0, 0.0, 10.0, 10.0), (50.0, 0.0, 70.0, 20.0)]
    with pytest.warns(UserWarning, match="from_geometry_multi_face"):
        single = Part(g, size_mm=(100.0, 100.0))
    assert sorted(subpaths(contour(single).ops)) == sorted(subpaths(contour(part).ops))


def arc_circle(cx, cy, r, g=None, clockwise=True):
    """A circle of two arcs, clockwise as an SVG circle reads with y turned up."""
    g = g if g is not None else Geometry()
    g.move_to(cx + r, cy)
    g.arc_to(cx - r, cy, -r, 0, clockwise)
    return g.arc_to(cx + r, cy, r, 0, clockwise)


def rect(x0, y0, x1, y1, g):
    return ring(g, [(x0, y0), (x0, y1), (x1, y1), (x1, y0)])


HOLES = {
    "concentric circle": (lambda g: arc_circle(50, 50, 7, g), math.pi * 7 ** 2, 2 * math.pi * 7),
    "off-centre circle": (lambda g: arc_circle(56, 47, 5, g), math.pi * 5 ** 2, 2 * math.pi * 5),
    "square": (lambda g: rect(45, 45, 55, 55, g), 100.0, 40.0),
}


@pytest.mark.parametrize("side", ["outside", "inside"])
@pytest.mark.parametrize("hole", list(HOLES), ids=list(HOLES))
def test_a_hole_in_a_round_outline_gets_the_hole_side(hole, side):
    # Which rings are holes does not depend on the outline being made of arcs:
    # the beam runs in the hole for "outside" and in the material for "inside".
    draw, area, perimeter = HOLES[hole]
    g = draw(arc_circle(50, 50, 19))
    paths = [p for p in contour(part_of(g), offset_mm=0.1, cut_side=side, arc_tolerance=0.001,
                                allow_arcs=False).ops.to_geometry().to_polygons(0.001)]
    areas = sorted(abs(signed_area(p)) for p in paths)
    sign = -1 if side == "outside" else 1
    assert areas[0] == pytest.approx(area + sign * 0.1 * perimeter, abs=0.05)
    assert areas[1] == pytest.approx(math.pi * (19 - sign * 0.1) ** 2, abs=0.05)


def test_a_part_in_a_hole_is_cut_before_the_hole():
    # Deepest first: the hole of the nested part, the nested part, the hole
    # around it, then the outline.
    g = square(0, 0, 60)
    square(10, 10, 40, g, clockwise=True)
    square(20, 20, 20, g)
    square(25, 25, 10, g, clockwise=True)
    for order, sides in [("inside_outside", [10, 20, 40, 60]), ("outside_inside", [60, 40, 20, 10])]:
        got = [bbox(p)[2] - bbox(p)[0] for p in subpaths(contour(part_of(g), cut_order=order).ops)]
        assert got == sides


@pytest.mark.parametrize("kwargs,name", [
    ({"part": None}, "part"), ({"part": "square"}, "part"), ({"offset_mm": "1"}, "offset_mm"),
    ({"cut_side": 1}, "cut_side"), ({"overcut": None}, "overcut"), ({"cut_order": b"x"}, "cut_order"),
    ({"remove_inner": 1}, "remove_inner"), ({"arc_tolerance": []}, "arc_tolerance"),
    ({"allow_arcs": None}, "allow_arcs"), ({"supports_curves": 0}, "supports_curves"),
])
def test_argument_errors_name_the_argument(kwargs, name):
    args = {"part": part_of(square(0, 0, 10)), **kwargs}
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        contour(**args)
    if name != "part":
        del args["part"]
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            ContourSpec(**args)


def test_part_type_error_text():
    with pytest.raises(TypeError) as e:
        contour([(0, 0), (1, 0), (1, 1)])
    assert str(e.value) == "argument 'part': 'list' object is not an instance of 'Part'"


def test_spec_fields_defaults_and_equality():
    s = ContourSpec()
    assert (s.offset_mm, s.cut_side, s.overcut, s.cut_order, s.remove_inner, s.arc_tolerance, s.allow_arcs,
            s.supports_curves) == (0.0, "centerline", 0.0, "inside_outside", False, 0.0, True, False)
    p = ContourSpec(1, "Outside", 2, "x", True, 0.5, False, True)
    assert (p.offset_mm, p.cut_side, p.overcut, p.cut_order, p.remove_inner, p.arc_tolerance, p.allow_arcs,
            p.supports_curves) == (1.0, "Outside", 2.0, "x", True, 0.5, False, True)
    assert type(p.offset_mm) is float
    assert p == ContourSpec(offset_mm=1.0, cut_side="Outside", overcut=2.0, cut_order="x", remove_inner=True,
                            arc_tolerance=0.5, allow_arcs=False, supports_curves=True)
    assert s != p and not (s == p)
    assert ContourSpec(cut_side="outside") != ContourSpec(cut_side="OUTSIDE")
    nan = ContourSpec(offset_mm=math.nan)
    assert nan != nan
    assert s.__eq__(42) is NotImplemented and s.__lt__(s) is NotImplemented
    assert (s == 42) is False
    with pytest.raises(TypeError):
        s < p  # noqa: B015
    with pytest.raises(AttributeError):
        s.offset_mm = 2.0
    assert "offset" in type(s).offset_mm.__doc__
    assert repr(Assembler(s)) == "Assembler(ContourSpec)" and Assembler(s).spec is s


# A contour the offset consumes whole (a hole narrower than the kerf, a part narrower than an inside
# offset) was dropped from the cut when other contours remained; it is cut on its own line.
@pytest.mark.parametrize("side,draw,kept", [
    ("outside", lambda g: arc_circle(30, 5, 0.05, g), (29.95, 4.95, 30.05, 5.05)),
    ("outside", lambda g: rect(10, 5, 10.15, 5.15, g), (10.0, 5.0, 10.15, 5.15)),
    ("inside", lambda g: square(50, 0, 0.15, g), (50.0, 0.0, 50.15, 0.15)),
], ids=["round hole", "square hole", "small part"])
def test_a_contour_the_offset_consumes_is_cut_unoffset(side, draw, kept):
    g = draw(square(0, 0, 40))
    part = Part.from_geometry_multi_face(g, size_mm=(100.0, 100.0))
    cuts = [c.rect() for c in contour(part, offset_mm=0.1, cut_side=side).ops.to_geometry().split_into_contours()]
    assert len(cuts) == 2
    assert cuts[0 if side == "outside" else 1] == pytest.approx(kept, abs=1e-9)
    grown = (-0.1, -0.1, 40.1, 40.1) if side == "outside" else (0.1, 0.1, 39.9, 39.9)
    assert cuts[1 if side == "outside" else 0] == pytest.approx(grown, abs=1e-9)


@pytest.mark.parametrize("call, message", [
    (lambda p: contour(p, offset_mm=1.0, cut_side="outisde"),
     'cut_side "outisde" is none of "outside", "inside", "centerline": it is taken as "centerline"'),
    (lambda p: ContourSpec(cut_side="out"),
     'cut_side "out" is none of "outside", "inside", "centerline": it is taken as "centerline"'),
    (lambda p: contour(p, cut_order="inside-outside"),
     'cut_order "inside-outside" is none of "inside_outside", "outside_inside": it is taken as "outside_inside"'),
])
def test_a_misspelt_choice_keeps_its_fallback_and_is_named(call, message):
    # A misspelt side would cut on the line, the kerf lost, without a word.
    with pytest.warns(UserWarning) as caught:
        call(part_of(square(0, 0, 10)))
    assert [str(w.message) for w in caught] == [message]


def test_the_stated_choices_in_any_case_give_no_warning():
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for side in ("outside", "INSIDE", "Centerline"):
            for order in ("inside_outside", "Outside_Inside"):
                contour(part_of(square(0, 0, 10)), offset_mm=1.0, cut_side=side, cut_order=order)
        from tolvik.ops.assembly.frame import FrameSpec
        from tolvik.ops.assembly.shrinkwrap import ShrinkwrapSpec
        FrameSpec(cut_side="outside")
        ShrinkwrapSpec(cut_side="inside")
