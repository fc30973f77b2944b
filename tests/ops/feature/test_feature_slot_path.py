import math

import pytest

from tolvik.ops.feature.slot_path import find_slot_path

from .feature_shapes import rect

SLOT = rect(0, 0, 60, 10)  # edge 3 is the left short side, edge 1 the right one
STEP = 1.2


@pytest.mark.parametrize("edge, sign", [(3, 1.0), (1, -1.0)])
def test_straight_slot_is_walked_to_its_far_end(edge, sign):
    path = find_slot_path(SLOT, [edge], (30.0, 5.0), 3.0)
    xs = [x if sign > 0 else 60 - x for x, _ in path]  # distance from the entry end
    assert 3.0 <= xs[0] <= 6.0
    for x, y in path:
        assert y == pytest.approx(5.0, abs=1e-9)
        assert 3.0 - 1e-9 <= x <= 57.0 + 1e-9
    steps = [b - a for a, b in zip(xs, xs[1:])]
    assert all(s > 0 for s in steps)
    # Steps are 0.4 r while the forward probe disk stays clear of both ends of x = 3 .. 57.
    clear = [s for a, s in zip(xs, steps) if a + STEP - 3.0 >= 3.0 and a + STEP + 3.0 <= 57.0]
    assert len(clear) > 35 and clear == pytest.approx([STEP] * len(clear))
    # The walk ends at the far end instead of turning back.
    assert xs[-1] > 57.0 - 3.0


def test_entry_point_decides_when_the_entry_edge_is_at_the_middle():
    # Edge 0 (the bottom side) has its midpoint at the slot's centre along x.
    right = find_slot_path(SLOT, [0], (-5.0, 5.0), 3.0)
    left = find_slot_path(SLOT, [0], (65.0, 5.0), 3.0)
    assert right[0][0] < 10 and right[-1][0] > 50
    assert left[0][0] > 50 and left[-1][0] < 10


def test_tall_slot_walks_along_y_and_a_square_one_along_x():
    tall = find_slot_path(rect(0, 0, 10, 60), [0], (5.0, 0.0), 3.0)
    assert all(x == pytest.approx(5.0) for x, _ in tall) and tall[-1][1] > 50
    square = find_slot_path(rect(0, 0, 10, 10), [3], (0.0, 5.0), 3.0)
    assert square[-1][0] > square[0][0]


def test_long_slot_stops_at_the_walk_limit():
    path = find_slot_path(rect(0, 0, 1000, 10), [3], (0.0, 5.0), 3.0)
    assert len(path) == 513
    assert path[-1][0] == pytest.approx(path[1][0] + 511 * STEP)


@pytest.mark.parametrize(
    "polygon, edges, tool_radius",
    [
        ([(0, 0), (60, 0)], [0], 3.0),
        (SLOT, [], 3.0),
        (rect(0, 0, 60, 5), [3], 3.0),  # narrower than the tool
        (SLOT, [3], math.nan),
        (SLOT, [3], math.inf),
        (SLOT, [3], -math.inf),
    ],
)
def test_no_path(polygon, edges, tool_radius):
    assert find_slot_path(polygon, edges, (0.0, 5.0), tool_radius) is None


@pytest.mark.parametrize("edges", [[4], [3, 4], [2**40]])
def test_entry_edge_beyond_the_polygon_is_refused(edges):
    with pytest.raises(ValueError, match="^entry_edges: edge index [0-9]+ is not below the slot polygon's point count 4$"):
        find_slot_path(SLOT, edges, (0.0, 5.0))


@pytest.mark.parametrize(
    "edges, error, message",
    [
        ([-1], OverflowError, None),
        ([1.0], TypeError, "^argument 'entry_edges': 'float' object is not an instance of 'int'$"),
        ("0", TypeError, "^argument 'entry_edges': "),
        (3, TypeError, "^argument 'entry_edges': "),
        (None, TypeError, "^argument 'entry_edges': "),
    ],
)
def test_entry_edges_must_be_non_negative_integers(edges, error, message):
    with pytest.raises(error, match=message):
        find_slot_path(SLOT, edges, (0.0, 5.0))


@pytest.mark.parametrize(
    "args, name",
    [
        ((SLOT, [3], [0.0, 5.0]), "entry_point"),
        ((SLOT, [3], (0.0, 5.0, 1.0)), "entry_point"),
        ((SLOT, [3], None), "entry_point"),
        (([[0, 0], [1, None], [1, 1]], [0], (0.0, 0.0)), "slot_polygon"),
        ((SLOT, [3], (0.0, 5.0), "3"), "tool_radius"),
    ],
)
def test_bad_arguments_name_the_parameter(args, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        find_slot_path(*args)
