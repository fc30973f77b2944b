import math

import pytest

from tolvik.geo.algo import minkowski2d
from tolvik.geo.algo.nest2d import ifp, nfp

SQUARE = [(0, 0), (1, 0), (1, 1), (0, 1)]
L_SHAPE = [(0, 0), (4, 0), (4, 1), (1, 1), (1, 3), (0, 3)]


def area(ring):
    return 0.5 * sum(ring[i - 1][0] * ring[i][1] - ring[i][0] * ring[i - 1][1] for i in range(len(ring)))


def test_convex_no_fit_polygon_is_in_positions_of_the_tool_first_vertex():
    tool = [(2, 3), (3, 3), (3, 4), (2, 4)]
    assert minkowski2d.get_no_fit_polygon(SQUARE, tool) == [[(-1, -1), (1, -1), (1, 1), (-1, 1)]]
    assert nfp.no_fit_polygon(SQUARE, tool) == [[(-1, -1), (1, -1), (1, 1), (-1, 1)]]


def test_inner_fit_rectangle_of_bounding_boxes():
    outer = [(0, 0), (10, 0), (10, 5), (0, 5)]
    assert minkowski2d.get_inner_fit_polygon(outer, [(1, 1), (3, 1), (3, 2), (1, 2)]) == [
        [(-1, -1), (7, -1), (7, 3), (-1, 3)]
    ]
    [exact] = minkowski2d.get_inner_fit_polygon(outer, [(0, 0), (10, 0), (10, 1)])
    assert exact[0][0] == exact[1][0]
    assert minkowski2d.get_inner_fit_polygon(outer, [(0, 0), (10 + 5e-10, 0), (0, 1)]) == []


def test_small_helpers():
    assert minkowski2d.convolve_two_segments((0, 0), (1, 0), (0, 0), (0, 2)) == [(0, 2), (0, 0), (1, 0), (1, 2)]
    assert len(minkowski2d.convolve_point_sequences([(0, 0), (1, 0)], [(0, 0), (1, 0), (0, 1)])) == 6
    assert minkowski2d.convolve_point_sequences([(0, 0)], [(0, 0), (1, 0)]) == []
    assert minkowski2d.calculate_input_scale([[(-500, 20)]]) == 2147483647 * 0.1 / 500
    assert minkowski2d.calculate_input_scale([]) == 2147483647 * 0.1
    assert nfp.polygon_to_key([(0.5, -5e-5)]) == [(5000, -1)]
    assert nfp.normalize_polygon([(2, 3), (5, 1)]) == ([(0, 2), (3, 0)], 2.0, 1.0)
    assert nfp.normalize_polygon([]) == ([], 0.0, 0.0)


def ellipse(n, rx, ry, cx=0.0, cy=0.0):
    return [(cx + rx * math.cos(2 * math.pi * k / n), cy + ry * math.sin(2 * math.pi * k / n)) for k in range(n)]


@pytest.mark.parametrize(
    "poly_a, poly_b",
    [
        # Beyond 65,536 vertex pairs the sum comes from the two hulls; it must be
        # the hull of every sum, as below that.
        (ellipse(400, 40.0, 25.0, 3.3), ellipse(300, 12.0, 30.0, -7.0, 2.0)),
        (ellipse(1800, 40.0, 40.0), [(x * 0.5, y * 0.5) for x, y in ellipse(60, 9.0, 4.0)] * 5),
        # Not convex: the hull of the sum.
        (ellipse(500, 30.0, 30.0) + [(0.0, 0.0)], [(0, 0), (50, 0), (50, 10), (10, 10), (10, 50), (0, 50)] * 30),
        # A ring of collinear points against a large one.
        ([(float(i), 0.0) for i in range(200)], ellipse(400, 5.0, 5.0)),
    ],
    ids=["ellipses", "circle-repeated", "not-convex", "segment"],
)
def test_convex_minkowski_sum_of_large_rings_is_the_hull_of_every_vertex_sum(poly_a, poly_b):
    from tolvik.geo.shape import polygon as P

    want = P.get_polygon_convex_hull([(xa + xb, ya + yb) for xa, ya in poly_a for xb, yb in poly_b])
    assert minkowski2d.get_polygon_minkowski_sum_convex(poly_a, poly_b) == [want]


