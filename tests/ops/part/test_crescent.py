import math

import pytest

from tolvik.geo.shape import polygon as P
from tolvik.ops.part.crescent import cut_area

from .part_shapes import group_area, square


def lens_area(d, r):
    return 2 * r * r * math.acos(d / (2 * r)) - d / 2 * math.sqrt(4 * r * r - d * d)


def reference(c1, c2, r, fragments, n=20000):
    """Fine-polygon reference: disk(c2) - disk(c1) - fragments."""
    d2 = P.get_circle_polygon(c2, r, n)
    d1 = P.get_circle_polygon(c1, r, n)
    fresh = P.get_polygons_group_difference([d2], [d1] + list(fragments))
    return group_area(fresh)


@pytest.mark.parametrize(
    "c1, c2, r",
    [((0.0, 0.0), (5e-10, 0.0), 1.0), ((0.0, 0.0), (1.0, 0.0), 0.0), ((0.0, 0.0), (1.0, 0.0), -1.0)],
)
def test_degenerate_steps_give_zero(c1, c2, r):
    assert cut_area(c1, c2, r, [], []) == (0.0, 0.0)


@pytest.mark.parametrize("c2", [(10.0, 0.0), (0.0, -3.0), (3.0, 3.0)])
def test_free_step_is_whole_disk_with_half_left(c2):
    total, left = cut_area((0.0, 0.0), c2, 1.5, [], [])
    assert total == pytest.approx(math.pi * 2.25, rel=1e-8)
    assert left == pytest.approx(total / 2, rel=1e-8)


@pytest.mark.parametrize("d", [0.1, 1.0, 2.9])
def test_overlapping_step_is_disk_minus_lens(d):
    r = 1.5
    total, left = cut_area((3.0, 4.0), (3.0 + d * 0.6, 4.0 + d * 0.8), r, [], [])
    assert total == pytest.approx(math.pi * r * r - lens_area(d, r), rel=1e-9)
    assert left == pytest.approx(total / 2, rel=1e-9)


def test_enclosing_fragment_without_hole_gives_zero():
    assert cut_area((0.0, 0.0), (1.0, 0.0), 1.0, [square(-10, -10, 20)], []) == (0.0, 0.0)


def test_hole_reaching_into_enclosing_fragment_counts():
    hole = square(0.5, -0.4, 2.0, cw=True)
    frags = [square(-10, -10, 20), hole]
    total, _ = cut_area((0.0, 0.0), (1.0, 0.0), 1.0, frags, [])
    # Only the hole, inside disk(c2) and outside disk(c1), is fresh.
    d2 = P.get_circle_polygon((1.0, 0.0), 1.0, 20000)
    d1 = P.get_circle_polygon((0.0, 0.0), 1.0, 20000)
    expected = group_area(P.get_polygons_group_difference(P.get_polygons_group_intersection([d2], [hole[::-1]]), [d1]))
    assert total > 0
    assert total == pytest.approx(expected, rel=1e-6)


@pytest.mark.parametrize(
    "frags",
    [
        [[(1.5, -2.0), (3.0, -2.0), (3.0, 2.0), (1.5, 2.0)]],  # a slab across the disk
        [[(0.6, 0.2), (2.5, 0.5), (1.2, 1.6)]],  # a triangle inside
        [square(0.5, -0.5, 1.0), square(1.2, 0.3, 2.0)],  # overlapping squares
    ],
)
def test_partial_fragments_match_fine_polygon_reference(frags):
    c1, c2, r = (0.0, 0.0), (1.2, 0.0), 1.0
    total, _ = cut_area(c1, c2, r, frags, [])
    assert total == pytest.approx(reference(c1, c2, r, frags), rel=1e-6)


def test_valid_area():
    c1, c2, r = (0.0, 0.0), (5.0, 0.0), 1.0
    free = cut_area(c1, c2, r, [], [])
    assert cut_area(c1, c2, r, [], [square(50, 50, 5)]) == (0.0, 0.0)
    enclosing = cut_area(c1, c2, r, [], [square(-20, -20, 40)])
    assert enclosing == pytest.approx(free, rel=1e-12)
    # Two valid rings: only the area inside both counts (the quarter x >= 5, y >= 0,
    # left of a step along +x).
    both = cut_area(c1, c2, r, [], [square(5.0, -3.0, 6.0), square(2.0, 0.0, 6.0)])
    assert both[0] == pytest.approx(math.pi / 4, rel=1e-9)
    assert both[1] == pytest.approx(both[0], rel=1e-12)


def test_short_rings_are_ignored():
    short = [[(4.0, 0.0), (6.0, 0.0)], [(5.0, 0.5)], []]
    free = cut_area((0.0, 0.0), (5.0, 0.0), 1.0, [], [])
    assert cut_area((0.0, 0.0), (5.0, 0.0), 1.0, short, short + [square(-20, -20, 40)]) == free
    # A valid area with no usable ring near the disk leaves nothing valid.
    assert cut_area((0.0, 0.0), (5.0, 0.0), 1.0, [], short) == (0.0, 0.0)


def test_step_along_negative_x_puts_negative_y_on_the_left():
    frag = [(-2.0, 0.0), (2.0, 0.0), (2.0, 2.0), (-2.0, 2.0)]  # covers y > 0
    total, left = cut_area((1.0, 0.0), (0.0, 0.0), 1.0, [frag], [])
    assert total > 0
    assert left == pytest.approx(total, rel=1e-12)


def test_fragment_right_of_step_leaves_left_equal_total():
    # Stepping along +y, the right side is x > 0.
    frag = [(0.0, -5.0), (5.0, -5.0), (5.0, 5.0), (0.0, 5.0)]
    total, left = cut_area((0.0, 0.0), (0.0, 3.0), 1.0, [frag], [])
    assert total == pytest.approx(math.pi / 2, rel=1e-8)
    assert left == pytest.approx(total, rel=1e-12)


@pytest.mark.parametrize(
    "args, name",
    [
        (([0.0, 0.0], (1.0, 0.0), 1.0, [], []), "c1"),
        (((0.0, 0.0), (1.0, 0.0, 0.0), 1.0, [], []), "c2"),
        (((0.0, 0.0), (1.0, 0.0), "1", [], []), "radius"),
        (((0.0, 0.0), (1.0, 0.0), 1.0, [[[0, 0], [1, None], [1, 1]]], []), "fragments"),
        (((0.0, 0.0), (1.0, 0.0), 1.0, [], "abc"), "valid_area"),
    ],
)
def test_bad_arguments_name_the_parameter(args, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        cut_area(*args)


def test_valid_ring_near_the_disk_but_missing_it_leaves_nothing():
    # The L-shaped ring's box covers the disk, the ring itself does not reach it.
    ell = [(-10.0, -10.0), (10.0, -10.0), (10.0, -8.0), (-8.0, -8.0), (-8.0, 10.0), (-10.0, 10.0)]
    assert cut_area((0.0, -3.0), (0.0, 0.0), 1.0, [], [ell]) == (0.0, 0.0)
    assert cut_area((0.0, -3.0), (0.0, 0.0), 1.0, [], [ell, square(-5, -5, 10)]) == (0.0, 0.0)


def test_long_fragment_far_from_the_disk_matches_reference():
    # A fine ring passing by the disk: only its part near the disk matters.
    ring = P.get_circle_polygon((0.0, 0.0), 50.0, 4000)
    c1, c2, r = (49.0, 0.5), (50.5, 0.5), 1.0
    total, _ = cut_area(c1, c2, r, [ring], [])
    assert total == pytest.approx(reference(c1, c2, r, [ring]), rel=1e-6)
