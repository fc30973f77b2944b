"""Cutting moves along the README's road are no shorter than the path tolerance where the drawing allows.

A controller plans its feed a fixed number of moves ahead: a program of thousands of moves of a few hundredths of a
millimetre starves its look-ahead and the tool crawls. The phrases come from a system font through matplotlib's
TextPath, written as an SVG path of its own curves; the moves are counted in the program replayed by rs274.
"""

import math

import numpy as np
import pytest
import shapely

from .. import rs274
from . import drawing_oracle as D
from . import gcode_judge as J

TOL = 0.05  # mm: the path tolerance


def phrase(text, family, height, margin=5.0):
    """A phrase `height` mm high in a system font, as one SVG path of the font's own lines and curves."""
    from matplotlib.font_manager import FontProperties
    from matplotlib.path import Path
    from matplotlib.textpath import TextPath

    tp = TextPath((0, 0), text, size=height, prop=FontProperties(family=family))
    (x0, y0), (x1, y1) = tp.vertices.min(axis=0), tp.vertices.max(axis=0)
    w, h = x1 - x0 + 2 * margin, y1 - y0 + 2 * margin
    shift = np.array([margin - x0, margin - y0])
    d = []
    for verts, code in tp.iter_segments(curves=True, simplify=False):
        v = (np.asarray(verts, float).reshape(-1, 2) + shift) * [1, -1] + [0, h]  # page y runs down
        op = {Path.MOVETO: "M", Path.LINETO: "L", Path.CURVE3: "Q", Path.CURVE4: "C"}.get(code)
        if code == Path.CLOSEPOLY:
            d.append("Z")
        elif op:
            d.append(op + " ".join(f"{x:.4f} {y:.4f}" for x, y in v))
    rings = [np.asarray(p) + shift for p in tp.to_polygons(closed_only=True)]
    area = D.evenodd([[tuple(q) for q in r[:-1]] for r in rings if len(r) > 3])
    name = f"phrase-{text.replace(' ', '_')}-{family.replace(' ', '')}"
    return D.Drawing(name, w, h, f'<path fill-rule="evenodd" d="{" ".join(d)}"/>', shapely.to_wkt(area, -1))


def short_cutting_moves(program):
    """(cutting moves below the stock top, those shorter than the tolerance), arcs counted whole."""
    cuts = [m for m in J.moves(program) if not m.rapid and min(p[2] for p in m.pts) < -1e-3]
    run = [sum(math.dist(p[:2], q[:2]) for p, q in zip(m.pts, m.pts[1:])) for m in cuts]
    # a move straight down in z is no short move in xy
    flat = [r for r, m in zip(run, cuts) if abs(m.pts[0][2] - m.pts[-1][2]) < 1e-3]
    return len(flat), sum(1 for r in flat if r < TOL)


def short_by_kind(case):
    """{step kind: (cutting moves at a constant depth below the stock top, those shorter than the tolerance)}
    over every face of the case's drawing, each step's output replayed on its own."""
    import warnings

    from tolvik.cnc.execution.intent import create_intent, run_intent

    from . import pocket_oracle as O

    part = D.part_of(case.drawing)
    out = {}
    for fid in part.face_ids:
        done = []
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                plan = D._plan(part, fid, case)
            except ValueError:
                continue
            run_intent(create_intent(plan, part, 1), on_completed=done.append)
        for c in done:
            kind = c.key.split(":")[-1]
            if c.output is None or not hasattr(c.output, "ops") or kind.isdigit():
                continue
            mv = O.replay(c.output.ops)
            sel = mv.feed & (np.minimum(mv.p0[:, 2], mv.p1[:, 2]) < -1e-3) & (np.abs(mv.p0[:, 2] - mv.p1[:, 2]) < 1e-3)
            per = {}
            for k, length in zip(mv.cmd[sel], np.hypot(*(mv.p1[sel, :2] - mv.p0[sel, :2]).T)):
                per[k] = per.get(k, 0.0) + length
            n, s = out.get(kind, (0, 0))
            out[kind] = (n + len(per), s + sum(1 for v in per.values() if v < TOL))
    return out


def _fonts():
    from matplotlib import font_manager

    return {f.name for f in font_manager.fontManager.ttflist}


# A phrase at r 0.5 with finishing: helices of a twentieth of a millimetre where the tool barely fitted a stroke
# went down in moves of a hundredth, and each slot along a stroke reached its far tip, and its start beside the
# entry point, by moves of a few hundredths.
@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("text, family, height", [("Quick fox", "DejaVu Serif", 12.0),
                                                  ("Milling", "DejaVu Sans", 14.0)])
def test_a_phrase_at_a_small_tool_is_cut_in_moves_no_shorter_than_the_tolerance(text, family, height):
    if family not in _fonts():
        pytest.skip(f"{family} is not installed")
    case = D.Case(phrase(text, family, height), 0.5, 0.45, True)
    run = D.run_case(case)
    assert not [e for e in run.errors.values() if not e.startswith("ValueError: tool_radius:")], run.errors
    moves, short = short_cutting_moves(run.program)
    assert moves > 500 and short <= 0.03 * moves, (short, moves)
    # The entry and passage motions keep moves shorter than the tolerance only at turns too tight for a full one.
    for kind, (n, s) in short_by_kind(case).items():
        if kind in ("helix", "spiral", "slot", "toroidal_clear"):
            assert s <= 0.02 * n, (kind, s, n)
