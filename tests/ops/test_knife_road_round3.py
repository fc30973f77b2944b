"""A drag knife over drawings of several rings: the blade carried from one ring to the next.

A lifted blade keeps its heading through a travel. Every ring's arc-in assumed the blade already pointed along
the new ring, so from the second ring on the tip landed up to twice the offset from the ring's start and
wandered until it trailed in: two 20 mm squares 0.5 mm off at offset 0.25 (1.0 at 0.5), the letters of a word
0.15-0.5 mm. Each ring's arc-in now swings the blade round the ring's start from the heading the last cut left.

Judged by the trailing-blade simulation with the heading carried through travels, on the Ops and on LinuxCNC's
rs274 replay of the program.
"""
from __future__ import annotations

import numpy as np
import pytest

from tests import rs274
from tests.ops import knife_shapes as ks
from tests.ops.test_knife_road_round2 import CONTEXT, KNIFE, PIVOT_TOLERANCE


def _square(x, y, a=20.0, clockwise=False):
    pts = [(x + a, y), (x + a, y + a), (x, y + a), (x, y)]
    if clockwise:
        pts = [(x, y + a), (x + a, y + a), (x + a, y), (x, y)]
    return ((x, y), [(p,) for p in pts])


MULTI = {
    "two squares": lambda: [_square(0, 0), _square(30, 0)],
    "squares turning both ways": lambda: [_square(0, 0), _square(30, 5, clockwise=True), _square(0, 30, 10)],
    "Ag&": lambda: ks.text_contours("Ag&", size=10.0),
    "A8B": lambda: ks.text_contours("A8B", size=12.0),
}


def _tip_error(o, contours, off):
    return ks.far(np.vstack(ks.trail(ks.pivot_moves(o), off)), ks.drawn_lines(contours))


@pytest.mark.parametrize("off", [0.25, 0.5])
@pytest.mark.parametrize("name", list(MULTI))
def test_each_ring_starts_with_the_tip_on_it(name, off):
    pytest.importorskip("matplotlib")
    contours = MULTI[name]()
    o = ks.to_ops(contours)
    o.apply_drag_knife(off, 30.0)
    assert _tip_error(o, contours, off) < PIVOT_TOLERANCE + 2e-4
    # every stretch of the drawing is cut
    runs = ks.trail(ks.pivot_moves(o), off)
    dense = np.vstack([ks.shapely.get_coordinates(ks.shapely.segmentize(ln, 0.02)) for ln in ks.drawn_lines(contours)])
    assert ks.far(dense, [ks.shapely.LineString(r) for r in runs if len(r) > 1]) < 0.01


def test_a_single_ring_keeps_its_half_turn_arc_in():
    o = ks.to_ops([_square(0, 0)])
    o.apply_drag_knife(0.5, 30.0)
    c = [c for c in o.to_dict()["commands"] if "end" in c]
    assert c[0]["type"] == "MOVE_TO" and tuple(c[0]["end"][:2]) == (-0.5, 0.0)
    assert c[1]["type"] == "ARC_TO" and tuple(c[1]["end"][:2]) == (0.5, 0.0) and not c[1]["clockwise"]


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("name", ["two squares", "Ag&"])
def test_replayed_program_starts_each_ring_with_the_tip_on_it(name):
    pytest.importorskip("matplotlib")
    from tests.ops.test_knife_road import replay

    contours, off = MULTI[name](), 0.5
    o = ks.to_ops(contours)
    o.apply_drag_knife(off, 30.0)
    runs = ks.trail(replay(o.to_gcode(KNIFE, CONTEXT)["text"], step=0.002), off)
    assert ks.far(np.vstack(runs), ks.drawn_lines(contours)) < PIVOT_TOLERANCE
