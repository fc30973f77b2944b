"""Entries into uncut stock along the README's road, judged from the replayed program (rs274, shapely).

A helix or ramp that goes down into stock no earlier move cut must be one a cutter can follow: its tool centre
on a circle of at least a quarter of the tool radius (a ramp at least that long), descending no steeper than the
helix pitch over that circle. Where the tool barely fits a region and no such entry fits, the region is left out
and the planner says so.
"""

import math
import re

import pytest
import shapely
from shapely.geometry import Point, Polygon, box
from shapely.ops import unary_union

from .. import rs274
from . import drawing_oracle as D
from . import gcode_judge as J

PITCH = 1.0  # plan_clearing's default plunge_pitch
LEFT_OUT = re.compile(r"the region near \((-?[\d.]+), (-?[\d.]+)\) of ([\d.]+) mm2 is left out")


def lobe(radius):
    """A 20 mm room, a 2 mm channel from it and at its end a round lobe an r 1.5 tool barely fits."""
    shapes = [box(3, 5, 23, 25), box(22, 14, 30, 16), Point(31, 15).buffer(radius, 256)]
    page = D.Page(f"lobe{radius:g}", 40, 30).rect(3, 5, 23, 25).rect(22, 14, 30, 16).circle(31, 15, radius)
    return page.done(unary_union(shapes)), [(31, 15)]


def crossing(width, arms=((5, 35), (2, 28)), at=(20, 15)):
    """Two bars `width` wide crossing each other, as one outline: the tool fits only at the crossing."""
    (x0, x1), (y0, y1) = arms
    h = width / 2
    cx, cy = at
    ring = [(x0, cy - h), (cx - h, cy - h), (cx - h, y0), (cx + h, y0), (cx + h, cy - h), (x1, cy - h),
            (x1, cy + h), (cx + h, cy + h), (cx + h, y1), (cx - h, y1), (cx - h, cy + h), (x0, cy + h)]
    return D.Page(f"crossing{width:g}", 40, 30).path(ring).done(Polygon(ring)), [at]


def bent_slot(width):
    """An L-shaped slot a little wider than the tool: its tool-centre area is a strip no helix fits in."""
    h = width / 2
    ring = [(5, 5 - h), (30 + h, 5 - h), (30 + h, 25), (30 - h, 25), (30 - h, 5 + h), (5, 5 + h)]
    return D.Page(f"bentslot{width:g}", 40, 30).path(ring).done(Polygon(ring)), []


def trident(width):
    """Three bands too narrow for the tool meeting at one point: the tool fits only at the junction."""
    h, c = width / 2, (20.0, 15.0)
    bands = [shapely.affinity.rotate(box(c[0], c[1] - h, c[0] + 12, c[1] + h), a, origin=c) for a in (90, 210, 330)]
    area = unary_union(bands)
    return D.Page(f"trident{width:g}", 40, 30).path(list(area.exterior.coords)[:-1]).done(area), [c]


CASES = {
    "lobe1.55": lobe(1.55),
    "lobe1.51": lobe(1.51),
    "crossing2.15": crossing(2.15),
    "bentslot3.06": bent_slot(3.06),
    "trident2.62": trident(2.62),
}


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("name", list(CASES))
def test_entries_into_uncut_stock_are_ones_a_cutter_can_follow(name):
    drawing, left_out = CASES[name]
    r = 1.5
    run = D.run_case(D.Case(drawing, tool_radius=r, step_over=2.7, finishing=True))
    least = r / 4
    for d in J.descents(run.program, r):
        # Steeper than the pitch over the least circle: a helix smaller than it, or a plunge in many moves.
        assert d.steepest <= PITCH / (2 * math.pi * least) * 1.02, d
        # A ramp at least `least` long spans a circle of half that radius (a descent of a few hundredths, as a
        # trochoid's loop goes down, is no entry).
        assert d.drop <= 0.05 or d.span >= least / 2 - 2e-3, d
    # Each region no entry fits is named with its area: in a warning, or in the refusal of a face that has
    # no other region.
    said = [m for text in run.warnings + list(run.errors.values()) for m in LEFT_OUT.finditer(text)]
    said = sorted((float(m[1]), float(m[2]), float(m[3])) for m in said)
    assert len(said) == len(left_out), (run.warnings, run.errors)
    for (x, y, area), at in zip(said, sorted(left_out)):
        assert math.dist((x, y), at) < 1.0 and area > 0.5, (x, y, area)
    refused = [e for e in run.errors.values() if e.startswith("ValueError: tool_radius:")]
    assert len(run.errors) == len(refused), run.errors
    if refused:
        return
    # Nothing else is left: the oracle finds every other piece the tool fits cut, and no gouge.
    fails = D.check(run).failures()
    assert not fails, fails
