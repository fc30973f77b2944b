import math

import pytest

from tolvik.geo.algo import spiral
from tolvik.geo.algo.helix import HelixDirection
from tolvik.geo.algo.spiral import generate_spiral_3d

CW, CCW = HelixDirection.CW, HelixDirection.CCW
QUARTER = math.pi / 2


def assert_points(actual, expected):
    assert len(actual) == len(expected)
    for a, e in zip(actual, expected):
        assert a == pytest.approx(e, abs=1e-12)


def test_module_surface():
    assert spiral.__doc__.startswith("Flat Archimedean spiral path generation.\n\n")
    assert spiral.__all__ == ["generate_spiral_3d"]
    assert generate_spiral_3d.__doc__.splitlines()[2] == "Generate a flat Archimedean spiral at constant Z."


@pytest.mark.parametrize(
    "center, direction, start_angle, expected",
    [
        ((0, 0), CCW, 0.0, [(1, 0, -1), (0, 1.5, -1), (-2, 0, -1), (0, -2.5, -1), (3, 0, -1)]),
        ((0, 0), CW, 0.0, [(1, 0, -1), (0, -1.5, -1), (-2, 0, -1), (0, 2.5, -1), (3, 0, -1)]),
        ((0, 0), CCW, QUARTER, [(0, 1, -1), (-1.5, 0, -1), (0, -2, -1), (2.5, 0, -1), (0, 3, -1)]),
        ((10, 20), CCW, 0.0, [(11, 20, -1), (10, 21.5, -1), (8, 20, -1), (10, 17.5, -1), (13, 20, -1)]),
    ],
)
def test_one_turn(center, direction, start_angle, expected):
    assert_points(generate_spiral_3d(center, -1, 1, 3, 1, direction, QUARTER, start_angle), expected)


def test_shrinking_fractional_spiral():
    points = generate_spiral_3d((0, 0), 2, 3, 1, 0.5, CCW, QUARTER)
    assert_points(points, [(3, 0, 2), (0, 2, 2), (-1, 0, 2)])


def test_step_beyond_the_sweep_gives_start_and_end():
    assert_points(generate_spiral_3d((0, 0), 5, 1, 3, 0.25, CCW, 10.0), [(1, 0, 5), (0, 3, 5)])


def test_default_step():
    points = generate_spiral_3d((0, 0), 0, 1, 2, 1, CCW)
    assert len(points) == math.ceil(2 * math.pi / 0.1) + 1


def test_equal_radii_give_nothing():
    assert generate_spiral_3d((0, 0), 0, 2, 2 + 1e-13, 1, CCW) == []


@pytest.mark.parametrize("revolutions, angular_step", [(0.0, 0.1), (-1.0, 0.1), (1.0, 0.0), (1.0, -0.5), (0.0, math.nan)])
def test_no_turns_or_no_step_gives_nothing(revolutions, angular_step):
    assert generate_spiral_3d((0, 0), 0, 1, 2, revolutions, CCW, angular_step) == []


@pytest.mark.parametrize(
    "revolutions, angular_step, message",
    [
        (math.inf, 0.1, "revolutions must be finite, got inf"),
                (1.0, math.nan, "angular_step must be finite, got nan"),
        (1e6, 0.1, "spiral segment count exceeds the limit of 1000000"),
        (1.0, 1e-9, "spiral segment count exceeds the limit of 1000000"),
    ],
)
def test_sizing_numbers_are_checked(revolutions, angular_step, message):
    with pytest.raises(ValueError) as exc:
        generate_spiral_3d((0, 0), 0, 1, 2, revolutions, CCW, angular_step)
    assert str(exc.value) == message


@pytest.mark.parametrize(
    "center, direction, message",
    [
        ((0, 0), 0, "argument 'direction': 'int' object is not an instance of 'HelixDirection'"),
        ((0, 0), None, "argument 'direction': 'None' is not an instance of 'HelixDirection'"),
        ((0,), CCW, "argument 'center': expected a tuple of 2 floats"),
    ],
)
def test_argument_errors(center, direction, message):
    with pytest.raises(TypeError) as exc:
        generate_spiral_3d(center, 0, 1, 2, 1, direction)
    assert str(exc.value) == message
