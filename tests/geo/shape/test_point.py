import math

import pytest

from tolvik.geo.shape import point as pt

IDENTITY_T = [[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3], [0, 0, 0, 1]]


def test_module_surface():
    assert pt.__all__ == [
        "get_midpoint_3d", "are_points_equal_3d", "transform_point_3d", "get_circumcenter",
        "get_circumcenter_3d", "rotate_point", "get_point_at_fraction", "get_points_moving_average",
    ]
    assert pt.__doc__.startswith("Individual point operations.")


def test_midpoint():
    assert pt.get_midpoint_3d((0, 0, 0), (2, 4, 6)) == (1.0, 2.0, 3.0)
    assert pt.get_midpoint_3d((0, 0), [2, 4]) == (1.0, 2.0, 0.0)


@pytest.mark.parametrize(
    "p2, tolerance, equal",
    [((0.1, 0, 0), 0.1, True), ((0.1, 0, 0), 0.09, False), ((0, 0, -0.2), 0.1, False),
     ((math.nan, 0, 0), 0.1, True)],
)
def test_are_points_equal(p2, tolerance, equal):
    assert pt.are_points_equal_3d((0.0, 0.0, 0.0), p2, tolerance) is equal


def test_are_points_equal_strict_tuples():
    with pytest.raises(TypeError, match="argument 'p1'"):
        pt.are_points_equal_3d((0, 0), (0, 0, 0), 0.1)


@pytest.mark.parametrize(
    "matrix, point, expected",
    [
        (IDENTITY_T, (1, 1, 1), (2.0, 3.0, 4.0)),
        ([[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3], [0, 0, 1, 0]], (1, 1, 1), (2.0, 3.0, 4.0)),  # perspective row ignored
        ([[0, -1, 0, 0, 99], [1, 0, 0, 0], [0, 0, 2, 0], [0, 0, 0, 1], [7]], (1, 2, 3), (-2.0, 1.0, 6.0)),
        (((2, 0, 0, 0), (0, 3, 0, 0), (0, 0, 4, 0), (0, 0, 0, 0)), (1, 1, 1), (2.0, 3.0, 4.0)),
    ],
)
def test_transform(matrix, point, expected):
    assert pt.transform_point_3d(matrix, *point) == expected


@pytest.mark.parametrize("matrix", [IDENTITY_T[:3], [row[:3] for row in IDENTITY_T]])
def test_transform_short_matrix(matrix):
    with pytest.raises(IndexError):
        pt.transform_point_3d(matrix, 1, 1, 1)


def test_circumcenter():
    (x, y), r = pt.get_circumcenter((0, 0), (2, 0), (0, 2))
    assert (x, y) == pytest.approx((1, 1)) and r == pytest.approx(math.sqrt(2))
    assert pt.get_circumcenter((0, 0), (1, 1), (2, 2)) == ((0.0, 0.0), -1.0)
    assert pt.get_circumcenter_3d((0, 0, 0), (2, 0, 0), (0, 2, 0)) == pytest.approx((1.0, 1.0, 0.0))
    assert pt.get_circumcenter_3d((0, 0, 1), (2, 0, 1), (0, 0, 3)) == pytest.approx((1.0, 0.0, 2.0))
    assert pt.get_circumcenter_3d((0, 0, 0), (1, 1, 1), (2, 2, 2)) is None
    assert pt.get_circumcenter_3d((1, 1, 1), (1, 1, 1), (1, 1, 1)) is None


def test_rotate():
    x, y = pt.rotate_point((1, 0), math.pi / 2)
    assert x == pytest.approx(6.1e-17, abs=1e-16) and y == 1.0
    assert pt.rotate_point((1, 2), math.pi) == pytest.approx((-1, -2))


PATH = [(0, 0), (10, 0), (10, 10)]


@pytest.mark.parametrize(
    "points, fraction, expected",
    [(PATH, 0.75, (10.0, 5.0)), (PATH, 1.0, (10.0, 10.0)), (PATH, 0.0, (0.0, 0.0)), (PATH, -0.5, (0.0, 0.0)),
     (PATH, math.nan, (0.0, 0.0)), (PATH, 0.25, (5.0, 0.0)), ([(3, 4)], 0.7, (3.0, 4.0))],
)
def test_point_at_fraction(points, fraction, expected):
    assert pt.get_point_at_fraction(points, fraction) == expected


@pytest.mark.parametrize("points, fraction", [(PATH, 1.6), (PATH, math.inf), ([], 0.5)])
def test_point_at_fraction_out_of_range(points, fraction):
    with pytest.raises(IndexError):
        pt.get_point_at_fraction(points, fraction)


LINE4 = [(0, 0), (1, 0), (2, 0), (3, 0)]


@pytest.mark.parametrize(
    "points, radius, expected",
    [
        (LINE4, 1, [(0.5, 0), (1, 0), (2, 0), (2.5, 0)]),
        (LINE4, 0, LINE4),
        ([], 3, []),
        (LINE4, 3, [(1.5, 0)] * 4),
        # radii past n - 1 average all points without iterating the window
        (LINE4, 2**63 - 1, [(1.5, 0)] * 4),
        (LINE4, 2**64 - 1, [(1.5, 0)] * 4),
        ([(1, 2)], 5, [(1, 2)]),
    ],
)
def test_moving_average(points, radius, expected):
    assert pt.get_points_moving_average(points, radius) == [pytest.approx(p) for p in expected]


def test_moving_average_negative_radius():
    with pytest.raises(TypeError):
        pt.get_points_moving_average(LINE4, -1)
