import math

import pytest

from tolvik.geo.algo import ramp
from tolvik.geo.algo.ramp import RampStyle, generate_ramp_3d

LINEAR, ZIG_ZAG = RampStyle.LINEAR, RampStyle.ZIG_ZAG


def test_module_surface():
    assert ramp.__doc__.startswith("Ramp entry path generation for milling.\n\n")
    assert ramp.__all__ == ["RampStyle", "generate_ramp_3d"]
    assert generate_ramp_3d.__doc__.splitlines()[2] == "Generate a ramp entry polyline."
    assert ":param style: Ramp style \u2014 LINEAR or ZIG_ZAG (default LINEAR)." in generate_ramp_3d.__doc__


@pytest.mark.parametrize("member, value, text", [(LINEAR, 0, "RampStyle.LINEAR"), (ZIG_ZAG, 1, "RampStyle.ZIG_ZAG")])
def test_style_members(member, value, text):
    assert int(member) == value
    assert str(member) == repr(member) == text
    assert member is getattr(RampStyle, text.split(".")[1])
    with pytest.raises(TypeError):
        RampStyle()


def test_gentle_ramp_is_not_lengthened():
    points = generate_ramp_3d((0, 0), (10, 0), 0, -1)
    assert len(points) == 101
    for i, (x, y, z) in enumerate(points):
        assert (x, y, z) == pytest.approx((i / 10, 0, -i / 100), abs=1e-12)


def test_steep_ramp_is_lengthened_at_both_ends():
    points = generate_ramp_3d((0, 0), (1, 0), 0, -2)
    assert points[0] == pytest.approx((-0.5, 0, 0), abs=1e-12)
    assert points[-1] == pytest.approx((1.5, 0, -2), abs=1e-12)
    # The lengthened ramp descends at exactly the allowed angle.
    assert math.degrees(math.atan2(2, points[-1][0] - points[0][0])) == pytest.approx(45)


def test_steep_zig_zag_weaves_four_waves():
    points = generate_ramp_3d((0, 0), (1, 0), 0, -2, style=ZIG_ZAG, lateral_amplitude=1.0)
    n = len(points) - 1
    assert points[1] == pytest.approx((-0.41, 0.93, -0.1), abs=0.02)
    for i, (x, y, _) in enumerate(points):
        assert y == pytest.approx(math.sin(8 * math.pi * i / n), abs=1e-9)
    assert points[-1] == pytest.approx((1.5, 0, -2), abs=1e-12)


def test_zig_zag_weaves_to_the_left_of_travel():
    points = generate_ramp_3d((0, 0), (10, 0), 0, -1, 45.0, ZIG_ZAG, 0.5)
    assert points[1] == pytest.approx((0.1, 0.5 * math.sin(0.08 * math.pi), -0.01), abs=1e-12)
    # Travelling -y, left is +x.
    down = generate_ramp_3d((0, 0), (0, -10), 0, -1, 45.0, ZIG_ZAG, 0.5)
    assert down[1] == pytest.approx((0.5 * math.sin(0.08 * math.pi), -0.1, -0.01), abs=1e-12)


@pytest.mark.parametrize(
    "end, angle, expected_points, expected_start",
    [
        # 100 x the direct distance at most.
        ((0.01, 0), 45.0, 11, -(1 - 0.01) / 2),
        ((1, 0), 0.0, 1001, -99 / 2),
        ((1, 0), -5.0, 1001, -99 / 2),
    ],
)
def test_lengthening_is_capped(end, angle, expected_points, expected_start):
    points = generate_ramp_3d((0, 0), end, 0, -2, angle)
    assert len(points) == expected_points
    assert points[0] == pytest.approx((expected_start, 0, 0), abs=1e-9)
    assert points[-1] == pytest.approx((end[0] - expected_start, 0, -2), abs=1e-9)


def test_negative_amplitude_is_linear():
    args = ((0, 0), (3, 4), 0, -1, 45.0)
    assert generate_ramp_3d(*args, ZIG_ZAG, -2.0) == generate_ramp_3d(*args, LINEAR)


@pytest.mark.parametrize(
    "start, end, z_start, z_end",
    [((1, 1), (1, 1), 0, -1), ((0, 0), (1, 0), 0, 0), ((0, 0), (1, 0), -1, 0)],
)
def test_degenerate_ramps_give_nothing(start, end, z_start, z_end):
    assert generate_ramp_3d(start, end, z_start, z_end) == []


@pytest.mark.parametrize("end", [(200_000, 0), (math.inf, 0)])
def test_segment_count_is_capped(end):
    points = generate_ramp_3d((0, 0), end, 0, -1)
    assert len(points) == 1_000_001


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"style": 1}, "argument 'style': 'int' object is not an instance of 'RampStyle'"),
        ({"style": None}, "argument 'style': 'None' is not an instance of 'RampStyle'"),
        ({"start": [0, 0]}, "argument 'start': 'list' object is not an instance of 'tuple'"),
        ({"end": (1, 2, 3)}, "argument 'end': expected a tuple of 2 floats"),
    ],
)
def test_argument_errors(kwargs, message):
    with pytest.raises(TypeError) as exc:
        generate_ramp_3d(**({"start": (0, 0), "end": (1, 0), "z_start": 0, "z_end": -1} | kwargs))
    assert str(exc.value) == message
