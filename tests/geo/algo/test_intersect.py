import pytest

from tolvik.geo.algo import intersect
from tolvik.geo.algo.intersect import get_ray_line_intersection, get_ray_polygon_intersection

SQUARE = [(0, 0), (2, 0), (2, 2), (0, 2)]


def test_module_surface():
    assert intersect.__doc__.startswith("Geometry intersection utilities.")
    assert intersect.__all__ == ["get_ray_line_intersection", "get_ray_polygon_intersection"]


@pytest.mark.parametrize(
    "origin, direction, a, b, expected",
    [
        ((0, 0), (1, 0), (2, -1), (2, 1), (2, 0)),
        # The direction's length does not matter.
        ((0, 0), (0.001, 0), (2, -1), (2, 1), (2, 0)),
        # Behind the origin, parallel, degenerate segment.
        ((3, 0), (1, 0), (2, -1), (2, 1), None),
        ((0, 0), (1, 0), (0, 1), (2, 1), None),
        ((0, 0), (1, 0), (2, 0), (2, 0), None),
        # Starting on the segment: s is 0.
        ((2, 0), (1, 1), (2, -1), (2, 1), None),
        # Through an end point exactly, and just past it.
        ((0, 0), (1, 1), (2, 2), (2, 4), (2, 2)),
        ((0, 0), (1, 1), (2, 2.001), (2, 4), None),
    ],
)
def test_ray_line(origin, direction, a, b, expected):
    assert get_ray_line_intersection(origin, direction, a, b) == expected


@pytest.mark.parametrize(
    "origin, direction, polygon, expected",
    [
        # From inside: the edge the ray points at.
        ((1, 1), (1, 0), SQUARE, (2, 1)),
        ((1, 1), (0, -1), SQUARE, (1, 0)),
        # The closing edge counts.
        ((1, 1), (-1, 0), SQUARE, (0, 1)),
        # From outside: the nearer of the two boundary hits.
        ((-3, 1), (1, 0), SQUARE, (0, 1)),
        ((5, 1), (-1, 0), SQUARE, (2, 1)),
        # Pointing away.
        ((-3, 1), (-1, 0), SQUARE, None),
        # Through a shared vertex.
        ((-1, -1), (1, 1), SQUARE, (0, 0)),
        ((0, 0), (1, 0), [], None),
        ((0, 0), (1, 0), [(3, 3)], None),
    ],
)
def test_ray_polygon(origin, direction, polygon, expected):
    assert get_ray_polygon_intersection(origin, direction, polygon) == expected


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: get_ray_line_intersection([0, 0], (1, 0), (2, -1), (2, 1)), "origin"),
        (lambda: get_ray_line_intersection((0, 0), (1, 0, 0), (2, -1), (2, 1)), "direction"),
        (lambda: get_ray_line_intersection((0, 0), (1, 0), (2, -1), None), "b"),
        (lambda: get_ray_polygon_intersection((0, 0), (1, 0), [(0, 0), [1, None]]), "polygon"),
        (lambda: get_ray_polygon_intersection((0, 0), (1, 0), "ab"), "polygon"),
    ],
)
def test_strict_arguments(call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call()
