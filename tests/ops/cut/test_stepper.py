import math

import pytest

import tolvik.ops.cut.stepper as stepper_mod
from tolvik.ops.assembly.adaptive import target_area_per_distance
from tolvik.ops.cut.stepper import StepperOptions, StepResult, StepStatus, step
from tolvik.ops.part.cleared_area import ClearedArea

R, S = 3.0, 0.6
BIG = [[(-100.0, -100.0), (100.0, -100.0), (100.0, 100.0), (-100.0, 100.0)]]
# Area of the disk at the end of a straight step that the start disk does not cover.
M = math.pi * R * R - 2 * R * R * math.acos(S / (2 * R)) + (S / 2) * math.sqrt(4 * R * R - S * S)


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def around(*points, half=1e-3):
    """A valid area that admits only small squares around the given points."""
    return [box(x - half, y - half, x + half, y + half) for x, y in points]


def ahead(pos, heading, angle=0.0, k=1):
    return (pos[0] + k * S * math.cos(heading + angle), pos[1] + k * S * math.sin(heading + angle))


def opts(target, valid=BIG, max_def=0.5, **kw):
    return StepperOptions(target, S, R, max_def, valid, **kw)


# Everything at x < 0 is cleared; a tool at x = -1.5 moving along y engages 1.5 mm.
WALL = ClearedArea([box(-50.0, -50.0, 0.0, 50.0)])
WALL_POS = (-1.5, 0.0)
TARGET = target_area_per_distance(R, 1.5, S)


def test_module_tree_and_status_values():
    import importlib

    assert importlib.import_module("tolvik.ops.cut.stepper") is stepper_mod
    assert [repr(f()) for f in (StepStatus.ok, StepStatus.boundary_hit, StepStatus.lost_engagement,
                                StepStatus.no_convergence)] == ["Ok", "BoundaryHit", "LostEngagement", "NoConvergence"]
    assert StepStatus.ok() != StepStatus.ok()  # no comparison of its own
    with pytest.raises(TypeError):
        StepStatus()
    with pytest.raises(TypeError):
        StepResult()


