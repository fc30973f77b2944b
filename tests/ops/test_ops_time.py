import math

import pytest

from tolvik.ops import Ops


def ops(*build):
    o = Ops()
    for name, *args in build:
        getattr(o, name)(*args)
    return o


def test_empty():
    o = Ops()
    assert o.estimate_time() == 0.0
    assert o.estimate_command_times() == [] and o.build_cumulative_time_index() == []
    assert o.get_cumulative_time_at(5) == 0.0 and o.find_index_at_time(1.0) == 0


@pytest.mark.parametrize(
    "build, kwargs, expected",
    [
        ([("move_to", 100, 0, 0)], {}, 2.05),
        ([("line_to", 1, 0, 0)], {}, 23 / 300),
        ([("line_to", 0.1, 0, 0)], {}, 0.02),
        ([("line_to", 10, 0, 0)], {"acceleration": 0.0}, 10 / (1000 / 60)),
        ([("line_to", 0, 0, 5)], {}, 0.0),
        ([("set_feed_rate", 600), ("line_to", 10, 0, 0)], {"acceleration": 0.0}, 1.0),
        ([("dwell", 1500), ("set_power", 0.5)], {}, 1.5),
        ([("move_to", 1, 0, 0), ("arc_to", 1, 0, -1, 0)], {"acceleration": 0.0}, 1 / 50 + 2 * math.pi / (1000 / 60)),
    ],
)
def test_estimates(build, kwargs, expected):
    o = ops(*build)
    assert o.estimate_time(**kwargs) == pytest.approx(expected)
    assert sum(o.estimate_command_times(**kwargs)) == pytest.approx(expected)


def test_rapid_rate_after_feed_change():
    o = ops(("set_feed_rate", 600), ("line_to", 10, 0, 0), ("move_to", 20, 0, 0))
    times = o.estimate_command_times(acceleration=0.0)
    assert times == pytest.approx([0.0, 1.0, 10 / 50])


def test_cumulative_index_and_cache():
    o = ops(("line_to", 10, 0, 0), ("set_power", 0.5), ("set_power", 0.2), ("line_to", 20, 0, 0))
    assert o._time_dirty is True and o._time_params is None
    idx = o.build_cumulative_time_index(acceleration=0.0)
    assert idx[0] == idx[1] == idx[2] and idx[3] > idx[2]
    assert o._time_dirty is False and o._time_params == (1000.0, 3000.0, 0.0)
    assert o._cached_time == pytest.approx(idx[-1])
    # Ties go to the last zero-time command after the move.
    assert o.find_index_at_time(idx[0], acceleration=0.0) == 2
    assert o.find_index_at_time(-1, acceleration=0.0) == 0
    assert o.find_index_at_time(1e9, acceleration=0.0) == 3
    assert o.find_index_at_time(float("nan"), acceleration=0.0) == 0
    assert o.get_cumulative_time_at(99, acceleration=0.0) == pytest.approx(idx[-1])
    o.line_to(30, 0, 0)
    assert o._time_dirty is True
    o.get_cumulative_time_at(0)
    assert o._time_params == (1000.0, 3000.0, 1000.0)
    # A negative index fails like every other index of the class.
    with pytest.raises(OverflowError):
        o.get_cumulative_time_at(-1)
