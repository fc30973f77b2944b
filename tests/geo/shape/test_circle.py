import math

import pytest

from tolvik.geo.shape import circle


def approx_pts(pts):
    return [pytest.approx(p, abs=1e-9) for p in pts]


def test_module_surface():
    assert circle.__doc__.startswith("Circle geometry queries.")
    assert circle.__all__ == [
        "get_circle_circle_intersections", "get_line_circle_intersections", "is_circle_inside_rect",
        "does_circle_intersect_rect", "line_segment_intersects_circle", "project_point_onto_circle",
        "find_tangent_circle_centers", "nearest_tangent_circle_on_polyline",
    ]


@pytest.mark.parametrize(
    "c1, r1, c2, r2, expected",
    [
        ((0, 0), 5, (8, 0), 5, [(4, -3), (4, 3)]),  # right of c1 -> c2 first
        ((8, 0), 5, (0, 0), 5, [(4, 3), (4, -3)]),
        ((0, 0), 5, (10, 0), 5, [(5, 0)]),  # touching outside
        ((0, 0), 5, (3, 0), 2, [(5, 0)]),  # touching inside
        ((0, 0), 5, (0, 0), 5, []),  # concentric, equal
        ((0, 0), 5, (0, 0), 3, []),
        ((0, 0), 5, (1, 0), 1, []),  # one inside the other
        ((0, 0), 1, (5, 0), 1, []),  # apart
    ],
)
def test_get_circle_circle_intersections(c1, r1, c2, r2, expected):
    assert circle.get_circle_circle_intersections(c1, r1, c2, r2) == approx_pts(expected)


@pytest.mark.parametrize(
    "p1, p2, expected",
    [
        ((-10, 0), (10, 0), [(-1, 0), (1, 0)]),
        ((10, 0), (-10, 0), [(1, 0), (-1, 0)]),  # in order from p1
        ((0, 0), (10, 0), [(1, 0)]),  # ends inside
        ((1, 0), (5, 0), [(1, 0)]),  # starts on the circle: bounds inclusive
        ((0.2, 0), (0.5, 0), []),  # wholly inside
        ((3, 3), (3, 3), []),  # zero length
        ((-5, 1), (5, 1), [(0, 1)]),  # tangent: once
        ((-5, 2), (5, 2), []),
    ],
)
def test_get_line_circle_intersections(p1, p2, expected):
    assert circle.get_line_circle_intersections(p1, p2, (0, 0), 1.0) == approx_pts(expected)


def test_find_tangent_circle_centers():
    assert circle.find_tangent_circle_centers((0, 2), (-10, 0), (10, 0), 1.0) == [((0.0, 1.0), (0.0, 0.0))] * 2
    assert circle.find_tangent_circle_centers((0, 2), (-10, 0), (10, 0), 0.0) == []
    assert circle.find_tangent_circle_centers((0, 2), (1, 1), (1, 1), 1.0) == []
    # a point on the segment: both sides touch there and a little each way along it
    got = circle.find_tangent_circle_centers((0, 0.5), (-10, 0), (10, 0), 1.0)
    s = math.sqrt(1 - 0.25)
    assert got == [
        (pytest.approx((-s, 1.0)), pytest.approx((-s, 0.0))),
        (pytest.approx((s, 1.0)), pytest.approx((s, 0.0))),
    ]
    below = circle.find_tangent_circle_centers((0, -0.5), (-10, 0), (10, 0), 1.0)
    assert [c for c, _ in below] == [pytest.approx((-s, -1.0)), pytest.approx((s, -1.0))]


def test_find_tangent_circle_centers_keeps_the_segment_range():
    # the touching point (0, 0) lies beyond the end of (1, 0)-(10, 0)
    assert circle.find_tangent_circle_centers((0, 2), (1, 0), (10, 0), 1.0) == []


BIG = [(-100, -100), (100, -100), (100, 100), (-100, 100)]
STRAIGHT = [(-10, 0), (0, 0), (10, 0), (20, 0)]
HOOK = [(-10, 0), (20, 0), (20, 3), (4, 3), (4, 10)]


