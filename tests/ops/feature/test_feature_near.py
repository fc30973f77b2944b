import math

import pytest

from tolvik.ops.feature.near import find_plunge_point

from .feature_shapes import rect

BOUNDARY = rect(0, 0, 100, 100)
CLEARED = [rect(10, 10, 30, 30)]  # valid centres at r = 3: 13 .. 27


def test_no_cleared_material_no_plunge():
    assert find_plunge_point((50.0, 50.0), [], BOUNDARY) is None


def test_valid_position_is_returned_unchanged():
    assert find_plunge_point((20.5, 17.25), CLEARED, BOUNDARY, None, 3.0) == (20.5, 17.25)


@pytest.mark.parametrize(
    "near, search_radius, expected",
    [
        ((35.0, 20.0), 10.0, (27.0, 20.0)),
        ((37.0, 20.0), 10.0, (27.0, 20.0)),  # exactly at the search radius
        ((37.5, 20.0), 10.0, None),
        ((20.0, 5.0), 8.0, (20.0, 13.0)),
        ((20.0, 5.0), 7.5, None),
    ],
)
def test_outside_position_moves_to_the_closest_valid_point(near, search_radius, expected):
    got = find_plunge_point(near, CLEARED, BOUNDARY, None, 3.0, search_radius)
    assert got == (pytest.approx(expected) if expected else None)


def test_boundary_and_islands_restrict_the_valid_region():
    # The cleared square overhangs the boundary on the left; an island sits in its middle.
    cleared = [rect(-10, 10, 30, 30)]
    assert find_plunge_point((1.0, 20.0), cleared, BOUNDARY, None, 3.0) == pytest.approx((3.0, 20.0))
    island = rect(18, 18, 22, 21)  # grown: x 15 .. 25, y 15 .. 24
    assert find_plunge_point((20.0, 20.0), cleared, BOUNDARY, [island], 3.0) == pytest.approx((20.0, 24.0))
    # A boundary that vanishes when shrunk does not restrict.
    assert find_plunge_point((20.0, 20.0), CLEARED, [(0, 0), (1, 1)], None, 3.0) == (20.0, 20.0)


@pytest.mark.parametrize(
    "cleared, islands, tool_radius, search_radius",
    [
        ([rect(10, 10, 15, 30)], None, 3.0, 10.0),  # narrower than the tool
        (CLEARED, [rect(0, 0, 40, 40)], 3.0, 10.0),  # an island over the cleared area
        (CLEARED, None, math.nan, 10.0),
        (CLEARED, None, math.inf, 10.0),
        (CLEARED, None, 3.0, math.nan),
        (CLEARED, None, 3.0, math.inf),
    ],
)
def test_no_plunge(cleared, islands, tool_radius, search_radius):
    assert find_plunge_point((20.0, 20.0), cleared, BOUNDARY, islands, tool_radius, search_radius) is None


@pytest.mark.parametrize(
    "args, name",
    [
        (([20.0, 20.0], CLEARED, BOUNDARY), "near"),
        (((20.0, 20.0), None, BOUNDARY), "cleared_polygons"),
        (((20.0, 20.0), CLEARED, None), "boundary"),
        (((20.0, 20.0), CLEARED, BOUNDARY, [[1, 2]]), "islands"),
        (((20.0, 20.0), CLEARED, BOUNDARY, None, 3.0, "10"), "search_radius"),
    ],
)
def test_bad_arguments_name_the_parameter(args, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        find_plunge_point(*args)
