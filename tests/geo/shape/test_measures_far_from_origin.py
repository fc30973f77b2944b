"""Areas, orientation and centroids of small rings far from the origin, against exact rational arithmetic."""
import math
from fractions import Fraction

import pytest

import tolvik.geo.shape.polygon as P


def moved(ring, d):
    return [(x + d, y + d) for x, y in ring]


def square(s):
    return [(0.0, 0.0), (s, 0.0), (s, s), (0.0, s)]


def exact_twice_area(ring):
    n = len(ring)
    return sum(
        Fraction(ring[i][0]) * Fraction(ring[(i + 1) % n][1]) - Fraction(ring[(i + 1) % n][0]) * Fraction(ring[i][1])
        for i in range(n)
    )


def exact_centroid(ring):
    n = len(ring)
    s = px = py = Fraction(0)
    for i in range(n):
        (ax, ay), (bx, by) = [tuple(map(Fraction, p)) for p in (ring[i], ring[(i + 1) % n])]
        c = ax * by - bx * ay
        s, px, py = s + c, px + c * (ax + bx), py + c * (ay + by)
    return px / (3 * s), py / (3 * s)


SLIVER = [(0.0, 0.0), (1000.0, 0.0), (1000.0, 1e-6), (0.0, 1e-6)]
DIAGONAL_SLIVER = [(0.0, 0.0), (1000.0, 1000.0), (1000.0, 1000.000001)]
REPEATS = [(0, 0), (0.5, 0), (1, 0), (1, 0), (1, 1), (0.5, 0.5), (0, 1), (0, 1)]
FAR_RINGS = [
    pytest.param(moved(square(1.0), 1e8), id="unit square at 1e8"),
    pytest.param(moved(square(1.0), 1e9), id="unit square at 1e9"),
    pytest.param(moved(square(1e-6), 1e3), id="1e-6 square at 1e3"),
    pytest.param(moved(square(1e-6), 1e6), id="1e-6 square at 1e6"),
    pytest.param(moved(square(1e-6), 1e9), id="1e-6 square at 1e9"),
    pytest.param(moved(SLIVER, 1e6), id="sliver at 1e6"),
    pytest.param(moved(DIAGONAL_SLIVER, 1e6), id="diagonal sliver at 1e6"),
    pytest.param(moved(REPEATS, 1e8), id="repeated and collinear vertices at 1e8"),
    pytest.param(moved(square(1.0) + [(0.0, 0.0)], 1e8), id="closed ring at 1e8"),
    pytest.param(
        moved([(1e-3 * math.cos(k * math.tau / 1e4), 1e-3 * math.sin(k * math.tau / 1e4)) for k in range(10000)], 1e6),
        id="1e4 vertices of radius 1e-3 at 1e6",
    ),
]


@pytest.mark.parametrize("ring", FAR_RINGS)
@pytest.mark.parametrize("reverse", [False, True], ids=["ccw", "cw"])
def test_area_and_orientation_are_those_of_the_exact_ring(ring, reverse):
    ring = ring[::-1] if reverse else ring
    want = float(exact_twice_area(ring) / 2)
    assert P.get_polygon_signed_area(ring) == pytest.approx(want, rel=1e-12)
    assert P.get_polygon_area(ring) == pytest.approx(abs(want), rel=1e-12)
    assert P.is_polygon_clockwise(ring) is reverse


@pytest.mark.parametrize(
    "ring",
    [
        pytest.param(moved(square(1.0), 1e6), id="unit square at 1e6"),
        pytest.param(moved(SLIVER, 1e6), id="sliver at 1e6"),
        pytest.param(moved([(0, 0), (3, 0), (3, 1), (1, 1), (1, 2), (0, 2)], 1e7), id="L at 1e7"),
        pytest.param(
            moved([(math.cos(k * math.tau / 1000), 0.5 * math.sin(k * math.tau / 1000)) for k in range(1000)], 1e4),
            id="ellipse of 1000 vertices at 1e4",
        ),
    ],
)
def test_centroid_is_that_of_the_exact_ring(ring):
    cx, cy = exact_centroid(ring)
    got = P.get_polygon_centroid(ring)
    assert got[0] == pytest.approx(float(cx), rel=0, abs=4 * math.ulp(float(cx)))
    assert got[1] == pytest.approx(float(cy), rel=0, abs=4 * math.ulp(float(cy)))


def test_a_tiny_far_ring_is_material_to_the_signed_distance():
    ring = moved(square(1e-6), 1e8)
    centre = (1e8 + 5e-7, 1e8 + 5e-7)
    assert P.get_signed_boundary_distance(centre, [ring]) < 0.0
    assert P.get_signed_boundary_distance(centre, [ring[::-1]]) > 0.0


def test_ordinary_rings_keep_the_plain_shoelace_bit_for_bit():
    ring = [(123.4, 56.7), (130.1, 57.9), (131.7, 66.2), (127.3, 61.05), (122.9, 64.4), (121.1, 59.3)]
    n = len(ring)
    s = 0.0
    for i in range(n):
        (ax, ay), (bx, by) = ring[i], ring[(i + 1) % n]
        s += ax * by - bx * ay
    assert P.get_polygon_signed_area(ring) == s * 0.5


@pytest.mark.parametrize("d", [1e3, 1e6, 1e9])
@pytest.mark.parametrize(
    "offset, inside, strictly",
    [((0.0, 0.0), True, False), ((0.5, 0.0), True, False), ((0.5, 0.5), True, True), ((0.5, -0.5), False, False)],
    ids=["vertex", "edge", "interior", "outside"],
)
def test_containment_far_from_origin(d, offset, inside, strictly):
    ring = moved(square(1.0), d)
    point = (d + offset[0], d + offset[1])
    assert P.is_point_inside_polygon(point, ring) is inside
    assert P.is_point_strictly_inside_polygon(point, ring) is strictly


def test_vertex_centroid_of_a_long_far_ring_is_its_exact_mean():
    ring = moved([(1e-3 * math.cos(k * math.tau / 1e4), 1e-3 * math.sin(k * math.tau / 1e4)) for k in range(10000)], 1e6)
    got = P.get_polygon_vertex_centroid(ring)
    for axis in (0, 1):
        want = float(sum(Fraction(p[axis]) for p in ring) / len(ring))
        assert got[axis] == pytest.approx(want, rel=0, abs=math.ulp(want))
