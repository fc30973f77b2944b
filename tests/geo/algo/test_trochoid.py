import math

import pytest

from tolvik.geo.algo import trochoid
from tolvik.geo.algo.trochoid import get_trochoid_along_3d, get_trochoid_along_3d_ramped

LINE_10 = [(0, 0), (10, 0)]
LINE_1 = [(0, 0), (1, 0)]


def test_module_surface():
    assert trochoid.__doc__.startswith("Trochoidal path generation along a carrier polyline.\n\n")
    assert trochoid.__all__ == ["get_trochoid_along_3d", "get_trochoid_along_3d_ramped"]


def test_loops_along_a_line_with_the_minimum_radius():
    points = get_trochoid_along_3d(LINE_10, 2)
    assert len(points) == 1572
    assert points[0] == (0.0, 0.5, 0.0)
    assert points[-1] == pytest.approx((10, 0.5, 0), abs=1e-9)
    # 0.1 rad between samples; the tool turns clockwise around the advancing centre.
    n = len(points) - 1
    for u in (0, 1, 17, 800):
        s = u / n * 10
        theta = s * 2 * math.pi / 0.4
        assert points[u] == pytest.approx((s + 0.5 * math.sin(theta), 0.5 * math.cos(theta), 0), abs=1e-9)


def test_loop_radius_from_engagement():
    r = 0.4 / math.sqrt(2)
    points = get_trochoid_along_3d(LINE_1, 2, min_loop_radius=0.1, z=-1)
    assert len(points) == 159
    assert points[0] == pytest.approx((0, r, -1), abs=1e-12)
    assert points[-1] == pytest.approx((1, -r, -1), abs=1e-9)


@pytest.mark.parametrize(
    "engagement, ratio, radius",
    [
        (60.0, 0.5, 1.0),
        (0.0, 0.5, 0.5),
        (180.0, 0.5, 0.5),
        (270.0, 0.5, 0.5),
        (60.0, 2.0, 4.0),
    ],
)
def test_loop_radius_cases(engagement, ratio, radius):
    points = get_trochoid_along_3d(LINE_10, 2, engagement, ratio, 0.0)
    assert points[0] == pytest.approx((0, radius, 0), abs=1e-12)


def test_nan_minimum_radius_is_ignored():
    points = get_trochoid_along_3d(LINE_1, 2, min_loop_radius=math.nan)
    assert points[0] == pytest.approx((0, 0.4 / math.sqrt(2), 0), abs=1e-12)


def test_l_shaped_carrier_ends_left_of_the_last_segment():
    points = get_trochoid_along_3d([(0, 0), (1, 0), (1, 1)], 2, 90.0, 0.5, 0.5, 3.0)
    assert points[-1] == pytest.approx((1 - math.sqrt(2) / 2, 1, 3), abs=1e-9)


def test_zero_length_segments_are_passed_over():
    plain = get_trochoid_along_3d([(0, 0), (1, 0), (1, 1)], 2, 90.0, 0.5)
    doubled = get_trochoid_along_3d([(0, 0), (0, 0), (1, 0), (1, 0), (1, 1)], 2, 90.0, 0.5)
    assert len(doubled) == len(plain)
    for a, b in zip(doubled[1:], plain[1:]):
        assert a == pytest.approx(b, abs=1e-9)


def test_ramped_variant_shares_xy_and_descends_linearly():
    flat = get_trochoid_along_3d(LINE_1, 2)
    ramped = get_trochoid_along_3d_ramped(LINE_1, 2, 0, -1)
    n = len(ramped) - 1
    assert [p[:2] for p in ramped] == [p[:2] for p in flat]
    assert [p[2] for p in ramped] == pytest.approx([-u / n for u in range(n + 1)], abs=1e-12)


@pytest.mark.parametrize("carrier", [[], [(1, 1)], [(1, 1), (1, 1), (1, 1)]])
@pytest.mark.parametrize("ramped", [False, True])
def test_degenerate_carriers_give_nothing(carrier, ramped):
    if ramped:
        assert get_trochoid_along_3d_ramped(carrier, 2, 0, -1) == []
    else:
        assert get_trochoid_along_3d(carrier, 2) == []


@pytest.mark.parametrize("diameter, ratio", [(1e-7, 1e-6), (0.0, 0.2), (-2.0, 0.2), (2.0, 0.0), (2.0, -1.0), (0.0, math.nan)])
@pytest.mark.parametrize("ramped", [False, True])
def test_no_step_gives_nothing(diameter, ratio, ramped):
    if ramped:
        assert get_trochoid_along_3d_ramped(LINE_1, diameter, 0, -1, step_over_ratio=ratio) == []
    else:
        assert get_trochoid_along_3d(LINE_1, diameter, step_over_ratio=ratio) == []


@pytest.mark.parametrize(
    "diameter, ratio, message",
    [
        (math.inf, 0.2, "diameter must be finite, got inf"),
        (2.0, math.nan, "step_over_ratio must be finite, got nan"),
        (2.0, 1e-6, "trochoid segment count exceeds the limit of 1000000"),
    ],
)
@pytest.mark.parametrize("ramped", [False, True])
def test_sizing_numbers_are_checked(diameter, ratio, message, ramped):
    with pytest.raises(ValueError) as exc:
        if ramped:
            get_trochoid_along_3d_ramped(LINE_10, diameter, 0, -1, step_over_ratio=ratio)
        else:
            get_trochoid_along_3d(LINE_10, diameter, step_over_ratio=ratio)
    assert str(exc.value) == message


@pytest.mark.parametrize(
    "carrier, message",
    [
        ("ab", "argument 'carrier': 'str' object is not an instance of 'Sequence'"),
        (None, "argument 'carrier': 'None' is not an instance of 'Sequence'"),
        ([(0, 0), {1, 0}], "argument 'carrier': 'set' object is not an instance of 'tuple'"),
    ],
)
def test_argument_errors(carrier, message):
    with pytest.raises(TypeError) as exc:
        get_trochoid_along_3d(carrier, 2)
    assert str(exc.value) == message