def test_l_shape_no_fit_polygon_is_the_union_of_its_convex_halves():
    # The L is the union of a 4 x 1 bar and a 1 x 3 post; the no-fit polygon
    # against a unit square is the union of theirs: (5 x 2) + (2 x 4) - (2 x 2).
    for result in (nfp.nfp_minkowski(L_SHAPE, SQUARE), nfp.no_fit_polygon(L_SHAPE, SQUARE)):
        assert len(result) == 1
        assert area(result[0]) == pytest.approx(10 + 8 - 4)
    # Clockwise input describes the same region.
    [cw] = nfp.nfp_minkowski(L_SHAPE[::-1], SQUARE[::-1])
    assert area(cw) == pytest.approx(14)


def test_nfp_never_returns_clockwise_rings_and_degenerate_input_is_empty():
    cup = [(0, 0), (10, 0), (10, 10), (8, 10), (8, 2), (2, 2), (2, 10), (0, 10)]
    rings = nfp.nfp_minkowski(cup, SQUARE)
    assert rings and all(area(r) > 0 for r in rings)
    assert nfp.no_fit_polygon(SQUARE, [(0, 0), (1, 0)]) == []
    assert nfp.nfp_minkowski([(0, 0), (1, 0)], SQUARE) == []


def test_inner_fit_polygon_of_a_square_sheet():
    sheet = [(0, 0), (10, 0), (10, 10), (0, 10)]
    [ring] = ifp.inner_fit_polygon(sheet, [(0, 0), (2, 0), (2, 2), (0, 2)])
    xs, ys = [p[0] for p in ring], [p[1] for p in ring]
    assert (min(xs), min(ys), max(xs), max(ys)) == pytest.approx((0, 0, 8, 8))
    assert ifp.inner_fit_polygon(sheet, sheet) == []
    assert ifp.inner_fit_polygon(sheet, [(0, 0), (10.001, 0), (0, 1)]) == []
    assert ifp.inner_fit_polygon(sheet[:2], SQUARE) == []


def test_no_go_zones_and_edge_sweep():
    neg = [(0, 0), (-2, 0), (-2, -2), (0, -2)]
    assert len(ifp.build_no_go_zones([(0, 0), (10, 0), (10, 10), (0, 10)], neg)) == 8
    assert ifp.sweep_hull_for_edge((0, 0), (10, 0), neg) == [(-2, -2), (10, -2), (10, 0), (-2, 0)]
    assert ifp.sweep_hull_for_edge((0, 0), (10, 0), [(1, 1)]) == [(1, 1), (11, 1)]
    assert ifp.sweep_hull_for_edge((0, 0), (10, 0), []) == []


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: minkowski2d.get_polygon_minkowski_sum_convex([[0, None]], SQUARE), "poly_a"),
        (lambda: minkowski2d.convolve_two_segments((0, 0), [1, 0], (0, 0), (0, 1)), "a2"),
        (lambda: nfp.no_fit_polygon("abc", SQUARE), "static_poly"),
        (lambda: ifp.inner_fit_polygon(SQUARE, None), "part"),
        (lambda: minkowski2d.calculate_input_scale([], 2.0), "max_int"),
    ],
)
def test_conversion_errors_name_the_argument(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()


def test_module_surface():
    assert minkowski2d.__doc__.startswith("Minkowski sum operations") and minkowski2d.__doc__.endswith("\n")
    assert nfp.no_fit_polygon.__doc__.startswith("no_fit_polygon(static_poly, orbiting)")
    assert math.isfinite(minkowski2d.calculate_input_scale([[(1e300, 0)]]))
