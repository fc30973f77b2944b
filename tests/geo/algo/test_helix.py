import math

import pytest

from tolvik.geo.algo import helix
from tolvik.geo.algo.helix import HelixDirection, generate_helix_3d

CW, CCW = HelixDirection.CW, HelixDirection.CCW
QUARTER = math.pi / 2


def assert_points(actual, expected):
    assert len(actual) == len(expected)
    for a, e in zip(actual, expected):
        assert a == pytest.approx(e, abs=1e-12)


def test_module_surface():
    assert helix.__doc__.startswith("Helical and conical helical path generation.\n\n")
    assert helix.__all__ == ["HelixDirection", "generate_helix_3d"]
    assert generate_helix_3d.__doc__.splitlines()[2] == "Generate a 3D helical polyline."


@pytest.mark.parametrize("member, value, text", [(CW, 0, "HelixDirection.CW"), (CCW, 1, "HelixDirection.CCW")])
def test_direction_members(member, value, text):
    assert int(member) == value
    assert str(member) == repr(member) == text
    assert member is getattr(HelixDirection, text.split(".")[1])
    assert member != (CCW if member is CW else CW)


def test_direction_has_no_constructor():
    with pytest.raises(TypeError):
        HelixDirection()


def test_cylindrical_helix_and_its_mirror():
    ccw = generate_helix_3d((0, 0), 2, 2, 0, -3, 1, CCW, 0.1)
    cw = generate_helix_3d((0, 0), 2, 2, 0, -3, 1, CW, 0.1)
    assert len(ccw) == 190  # ceil(6 pi / 0.1) segments
    assert ccw[0] == (2.0, 0.0, 0.0)
    assert ccw[1][1] > 0
    assert ccw[-1] == pytest.approx((2, 0, -3), abs=1e-12)
    assert_points(cw, [(x, -y, z) for x, y, z in ccw])
    # Even descent and constant radius.
    assert all(math.hypot(x, y) == pytest.approx(2) for x, y, _ in ccw)
    assert [z for *_, z in ccw] == pytest.approx([-3 * i / 189 for i in range(190)])


@pytest.mark.parametrize(
    "pitch, min_revolutions, expected",
    [
        (1, None, [(2, 0, 0), (0, 1.75, -0.25), (-1.5, 0, -0.5), (0, -1.25, -0.75), (1, 0, -1)]),
        (2, None, [(2, 0, 0), (0, 1.5, -0.5), (-1, 0, -1)]),
        # A minimum below the natural count changes nothing.
        (2, 0, [(2, 0, 0), (0, 1.5, -0.5), (-1, 0, -1)]),
    ],
)
def test_conical_helix(pitch, min_revolutions, expected):
    assert_points(generate_helix_3d((0, 0), 2, 1, 0, -1, pitch, CCW, QUARTER, min_revolutions), expected)


def test_min_revolutions_spreads_the_descent():
    points = generate_helix_3d((0, 0), 2, 1, 0, -1, 2, CCW, QUARTER, min_revolutions=3)
    assert len(points) == 13
    assert points[-1] == pytest.approx((1, 0, -1), abs=1e-12)
    assert [z for *_, z in points] == pytest.approx([-i / 12 for i in range(13)])


def test_center_offset_and_step_beyond_the_sweep():
    points = generate_helix_3d((5, -2), 1, 1, 1, 0, 2, CCW, 10.0)
    assert_points(points, [(6, -2, 1), (4, -2, 0)])


def test_zero_radius_gives_a_column_on_the_axis():
    points = generate_helix_3d((1, 2), 0, 0, 0, -1, 1, CW, QUARTER)
    assert_points(points, [(1, 2, -i / 4) for i in range(5)])


@pytest.mark.parametrize(
    "kwargs",
    [{"z_start": -1}, {"z_start": -2}, {"pitch": 0.0}, {"pitch": -1.0}, {"pitch": -math.inf},
     {"angular_step": 0.0}, {"angular_step": -0.1}, {"pitch": 0.0, "angular_step": math.nan}],
)
def test_no_descent_or_no_sizing_gives_nothing(kwargs):
    args = {"center": (0, 0), "start_radius": 1, "end_radius": 1, "z_start": 0, "z_end": -1, "pitch": 1,
            "direction": CCW} | kwargs
    assert generate_helix_3d(**args) == []


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"pitch": math.nan}, "pitch must be finite, got nan"),
        ({"angular_step": math.inf}, "angular_step must be finite, got inf"),
        ({"pitch": 1e-9}, "helix segment count exceeds the limit of 1000000"),
        ({"min_revolutions": 2**32 - 1}, "helix segment count exceeds the limit of 1000000"),
        ({"z_start": math.inf}, "helix segment count exceeds the limit of 1000000"),
    ],
)
def test_sizing_numbers_are_checked(kwargs, message):
    args = {"center": (0, 0), "start_radius": 1, "end_radius": 1, "z_start": 0, "z_end": -1, "pitch": 1,
            "direction": CCW} | kwargs
    with pytest.raises(ValueError) as exc:
        generate_helix_3d(**args)
    assert str(exc.value) == message


def test_segment_cap_is_inclusive():
    # 1,000,000 segments exactly: 2 pi * revolutions / step.
    points = generate_helix_3d((0, 0), 1, 1, 0, -1, 1, CCW, 2 * math.pi / 1_000_000)
    assert len(points) == 1_000_001


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"direction": 1}, "argument 'direction': 'int' object is not an instance of 'HelixDirection'"),
        ({"direction": None}, "argument 'direction': 'None' is not an instance of 'HelixDirection'"),
        ({"center": [0, 0]}, "argument 'center': 'list' object is not an instance of 'tuple'"),
    ],
)
def test_argument_errors(kwargs, message):
    args = {"center": (0, 0), "start_radius": 1, "end_radius": 1, "z_start": 0, "z_end": -1, "pitch": 1,
            "direction": CCW} | kwargs
    with pytest.raises(TypeError) as exc:
        generate_helix_3d(**args)
    assert str(exc.value) == message


@pytest.mark.parametrize("min_revolutions", [-1, 2**32])
def test_min_revolutions_out_of_range(min_revolutions):
    with pytest.raises(TypeError):
        generate_helix_3d((0, 0), 1, 1, 0, -1, 1, CCW, 0.1, min_revolutions)
