import math

import pytest

from tolvik.ops.assembly import adaptive
from tolvik.ops.assembly.adaptive import AdaptiveClearingSpec, target_area_per_distance

DEFAULTS = dict(tool_radius=3.0, step_over=1.5, step_length=0.6, target_z=-5.0, safe_z=2.0, max_deflection_deg=30.0,
                wall_margin=0.0, area_tolerance=1.0, cut_direction="ccw", start_pos=None, start_heading=None,
                expansion_batch_size=20, trace_path=None, tolerance=0.1)


def test_defaults_and_values_are_kept_unchanged():
    s = AdaptiveClearingSpec()
    assert {k: getattr(s, k) for k in DEFAULTS} == DEFAULTS
    t = AdaptiveClearingSpec(2.0, cut_direction="CW", start_pos=(1.0, 2.0), start_heading=0.5, trace_path="t.bin",
                             expansion_batch_size=3)
    assert (t.tool_radius, t.cut_direction, t.start_pos, t.start_heading, t.trace_path, t.expansion_batch_size) == (
        2.0, "CW", (1.0, 2.0), 0.5, "t.bin", 3)
    with pytest.raises(AttributeError):
        t.tool_radius = 1.0


def test_equality_is_by_value():
    assert AdaptiveClearingSpec() == AdaptiveClearingSpec()
    assert AdaptiveClearingSpec() != AdaptiveClearingSpec(trace_path="x")
    assert AdaptiveClearingSpec(tool_radius=math.nan) != AdaptiveClearingSpec(tool_radius=math.nan)
    assert AdaptiveClearingSpec(start_pos=(1.0, 2.0)) == AdaptiveClearingSpec(start_pos=(1.0, 2.0))
    assert AdaptiveClearingSpec(cut_direction="cw") != AdaptiveClearingSpec(cut_direction="CW")
    assert AdaptiveClearingSpec().__eq__(1) is NotImplemented
    with pytest.raises(TypeError):
        AdaptiveClearingSpec() < AdaptiveClearingSpec()  # noqa: B015
    with pytest.raises(TypeError):
        hash(AdaptiveClearingSpec())


@pytest.mark.parametrize(
    "kw, exc, name",
    [
        (dict(tool_radius="3"), TypeError, "tool_radius"),
        (dict(cut_direction=1), TypeError, "cut_direction"),
        (dict(start_pos=[1.0, 2.0]), TypeError, "start_pos"),
        (dict(start_heading="n"), TypeError, "start_heading"),
        (dict(expansion_batch_size=2.5), TypeError, "expansion_batch_size"),
        (dict(trace_path=3), TypeError, "trace_path"),
        (dict(tolerance=None), TypeError, "tolerance"),
    ],
)
def test_argument_errors(kw, exc, name):
    with pytest.raises(exc, match=f"argument '{name}'"):
        AdaptiveClearingSpec(**kw)


def test_bad_counts_and_points():
    with pytest.raises(OverflowError):
        AdaptiveClearingSpec(expansion_batch_size=-1)
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        AdaptiveClearingSpec(start_pos=(1.0, 2.0, 3.0))


def test_module_holds_the_errors_and_the_new_names():
    assert issubclass(adaptive.RoutingError, RuntimeError)
    assert issubclass(adaptive.ResumePointNotFoundError, RuntimeError)
    assert {"AdaptiveClearingSpec", "target_area_per_distance"} <= set(adaptive.__all__)


@pytest.mark.parametrize(
    "r, a, s, expected",
    [
        (3.0, 0.0, 0.6, 0.0),
        (3.0, -1.0, 0.6, 0.0),
        (0.0, 1.5, 0.6, 1.5),
        (-2.0, -1.0, 0.6, 0.0),
        (3.0, 1.5, 0.0, 1.5),
    ],
)
def test_target_area_edge_values(r, a, s, expected):
    assert target_area_per_distance(r, a, s) == expected


def test_target_area_tracks_the_step_over():
    v = target_area_per_distance(3.0, 1.5, 0.6)
    assert 1.49 < v < 1.5
    slot = target_area_per_distance(3.0, 6.0, 0.6)
    assert slot == pytest.approx(5.99, abs=0.01) and target_area_per_distance(3.0, 9.0, 0.6) == slot
    # Between half and full slot the area grows monotonically.
    values = [target_area_per_distance(3.0, a, 0.6) for a in (0.5, 1.0, 2.0, 3.0, 4.0, 5.0)]
    assert values == sorted(values)


def test_target_area_matches_the_cut_of_a_wall_step():
    from tolvik.ops.part.cleared_area import ClearedArea

    area = ClearedArea([[(-50.0, -50.0), (0.0, -50.0), (0.0, 50.0), (-50.0, 50.0)]])
    for a in (0.5, 1.5, 4.0):
        cut = area.cut_area((a - 3.0, 0.0), (a - 3.0, 0.6), 3.0)
        assert cut / 0.6 == pytest.approx(target_area_per_distance(3.0, a, 0.6), rel=2e-3)


def test_target_area_argument_errors_and_nan_radius():
    with pytest.raises(TypeError, match="argument 'advance'"):
        target_area_per_distance(3.0, "a", 0.6)
    with pytest.raises(ValueError, match="^radius must not be NaN$"):
        target_area_per_distance(math.nan, 1.5, 0.6)
