"""The laser road on rings as generators and drawing programs write them, judged by what the beam cuts.

Drawings: a gear-like plate whose windows are subpaths left open by 0.038 and 0.14 mm; a filled zigzag and a
filled S curve (each one subpath that crosses itself, closed by the filling); a plate whose hole has a box
generator's corner loop (a cubic that starts and ends on the corner, 0.044 mm across), beside a notch that
touches the outline. Each goes SVG -> ``Part`` or ``Part.from_geometry_multi_face`` -> ``contour`` outside by the
kerf, leads, travel ordering -> G-code, replayed by ``rs274`` where installed, and is judged with shapely against
the drawing's own fill: every lit point keeps the kerf off the material (within 0.02 mm, no deeper, no cut the
drawing has not), every edge of the drawing has its cut within the kerf and 0.02 mm, one pierce per ring.
"""
from __future__ import annotations

import math
import warnings

import numpy as np
import pytest
import shapely
from shapely.geometry import LineString, Polygon, box
from shapely.ops import unary_union

from tolvik.geo import Geometry
from tolvik.ops.part import Part

from tests.cnc.drawing_oracle import _bezier, nonzero
from tests.ops.test_laser_road import CONTEXT, LASER, _y, geometry_of
from tests.ops.test_laser_road_round2 import KERF, _svg, job, replayed

SIDE_TOL = 0.02


def kerf_faults(runs, material):
    """(deepest a lit point reaches into the kerf's width of the material, farthest a lit point strays from it
    beyond a mitred corner, farthest a point of the drawing's edges lies from the cut beyond the kerf). Edges are
    sampled away from the corners, where an offset runs wider of a sharp turn."""
    pts = shapely.points(np.vstack([np.asarray(shapely.segmentize(LineString(r), 0.02).coords) for r in runs]))
    d = shapely.distance(pts, material)
    corners = shapely.points(shapely.get_coordinates(material.boundary))
    edges = shapely.points(shapely.get_coordinates(shapely.segmentize(material.boundary, 0.05)))
    edges = edges[shapely.distance(edges, shapely.multipoints(corners)) > 3 * KERF]
    cut = unary_union([LineString(r) for r in runs])
    return float(KERF - d.min()), float(d.max() - 2 * KERF), float(shapely.distance(edges, cut).max() - KERF)


def cut(part, passes=1):
    program = job(part, overcut=0.0, passes=passes).to_gcode(LASER, CONTEXT)["text"]
    return [r for r in replayed(program) if len(r) > 1]


def read(reader, svg):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        part = reader(geometry_of(_svg(svg)), size_mm=(220, 160))
    return part, [str(x.message) for x in w]


READERS = [Part, Part.from_geometry_multi_face]
STROKE = 'fill="none" stroke="black" stroke-width="0.1"'


