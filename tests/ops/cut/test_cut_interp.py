import math

import pytest

from tolvik.ops.cut.interp import Interpolation, point_in_valid_area, rotate


def filled(*samples):
    b = Interpolation()
    for err, angle in samples:
        b.add(err, angle, (angle, err))
    return b


def test_new_bracket_proposes_its_bounds_and_shows_them():
    b = Interpolation()
    assert b.interpolate() == -math.pi / 4 and b.min_angle() == -math.pi / 4 and b.max_angle() == math.pi / 4
    assert not b.joint_is_valid()
    assert repr(b) == ("Interpolation { min: None, max: None, min_bound: -0.7853981633974483, "
                       "max_bound: 0.7853981633974483 }")
    b.add(-1.0, 0.25, (1.0, 2.5))
    assert b.interpolate() == math.pi / 4
    assert repr(b).startswith("Interpolation { min: Some(InterpItem { angle: 0.25, error: -1.0, pos: (1.0, 2.5) }), "
                              "max: None")


@pytest.mark.parametrize(
    "samples, expected",
    [
        ([(-1.0, 0.0), (1.0, 1.0)], 0.5),
        ([(-0.1, 0.0), (0.9, 1.0)], 0.2),  # t = 0.1 clamped to 0.2
        ([(-0.9, 0.0), (0.1, 1.0)], 0.8),
        ([(1.0, 0.0), (2.0, 1.0)], 0.2),  # same side: still a fifth of the way in
        ([(1.0, 0.3), (1.0, 0.7)], pytest.approx(0.3 * 0.8 + 0.7 * 0.2)),  # equal errors: inf clamped to 0.2
    ],
)
def test_interpolate(samples, expected):
    assert filled(*samples).interpolate() == expected


def errors(b):
    text = repr(b)
    return [float(part.split(",")[0]) for part in text.split("error: ")[1:]]


@pytest.mark.parametrize(
    "samples, kept",
    [
        ([(3.0, 0.0), (2.0, 1.0)], [2.0, 3.0]),
        ([(3.0, 0.0), (2.0, 1.0), (1.0, 2.0)], [1.0, 2.0]),
        ([(-0.5, 0.0), (0.5, 1.0), (-0.7, 2.0)], [-0.5, 0.5]),
        ([(-0.5, 0.0), (0.5, 1.0), (0.2, 2.0)], [-0.5, 0.2]),
        ([(-0.5, 0.0), (0.5, 1.0), (math.nan, 2.0)], [-0.5, 0.5]),
        ([(2.0, 0.0), (3.0, 1.0), (-2.0, 2.0)], [-2.0, 2.0]),
    ],
)
def test_add_keeps_the_best_bracket(samples, kept):
    assert errors(filled(*samples)) == kept


def test_equal_magnitudes_keep_their_order():
    b = filled((2.0, 0.0), (3.0, 1.0), (2.0, 2.0))
    text = repr(b)
    assert text.index("angle: 0.0") < text.index("angle: 2.0") and "angle: 1.0" not in text


def test_a_tie_on_the_same_side_replaces_the_sample():
    b = filled((-0.5, 0.0), (0.5, 1.0))
    b.add(-0.5, 9.0, (9.0, 9.0))
    assert "angle: 9.0, error: -0.5" in repr(b) and b.joint_is_valid()


def test_has_pos_compares_exactly():
    b = Interpolation()
    b.add(1.0, 0.0, (0.1, 0.2))
    assert b.has_pos((0.1, 0.2))
    assert not b.has_pos((math.nextafter(0.1, 1.0), 0.2))


@pytest.mark.parametrize("angle, bound, expected", [(1.0, 0.5, 0.5), (-1.0, 0.5, -0.5), (0.2, 0.5, 0.2)])
def test_clamp_angle(angle, bound, expected):
    assert Interpolation().clamp_angle(angle, bound) == expected


def test_clamp_angle_keeps_nan_and_refuses_a_bad_window():
    assert math.isnan(Interpolation().clamp_angle(math.nan, 0.5))
    for bound in (-0.1, math.nan):
        with pytest.raises(ValueError, match="^max_deflection must be non-negative, got "):
            Interpolation().clamp_angle(0.0, bound)


SHELL = [(0.0, 0.0), (10.0, 0.0), (10.0, 10.0), (0.0, 10.0)]
HOLE = [(3.0, 3.0), (3.0, 7.0), (7.0, 7.0), (7.0, 3.0)]


@pytest.mark.parametrize(
    "pt, area, inside",
    [
        ((5.0, 5.0), [SHELL, HOLE], False),
        ((1.0, 1.0), [SHELL, HOLE], True),
        ((10.0, 5.0), [SHELL, HOLE], True),  # on the shell's edge
        ((3.0, 5.0), [SHELL, HOLE], False),  # on the hole's edge
        ((1.0, 1.0), [HOLE], False),
        ((1.0, 1.0), [], False),
        ((1.0, 1.0), [SHELL, [(0.0, 0.0), (5.0, 5.0)]], True),  # short rings are ignored
    ],
)
def test_point_in_valid_area(pt, area, inside):
    assert point_in_valid_area(pt, area) is inside


def test_rotate():
    assert rotate((1.0, 0.0), math.pi / 2) == pytest.approx((0.0, 1.0))
    assert rotate((2.0, 1.0), 0.0) == (2.0, 1.0)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: Interpolation().add("x", 0.0, (0.0, 0.0)), "error"),
        (lambda: Interpolation().add(0.0, None, (0.0, 0.0)), "angle"),
        (lambda: Interpolation().add(0.0, 0.0, [0.0, 0.0]), "pos"),
        (lambda: Interpolation().clamp_angle(0.0, "1"), "max_deflection"),
        (lambda: rotate([1.0, 0.0], 1.0), "v"),
        (lambda: point_in_valid_area(None, []), "pt"),
        (lambda: point_in_valid_area((0.0, 0.0), "ab"), "area"),
    ],
)
def test_argument_errors_name_the_parameter(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()


def test_points_of_the_wrong_length():
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        rotate((1.0, 0.0, 0.0), 1.0)
