import sys

import numpy as np
import pytest

from tolvik.geo import Geometry
from tolvik.geo.algo.hull import get_concave_hull
from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly import shrinkwrap as S
from tolvik.ops.assembly.contour import contour
from tolvik.ops.assembly.shrinkwrap import ShrinkwrapSpec, shrinkwrap
from tolvik.ops.part import Part
from tolvik.ops.part.image_source import VipsChunkSource
from tolvik.ops.types import SectionType

from .outline_helpers import bbox, commands, subpaths

NO_IMAGE = "Part has no image \u2014 set part.image before calling shrinkwrap"


def image_part(img, size=(200.0, 100.0)):
    p = Part(size_mm=size)
    p.image = img
    return p


@pytest.fixture
def rect_image():
    """100 x 50 pixels with a filled 40 x 20 rectangle."""
    img = np.zeros((50, 100), dtype=np.uint8)
    img[10:30, 20:60] = 200
    return img


def test_module_holds_the_function_and_the_spec():
    assert sys.modules["tolvik.ops.assembly.shrinkwrap"] is S
    assert S.__doc__ is None
    assert sorted(n for n in vars(S) if not n.startswith("_")) == ["ShrinkwrapSpec", "shrinkwrap"]
    assert ShrinkwrapSpec.__module__ == "tolvik.ops.assembly.shrinkwrap"


@pytest.mark.parametrize("gravity", [0.0, 0.1, 1.0])
def test_hull_mapped_to_millimetres(rect_image, gravity):
    r = shrinkwrap(image_part(rect_image), gravity=gravity)
    assert r.trace is None and r.start.pos == r.end.pos == (0.0, 0.0, 0.0)
    ops = r.ops
    assert ops.section_params(0) == (SectionType.VECTOR_OUTLINE, "shrinkwrap", None)
    (path,) = subpaths(ops)
    hull = [(x, y) for x, y, _ in get_concave_hull(rect_image, gravity).segments()[0]]
    # Through the pixel centres, y up.
    expected = [(2 * x + 1.0, 99.0 - 2 * y, 0.0) for x, y in hull]
    if expected[-1] == expected[0]:
        expected.pop()
    # Always closed by a line back to the first point.
    assert path == expected + [expected[0]]
    assert commands(ops)[-2][0] == "LINE_TO"


def test_gravity_above_one_is_one(rect_image):
    part = image_part(rect_image)
    assert commands(shrinkwrap(part, gravity=5.0).ops) == commands(shrinkwrap(part, gravity=1.0).ops)


def test_empty_image_gives_no_commands():
    r = shrinkwrap(image_part(np.zeros((5, 5), dtype=np.uint8)))
    assert len(r.ops) == 0


def test_offsets_and_no_fallback(rect_image):
    part = image_part(rect_image)
    (base,) = subpaths(shrinkwrap(part, gravity=0.0).ops)
    (grown,) = subpaths(shrinkwrap(part, gravity=0.0, offset_mm=3.0, cut_side="Outside").ops)
    b, g = bbox(base), bbox(grown)
    assert g == pytest.approx((b[0] - 3, b[1] - 3, b[2] + 3, b[3] + 3), abs=1e-6)
    # Unlike contour, an inside offset that consumes the outline leaves nothing.
    assert len(shrinkwrap(part, offset_mm=500.0, cut_side="inside").ops) == 0


def test_arc_tolerance_without_arcs_gives_lines(rect_image):
    ops = shrinkwrap(image_part(rect_image), arc_tolerance=0.1, allow_arcs=False).ops
    assert {n for n, _ in commands(ops)} == {"OPS_SECTION_START", "MOVE_TO", "LINE_TO", "OPS_SECTION_END"}


def test_geometry_is_ignored(rect_image):
    part = image_part(rect_image)
    with_geometry = Part(Geometry().move_to(0, 0).line_to(1, 0).line_to(1, 1).line_to(0, 0), size_mm=(200.0, 100.0))
    with_geometry.image = rect_image
    assert commands(shrinkwrap(part).ops) == commands(shrinkwrap(with_geometry).ops)
    assert len(contour(part).ops) == 0


class FakeVips:
    width, height, bands = 4, 3, 1

    def crop(self, left, top, width, height):
        return self

    def write_to_memory(self):
        return bytes(12)


@pytest.mark.parametrize("make,message", [
    (lambda: Part(size_mm=(10.0, 10.0)), NO_IMAGE),
    (lambda: image_part(np.ones((3, 3), dtype=np.uint8), size=(0.0, 10.0)),
     "contour error: Part has invalid or zero size"),
    (lambda: image_part(np.ones((3, 3), dtype=np.uint8), size=(10.0, -1.0)),
     "contour error: Part has invalid or zero size"),
])
def test_failures(make, message):
    with pytest.raises(ValueError) as e:
        shrinkwrap(make())
    assert str(e.value) == message


def test_lazy_source_above_its_threshold_is_refused():
    part = Part(size_mm=(10.0, 10.0))
    part.image_source = VipsChunkSource(FakeVips(), in_memory_threshold_mb=0)
    with pytest.raises(ValueError) as e:
        shrinkwrap(part)
    assert str(e.value) == ("contour error: Part's image source cannot materialise a full buffer \u2014 "
                            "shrinkwrap requires an in-memory image")


def test_nan_gravity_is_refused(rect_image):
    with pytest.raises(ValueError):
        shrinkwrap(image_part(rect_image), gravity=float("nan"))


@pytest.mark.parametrize("kwargs,name", [({"part": 3}, "part"), ({"gravity": "0.1"}, "gravity"),
                                         ({"cut_side": 0}, "cut_side"), ({"allow_arcs": "yes"}, "allow_arcs")])
def test_argument_errors(rect_image, kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        shrinkwrap(**{"part": image_part(rect_image), **kwargs})


def test_spec():
    s = ShrinkwrapSpec()
    assert (s.gravity, s.offset_mm, s.cut_side, s.arc_tolerance, s.allow_arcs, s.supports_curves) == \
        (0.1, 0.0, "centerline", 0.0, True, False)
    t = ShrinkwrapSpec(0.5, 1, "inside", 0.2, False, True)
    assert t == ShrinkwrapSpec(gravity=0.5, offset_mm=1.0, cut_side="inside", arc_tolerance=0.2, allow_arcs=False,
                               supports_curves=True)
    assert t != s and s.__eq__("spec") is NotImplemented
    with pytest.raises(AttributeError):
        s.gravity = 1.0
    assert repr(Assembler(t)) == "Assembler(ShrinkwrapSpec)"
