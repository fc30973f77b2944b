import sys

import pytest

from tolvik.geo import Geometry
from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly import frame as F
from tolvik.ops.assembly.frame import FrameSpec, frame
from tolvik.ops.part import Part
from tolvik.ops.types import SectionType

from .outline_helpers import bbox, commands, subpaths


@pytest.fixture
def part():
    # Its geometry lies elsewhere: only the size counts.
    return Part(Geometry().move_to(500, 500).line_to(600, 500).line_to(600, 600).line_to(500, 500),
                size_mm=(300.0, 200.0))


def test_module_holds_the_function_and_the_spec():
    assert sys.modules["tolvik.ops.assembly.frame"] is F
    assert F.__doc__ is None
    assert sorted(n for n in vars(F) if not n.startswith("_")) == ["FrameSpec", "frame"]
    assert FrameSpec.__module__ == "tolvik.ops.assembly.frame"


@pytest.mark.parametrize("offset", [0.0, 7.0, -3.0])
def test_centerline_is_the_rectangle(part, offset):
    r = frame(part, offset_mm=offset)
    assert r.trace is None and r.start.pos == r.end.pos == (0.0, 0.0, 0.0)
    assert commands(r.ops) == [("OPS_SECTION_START", (0.0, 0.0, 0.0)), ("MOVE_TO", (0.0, 0.0, 0.0)),
                               ("LINE_TO", (300.0, 0.0, 0.0)), ("LINE_TO", (300.0, 200.0, 0.0)),
                               ("LINE_TO", (0.0, 200.0, 0.0)), ("LINE_TO", (0.0, 0.0, 0.0)),
                               ("OPS_SECTION_END", (0.0, 0.0, 0.0))]
    assert r.ops.section_params(0) == (SectionType.VECTOR_OUTLINE, "frame", None)


@pytest.mark.parametrize("side,offset,box", [
    ("outside", 2.0, (-2.0, -2.0, 302.0, 202.0)),
    ("INSIDE", 2.0, (2.0, 2.0, 298.0, 198.0)),
    ("outside", -2.0, (2.0, 2.0, 298.0, 198.0)),
])
def test_offset_box(part, side, offset, box):
    paths = subpaths(frame(part, offset, side).ops)
    assert len(paths) == 1 and bbox(paths[0]) == pytest.approx(box)
    assert paths[0][0] == paths[0][-1]


def test_inside_offset_consuming_the_rectangle_gives_no_commands(part):
    assert len(frame(part, offset_mm=150.0, cut_side="inside").ops) == 0


@pytest.mark.parametrize("size", [(0.0, 200.0), (300.0, -1.0), (0.0, 0.0)])
def test_invalid_size(size):
    with pytest.raises(ValueError, match="^contour error: Part has invalid or zero size$"):
        frame(Part(size_mm=size))


@pytest.mark.parametrize("kwargs,name", [({"part": None}, "part"), ({"offset_mm": "2"}, "offset_mm"),
                                         ({"cut_side": None}, "cut_side")])
def test_argument_errors(part, kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        frame(**{"part": part, **kwargs})


def test_spec():
    s = FrameSpec()
    assert (s.offset_mm, s.cut_side) == (0.0, "centerline")
    assert FrameSpec(2, "inside") == FrameSpec(offset_mm=2.0, cut_side="inside")
    assert FrameSpec(2, "inside") != FrameSpec(2, "Inside")
    assert s.__eq__(s) is True and s.__ne__(object()) is NotImplemented
    with pytest.raises(AttributeError):
        s.cut_side = "inside"
    with pytest.raises(TypeError, match="^argument 'offset_mm': "):
        FrameSpec(offset_mm=None)
    assert repr(Assembler(s)) == "Assembler(FrameSpec)"
