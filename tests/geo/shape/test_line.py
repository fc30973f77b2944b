import math

import pytest

from tolvik.geo.shape import line as ln

SQUARE = [(0, 0), (2, 0), (2, 2), (0, 2)]


def test_module_surface():
    assert ln.__all__ == [
        "get_line_line_intersection", "get_line_segment_intersection", "get_line_closest_point",
        "get_line_segment_closest_point", "get_point_line_distance", "get_segment_segment_distance",
        "is_point_on_line_segment", "does_line_segment_intersect_rect", "does_line_segment_intersect_circle",
        "get_line_segment_polygon_intersections", "does_line_cross_polygon", "get_angle_at_vertex",
        "get_interior_angle", "get_line_segment_length", "interpolated_segment_3d", "longest_line_through_point",
    ]


@pytest.mark.parametrize(
    "p1, p2, group, expected",
    [
        ((-1, 1), (3, 1), [], [0.0, 1.0]),
        ((-1, 1), (3, 1), [SQUARE], [0.0, 0.25, 0.75, 1.0]),
        ((-1, 1), (0, 1), [SQUARE], [0.0, 1.0]),  # ends on the left edge: 1.0 not repeated
        ((-1, 0), (3, 0), [SQUARE], [0.0, 0.25, 0.75, 1.0]),  # along the bottom edge: only the side edges
        ((1, -1), (1, 3), [SQUARE, [(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)]],
         [0.0, 0.25, 0.375, 0.625, 0.75, 1.0]),
        ((-1, 1), (3, 1), [[], [(5, 5)]], [0.0, 1.0]),
    ],
)
def test_segment_polygon_intersections(p1, p2, group, expected):
    assert ln.get_line_segment_polygon_intersections(p1, p2, group) == expected


@pytest.mark.parametrize(
    "a, b, ring, crosses",
    [
        ((0, 1), (-2, 1), SQUARE, False),  # starts on the boundary and runs outside
        ((-1, 1), (3, 1), SQUARE, True),
        ((0.5, 0.5), (1.5, 1.5), SQUARE, False),  # wholly inside
                ((1, 3), (3, 1), SQUARE, True),  # touches only the vertex (2, 2) from outside
    ],
)
def test_does_line_cross_polygon(a, b, ring, crosses):
    assert ln.does_line_cross_polygon(a, b, ring) is crosses


@pytest.mark.parametrize(
    "a, b, c, d, expected",
    [
        ((0, 0), (2, 2), (0, 2), (2, 0), 0.0),
        ((1, 1), (1, 1), (1, 1), (1, 1), 0.0),
        ((0, 3), (0, 3), (-1, 0), (1, 0), 3.0),
        ((0, 0), (4, 0), (2, 1), (2, 1), 1.0),
        ((0, 0), (2, 0), (1, 1), (3, 1), 1.0),  # parallel
        ((0, 0), (1, 0), (3, 4), (3, 9), math.sqrt(20)),  # skew, nearest at end points
        ((0, 0), (1e-7, 0), (0, 1), (0, 2), 1.0),  # tiny segment goes through the point guard
    ],
)
def test_segment_segment_distance(a, b, c, d, expected):
    assert ln.get_segment_segment_distance(a, b, c, d) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize(
    "p1, p2, hit",
    [
        ((0.2, 0.2), (0.8, 0.8), True),
        ((-1, 2), (1, 1), True),  # ends on a corner
        ((-1, -1), (2, 2), True),
        ((-1, 0.5), (2, 0.5), True),
        ((1.5, -1), (1.5, 2), False),
        ((1.2, -1), (3, 1), False),
    ],
)
def test_segment_rect(p1, p2, hit):
    assert ln.does_line_segment_intersect_rect(p1, p2, (0, 0, 1, 1)) is hit


def test_interpolated_segment_3d():
    assert ln.interpolated_segment_3d(0, 0, 4, 2, 1.5, 0) == []
    assert ln.interpolated_segment_3d(0, 0, 4, 2, 1.5, 1) == [(4.0, 2.0, 1.5)]
    assert ln.interpolated_segment_3d(0, 0, 4, 2, -1, 4) == [(1, 0.5, -1), (2, 1, -1), (3, 1.5, -1), (4, 2, -1)]


def test_interpolated_segment_3d_count_checks():
    with pytest.raises(ValueError, match="n exceeds the limit of 1000000"):
        ln.interpolated_segment_3d(0, 0, 1, 1, 0, 1_000_001)
    with pytest.raises(TypeError):
        ln.interpolated_segment_3d(0, 0, 1, 1, 0, -1)


@pytest.mark.parametrize(
    "pts, expected",
    [
        (((0, 0), (1, 0), (0, 1), (1, 1)), None),
        (((0, 0), (1, 0), (5, 1), (6, 1)), None),
        (((0, 0), (2, 2), (0, 2), (2, 0)), (1.0, 1.0)),
        (((0, 0), (1, 0), (5, 1), (5, 3)), (5.0, 0.0)),  # lines, not segments
    ],
)
def test_line_line_intersection(pts, expected):
    got = ln.get_line_line_intersection(*pts)
    assert got == (pytest.approx(expected) if expected else None)


