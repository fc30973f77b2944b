"""The knife-cutter road end to end, judged by outside oracles.

A drawing of vinyl-cutter shapes (circles of 1-3 mm radius, a square with a square hole, a ring of arcs with a
hole, a star with corners from 5 to 175 degrees, an ellipse, an S curve and a loop of cubic Béziers, open V
paths, an open arc, repeated and collinear points, very short segments) goes the way a knife host takes it: SVG
-> ``Part.from_geometry_multi_face`` -> ``contour`` (with an overcut), or the geometry straight into ``Ops`` ->
drag knife or tangential knife compensation -> G-code. LinuxCNC's ``rs274`` replays the program; from its
canonical moves this file simulates the knife on its own:

- drag knife: the blade tip trails the pivot (the replayed tool centre) at the blade offset, a pulled caster;
  each contour starts with the tip where the arc-in assumes it, at the arc's centre. The tip's cut while the
  blade is down must lie on the drawing, and every point of the drawing must be cut (shapely distances);
- tangential knife: with the knife below the lift height, the rotary axis A must equal the heading of every
  straight or circular cut along it (A interpolated with the move, as the controller does), a turn with the knife
  down must not exceed the tolerance, and every larger turn is made at the lift height.
"""
from __future__ import annotations

import math
import warnings

import numpy as np
import pytest
import shapely
from shapely.geometry import LineString

from tolvik.geo import Geometry, Matrix
from tolvik.ops import Ops
from tolvik.ops.assembly.contour import contour
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.ops.transform.drag_knife import DragKnifeSpec
from tolvik.ops.transform.tangential_knife import TangentialKnifeSpec
from tolvik.ops.types import SectionType
from tolvik.svg import svg_string_to_geometry

from tests import rs274
from tests.ops.knife_shapes import far, trail

pytestmark = pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")

W, H = 140.0, 70.0
DEPTH = -0.3  # the blade's cutting height on a tangential knife
SAFE_Z = 2.0
KNIFE = GcodeDialectSpec(laser_on="M3 S{power:.0f}", laser_off="M5", preamble=["G21", "G90", "G17"],
                         postscript=["M5", "M2"], modal_feedrate=True, gcode_precision=4)
CONTEXT = {"default_head_uid": "knife", "heads": [{"uid": "knife", "tool_number": 1, "max_power": 1000}]}


def _star(cx, cy):
    """Tips of 5, 45, 90 and 135 degrees, valleys turning up to 175."""
    pts, a = [], math.pi / 2
    for tip in (5, 45, 90, 135):
        pts.append((cx + 12 * math.cos(a), cy + 12 * math.sin(a)))
        a += math.radians(tip) / 2 + 0.9
        pts.append((cx + 3 * math.cos(a), cy + 3 * math.sin(a)))
        a += 0.6
    return pts


def drawing():
    star = " ".join(f"{x:.4f},{y:.4f}" for x, y in _star(120, 20))
    body = [
        '<circle cx="6" cy="6" r="1"/><circle cx="14" cy="6" r="2"/><circle cx="24" cy="6" r="3"/>',
        '<path d="M35 5 L55 5 L55 25 L35 25 Z M40 10 L50 10 L50 20 L40 20 Z"/>',
        '<path d="M62 15 A9 9 0 0 1 80 15 A9 9 0 0 1 62 15 Z M66 15 A5 5 0 0 0 74 15 A5 5 0 0 0 66 15 Z"/>',
        '<ellipse cx="95" cy="12" rx="6" ry="3"/>',
        f'<polygon points="{star}"/>',
        '<path d="M5 40 C25 40 5 60 25 60 L5 60 Z"/>',                       # an S curve closed by two lines
        '<path d="M40 45 C40 40 60 55 30 55 Z"/>',                           # a loop turning past half a turn
        '<path d="M70 40 L80 40 L80 40 L90 40 L90.01 40 L90.02 40.01 L100 50" fill="none"/>',  # repeats, shorts
        '<path d="M105 40 L115 40 L105.9 40.8" fill="none"/>',               # a 175 degree turn, open
        '<path d="M105 55 A8 8 0 0 1 121 55" fill="none"/>',
    ]
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W:g}mm" height="{H:g}mm" viewBox="0 0 {W:g} {H:g}">'
           + "".join(body) + "</svg>")
    g = svg_string_to_geometry(svg, scale_x=1.0, scale_y=-1.0)
    g.transform(Matrix.translation(0.0, H))
    return g


