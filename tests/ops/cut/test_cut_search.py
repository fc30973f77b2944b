import math

import pytest

from tolvik.ops.cut.search import ToolPose, search_frontier_engagement
from tolvik.ops.part import StockRegion
from tolvik.ops.part.cleared_area import ClearedArea

R, S = 3.0, 0.6
INF = math.inf


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


REGION = StockRegion(box(-50.0, -50.0, 50.0, 50.0))
SQUARE = ClearedArea([box(0.0, 0.0, 10.0, 10.0)])
INSET = 1.5 / math.sqrt(2.0)  # a corner moved inward by radius - advance along its diagonal


def search(cleared, seed, heading, advance=1.5, lo=0.0, hi=INF, region=REGION, step_length=S):
    return search_frontier_engagement(cleared, region, ToolPose(seed, heading), R, step_length, advance, lo, hi)


def test_tool_pose():
    p = ToolPose((1.0, 2.0, 3.0), 0.5)
    assert p.pos == (1.0, 2.0, 3.0) and p.heading == 0.5
    assert repr(p) == "ToolPose(pos=(1.000,2.000,3.000), heading=0.500)"
    with pytest.raises(ValueError, match="expected tuple of length 3, but got tuple of length 2"):
        ToolPose((1.0, 2.0), 0.0)
    with pytest.raises(TypeError, match="argument 'pos'"):
        ToolPose([1.0, 2.0, 3.0], 0.0)
    with pytest.raises(TypeError, match="argument 'heading'"):
        ToolPose((1.0, 2.0, 3.0), "h")


def test_empty_cleared_area_finds_nothing():
    assert search(ClearedArea(), (0.0, 0.0, 0.0), 0.0) is None


@pytest.mark.parametrize(
    "heading, pos, walk_heading",
    [
        # Along the counter-clockwise ring's order: the walk goes forward from
        # the nearest vertex (0, 0), which it does not probe, to (10, 0).
        (0.0, (10.0 - INSET, INSET), math.pi / 2),
        # Against it: backward to (0, 10), heading on towards (10, 10).
        (math.pi, (INSET, 10.0 - INSET), 0.0),
    ],
)
def test_frontier_walk_takes_the_first_vertex_that_bites(heading, pos, walk_heading):
    hit = search(SQUARE, (5.0, -1.0, -2.0), heading)
    assert hit.pos == pytest.approx((*pos, -2.0)) and hit.pos[2] == -2.0
    assert hit.heading == pytest.approx(walk_heading)


def test_advance_at_least_the_radius_probes_the_vertices_themselves():
    hit = search(SQUARE, (5.0, -1.0, 0.0), 0.0, advance=5.0)
    assert hit.pos == pytest.approx((10.0, 0.0, 0.0))


def test_a_band_no_vertex_meets_falls_back_to_the_envelope():
    region = StockRegion(box(-20.0, -20.0, 20.0, 20.0))
    # A full-slot probe only happens away from the cleared square: on the
    # envelope, the sample nearest the seed wins.
    full = SQUARE.cut_area((0.0, -30.0), (S, -30.0), R)
    seed = (3.0, -18.0, 1.0)
    hit = search(SQUARE, seed, 0.0, lo=full * 0.999, hi=full * 1.001, region=region)
    assert hit is not None
    x, y, z = hit.pos
    assert y == pytest.approx(-17.0) and z == 1.0
    step = 34.0 / math.ceil(34.0 / (2 * S))
    nearest = min((-17.0 + k * step for k in range(30)), key=lambda v: abs(v - seed[0]))
    assert x == pytest.approx(nearest)
    assert hit.heading in (pytest.approx(0.0), pytest.approx(math.pi))


def test_a_band_nothing_meets_gives_none():
    assert search(SQUARE, (5.0, -1.0, 0.0), 0.0, lo=1e6) is None


def test_tiny_step_length_meets_the_sample_cap():
    with pytest.raises(ValueError, match="cap"):
        search(SQUARE, (5.0, -1.0, 0.0), 0.0, lo=1e6, step_length=1e-9)


@pytest.mark.parametrize("bad", [0.0, -1.0, math.nan, INF])
def test_step_length_must_be_positive_and_finite(bad):
    with pytest.raises(ValueError, match="step_length"):
        search(SQUARE, (5.0, -1.0, 0.0), 0.0, step_length=bad)


@pytest.mark.parametrize(
    "index, name",
    [(0, "cleared"), (1, "region"), (2, "start"), (3, "radius"), (4, "step_length"), (5, "advance"),
     (6, "min_cut_area"), (7, "max_cut_area")],
)
def test_argument_errors_name_the_parameter(index, name):
    args = [SQUARE, REGION, ToolPose((0.0, 0.0, 0.0), 0.0), R, S, 1.5, 0.0, INF]
    args[index] = "bad"
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        search_frontier_engagement(*args)
