"""Knives on tight curves: font text ("Ag&", "S"), a tight S, small circles and a cubic with a cusp.

- Drag knife: the pivot along a Bézier was the curve's control points shifted along its end tangents, cut into
  pieces of a few degrees of turn until that stayed within 0.005 mm of the curve shifted along its own tangent:
  text came out with 4 to 11 times its moves ("Ag&" with a 1 mm blade: 905 for 81), and a dialect without a
  cubic template flattened every piece again. The pivot now follows that path as arcs within the same 0.005 mm
  (about 3 times the moves, and an arc is written as one G2/G3). At a cusp (a cubic that stops and turns back)
  the pivot ran through with the blade trailing 0.5 mm off; it now swivels round it, lifted.
- Tangential knife: a curve written as lines turned the blade evenly along each line, from the tangent at one
  end to the tangent at the other, while the line runs along its chord: the blade was up to 7 degrees off the
  line it cut. Curves that turn the axis are now written as lines that turn 2 degrees at most. At a cusp the
  blade ran on unturned, cutting the rest of the curve and the next cut backwards; it now lifts and turns round.

The pivot and the tip are judged by a simulation of the trailing blade and shapely, on the Ops and on LinuxCNC's
rs274 replay of the program; the tangential blade by the replay against the drawn curve's tangent.
"""
from __future__ import annotations

import math

import numpy as np
import pytest

from tests import rs274
from tests.ops import knife_shapes as ks
from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec

pytest.importorskip("matplotlib")

KNIFE = GcodeDialectSpec(laser_on="M3 S{power:.0f}", laser_off="M5", preamble=["G21", "G90", "G17"],
                         postscript=["M5", "M2"], modal_feedrate=True, gcode_precision=4)
CONTEXT = {"default_head_uid": "knife", "heads": [{"uid": "knife", "tool_number": 1, "max_power": 1000}]}
SAFE_Z = 2.0
PIVOT_TOLERANCE = 0.005

SHAPES = ks.shapes()


@pytest.mark.parametrize("off", [0.25, 0.5, 1.0])
@pytest.mark.parametrize("name", list(SHAPES))
def test_drag_knife_pivot_follows_tight_curves(name, off):
    contours = SHAPES[name]
    o = ks.to_ops(contours)
    before = ks.moving_count(o)
    o.apply_drag_knife(off, 30.0)
    # the sampled pivot against the finely sampled ideal: a little slack for the two samplings
    assert ks.far(ks.curve_pivot_points(o, contours, off), ks.ideal_pivot(contours, off)) < PIVOT_TOLERANCE + 2e-4
    runs = ks.tip_path(o, off)
    drawn = ks.drawn_lines(contours)
    assert ks.far(np.vstack(runs), drawn) < PIVOT_TOLERANCE + 2e-4, "the tip cuts off the drawing"
    dense = np.vstack([ks.shapely.get_coordinates(ks.shapely.segmentize(ln, 0.02)) for ln in drawn])
    cut = [ks.shapely.LineString(r) for r in runs if len(r) > 1]
    assert ks.far(dense, cut) < 0.01, "a stretch of the drawing is left uncut"
    # an arc-in, an arc-out and a swivel per corner, and a few pivot pieces per curve
    assert ks.moving_count(o) <= 4 * before + 24


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("off", [0.25, 1.0])
@pytest.mark.parametrize("name", ["Ag&", "circle r0.5"])
def test_drag_knife_program_keeps_the_tip_on_tight_curves(name, off):
    # The pivot's arcs are written as arcs, so the replayed tip keeps the tolerance in a dialect without a cubic
    # template too (which flattens cubics to 0.01 mm).
    from tests.ops.test_knife_road import replay

    o = ks.to_ops(SHAPES[name])
    o.apply_drag_knife(off, 30.0)
    runs = ks.trail(replay(o.to_gcode(KNIFE, CONTEXT)["text"], step=0.002), off)
    assert ks.far(np.vstack(runs), ks.drawn_lines(SHAPES[name])) < PIVOT_TOLERANCE