@pytest.mark.parametrize(
    "point, polyline, from_end, containment, expected",
    [
        ((15, 2), STRAIGHT, False, BIG, ((15.0, 1.0), (15.0, 0.0), 2)),
        ((15, 2), STRAIGHT, True, BIG, ((15.0, 1.0), (15.0, 0.0), 2)),
        # a hook: from the start the bottom run answers and the early stop ends the search there;
        # from the end the last segment answers, and a tie on segment 2 keeps it
        ((5, 2), HOOK, False, BIG, ((5.0, 1.0), (5.0, 0.0), 0)),
        ((5, 2), HOOK, True, BIG, ((5.0, 3.0), (4.0, 3.0), 3)),
        ((15, 2), STRAIGHT, False, [(-1, -1), (1, -1), (1, 1)], None),  # no centre in the ring
        ((15, 2), STRAIGHT, False, [(14, 1), (16, 1)], None),  # a two-point ring holds nothing
        ((15, 2), [(0, 0)], False, BIG, None),
        ((15, 2), STRAIGHT, False, BIG[:3] + [(-100, 100)], ((15.0, 1.0), (15.0, 0.0), 2)),
    ],
)
def test_nearest_tangent_circle_on_polyline(point, polyline, from_end, containment, expected):
    got = circle.nearest_tangent_circle_on_polyline(point, polyline, 1.0, from_end, containment)
    if expected is None:
        assert got is None
    else:
        assert got == (pytest.approx(expected[0]), pytest.approx(expected[1]), expected[2])


def test_nearest_tangent_circle_from_end_changes_the_reference():
    # the point touches both the bottom and the top run of a U; each end finds its own run
    u_shape = [(0, 0), (10, 0), (10, 4), (0, 4)]
    first = circle.nearest_tangent_circle_on_polyline((5, 2), u_shape, 2.0, False, BIG)
    last = circle.nearest_tangent_circle_on_polyline((5, 2), u_shape, 2.0, True, BIG)
    assert first == ((3.0, 2.0), (3.0, 0.0), 0)
    assert last == ((3.0, 2.0), (3.0, 4.0), 2)


def test_nearest_tangent_circle_centre_on_containment_edge_counts():
    got = circle.nearest_tangent_circle_on_polyline((15, 2), STRAIGHT, 1.0, False, [(14, 1), (16, 1), (16, 3)])
    assert got == ((15.0, 1.0), (15.0, 0.0), 2)


RECT = (0.0, 0.0, 10.0, 10.0)


@pytest.mark.parametrize(
    "center, radius, inside, intersects",
    [
        ((5, 5), 5.0, True, False),  # touches all four sides from inside
        ((5, 5), 1.0, True, False),
        ((10, 5), 2.0, False, True),  # crosses one side
        ((12, 5), 2.0, False, True),  # touches from outside
        ((30, 30), 2.0, False, False),  # far away
        ((5, 5), 8.0, False, False),  # encloses the whole rectangle
        ((4, 2), 10.0, False, True),  # passes through the farthest corner
    ],
)
def test_circle_and_rect(center, radius, inside, intersects):
    assert circle.is_circle_inside_rect(center, radius, RECT) is inside
    assert circle.does_circle_intersect_rect(center, radius, RECT) is intersects


@pytest.mark.parametrize(
    "p1, p2, expected",
    [
        ((-0.5, 0), (0.5, 0), True),  # wholly inside the disk
        ((-5, 1), (5, 1), True),  # tangent
        ((-5, 1.01), (5, 1.01), False),
        ((2, 0), (5, 0), False),  # the line would cross, the segment does not reach
        ((0.5, 0.5), (0.5, 0.5), True),  # a point inside
    ],
)
def test_line_segment_intersects_circle(p1, p2, expected):
    assert circle.line_segment_intersects_circle(p1, p2, (0, 0), 1.0) is expected


@pytest.mark.parametrize(
    "point, radius, expected",
    [((3, 4), 1.0, (0.6, 0.8)), ((0, 0), 1.0, None), ((3, 4), -1.0, (-0.6, -0.8)), ((0, 2), 5.0, (0.0, 5.0))],
)
def test_project_point_onto_circle(point, radius, expected):
    got = circle.project_point_onto_circle(point, (0, 0), radius)
    assert got == (None if expected is None else pytest.approx(expected))


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: circle.get_circle_circle_intersections([0, 0], 1, (1, 0), 1), "c1"),
        (lambda: circle.is_circle_inside_rect((0, 0), 1, (0, 0, 1)), "rect"),
        (lambda: circle.project_point_onto_circle((0, 0), None, 1), "center"),
        (lambda: circle.nearest_tangent_circle_on_polyline((0, 0), [[0, 0], [1, None]], 1, False, []), "polyline"),
        (lambda: circle.nearest_tangent_circle_on_polyline((0, 0), [], 1, False, "ab"), "containment"),
    ],
)
def test_argument_errors_name_the_parameter(call, name):
    with pytest.raises(TypeError, match=rf"^argument '{name}': "):
        call()


def test_from_end_must_be_a_bool():
    with pytest.raises(TypeError):
        circle.nearest_tangent_circle_on_polyline((0, 0), [], 1.0, 1, [])