def outlines(g):
    """The drawing's contours flattened finely, as shapely lines."""
    lin = g.copy().linearize(0.001)
    return [LineString([c[1:3] for c in sub.to_dict()["commands"]]) for sub in lin.split_into_contours()
            if len(sub) > 1]


def job_of(cut):
    job = Ops()
    job.job_start()
    job.set_power(0.6)
    job.set_feed_rate(1200)
    job.extend(cut)
    job.job_end()
    return job


def direct(*geometries):
    """Geometries straight into one vector section of Ops, curves kept."""
    cut = Ops()
    cut.ops_section_start(SectionType.VECTOR_OUTLINE, "knife")
    for g in geometries:
        cut.extend(Ops.from_geometry(g))
    cut.ops_section_end(SectionType.VECTOR_OUTLINE)
    return cut


@pytest.fixture(scope="module")
def case():
    g = drawing()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the open paths are left out of the faces
        part = Part.from_geometry_multi_face(g, size_mm=(W, H))
    return g, part


# --- the replay -------------------------------------------------------------------------------------

def replay(program, step=0.01):
    """The program's moves as the interpreter runs them: (kind, blade down, points (x, y, z, a), sweep)."""
    res = rs274.replay(program)
    assert res.ended, res.summary()
    moves, at = [], None
    for name, v, on, _, _ in rs274.laser_calls(res.canon):
        if name == "ARC_FEED":
            ex, ey, cx, cy, turn, ez, a = v[:7]
            end = np.array([ex, ey, ez, a])
            r = math.hypot(at[0] - cx, at[1] - cy)
            a0 = math.atan2(at[1] - cy, at[0] - cx)
            sweep = rs274.arc_sweep(at, end, (cx, cy), turn)
            t = np.linspace(0, 1, max(2, int(abs(sweep) * r / step) + 1))
            ang = a0 + sweep * t
            pts = np.column_stack([cx + r * np.cos(ang), cy + r * np.sin(ang), at[2] + (ez - at[2]) * t,
                                   at[3] + (a - at[3]) * t])
            pts[-1] = end
            moves.append(("arc", on, pts, (cx, cy, sweep)))
        elif name in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED"):
            end = np.array(v[:4])
            at = end if at is None else at
            t = np.linspace(0, 1, max(2, int(math.hypot(*(end[:2] - at[:2])) / step) + 1))[:, None]
            moves.append(("rapid" if name == "STRAIGHT_TRAVERSE" else "line", on and name != "STRAIGHT_TRAVERSE",
                          at + (end - at) * t, None))
        else:
            continue
        at = end
    return moves


def _dense(line, step=0.02):
    return shapely.get_coordinates(shapely.segmentize(line, step))


# --- the drag knife ----------------------------------------------------------------------------------


@pytest.mark.parametrize("road", ["contour", "direct"])
@pytest.mark.parametrize("off, swivel", [(0.25, 30.0), (0.5, 120.0), (1.0, 30.0)])
def test_drag_knife_road(case, road, off, swivel):
    g, part = case
    drawn = outlines(g)
    if road == "contour":
        # The outline traced and overcut; the open paths go straight on after it, as a host adds them.
        cut = contour(part, cut_side="centerline", overcut=1.0).ops
        cut.extend(direct(*[sub for sub in g.split_into_contours() if not sub.is_closed()]))
    else:
        cut = direct(g)
    job = job_of(cut)
    job.apply_transformers([DragKnifeSpec(off, swivel)])
    runs = trail(replay(job.to_gcode(KNIFE, CONTEXT)["text"]), off)
    assert far(np.vstack(runs), drawn) < 0.012, "the tip cuts off the drawing"
    cut_lines = [r for r in runs if len(r) > 1]
    assert far(np.vstack([_dense(ln) for ln in drawn]), cut_lines) < 0.012, "a stretch of the drawing is left uncut"