def test_drag_knife_swivels_round_a_cusp_lifted():
    o = ks.to_ops(ks.cusp())  # the cubic stops at (2, 3) heading up and leaves it heading down
    o.apply_drag_knife(0.5, 30.0)
    cmds = o.to_dict()["commands"]
    at, swivels = None, []
    for k, c in enumerate(cmds):
        if c["type"] == "ARC_TO" and at is not None:
            centre = (at[0] + c["center_offset"][0], at[1] + c["center_offset"][1])
            lifted = cmds[k - 1]["type"] == "SET_POWER" and cmds[k - 1]["power"] == 0.0
            swivels.append((round(centre[0], 9), round(centre[1], 9), lifted))
        if "end" in c:
            at = c["end"]
    assert (2.0, 3.0, True) in swivels


# A cubic that all but stops where it turns back (its end control point a hair off the cusp) put a pivot
# control point 2600 mm away: the pivot's derivative there is huge. It is now cut there like a cusp.
@pytest.mark.parametrize("eps", [1e-2, 1e-4, 1e-6])
@pytest.mark.parametrize("off", [0.25, 1.0])
def test_drag_knife_takes_a_near_cusp_as_a_corner(eps, off):
    contours = [((0.0, 0.0), [((4.0, 4.0), (0.0, 4.0), (4.0 + eps, 0.0)), ((0.0, 0.0),)])]
    o = ks.to_ops(contours)
    o.apply_drag_knife(off, 30.0)
    drawn = ks.drawn_lines(contours)
    pivot = np.vstack([m[2] for m in ks.pivot_moves(o)])
    assert ks.far(pivot, drawn) <= off + 1e-3
    assert ks.far(np.vstack(ks.tip_path(o, off)), drawn) < PIVOT_TOLERANCE


def _replayed(contours, tolerance=30.0):
    o = ks.to_ops(contours, z=-0.3)
    o.apply_tangential_knife(tolerance, 0.5, SAFE_Z)
    program = o.to_gcode(KNIFE, CONTEXT)["text"]
    res = rs274.replay(program)
    assert res.ended, res.summary()
    return program, list(rs274.motions(res.canon))


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("name", list(SHAPES))
def test_tangential_blade_follows_tight_curves_written_as_lines(name):
    _, moves = _replayed(SHAPES[name])
    vs_tangent, vs_motion = ks.heading_errors(moves, SHAPES[name], SAFE_Z)
    # the pieces' even turn keeps within half a degree of the tangent (a little more between samples)
    assert vs_tangent < 1.25
    # the lines turn 2 degrees at most, the blade turning evenly along each
    assert vs_motion < 2.0


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
def test_tangential_blade_turns_round_a_cusp_in_the_air():
    _, moves = _replayed(ks.cusp())
    # the blade's A at the cusp (2, 3) with the knife at the lift height: lifted at +90 (up), turned to -90
    at_cusp = [round(v[3], 6) for name, start, v in moves
               if name == "STRAIGHT_FEED" and v[2] >= SAFE_Z - 1e-6 and math.dist(v[:2], (2.0, 3.0)) < 1e-6]
    assert at_cusp == pytest.approx([90.0, -90.0], abs=1e-3)


def _program(build):
    o = Ops()
    o.set_feed_rate(1000)
    o.set_power(0.5)
    build(o)
    return o.to_gcode(KNIFE, CONTEXT)["text"]


@pytest.mark.parametrize("extra", [None, {"A": 30.0}], ids=["no axis", "axis unchanged"])
def test_curves_that_turn_no_axis_are_written_as_before(extra):
    # A curve that turns no rotary axis keeps the lines of the curves' flattening.
    def curve(o):
        o.move_to(0, 0, 0, extra)
        o.bezier_to((1, 0, 0), (1, 1, 0), (0, 1, 0), extra)
        o.quadratic_bezier_to((-1, 1, 0), (-1, 0, 0), extra)

    def flattened(o):
        curve(o)
        o.linearize_curves()

    assert _program(curve) == _program(flattened)
