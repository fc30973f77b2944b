"""Polygon measures, containment and the polygon array form."""
import numpy as np
import pytest

import tolvik.geo.shape.polygon as P

SQ = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
L_SHAPE = [(0, 0), (2, 0), (2, 1), (1, 1), (1, 2), (0, 2)]


def test_unit_square_measures():
    assert P.get_polygon_signed_area(SQ) == 1.0
    assert P.get_polygon_area(SQ) == 1.0
    assert P.get_polygon_perimeter(SQ) == 4.0
    assert P.get_polygon_bounds(SQ) == (0.0, 0.0, 1.0, 1.0)
    assert P.get_polygon_centroid(SQ) == (0.5, 0.5)
    assert P.is_polygon_clockwise(SQ) is False
    assert P.is_polygon_convex(SQ) is True
    cw = SQ[::-1]
    assert P.get_polygon_signed_area(cw) == -1.0
    assert P.get_polygon_area(cw) == 1.0
    assert P.polygon_area_numpy(np.array(cw)) == -1.0
    assert P.is_polygon_clockwise(cw) is True
    assert P.get_polygon_centroid(cw) == (0.5, 0.5)


@pytest.mark.parametrize(
    "ring, area, perimeter, centroid, convex",
    [
        ([(0, 0), (3, 4)], 0.0, 10.0, (1.5, 2.0), False),
        ([], 0.0, 0.0, (0.0, 0.0), False),
        ([(0, 0), (1, 0), (2, 0), (3, 0)], 0.0, 6.0, (1.5, 0.0), True),
        ([(0, 0), (1, 0), (2, 0)], 0.0, 4.0, (1.0, 0.0), True),
        (L_SHAPE, 3.0, 8.0, (5 / 6, 5 / 6), False),
    ],
)
def test_measures_of_odd_rings(ring, area, perimeter, centroid, convex):
    assert P.get_polygon_area(ring) == area
    assert P.get_polygon_perimeter(ring) == perimeter
    assert P.get_polygon_centroid(ring) == pytest.approx(centroid)
    assert P.is_polygon_convex(ring) is convex


def test_vertex_centroid_and_bounds():
    assert P.get_polygon_vertex_centroid(L_SHAPE) == (1.0, 1.0)
    assert P.get_polygon_vertex_centroid([]) == (0.0, 0.0)
    assert P.get_polygon_bounds([]) == (0.0, 0.0, 0.0, 0.0)
    assert P.get_polygon_bounds([(2, 3)]) == (2.0, 3.0, 2.0, 3.0)


@pytest.mark.parametrize(
    "group, expected",
    [
        ([], (0.0, 0.0, 0.0, 0.0)),
        ([[], []], (0.0, 0.0, 0.0, 0.0)),
        ([[], SQ], (0.0, 0.0, 1.0, 1.0)),
        ([[(-1, 5)], SQ], (-1.0, 0.0, 1.0, 5.0)),
    ],
)
def test_group_bounds(group, expected):
    assert P.get_polygon_group_bounds(group) == expected
    arrays = [np.array(g, dtype=float).reshape(-1, 2) for g in group]
    assert P.polygon_group_bounds_numpy(arrays) == expected


@pytest.mark.parametrize(
    "points, hull",
    [
        ([(0, 0), (0.5, 0), (1, 0), (1, 1), (1, 1), (0, 1)], SQ),
        ([(1, 1), (0, 1), (0.5, 0.5), (0, 0), (1, 0)], SQ),
        ([(2, 2)] * 4, [(2.0, 2.0), (2.0, 2.0)]),
        ([(0, 0), (1, 0), (2, 0), (3, 0)], [(0.0, 0.0), (3.0, 0.0)]),
        ([(3, 4), (0, 0)], [(3.0, 4.0), (0.0, 0.0)]),
        ([], []),
    ],
)
def test_convex_hull(points, hull):
    assert P.get_polygon_convex_hull(points) == hull


