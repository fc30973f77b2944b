import math
import time

import pytest

from tolvik.geo.algo import narrow
from tolvik.geo.algo.narrow import find_narrow_passages

SQUARE = [(0, 0), (100, 0), (100, 100), (0, 100)]
STRIP = [(0, 0), (100, 0), (100, 5), (0, 5)]


def area(ring):
    n = len(ring)
    return abs(sum(ring[i][0] * ring[(i + 1) % n][1] - ring[(i + 1) % n][0] * ring[i][1] for i in range(n))) / 2


def inside(ring, p, eps=1e-6):
    # Even-odd crossing test; points within eps of an edge count as inside.
    x, y = p
    n = len(ring)
    for i in range(n):
        (ax, ay), (bx, by) = ring[i], ring[(i + 1) % n]
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        if math.hypot(ax + t * dx - x, ay + t * dy - y) <= eps:
            return True
    c = False
    for i in range(n):
        (ax, ay), (bx, by) = ring[i], ring[(i + 1) % n]
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            c = not c
    return c


def test_module_surface():
    assert narrow.__doc__ == "Narrow-passage detection via per-edge distance evaluation."
    assert narrow.__all__ == ["find_narrow_passages"]
    assert find_narrow_passages.__doc__.splitlines()[0] == "find_narrow_passages(polygon, holes=None, max_width=10.0)"


def test_thin_strip_is_one_passage_over_its_whole_length():
    (ring,) = find_narrow_passages(STRIP)
    assert all(isinstance(p, tuple) and len(p) == 2 for p in ring)
    xs, ys = [p[0] for p in ring], [p[1] for p in ring]
    assert (min(xs), max(xs), min(ys), max(ys)) == pytest.approx((0, 100, 0, 5))
    assert area(ring) == pytest.approx(500)


def test_long_straight_passage_is_united_in_near_linear_time():
    # Every piece of a straight passage meets the union's sweep line at once; 30 m took 17 s in one union.
    start = time.process_time()
    rings = find_narrow_passages([(0, 0), (30000, 0), (30000, 5), (0, 5)], None, 10.0)
    assert time.process_time() - start < 5.0
    assert len(rings) == 1 and sorted(rings[0]) == [(0, 0), (0, 5), (30000, 0), (30000, 5)]


@pytest.mark.parametrize("max_width", [10.0, 50.0, 99.0])
def test_wide_convex_pocket_has_no_passage(max_width):
    assert find_narrow_passages(SQUARE, None, max_width) == []


def test_none_and_empty_holes_agree():
    assert find_narrow_passages(STRIP, None) == find_narrow_passages(STRIP, []) == find_narrow_passages(STRIP, holes=[])


# A hole 3 mm above the bottom side: only that gap is narrower than 5 mm.
GAP_OUTER = [(0, 0), (100, 0), (100, 100), (0, 100)]
GAP_HOLE = [(10, 3), (10, 50), (90, 50), (90, 3)]


@pytest.mark.parametrize(
    "outer, hole",
    [
        (GAP_OUTER, GAP_HOLE),
        # Both rings start in the middle of the gap, so the passage runs over
        # each ring's last edge into its first one.
        ([(50, 0), (100, 0), (100, 100), (0, 100), (0, 0)], [(50, 3), (90, 3), (90, 50), (10, 50), (10, 3)]),
    ],
)
def test_gap_between_hole_and_boundary_is_one_passage_inside_the_pocket(outer, hole):
    (ring,) = find_narrow_passages(outer, [hole], 5.0)
    assert len(ring) >= 3
    assert 240 <= area(ring) <= 260
    # Within the pocket: inside the outer ring and below the hole.
    assert all(inside(outer, p) and p[1] <= 3 + 1e-9 for p in ring)


def test_sides_of_one_hole_never_pair():
    slit = [(30, 30), (70, 30), (70, 30.5), (30, 30.5)]
    assert find_narrow_passages(SQUARE, [slit], 10.0) == []


def test_partner_across_a_gap_outside_the_pocket_is_dropped():
    # Two 30 mm prongs with a 3 mm slot between them: the slot's facing sides
    # are each other's nearest partners, but their midpoint lies outside.
    u_shape = [(0, 0), (63, 0), (63, 60), (33, 60), (33, 30), (30, 30), (30, 60), (0, 60)]
    assert find_narrow_passages(u_shape, None, 10.0) == []


def test_partner_whose_centre_is_in_a_hole_is_dropped():
    # A 2 mm hole between two walls 4 mm apart: each wall's nearest facing
    # edge is the hole's side, so no wall-to-wall passage comes out.
    outer = [(0, 0), (100, 0), (100, 4), (0, 4)]
    hole = [(-10, 1), (110, 1), (110, 3), (-10, 3)]
    result = find_narrow_passages(outer, [hole], 10.0)
    for ring in result:
        for p in ring:
            assert not (1 + 1e-6 < p[1] < 3 - 1e-6)


@pytest.mark.parametrize("polygon", [[], [(0, 0)], [(0, 0), (1, 1)]])
def test_fewer_than_three_vertices_is_refused(polygon):
    # The same error as analyze_pocket's for the same polygon.
    with pytest.raises(ValueError, match=f"^polygon must have at least 3 vertices, got {len(polygon)}$"):
        find_narrow_passages(polygon)


@pytest.mark.parametrize("max_width", [0.0, -1.0, -math.inf])
def test_non_positive_width_is_refused(max_width):
    with pytest.raises(ValueError, match="^max_width must be positive$"):
        find_narrow_passages(STRIP, None, max_width)


@pytest.mark.parametrize("max_width", [math.nan, math.inf])
def test_non_finite_width_is_a_value_error(max_width):
    with pytest.raises(ValueError, match="max_width must be positive and finite"):
        find_narrow_passages(STRIP, None, max_width)


@pytest.mark.parametrize(
    "polygon, holes",
    [
        ([(0, 0), (math.nan, 0), (1, 1)], None),
        (STRIP, [[(1, 1), (2, math.inf), (2, 2)]]),
    ],
)
def test_non_finite_coordinates_are_a_value_error(polygon, holes):
    with pytest.raises(ValueError, match="polygon coordinates must be finite"):
        find_narrow_passages(polygon, holes)


def test_edge_count_is_capped():
    # A 0.2 mm width resamples at 0.1 mm: 1.2e7 edges on this perimeter.
    huge = [(0, 0), (300_000, 0), (300_000, 300_000), (0, 300_000)]
    with pytest.raises(ValueError, match="narrow-passage edge count exceeds the limit of 10000000"):
        find_narrow_passages(huge, None, 0.2)


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"polygon": [[0, 0], [1, None], [1, 1]]}, "polygon"),
        ({"polygon": "abc"}, "polygon"),
        ({"polygon": STRIP, "holes": [[[0, 0], [1, None], [1, 1]]]}, "holes"),
        ({"polygon": STRIP, "holes": 5}, "holes"),
        ({"polygon": STRIP, "max_width": "wide"}, "max_width"),
    ],
)
def test_conversion_errors_name_the_argument(kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        find_narrow_passages(**kwargs)
