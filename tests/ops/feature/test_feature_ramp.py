import math

import pytest

from tolvik.ops.feature.ramp import find_ramp_carrier

from .feature_shapes import rect

POCKET = rect(0, 0, 40, 20)


def test_rectangle_carrier_is_the_first_full_length_scan_line():
    # Valid region 34 x 14 from (3, 3); three horizontal lines, the first at 7/3 above its bottom.
    (x1, y1), (x2, y2) = find_ramp_carrier(POCKET, None, 3.0, 45.0)
    assert (x1, x2) == pytest.approx((3.0, 37.0))
    assert y1 == y2 == pytest.approx(3.0 + 7.0 / 3.0)


def test_tall_pocket_carrier_runs_up_from_its_lower_end():
    (x1, y1), (x2, y2) = find_ramp_carrier(rect(0, 0, 20, 40), None, 3.0, 45.0)
    assert x1 == x2 and (y1, y2) == pytest.approx((3.0, 37.0))


def test_carrier_does_not_run_through_an_island():
    # The island grown by r covers x 5 .. 35, y 5 .. 15: every scan line crosses it and leaves
    # pieces of 2 mm beside it, shorter than the 3 mm needed.
    island = rect(8, 8, 32, 12)
    assert find_ramp_carrier(POCKET, [island], 3.0, 45.0) is None
    # With room above the island the carrier is the first scan line clear of it.
    assert find_ramp_carrier(rect(0, 0, 40, 30), [island], 3.0, 45.0) == ((3.0, 18.0), (37.0, 18.0))


@pytest.mark.parametrize(
    "boundary, islands, tool_radius, angle",
    [
        (POCKET, None, 3.0, 0.0),  # an infinitely long ramp
        (rect(0, 0, 40, 5), None, 3.0, 45.0),  # narrower than the tool
        (POCKET, [rect(-5, -5, 45, 25)], 3.0, 45.0),  # an island over everything
        (POCKET, None, 3.0, 5.0),  # 3 / tan(5 deg) = 34.3 > 34
        ([(0, 0), (1, 1)], None, 3.0, 45.0),
        (POCKET, None, math.nan, 45.0),
        (POCKET, None, math.inf, 45.0),
    ],
)
def test_no_carrier(boundary, islands, tool_radius, angle):
    assert find_ramp_carrier(boundary, islands, tool_radius, angle) is None


@pytest.mark.parametrize("angle", [90.0, 135.0, math.nan])
def test_steep_or_undefined_angle_needs_one_tool_radius(angle):
    assert find_ramp_carrier(POCKET, None, 3.0, angle) == find_ramp_carrier(POCKET, None, 3.0, 45.0)


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"boundary": [[0, 0], [1, None], [1, 1]]}, "boundary"),
        ({"boundary": POCKET, "islands": rect(0, 0, 1, 1)}, "islands"),
        ({"boundary": POCKET, "max_ramp_angle_deg": "45"}, "max_ramp_angle_deg"),
    ],
)
def test_bad_arguments_name_the_parameter(kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        find_ramp_carrier(**kwargs)
