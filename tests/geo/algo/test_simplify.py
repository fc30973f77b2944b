import pytest

from tolvik.geo.algo import simplify
from tolvik.geo.algo.simplify import simplify_polyline, simplify_polyline_3d


def test_module_surface():
    assert simplify.__doc__.startswith("Polyline simplification using the Ramer-Douglas-Peucker algorithm.")
    assert simplify.__all__ == ["simplify_polyline", "simplify_polyline_3d"]


@pytest.mark.parametrize(
    "points, tolerance, expected",
    [
        ([], 1.0, []),
        ([(1, 2)], 1.0, [(1, 2)]),
        ([(1, 2), (1, 2)], 1.0, [(1, 2), (1, 2)]),
        ([(0, 0), (1, 0.1), (2, 0)], 0.2, [(0, 0), (2, 0)]),
        ([(0, 0), (1, 0.1), (2, 0)], 0.05, [(0, 0), (1, 0.1), (2, 0)]),
        # Exactly at the tolerance: dropped.
        ([(0, 0), (1, 0.5), (2, 0)], 0.5, [(0, 0), (2, 0)]),
        # On the chord: dropped even at tolerance 0; any offset is kept at 0.
        ([(0, 0), (1, 0), (3, 0), (4, 0)], 0.0, [(0, 0), (4, 0)]),
        ([(0, 0), (1, 1e-12), (4, 0)], 0.0, [(0, 0), (1, 1e-12), (4, 0)]),
        # Negative tolerance acts as its absolute value.
        ([(0, 0), (1, 0.1), (2, 0)], -0.2, [(0, 0), (2, 0)]),
        # Closed ring: the first split measures from the first point.
        ([(0, 0), (2, 0), (2, 2), (0, 2), (0, 0)], 0.1, [(0, 0), (2, 0), (2, 2), (0, 2), (0, 0)]),
        ([(0, 0), (1.5, 1.52), (3, 3), (1.5, 1.48), (0, 0)], 0.1, [(0, 0), (3, 3), (0, 0)]),
    ],
)
def test_simplify_polyline(points, tolerance, expected):
    assert simplify_polyline(points, tolerance) == expected


def test_simplify_3d_ignores_z_and_keeps_it():
    assert simplify_polyline_3d([(0, 0, 0), (1, 0, 5), (2, 0, 0)], 0.1) == [(0, 0, 0), (2, 0, 0)]
    assert simplify_polyline_3d([(0, 0, 1), (1, 1, 5), (2, 0)], 0.1) == [(0, 0, 1), (1, 1, 5), (2, 0, 0)]


def test_deep_input_does_not_exhaust_the_stack():
    # A zig-zag whose every point is kept: the worst case for a recursive form.
    pts = [(i, (i % 2) * 1e-3 * (i + 1)) for i in range(20000)]
    assert len(simplify_polyline(pts, 0.0)) == 20000


@pytest.mark.parametrize("points, expected", [
    # Out to 10 and back to 5: the point at 10 lies on the chord's line but 5 beyond its end.
    ([(0, 0, 0), (10, 0, 0), (5, 0, 0)], [(0, 0, 0), (10, 0, 0), (5, 0, 0)]),
    ([(0, 0, 0), (10, 0, 0), (12, 0.01, 0), (5, 0.02, 0)], [(0, 0, 0), (12, 0.01, 0), (5, 0.02, 0)]),
    ([(0, 0, 0), (-3, 0, 1), (5, 0, 2)], [(0, 0, 0), (-3, 0, 1), (5, 0, 2)]),  # back before the start first
    ([(0, 0, 0), (2, 0.05, 0), (5, 0, 0)], [(0, 0, 0), (5, 0, 0)]),  # on the chord itself: dropped
])
def test_paths_that_run_past_the_chord_keep_their_turn(points, expected):
    # A path's simplification (and the curve fitting and linearisation built on it) cut such a path short by 5 mm.
    from tolvik.geo import Geometry
    assert simplify_polyline_3d(points, 0.1) == [tuple(map(float, p)) for p in expected]
    fitted = Geometry.from_points(points, close=False).fit_curves(0.1).to_dict()["commands"]
    assert [tuple(c[1:4]) for c in fitted] == [tuple(map(float, p)) for p in expected]