def test_nearly_parallel_lines_meet_far_away():
    x, y = ln.get_line_line_intersection((0, 0), (1, 0), (0, 1), (1, 1 - 1e-9))
    assert x == pytest.approx(1e9, rel=1e-6) and y == pytest.approx(0.0)


@pytest.mark.parametrize(
    "pts, expected",
    [
        (((0, 0), (1, 1), (1, 1), (2, 0)), (1.0, 1.0)),  # end to end at an angle
        (((0, 0), (1, 0), (1, 0), (2, 0)), None),  # collinear touching
        (((0, 0), (2, 0), (1, 0), (3, 0)), None),  # collinear overlapping
        (((0, 0), (2, 2), (0, 2), (2, 0)), (1.0, 1.0)),
        (((0, 0), (1, 1), (3, 0), (3, 5)), None),
    ],
)
def test_line_segment_intersection(pts, expected):
    got = ln.get_line_segment_intersection(*pts)
    assert got == (pytest.approx(expected) if expected else None)


def test_closest_points():
    assert ln.get_line_closest_point((0, 0), (1, 0), 5, 3) == (5.0, 0.0)  # unclamped
    assert ln.get_line_closest_point((2, 2), (2, 2), 5, 3) == (2.0, 2.0)
    assert ln.get_line_segment_closest_point((0, 0), (2, 0), 1, 3) == (0.5, (1.0, 0.0), 9.0)
    assert ln.get_line_segment_closest_point((0, 0), (2, 0), 5, 4) == (1.0, (2.0, 0.0), 25.0)
    assert ln.get_line_segment_closest_point((1, 1), (1, 1), 4, 5) == (0.0, (1.0, 1.0), 25.0)


@pytest.mark.parametrize(
    "point, p1, p2, expected",
    [
        ((1, 3), (0, 0), (2, 0), 3.0),
        ((-3, 4), (0, 0), (2, 0), 5.0),
        ((5, 4), (0, 0), (2, 0), 5.0),
        ((3, 4), (0, 0), (1e-7, 0), 5.0),  # shorter than 1e-6: measured to line_p1
    ],
)
def test_point_line_distance(point, p1, p2, expected):
    assert ln.get_point_line_distance(point, p1, p2) == pytest.approx(expected)


@pytest.mark.parametrize(
    "point, p1, p2, on",
    [
        ((0, 0), (0, 0), (2, 2), True),
        ((2, 2), (0, 0), (2, 2), True),
        ((1, 1), (0, 0), (2, 2), True),
        ((2.001, 2.001), (0, 0), (2, 2), False),
        ((-0.001, -0.001), (0, 0), (2, 2), False),
        ((1, 1.01), (0, 0), (2, 2), False),
        ((500, 7), (3, 3), (3, 3), True),  # zero-length segment contains every point
    ],
)
def test_point_on_segment(point, p1, p2, on):
    assert ln.is_point_on_line_segment(point, p1, p2) is on


@pytest.mark.parametrize(
    "p1, p2, centre, r, hit",
    [
        ((-2, 1), (2, 1), (0, 0), 1.0, True),  # tangent
        ((-2, 1.01), (2, 1.01), (0, 0), 1.0, False),
        ((2, 0), (3, 0), (0, 0), 1.0, False),
        ((0.1, 0), (0.2, 0), (0, 0), 1.0, True),  # inside the disk
    ],
)
def test_segment_circle(p1, p2, centre, r, hit):
    assert ln.does_line_segment_intersect_circle(p1, p2, centre, r) is hit


@pytest.mark.parametrize(
    "fn, pts, expected",
    [
        (ln.get_angle_at_vertex, ((1, 1), (1, 1), (1, 1)), math.pi),
        (ln.get_angle_at_vertex, ((0, 0), (0.1, 0.3), (0.3, 0.9)), math.pi),
        (ln.get_angle_at_vertex, ((1, 0), (0, 0), (0, 1)), math.pi / 2),
        (ln.get_interior_angle, ((1, 1), (1, 1), (2, 2)), 0.0),
        (ln.get_interior_angle, ((1, 0), (0, 0), (-1, 1)), 3 * math.pi / 4),
        (ln.get_interior_angle, ((1, 0), (0, 0), (1, 0)), 0.0),
    ],
)
def test_angles(fn, pts, expected):
    assert fn(*pts) == pytest.approx(expected, abs=1e-7)


def test_length_and_longest_line():
    assert ln.get_line_segment_length((0, 0), (3, 4)) == 5.0
    assert ln.longest_line_through_point((1, 2), (0, 0, 4, 4)) == ((0.0, 2.0), (4.0, 2.0))
    assert ln.longest_line_through_point((9, 9), (0, 0, 1, 4)) == ((9.0, 0.0), (9.0, 4.0))


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: ln.get_line_segment_length([0, 0], (1, 1)), "p1"),
        (lambda: ln.does_line_segment_intersect_rect((0, 0), (1, 1), [0, 0, 1, 1]), "rect"),
        (lambda: ln.does_line_cross_polygon((0, 0), (1, 1), "abc"), "polygon"),
        (lambda: ln.get_line_segment_polygon_intersections((0, 0), (1, 1), [[[0, None]]]), "polygon"),
    ],
)
def test_argument_errors(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()
