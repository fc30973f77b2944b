import math

import pytest

from tolvik.geo.algo import smooth
from tolvik.geo.algo.smooth import (
    blend_tangent,
    build_smoothed_path,
    chaikin_corner_cut,
    compute_gaussian_kernel,
    shortcut_path,
    smooth_circularly,
    smooth_path,
    smooth_polyline_3d,
    smooth_sub_segment,
)

# A solid block between y = -2 and y = 2 around x = 5.
BLOCK = [(4, -2), (6, -2), (6, 2), (4, 2)]
SQUARE = [(0, 0, 1), (10, 0, 1), (10, 10, 1), (0, 10, 1)]


def test_module_surface():
    assert smooth.__doc__.startswith("Polyline smoothing using Gaussian kernels.\n\nProvides Gaussian kernel")
    assert smooth.__all__ == [
        "compute_gaussian_kernel",
        "shortcut_path",
        "smooth_circularly",
        "smooth_polyline_3d",
        "smooth_sub_segment",
        "smooth_path",
        "chaikin_corner_cut",
        "build_smoothed_path",
        "blend_tangent",
    ]


@pytest.mark.parametrize(
    "amount, sigma, size", [(10, 0.6, 5), (50, 2.6, 17), (100, 5.1, 33), (120, 6.1, 39), (200, 10.1, 63)]
)
def test_gaussian_kernel(amount, sigma, size):
    weights, s = compute_gaussian_kernel(amount)
    assert s == pytest.approx(sigma) and len(weights) == size
    assert sum(weights) == pytest.approx(1.0)
    assert weights == pytest.approx(weights[::-1], abs=0, rel=1e-15)
    assert max(weights) == weights[size // 2]


def test_gaussian_kernel_of_zero_and_bad_amounts():
    assert compute_gaussian_kernel(0) == ([1.0], 0.0)
    with pytest.raises(ValueError, match="smoothing amount must not be negative"):
        compute_gaussian_kernel(-1)
    with pytest.raises(ValueError, match="smoothing amount exceeds the limit of 10000"):
        compute_gaussian_kernel(2_000_000_000)


def test_sub_segment_keeps_ends_and_z():
    pts = [(0, 0, 1), (1, 2, 2), (2, 0, 3), (3, 2, 4)]
    assert smooth_sub_segment(pts, [1.0]) == [tuple(map(float, p)) for p in pts]
    out = smooth_sub_segment(pts, [0.25, 0.5, 0.25])
    assert out[0] == (0, 0, 1) and out[-1] == (3, 2, 4)
    # Interior: clamped neighbours, z of the same index.
    assert out[1] == pytest.approx((1.0, 1.0, 2)) and out[2] == pytest.approx((2.0, 1.0, 3))
    # Empty kernel: interior sums to zero.
    assert smooth_sub_segment(pts, [])[1] == (0.0, 0.0, 2.0)
    assert smooth_sub_segment([(1, 2), (3, 4)], [0.5, 0.5]) == [(1, 2, 0), (3, 4, 0)]


def test_circular_smoothing_wraps_and_closes():
    assert smooth_circularly([(0, 0), (1, 1)], [0.25, 0.5, 0.25]) == [(0, 0, 0), (1, 1, 0)]
    out = smooth_circularly([(0, 0, 5), (4, 0, 6), (0, 4, 7)], [0.25, 0.5, 0.25])
    assert len(out) == 4 and out[-1] == out[0]
    assert out[0] == pytest.approx((1.0, 1.0, 5)) and out[1] == pytest.approx((2.0, 1.0, 6))


@pytest.mark.parametrize(
    "points, amount",
    [([(0, 0, 0), (1, 1, 0)], 50), ([(0, 0, 0), (5, 1, 2), (9, 0, 0)], 0)],
)
def test_polyline_3d_copies(points, amount):
    assert smooth_polyline_3d(points, amount, 100) == [tuple(map(float, p)) for p in points]


def test_closed_square_keeps_corners_and_straight_sides():
    out = smooth_polyline_3d(SQUARE + [SQUARE[0]], 50, 100)
    assert out[0] == out[-1] == (0, 0, 1)
    for corner in SQUARE:
        assert tuple(map(float, corner)) in out
    for x, y, z in out:
        assert z == 1
        assert min(x, 10 - x, y, 10 - y) == pytest.approx(0, abs=1e-12)


def test_open_square_is_three_sides():
    out = smooth_polyline_3d(SQUARE, 50, 100)
    assert out[0] == (0, 0, 1) and out[-1] == (0, 10, 1)
    assert (10, 0, 1) in out and (10, 10, 1) in out


@pytest.mark.parametrize("gap, closed", [(1e-7, True), (1e-5, False)])
def test_closedness_detection(gap, closed):
    pts = SQUARE + [(gap, 0, 1)]
    out = smooth_polyline_3d(pts, 50, 100)
    assert (out[-1] == out[0]) is closed


def test_forced_closed_drops_the_last_point():
    # The last point is taken as the closing point even though it is elsewhere.
    out = smooth_polyline_3d(SQUARE + [(5, 5, 1)], 50, 100, True)
    assert out[0] == out[-1] == (0, 0, 1)
    assert all((x, y) != (5, 5) for x, y, _ in out)


def test_threshold_zero_smooths_everything():
    closed = smooth_polyline_3d(SQUARE + [SQUARE[0]], 50, 0)
    assert (10, 0, 1) not in closed and closed[0] == closed[-1]
    opened = smooth_polyline_3d(SQUARE, 50, 0, False)
    assert opened[0] == (0, 0, 1) and opened[-1] == (0, 10, 1)
    assert (10, 0, 1) not in opened and (10, 10, 1) not in opened


def test_threshold_above_180_only_resamples():
    out = smooth_polyline_3d(SQUARE + [SQUARE[0]], 50, 181)
    # Spacing 0.65: every side split into 16 equal pieces, nothing moved.
    assert len(out) == 65 and out[-1] == out[0]
    assert all(min(x, 10 - x, y, 10 - y) == 0 for x, y, _ in out)
    assert out[1] == pytest.approx((0.625, 0, 1))


def test_reversal_is_a_corner_and_coincident_neighbour_is_not():
    # A spike: going out and coming straight back keeps its tip.
    spike = smooth_polyline_3d([(0, 0, 0), (5, 0, 0), (5, 5, 0), (5, 0, 0), (10, 0, 0)], 50, 1)
    assert (5, 5, 0) in spike
    # A repeated point counts as a straight run: a corner only above 180 degrees.
    dup = [(0, 0, 0), (5, 0, 0), (5, 0, 0), (10, 5, 0)]
    assert (5, 0, 0) not in smooth_polyline_3d(dup, 50, 179, False)
    assert (5, 0, 0) in smooth_polyline_3d(dup, 50, 181, False)


def test_shortcut_path():
    assert shortcut_path([(0, 0), (1, 1)], [BLOCK], 0.5) == [(0, 0), (1, 1)]
    assert shortcut_path([(0, 0), (1, 3), (2, -1), (10, 0)], [], 0.5) == [(0, 0), (10, 0)]
    # Around the block: only the detour point that is needed survives.
    route = [(0, 0), (2, 3), (5, 4), (8, 3), (10, 0)]
    out = shortcut_path(route, [BLOCK], 0.5)
    assert out[0] == (0, 0) and out[-1] == (10, 0) and 3 <= len(out) < len(route)


def rect_distance(point, rect):
    (x0, y0), (x1, y1) = rect[0], rect[2]
    x, y = point
    return math.hypot(max(x0 - x, 0, x - x1), max(y0 - y, 0, y - y1))


def test_smooth_path_keeps_ends_and_clearance():
    route = [(0, 0), (0, 5), (10, 5), (10, 0)]
    obstacle = [(2, -1), (8, -1), (8, 4), (2, 4)]
    assert smooth_path(route, [obstacle], 0.5, 0) == [(0, 0), (0, 5), (10, 5), (10, 0)]
    out = smooth_path(route, [obstacle], 0.5)
    assert out[0] == (0, 0) and out[-1] == (10, 0) and len(out) > 4
    # Rounded in the open, but no point moved into the clearance band.
    assert (0, 5) not in out and (10, 5) not in out
    assert min(rect_distance(p, obstacle) for p in out) >= 0.5 - 1e-9


@pytest.mark.parametrize("waypoints", [None, [], [(5, 50)]])
def test_build_smoothed_path_without_two_waypoints(waypoints):
    # Even through an obstacle, nothing is tested.
    assert build_smoothed_path((0, 0), (10, 0), waypoints, [BLOCK]) == [(0, 0), (10, 0)]


def test_build_smoothed_path_blocked_shortcuts_stay():
    route = [(0, 5), (10, 5)]
    assert build_smoothed_path((0, 0), (10, 0), route, [BLOCK], 0.5) == [(0, 0), (0, 5), (10, 5), (10, 0)]


def test_build_smoothed_path_open_space():
    paths = [build_smoothed_path((0, 0), (10, 0), [(3, 5), (6, 5)], None, 1.0, a) for a in (0, 50, 120)]
    assert paths[0] == paths[1] == paths[2]
    out = paths[0]
    assert out[0] == (0, 0) and out[-1] == (10, 0)
    xs = [x for x, _ in out]
    assert all(y == 0 for _, y in out) and xs == sorted(xs)


def test_build_smoothed_path_keeps_clearance():
    obstacle = [(3, 1), (7, 1), (7, 6), (3, 6)]
    out = build_smoothed_path((0, 0), (10, 0), [(2, -2), (8, -2)], [obstacle], 0.8)
    assert out[0] == (0, 0) and out[-1] == (10, 0) and len(out) > 4
    assert min(rect_distance(p, obstacle) for p in out) >= 0.8 - 1e-9


@pytest.mark.parametrize("iterations", [1, 2, 6, 10**18])
def test_chaikin_right_angle(iterations):
    assert chaikin_corner_cut([(0, 0), (10, 0), (10, 10)], iterations=iterations) == [
        (0, 0),
        (7.5, 0),
        (10, 2.5),
        (10, 10),
    ]


@pytest.mark.parametrize(
    "points, obstacles, iterations",
    [
        ([(0, 0), (10, 0), (10, 10)], None, 0),
        # A 40 degree turn is gentle enough.
        ([(0, 0), (10, 0), (10 + 10 * math.cos(0.698), 10 * math.sin(0.698))], None, 6),
        # The cut would pass through the obstacle inside the corner.
        ([(0, 0), (10, 0), (10, 10)], [[(8, 1), (9, 1), (9, 2), (8, 2)]], 6),
    ],
)
def test_chaikin_keeps_corner(points, obstacles, iterations):
    assert chaikin_corner_cut(points, obstacles, 1.0, iterations) == [tuple(map(float, p)) for p in points]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: smooth_polyline_3d([(0, 0), (1, 0), (2, 1)], -5, 90), "smoothing amount must not be negative"),
        (lambda: smooth_path([(0, 0), (1, 0), (2, 1)], [], 1.0, -1), "smoothing amount must not be negative"),
        (lambda: smooth_path([(0, 0), (1, 0)], [], 1.0, 10001), "smoothing amount exceeds the limit of 10000"),
        (lambda: build_smoothed_path((0, 0), (1, 0), None, None, 1.0, 10001), "smoothing amount exceeds"),
    ],
)
def test_bad_amounts(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_build_smoothed_path_negative_amount_counts_as_120():
    args = ((0, 0), (10, 0), [(3, 5), (6, 5)], None, 1.0)
    assert build_smoothed_path(*args, -7) == build_smoothed_path(*args, 120)


def test_chaikin_rejects_negative_iterations():
    with pytest.raises(TypeError):
        chaikin_corner_cut([(0, 0), (1, 0), (1, 1)], iterations=-1)


@pytest.mark.parametrize(
    "link, prev_tail, next_head, margin, expected",
    [
        ([(0, 0)], [(-1, 0), (0, 0)], [(0, 0), (1, 0)], 2.0, [(0, 0)]),
        # Already along both tangents: nothing inserted.
        ([(0, 0), (10, 0)], [(-1, 0), (0, 0)], [(10, 0), (11, 0)], 5.0, [(0, 0), (10, 0)]),
        # Leaving upwards after arriving along +x: margin below 2 acts as 2.
        ([(0, 0), (0, 10)], [(-1, 0), (0, 0)], [(0, 10), (0, 11)], 0.5, [(0, 0), (2, 0), (0, 10)]),
        # Joining a polyline that leaves along +x: approach from -x.
        ([(0, 0), (0, 10)], [(0, -1), (0, 0)], [(0, 10), (1, 10)], 3.0, [(0, 0), (-3, 10), (0, 10)]),
        # Short link: 0.4 of the side, not the margin.
        ([(0, 0), (0, 1)], [(-1, 0), (0, 0)], [(0, 1), (0, 2)], 9.0, [(0, 0), (0.4, 0), (0, 1)]),
    ],
)
def test_blend_tangent(link, prev_tail, next_head, margin, expected):
    out = blend_tangent(link, prev_tail, next_head, margin)
    assert len(out) == len(expected)
    assert [c for p in out for c in p] == pytest.approx([c for p in expected for c in p])


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: shortcut_path([[0, 0], [1, None]], [], 1.0), "points"),
        (lambda: smooth_path([(0, 0)], "ab", 1.0), "obstacles"),
        (lambda: build_smoothed_path([0, 0], (1, 1)), "last"),
        (lambda: build_smoothed_path((0, 0), (1, 1), uncleared=[[(0, 0, 0)]]), "uncleared"),
        (lambda: smooth_sub_segment([(0, 0)], ["a"]), "kernel"),
        (lambda: blend_tangent([(0, 0)], [(0, 0)], None, 1.0), "next_head"),
    ],
)
def test_argument_errors(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()