def test_options_defaults_text_and_fields():
    o = StepperOptions(1.0, 0.5, 3.0, 0.5, [])
    assert (o.angle_min, o.angle_max, o.dir_sign) == (-math.pi / 4, math.pi / 4, 0.0)
    assert repr(o) == ("StepperOptions(target_apd=1.0000, step_len=0.500, R=3.0, max_def=0.50, angle_min=-0.785, "
                       "angle_max=0.785, dir_sign=0.0)")
    o.valid_area = [[(0, 0), (1, 0), (1, 1)]]
    o.radius = 2
    assert o.valid_area == [[(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]] and o.radius == 2.0
    o.max_deflection = -1.0  # stored unvalidated; the step refuses it
    assert o.max_deflection == -1.0


@pytest.mark.parametrize("bad", [0.0, -0.6, math.nan, math.inf])
def test_step_length_must_be_positive_and_finite(bad):
    with pytest.raises(ValueError, match="step_length"):
        StepperOptions(1.0, bad, 3.0, 0.5, [])
    o = StepperOptions(1.0, 0.5, 3.0, 0.5, [])
    with pytest.raises(ValueError, match="step_length"):
        o.step_length = bad
    assert o.step_length == 0.5


@pytest.mark.parametrize(
    "args, name",
    [
        (("x", 0.5, 3.0, 0.5, []), "target_area_pd"),
        ((1.0, None, 3.0, 0.5, []), "step_length"),
        ((1.0, 0.5, "3", 0.5, []), "radius"),
        ((1.0, 0.5, 3.0, [], []), "max_deflection"),
        ((1.0, 0.5, 3.0, 0.5, [[[0.0, None]]]), "valid_area"),
        ((1.0, 0.5, 3.0, 0.5, [], "a"), "angle_min"),
        ((1.0, 0.5, 3.0, 0.5, [], 0.0, "b"), "angle_max"),
        ((1.0, 0.5, 3.0, 0.5, [], 0.0, 0.0, None), "dir_sign"),
    ],
)
def test_options_argument_errors(args, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        StepperOptions(*args)
    o = StepperOptions(1.0, 0.5, 3.0, 0.5, [])
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        setattr(o, name, object())


@pytest.mark.parametrize(
    "args, name",
    [
        ((None, (0.0, 0.0), 0.0, 0.0, None), "cleared"),
        ((WALL, [0.0, 0.0], 0.0, 0.0, None), "pos"),
        ((WALL, (0.0, 0.0), "h", 0.0, None), "heading"),
        ((WALL, (0.0, 0.0), 0.0, "p", None), "predicted_angle"),
        ((WALL, (0.0, 0.0), 0.0, 0.0, None), "opts"),
    ],
)
def test_step_argument_errors(args, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        step(*args)


def test_converged_first_trial_along_a_wall():
    r = step(WALL, WALL_POS, math.pi / 2, 0.0, opts(TARGET))
    assert repr(r.status) == "Ok" and r.iters == 1 and r.iteration_angle == 0.0
    assert r.next == pytest.approx(ahead(WALL_POS, math.pi / 2))
    assert r.heading == pytest.approx(math.pi / 2)
    assert r.cut_area == pytest.approx(TARGET * S, rel=0.01)
    assert repr(r) == "StepResult(next=(-1.500,0.600), heading=1.571, status=Ok)"


def test_search_steers_to_the_target():
    # A thinner engagement target makes the tool turn left, into the cleared side.
    target = target_area_per_distance(R, 1.0, S)
    r = step(WALL, WALL_POS, math.pi / 2, 0.0, opts(target))
    assert repr(r.status) == "Ok" and 1 < r.iters <= 20
    assert 0.0 < r.iteration_angle <= 0.5
    assert r.cut_area / S == pytest.approx(target, abs=0.01 * target)


def test_clamped_prediction_and_repeats_end_the_search():
    h = math.pi / 2
    # Only the trial at the clamped angle lies in the valid area; the later
    # proposals repeat it until four repeats end the search.
    o = opts(TARGET, valid=around(ahead(WALL_POS, h, 0.5)))
    r = step(WALL, WALL_POS, h, 2.0, o)
    assert r.iteration_angle == 0.5 and r.next == pytest.approx(ahead(WALL_POS, h, 0.5))
    assert r.iters == 7 and 0.0 < r.cut_area < TARGET * S


# Material on the right of travel for heading +pi/2, on the left for -pi/2.
@pytest.mark.parametrize(
    "heading, dir_sign, status",
    [
        (math.pi / 2, 0.0, "Ok"),
        (math.pi / 2, -1.0, "Ok"),
        (math.pi / 2, 1.0, "LostEngagement"),
        (-math.pi / 2, 1.0, "Ok"),
        (-math.pi / 2, -1.0, "LostEngagement"),
    ],
)
def test_wrong_side_cuts(heading, dir_sign, status):
    o = opts(TARGET, valid=around(ahead(WALL_POS, heading)), dir_sign=dir_sign)
    r = step(WALL, WALL_POS, heading, 0.0, o)
    assert repr(r.status) == status
    assert r.iters == (1 if status == "Ok" else 20)
    assert r.cut_area == pytest.approx(TARGET * S, rel=0.01)


def test_wrong_side_only_ends_the_search_with_a_free_valid_area():
    r = step(WALL, WALL_POS, math.pi / 2, 0.0, opts(TARGET, dir_sign=1.0))
    assert r.iters <= 3


# A fresh cut of a given share of the full-slot crescent: clear the band y > y0
# in front of a tool at the origin heading +x.
def slot_share(y0):
    area = ClearedArea([box(-50.0, y0, 50.0, 50.0)])
    total = area.cut_area((0.0, 0.0), (S, 0.0), R)
    return area, total


def test_full_slot_above_095_is_lost_even_when_converged():
    r = step(ClearedArea(), (0.0, 0.0), 0.0, 0.0, opts(M / S, valid=around((S, 0.0))))
    assert r.iters == 1 and r.cut_area == pytest.approx(M)
    assert repr(r.status) == "LostEngagement"


@pytest.mark.parametrize("converge, status", [(True, "Ok"), (False, "LostEngagement")])
def test_between_085_and_095_only_a_converged_search_is_ok(converge, status):
    area, total = slot_share(2.2)
    assert 0.85 * M < total <= 0.95 * M
    target = total / S if converge else 0.8 * total / S
    r = step(area, (0.0, 0.0), 0.0, 0.0, opts(target, valid=around((S, 0.0))))
    assert r.cut_area == pytest.approx(total) and repr(r.status) == status


# Cleared up to x = xc: the first straight step from the origin cuts nothing.
def strip(xc):
    return ClearedArea([box(-50.0, -50.0, xc, 50.0)])


def test_look_ahead_keeps_a_weak_step_with_a_good_next_one():
    valid = [box(0.5, -1e-3, 1.3, 1e-3)]  # the straight step and the one after it
    r = step(strip(3.6), (0.0, 0.0), 0.0, 0.0, opts(0.5, valid=valid))
    assert repr(r.status) == "Ok" and r.iters == 4  # nothing engaged: the search ends at iteration index 3
    assert r.next == pytest.approx((S, 0.0)) and r.cut_area == 0.0 and r.iteration_angle == 0.0


def test_fallback_sweep_finds_a_step_whose_probe_bites():
    r = step(strip(4.3), (0.0, 0.0), 0.0, 0.0, opts(0.5))
    assert repr(r.status) == "Ok" and r.cut_area == 0.0
    assert r.iteration_angle in (0.0, 0.25, -0.25, 0.5, -0.5)
    assert r.next == pytest.approx(ahead((0.0, 0.0), 0.0, r.iteration_angle))
    assert r.heading == pytest.approx(r.iteration_angle)


def test_fallback_sweep_refuses_an_empty_angle_window():
    with pytest.raises(RuntimeError, match="internal error"):
        step(strip(4.3), (0.0, 0.0), 0.0, 0.0, opts(0.5, angle_min=0.5, angle_max=-0.5))


def test_empty_valid_area_loses_engagement_at_the_start():
    r = step(WALL, (1.0, 2.0), 1.5 * math.pi, 0.0, opts(TARGET, valid=[]))
    assert repr(r.status) == "LostEngagement" and r.next == (1.0, 2.0)
    assert r.iters == 4 and r.cut_area == 0.0 and r.iteration_angle == 0.0
    assert r.heading == pytest.approx(-math.pi / 2)


def test_short_rings_of_the_valid_area_are_ignored():
    valid = [[(0.0, 0.0), (1.0, 1.0)]] + BIG
    r = step(WALL, WALL_POS, math.pi / 2, 0.0, opts(TARGET, valid=valid))
    assert repr(r.status) == "Ok" and r.iters == 1


@pytest.mark.parametrize("bad", [-0.1, math.nan])
def test_bad_max_deflection_is_refused(bad):
    with pytest.raises(ValueError, match="^opts.max_deflection must be non-negative, got "):
        step(WALL, WALL_POS, math.pi / 2, 0.0, opts(TARGET, max_def=bad))
