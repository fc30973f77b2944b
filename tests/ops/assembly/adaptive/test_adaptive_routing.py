import time

import pytest

from tolvik.ops.assembly.adaptive.routing import smooth_route


def test_short_routes_are_kept():
    assert smooth_route((0.0, 0.0, 0.0), []) == [(0.0, 0.0, 0.0)]
    assert smooth_route((0.0, 0.0, 0.0), [(1.0, 2.0, 3.0)]) == [(0.0, 0.0, 0.0), (1.0, 2.0, 3.0)]


def test_free_route_is_shortened_at_one_height():
    out = smooth_route((0.0, 0.0, 1.0), [(5.0, 3.0, 0.0), (10.0, 0.0, -2.0)])
    assert out[0] == (0.0, 0.0, 1.0) and out[-1] == (10.0, 0.0, 1.0)
    assert {p[2] for p in out} == {1.0}
    assert all(abs(p[1]) < 1e-9 for p in out)  # nothing in the way: straight


def test_obstacles_are_kept_clear():
    wall = [(4.0, -1.0), (6.0, -1.0), (6.0, 1.0), (4.0, 1.0)]
    raw = [(5.0, 4.0, 0.0), (10.0, 0.0, 0.0)]
    out = smooth_route((0.0, 0.0, 0.0), raw, obstacles=[wall], clearance=1.0)
    assert out[0][:2] == (0.0, 0.0) and out[-1][:2] == (10.0, 0.0)
    assert all(not (3.0 < x < 7.0 and -2.0 < y < 2.0) for x, y, _ in out)
    assert smooth_route((0.0, 0.0, 0.0), raw, obstacles=None) == smooth_route((0.0, 0.0, 0.0), raw)


@pytest.mark.parametrize(
    "args, name",
    [
        ((None, []), "from_pt"),
        (((0.0, 0.0, 0.0), None), "raw"),
        (((0.0, 0.0, 0.0), [], 5), "obstacles"),
        (((0.0, 0.0, 0.0), [], None, "c"), "clearance"),
    ],
)
def test_argument_errors_name_the_parameter(args, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        smooth_route(*args)


BOW_TIE = [(0.0, 0.0), (10.0, 10.0), (10.0, 0.0), (0.0, 10.0)]


@pytest.mark.parametrize(
    "start, raw, obstacles",
    [
        # one leg of about 1e6 mm around a bow tie, beside an empty obstacle
        ((-5e5, 5.0, 0.0), [(3.0, 20.0, 0.0), (7.0, 20.0, 0.0), (5e5, 5.0, 0.0)], [BOW_TIE, []]),
        ((73.8, -76.5, 0.0), [(3e5, 1e6, 0.0), (-2e6, 4e5, 0.0), (5e6, -1e7, 0.0), (1e7, 3e5, 0.0)], None),
    ],
)
def test_runaway_resampling_is_refused_at_once(start, raw, obstacles):
    t0 = time.process_time()
    with pytest.raises(ValueError, match="smoothed travel point count exceeds the limit of 200000"):
        smooth_route(start, raw, obstacles=obstacles, clearance=1.0)
    assert time.process_time() - t0 < 5.0


def test_long_travel_below_the_limit_is_smoothed_around_the_obstacle():
    out = smooth_route((-2000.0, 5.0, 0.0), [(3.0, 20.0, 0.0), (7.0, 20.0, 0.0), (2000.0, 5.0, 0.0)],
                       obstacles=[BOW_TIE], clearance=1.0)
    assert out[0][:2] == (-2000.0, 5.0) and out[-1][:2] == (2000.0, 5.0)
    # the bow tie's crossing at (5, 5) and its box stay more than the clearance away
    assert all(not (-1.0 < x < 11.0 and -1.0 < y < 11.0) for x, y, _ in out)
