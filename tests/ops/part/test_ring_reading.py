"""Rings as a drawing program writes them, read before any offset: tiny loops where a ring closes a hair beside
its start, and outlines left open by a few hundredths of a millimetre.

The milling road (SVG -> ``Part.from_geometry_multi_face`` -> ``plan_clearing`` with finishing -> ``run_intent``)
is judged on its replayed moves with shapely: the tool centre keeps the tool radius from every wall along every
move (arcs sampled), that is, no move cuts material the drawing keeps.
"""
import math
import warnings

import numpy as np
import pytest
import shapely
from shapely.geometry import Polygon, box

from tolvik.geo import Geometry
from tolvik.ops.part import Part

from tests.cnc import drawing_oracle as D
from tests.cnc import pocket_oracle as O


def apex_drawing(angle, gap):
    """A square pocket with a triangular island whose ring comes back `gap` beside its apex (SVG, y down)."""
    h = min(18.0, 14.0 / math.tan(math.radians(angle / 2)))
    half = h * math.tan(math.radians(angle / 2))
    d = (f"M2 2 H38 V38 H2 Z M20 12 L{20 + half:.6f} {12 + h:.6f} L{20 - half:.6f} {12 + h:.6f} "
         f"L{20 + gap:.7f} 12 Z")
    island = Polygon([(20, 28), (20 + half, 28 - h), (20 - half, 28 - h)])
    area = box(2, 2, 38, 38).difference(island)
    return D.Drawing(f"apex {angle}", 40, 40, f'<path fill-rule="evenodd" d="{d}"/>',
                     shapely.to_wkt(area, rounding_precision=-1))


def gouge(case):
    run = D.run_case(case)
    assert run.errors == {}
    mv = O.replay(run.ops)
    rep = D.Report(case, True)
    O._gouge(rep, mv, np.minimum(mv.p0[:, 2], mv.p1[:, 2]) < -O.Z_EPS, case.drawing.area, case.tool_radius)
    return rep.gouge


# Closed exactly, the same island passes; a gap of 0.3 um made adaptive clearing and the finishing profile cut to
# the tip (1.0 mm with r 1, 0.5 mm with r 0.5).
@pytest.mark.parametrize("tool,step", [(1.0, 1.0), (0.5, 0.325)])
@pytest.mark.parametrize("gap", [1e-4, 3e-4, 1e-3])
@pytest.mark.parametrize("angle", [20, 67.38, 120])
def test_milling_keeps_off_an_island_whose_ring_closes_beside_its_apex(angle, gap, tool, step):
    case = D.Case(apex_drawing(angle, gap), tool_radius=tool, step_over=step, finishing=True)
    assert gouge(case) <= O.GOUGE_TOL


@pytest.mark.parametrize("reader", [Part, Part.from_geometry_multi_face])
def test_the_island_is_read_without_its_loop(reader):
    g = D.part_from_svg(apex_drawing(67.38, 3e-4).svg).face("").geometry
    part = reader(g, size_mm=(40, 40))
    (island,) = part.face("").stock_region.islands
    assert Polygon(island).is_valid
    assert len(island) == 3
    assert max(y for _, y in island) == pytest.approx(28.0, abs=1e-3)


# --- outlines left open by a hair ------------------------------------------------------------------------

def open_square(x, y, a, gap):
    """A square drawn as an open subpath that ends `gap` short of its start, along its last side."""
    g = Geometry()
    g.move_to(x, y).line_to(x + a, y).line_to(x + a, y + a).line_to(x, y + a).line_to(x, y + gap)
    return g


def plate(gap, holes=3):
    g = Geometry()
    g.move_to(0, 0).line_to(60, 0).line_to(60, 30).line_to(0, 30).close_path()
    for k in range(holes):
        g.extend(open_square(5 + 18 * k, 8, 14, gap))
    return g


def caught(make):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        out = make()
    return out, [str(x.message) for x in w if issubclass(x.category, UserWarning)]


@pytest.mark.parametrize("reader,who", [(Part, "Part"), (Part.from_geometry_multi_face, "Part.from_geometry_multi_face")])
@pytest.mark.parametrize("gap", [0.038, 0.14])
def test_near_closed_outlines_are_closed_with_one_warning(reader, who, gap):
    part, msgs = caught(lambda: reader(plate(gap), size_mm=(60, 30)))
    assert msgs == [f"{who}: closed 3 outlines left open by up to {gap:.3g} mm (closing_tolerance 0.2 mm)"]
    face = part.face("")
    assert len(face.stock_region.islands) == 3
    assert all(c.is_closed() for c in face.geometry.split_into_contours())
    for island in face.stock_region.islands:
        assert abs(Polygon(island).area) == pytest.approx(14 * 14, abs=1e-9)


@pytest.mark.parametrize("reader", [Part, Part.from_geometry_multi_face])
def test_what_stays_open_is_kept_and_named(reader):
    g = plate(0.14, holes=0)
    g.extend(open_square(5, 8, 14, 0.5))                                 # open wider than the tolerance
    g.extend(open_square(30, 8, 1.0, 0.14))                              # a gap of a seventh of its size
    g.move_to(40, 5).line_to(55, 5).line_to(55, 5.1).line_to(40.1, 5.1)  # out and back, ends 0.14 from its start
    part, msgs = caught(lambda: reader(g, size_mm=(60, 30)))
    assert not any("closed" in m and "outline" in m for m in msgs)
    # Nothing is dropped: the open contours stay in the default face's geometry (cut as lines), and the
    # multi-face reader names them.
    kept = [c for c in part.face("").geometry.split_into_contours() if not c.is_closed()]
    assert len(kept) == 3
    if reader is not Part:
        assert any("3 open contours are left out of the faces" in m for m in msgs)


@pytest.mark.parametrize("reader", [Part, Part.from_geometry_multi_face])
def test_closing_tolerance_is_the_callers(reader):
    part, msgs = caught(lambda: reader(plate(0.14), size_mm=(60, 30), closing_tolerance=0.1))
    assert not any("closed 3 outlines" in m for m in msgs)
    part, msgs = caught(lambda: reader(plate(0.14), closing_tolerance=0.15))
    assert any("closed 3 outlines" in m for m in msgs)
    for bad in (-0.1, float("nan")):
        with pytest.raises(ValueError, match="closing_tolerance must be non-negative"):
            reader(plate(0.14), closing_tolerance=bad)