# --- the tangential knife ----------------------------------------------------------------------------


def _is_cut_line(move):
    kind, _, pts, _ = move
    down = max(pts[0, 2], pts[-1, 2]) < SAFE_Z - 1e-6
    return kind == "line" and down and math.hypot(*(pts[-1, :2] - pts[0, :2])) > 1e-6


def _heading(pts):
    return math.degrees(math.atan2(pts[-1, 1] - pts[0, 1], pts[-1, 0] - pts[0, 0]))


def blade_faults(moves, tolerance):
    """Where the blade is off the cut's heading with the knife down, or turns too far in the material."""
    faults = []
    for k, (kind, on, pts, arc) in enumerate(moves):
        if kind == "rapid":
            continue
        down = max(pts[0, 2], pts[-1, 2]) < SAFE_Z - 1e-6
        a0, a1 = pts[0, 3], pts[-1, 3]
        chord = math.hypot(*(pts[-1, :2] - pts[0, :2]))
        if kind == "line" and chord < 1e-6:
            if down and abs(a1 - a0) > tolerance + 1e-3:
                faults.append(f"move {k}: a turn of {a1 - a0:.2f} degrees with the knife down")
            continue
        if not down:
            continue
        # The written coordinates (4 decimals) bound how well a short line's heading is known.
        slack = 0.05 + math.degrees(2e-4 / chord)
        if kind == "line":
            h = _heading(pts)
            # A curve written as lines turns the blade along it, line by line: each line is off by about half
            # its turns to the lines before and after it. A corner has a turn move of its own between its lines.
            for j in (k - 1, k + 1):
                if 0 <= j < len(moves) and _is_cut_line(moves[j]):
                    slack += abs((_heading(moves[j][2]) - h + 180) % 360 - 180)
            err = max(abs((v - h + 180) % 360 - 180) for v in (a0, a1))
        else:
            d = np.diff(pts[:, :2], axis=0)
            keep = np.hypot(d[:, 0], d[:, 1]) > 1e-9
            heading = np.degrees(np.arctan2(d[keep, 1], d[keep, 0]))
            blade = (0.5 * (pts[:-1, 3] + pts[1:, 3]))[keep]
            err = float(np.abs((blade - heading + 180) % 360 - 180).max())
            slack += 0.5  # the flattened arc's chords
            if abs((a1 - a0) - math.degrees(arc[2])) > 1e-3:
                faults.append(f"move {k}: A turns {a1 - a0:.2f} over an arc of {math.degrees(arc[2]):.2f} degrees")
        if err > slack:
            faults.append(f"move {k} ({kind}): the blade {err:.2f} degrees off the cut")
    return faults


@pytest.mark.parametrize("tolerance", [10.0, 30.0, 90.0])
def test_tangential_knife_road(case, tolerance):
    g, _ = case
    d = g.to_dict()
    for c in d["commands"]:  # the drawing at the cutting height
        c[3] = DEPTH
        if c[0] == "B":
            c[6] = c[9] = DEPTH
    cut = direct(Geometry.from_dict(d))
    job = job_of(cut)
    job.apply_transformers([TangentialKnifeSpec(tolerance, 0.5, SAFE_Z)])
    moves = replay(job.to_gcode(KNIFE, CONTEXT)["text"], step=0.05)
    assert blade_faults(moves, tolerance) == []
    # Every corner sharper than the tolerance is turned at the lift height.
    lifted = [m for m in moves if m[0] == "line" and m[2][0, 2] >= SAFE_Z - 1e-6 and m[2][-1, 2] >= SAFE_Z - 1e-6
              and abs(m[2][-1, 3] - m[2][0, 3]) > 1e-6]
    assert len(lifted) >= (4 if tolerance < 90 else 2)  # the star's tips and the V's 175 degree turn at least