@pytest.mark.parametrize(
    "point, inside, strictly",
    [
        ((0.5, 0.5), True, True),
        ((0.5, 0.0), True, False),
        ((1.0, 1.0), True, False),
        ((1.5, 1.5), False, False),
        ((1.0 + 1e-12, 0.5), False, False),
    ],
)
def test_point_in_square(point, inside, strictly):
    assert P.is_point_inside_polygon(point, SQ) is inside
    assert P.is_point_strictly_inside_polygon(point, SQ) is strictly
    assert P.point_in_polygon_numpy(point, np.array(SQ)) is inside


def test_point_in_concave_notch_and_degenerate():
    assert P.is_point_inside_polygon((1.5, 1.5), L_SHAPE) is False
    assert P.is_point_inside_polygon((0.5, 1.5), L_SHAPE) is True
    assert P.is_point_inside_polygon((0, 0), [(0, 0), (3, 4)]) is False
    # A ring wound twice counts as outside (even-odd).
    assert P.is_point_inside_polygon((0.5, 0.5), SQ + SQ) is False


def test_polygon_arrays():
    assert P.polygon_bounds_numpy(np.zeros((0, 2))) == (0.0, 0.0, 0.0, 0.0)
    wide = np.array([[0, 0, 9], [2, 0, 9], [2, 3, -9]], dtype=float)
    assert P.polygon_bounds_numpy(wide) == (0.0, 0.0, 2.0, 3.0)
    transposed = np.array([[0, 1, 1, 0], [0, 0, 1, 1]], dtype=float).T
    assert P.polygon_perimeter_numpy(transposed) == 4.0
    assert P.polygon_area_numpy(np.array(SQ)[::-1]) == -1.0
    # Written back as (N, 2), and an empty polygon as (0, 0).
    arrays, _, _ = P.normalize_polygons_numpy([wide, np.zeros((0, 2))])
    assert arrays[0].shape == (3, 2) and arrays[0].dtype == np.float64 and arrays[0].flags.c_contiguous
    assert arrays[1].shape == (0, 0)


def test_polygon_array_with_one_column_is_refused():
    with pytest.raises(ValueError, match="argument 'polygon'"):
        P.polygon_area_numpy(np.zeros((3, 1)))
    assert P.polygon_area_numpy(np.zeros((0, 1))) == 0.0


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: P.polygon_area_numpy(np.array(SQ, dtype=np.float32)), "polygon"),
        (lambda: P.polygon_area_numpy(SQ), "polygon"),
        (lambda: P.polygon_area_numpy(np.array(SQ, dtype=np.int64)), "polygon"),
        (lambda: P.polygon_bounds_numpy(np.zeros(4)), "polygon"),
        (lambda: P.polygon_group_bounds_numpy([np.zeros((2, 2)), SQ]), "polygons"),
        (lambda: P.is_point_inside_polygon([0.5, 0.5], SQ), "point"),
        (lambda: P.is_point_inside_polygon((0.5, 0.5), "abc"), "polygon"),
        (lambda: P.get_polygon_area(None), "polygon"),
        (lambda: P.get_polygon_area({(0, 0)}), "polygon"),
        (lambda: P.is_polygon_clockwise(5), "points"),
    ],
)
def test_argument_type_errors(call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call()


def test_pair_of_wrong_length_is_a_value_error():
    with pytest.raises(ValueError, match="^expected tuple of length 2, but got tuple of length 3$"):
        P.is_point_inside_polygon((0.5, 0.5, 0.0), SQ)


def test_point_list_takes_numpy_rows_and_lists():
    assert P.get_polygon_area(np.array(SQ)) == 1.0
    assert P.get_polygon_area([[0, 0], [1, 0], [1, 1, 7]]) == 0.5
    with pytest.raises(ValueError, match="expected a sequence of 2 or 3 floats"):
        P.get_polygon_area([[0]])


def test_non_finite_coordinates_flow_through_measures():
    ring = [(0, 0), (float("nan"), 0), (1, 1)]
    assert np.isnan(P.get_polygon_area(ring))