def gear(gap, heading=None, cx=60.0, cy=60.0):
    """(SVG body, material in page coordinates): 24 teeth, a bore and three windows left open by `gap`, each
    ending off its start towards `heading` (radians; None: across the window)."""
    teeth = [(cx + (40 if (k // 2) % 2 == 0 else 36) * math.cos(2 * math.pi * k / 48),
              cy + (40 if (k // 2) % 2 == 0 else 36) * math.sin(2 * math.pi * k / 48)) for k in range(48)]
    body = [f'<path {STROKE} d="M' + " L".join(f"{x:.4f} {y:.4f}" for x, y in teeth) + ' Z"/>',
            f'<circle {STROKE} cx="{cx}" cy="{cy}" r="5"/>']
    material = Polygon(teeth).difference(shapely.Point(cx, cy).buffer(5, quad_segs=256))
    for w in range(3):
        a0, a1 = 2 * math.pi * w / 3 + 0.25, 2 * math.pi * (w + 1) / 3 - 0.25
        outer = [(cx + 28 * math.cos(a), cy + 28 * math.sin(a)) for a in np.linspace(a0, a1, 200)]
        inner = [(cx + 12 * math.cos(a), cy + 12 * math.sin(a)) for a in np.linspace(a1, a0, 100)]
        s, e, i1, i0 = outer[0], outer[-1], inner[0], inner[-1]
        t = a0 + 1.3 if heading is None else heading
        end = (s[0] + gap * math.cos(t), s[1] + gap * math.sin(t))
        body.append(f'<path {STROKE} d="M{s[0]:.4f} {s[1]:.4f} A28 28 0 0 1 {e[0]:.4f} {e[1]:.4f} '
                    f'L{i1[0]:.4f} {i1[1]:.4f} A12 12 0 0 0 {i0[0]:.4f} {i0[1]:.4f} L{end[0]:.5f} {end[1]:.5f}"/>')
        material = material.difference(Polygon(outer + inner))
    return "".join(body), material


# The windows were cut on their line, without kerf, through Part; two of three were lost through the faces road.
# Ending past its start, a window crossed its first edge and split off a speck ring.
@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("gap,heading", [(0.038, None), (0.14, None), (0.038, math.pi / 4), (0.038, 1.5 * math.pi)])
def test_windows_left_open_by_a_hair_are_cut_as_holes(reader, gap, heading):
    body, material = gear(gap, heading)
    part, msgs = read(reader, body)
    assert sum("closed 3 outlines" in m for m in msgs) == 1
    runs = cut(part)
    assert len(runs) == 5  # the outline, the bore, three windows: one pierce each
    into, stray, missed = kerf_faults(runs, _y(material))
    assert into <= SIDE_TOL and stray <= SIDE_TOL and missed <= SIDE_TOL


ZIGZAG = [(70, 8), (78, 18), (86, 8), (94, 18), (102, 8), (110, 18)]
S_CURVE = [(125, 18)] + _bezier((125, 18), (135, 0), (155, 30), (170, 10), 400)


def zigzag_svg():
    return geometry_of(_svg('<path d="M 70,8 L 78,18 L 86,8 L 94,18 L 102,8 L 110,18"/>'))


def s_curve_drawn():
    """The S as a Bezier closed by its chord, in millimetres with y up (a drawing program's filled path)."""
    g = Geometry().move_to(125, 160 - 18).bezier_to(170, 160 - 10, 135, 160 - 0, 155, 160 - 30).close_path()
    return g


# Through Part the zigzag gave no cut at all and the S curve 31 rings (29 under 0.01 mm2) round one lobe.
@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("drawing,ring", [(zigzag_svg, ZIGZAG), (s_curve_drawn, S_CURVE)])
def test_a_filled_ring_crossing_itself_is_cut_round_what_it_fills(reader, drawing, ring):
    material = _y(nonzero([ring]))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        part = reader(drawing(), size_mm=(220, 160))
    runs = cut(part)
    # The pieces meet at points, and the kerf joins them: one ring round them all.
    assert len(runs) == 1
    into, stray, missed = kerf_faults(runs, material)
    assert into <= SIDE_TOL and stray <= SIDE_TOL and missed <= SIDE_TOL


# A corner loop split off as a speck ring of 0.0015 mm2, cut on its line in the material with leads of its own.
@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("hole,corners", [
    ("M 21.2 10.4 C 21.1 10.4 21.2 10.5 21.2 10.4 L 21.2 16.4 L 11.2 16.4 L 11.2 10.4 Z", (11.2, 10.4, 21.2, 16.4)),
    ("M 21.2 10.4 C 21.1 10.4 21.2 10.5 21.2 10.4 L 11.2 10.4 L 11.2 16.4 L 21.2 16.4 Z", (11.2, 10.4, 21.2, 16.4)),
    ("M 11.2 10.4 L 21.2 10.4 C 21.1 10.4 21.2 10.5 21.2 10.4 L 21.2 4.4 L 11.2 4.4 Z", (11.2, 4.4, 21.2, 10.4)),
    ("M 31.2 10.4 L 21.2 10.4 C 21.1 10.4 21.2 10.5 21.2 10.4 L 21.2 4.4 L 31.2 4.4 Z", (21.2, 4.4, 31.2, 10.4)),
])
def test_a_corner_loop_is_part_of_its_hole(reader, hole, corners):
    body = (f'<path {STROKE} d="M 2 2 H 40 V 30 H 2 Z"/><path {STROKE} d="M 2 25 H 8 V 30 H 2 Z"/>'
            f'<path {STROKE} d="{hole}"/>')
    material = box(2, 2, 40, 30).difference(box(2, 25, 8, 30)).difference(box(*corners))
    part, _ = read(reader, body)
    runs = cut(part)
    assert len(runs) == 2  # the outline round its notch, the hole
    into, stray, missed = kerf_faults(runs, _y(material))
    assert into <= SIDE_TOL and stray <= SIDE_TOL and missed <= SIDE_TOL


# A ring that comes back 0.3 um beside its apex before it closes crosses itself there in a loop of 1e-8 mm2; the
# kerf's offset was pulled onto the apex.
@pytest.mark.parametrize("reader", READERS)
@pytest.mark.parametrize("gap", [1e-4, 3e-4, 1e-3])
def test_an_island_closed_a_hair_beside_its_apex_keeps_its_kerf(reader, gap):
    part, _ = read(reader, f'<path fill-rule="evenodd" d="M2 2 H38 V38 H2 Z M20 12 L32 30 L8 30 L{20 + gap:.7f} 12 Z"/>')
    material = box(2, 2, 38, 38).difference(Polygon([(20, 12), (32, 30), (8, 30)]))
    runs = cut(part)
    assert len(runs) == 2
    into, stray, missed = kerf_faults(runs, _y(material))
    assert into <= SIDE_TOL and stray <= SIDE_TOL and missed <= SIDE_TOL
