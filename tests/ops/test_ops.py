import copy
import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.axis import Axis
from tolvik.ops.state import CoolantMode, State
from tolvik.ops.types import CommandType, RasterMode, SectionType


@pytest.fixture
def five():
    o = Ops()
    o.move_to(0, 0)
    for i in range(1, 5):
        o.line_to(i, i)
    return o


def test_new_object():
    o = Ops()
    assert (len(o), o.is_empty(), bool(o), o.heap_size()) == (0, True, False, 0)
    assert o.rect() == (0.0, 0.0, 0.0, 0.0)
    assert o.last_move_to == (0.0, 0.0, 0.0)
    with pytest.raises(TypeError):
        Ops(1)


def test_heap_size_counts_records_and_power_bytes():
    o = Ops()
    o.move_to(1, 2)
    o.line_to(3, 4)
    rec = o.heap_size() // 2
    assert o.heap_size() == 2 * rec and o.endpoint(1) == (3.0, 4.0, 0.0)
    for pv, extra in [(None, 1), (b"", 0), ([0, 128, 255], 3)]:
        s = Ops()
        s.scan_to(10, 0, power_values=pv)
        assert s.heap_size() == rec + extra


@pytest.mark.parametrize("pv, exc", [([256], OverflowError), ("ab", TypeError), ([-1], OverflowError)])
def test_bad_power_values_append_nothing(pv, exc):
    o = Ops()
    with pytest.raises(exc):
        o.scan_to(1, 0, power_values=pv)
    assert len(o) == 0


def test_extra_axes_keys():
    o = Ops()
    o.move_to(1, 2, extra={"X": 1.5})
    o.move_to(1, 2, extra={Axis.X: 1.5})
    o.move_to(1, 2, extra={})
    o.move_to(1, 2)
    assert o.extra_axes(0) == o.extra_axes(1) == {Axis.X: 1.5}
    assert o.extra_axes(2) == {} and o.extra_axes(3) is None


@pytest.mark.parametrize("extra, exc, msg", [
    ({"x": 1.0}, ValueError, "unknown axis label: x"),
    ({"XY": 1.0}, ValueError, "unknown axis label: XY"),
    ([("X", 1.0)], TypeError, "argument 'extra'"),
    ({3: 1.0}, TypeError, None),
])
def test_bad_extra(extra, exc, msg):
    o = Ops()
    with pytest.raises(exc) as e:
        o.move_to(1, 2, extra=extra)
    if msg:
        assert msg in str(e.value)
    assert len(o) == 0


def test_argument_forms():
    o = Ops()
    o.arc_to(1, 0, 0.5, 0)
    assert o.arc_params(0) == (0.5, 0.0, True)
    with pytest.raises(TypeError):
        o.arc_to(1, 0, 0.5, 0, clockwise=1)
    with pytest.raises(TypeError):
        o.bezier_to([1, 2, 3], (0, 0, 0), (1, 1, 1))
    with pytest.raises(ValueError, match=r"^expected tuple of length 3, but got tuple of length 2$"):
        o.bezier_to((1, 2), (0, 0, 0), (1, 1, 1))
    assert len(o) == 1


@pytest.mark.parametrize("method, value, expected", [
    ("set_feed_rate", 99.9, 99),
    ("set_feed_rate", -0.5, 0),
    ("set_rapid_rate", 1e12, 2147483647),
    ("set_rapid_rate", -1e12, -2147483648),
])
def test_rate_rule(method, value, expected):
    o = Ops()
    getattr(o, method)(value)
    assert o.rate(0) == expected


@pytest.mark.parametrize("method, value, exc, name", [
    ("set_frequency", 2**31, OverflowError, "frequency"),
    ("set_frequency", 2**70, OverflowError, "frequency"),
    ("set_spindle_rpm", -1, OverflowError, "rpm"),
    ("set_spindle_rpm", -5, OverflowError, "rpm"),
    ("set_frequency", 1.5, TypeError, "frequency"),
    ("set_coolant", 1, TypeError, "mode"),
    ("set_head", 5, TypeError, "head_uid"),
])
def test_state_builder_errors(method, value, exc, name):
    # Every refusal names the argument, the out-of-range ones included.
    o = Ops()
    with pytest.raises(exc, match=f"^argument '{name}': "):
        getattr(o, method)(value)
    assert len(o) == 0


def test_power_not_clamped_and_apply_state():
    o = Ops()
    o.set_power(2.5)
    assert o.power(0) == 2.5
    o.apply_state(State(power=0.5, feed_rate=100, coolant=CoolantMode.FLOOD, dwell_ms=5.0))
    assert [o.command_type(i) for i in range(1, len(o))] == [
        CommandType.SET_POWER, CommandType.SET_FEED_RATE, CommandType.SET_COOLANT]


def test_close_path_and_last_move_to():
    o = Ops()
    o.close_path()
    assert o.endpoint(0) == (0.0, 0.0, 0.0)
    o.move_to(1, 2, 3)
    o.line_to(4, 5)
    o.close_path()
    o.close_path()
    assert o.command_type(-1) == CommandType.LINE_TO and o.endpoint(-1) == (1.0, 2.0, 3.0)
    assert len(o) == 5
    o.last_move_to = (7.0, 8.0, 9.0)
    assert len(o) == 5
    o.close_path()
    assert o.endpoint(-1) == (7.0, 8.0, 9.0)
    with pytest.raises(TypeError):
        o.last_move_to = [1.0, 2.0, 3.0]
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        del o.last_move_to


@pytest.mark.parametrize("start, kw, msg", [
    (True, {}, "RasterFill section without raster_mode is invalid"),
    (True, {"st": SectionType.VECTOR_OUTLINE, "raster_mode": RasterMode.DITHER},
     "VectorOutline section with raster_mode=Dither is invalid"),
    (False, {"st": SectionType.VECTOR_OUTLINE, "raster_mode": RasterMode.DEPTH_MAP},
     "VectorOutline section end with raster_mode=DepthMap is invalid"),
    (False, {}, "RasterFill section end without raster_mode is invalid"),
])
def test_section_check(start, kw, msg):
    o = Ops()
    st = kw.pop("st", SectionType.RASTER_FILL)
    with pytest.raises(ValueError) as e:
        if start:
            o.ops_section_start(st, "w", **kw)
        else:
            o.ops_section_end(st, **kw)
    assert str(e.value) == "invalid command: " + msg
    assert len(o) == 0


def test_section_markers_and_state_blocks():
    o = Ops()
    o.ops_section_start(SectionType.RASTER_FILL, "w", raster_mode=RasterMode.DITHER)
    with pytest.raises(TypeError):
        o.ops_section_start(SectionType.RASTER_FILL, "w", RasterMode.DITHER)
    o.state_block_start(None)
    with pytest.raises(TypeError):
        o.state_block_start()
    assert len(o) == 2 and o.inspect(0).workpiece_uid == "w"


def test_extend_and_self_borrow():
    a = Ops()
    a.line_to(1, 1)
    a.extend(None)
    assert len(a) == 1
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        a.extend(a)
    for m in ("replace_all", "replace_with"):
        with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
            getattr(a, m)(a)
    assert len(a) == 1 and len(a + a) == 2


def test_operators():
    a, c = Ops(), Ops()
    a.move_to(5, 5)
    a.line_to(6, 6)
    c.line_to(1, 1)
    s = a + c
    assert len(s) == 3 and s.last_move_to == (0.0, 0.0, 0.0)
    for bad in (lambda: a + 1, lambda: 1 + a, lambda: a * -1, lambda: a * 2.0, lambda: 3 * a):
        with pytest.raises(TypeError):
            bad()
    assert len(a * 0) == 0
    t = a * 3
    assert [t.endpoint(i) for i in range(6)] == [a.endpoint(0), a.endpoint(1)] * 3
    b = a
    a += c
    assert len(b) == 2 and len(a) == 3 and a is not b


def test_repeat_cap_fails_cleanly():
    a = Ops()
    a.line_to(1, 1)
    with pytest.raises(ValueError):
        a * (10**12)
    assert len(a) == 1


def test_copies_are_independent():
    a = Ops()
    a.move_to(1, 1)
    a.tag = "mine"
    for c in (a.copy(), copy.copy(a), copy.deepcopy(a)):
        assert not hasattr(c, "tag")
        a.line_to(5, 5)
        assert len(c) == 1
        c.line_to(0, 0)
    assert a.tag == "mine"


def test_extract_range(five):
    assert len(five.extract_range(1, 3)) == 2
    assert five.extract_range(1, 3).endpoint(0) == (1.0, 1.0, 0.0)
    for s, e in [(3, 3), (4, 2), (2, 10)]:
        assert len(five.extract_range(s, e)) == 0
    with pytest.raises(OverflowError):
        five.extract_range(-1, 2)


def test_copy_command_from(five):
    o = Ops()
    with pytest.raises(IndexError, match="^index out of range$"):
        o.copy_command_from(five, len(five))
    with pytest.raises(OverflowError):
        o.copy_command_from(five, -1)
    o.transfer_command_from(five, 1)
    o.copy_command_from(five, 2)
    assert len(five) == 5 and [o.endpoint(i) for i in range(2)] == [(1.0, 1.0, 0.0), (2.0, 2.0, 0.0)]


def test_without_state_and_clear():
    o = Ops()
    o.job_start()
    o.set_power(1.0)
    o.move_to(2, 2)
    w = o.without_state()
    assert [w.command_type(i) for i in range(len(w))] == [CommandType.JOB_START, CommandType.MOVE_TO]
    o.clear()
    assert len(o) == 0 and o.last_move_to == (2.0, 2.0, 0.0)


def test_attached_states():
    o = Ops()
    o.set_power(0.5)
    o.line_to(1, 1)
    with pytest.raises(IndexError, match="^index out of range$"):
        o.set_state_at(2, State())
    o.set_state_at(0, State(power=0.25))
    assert o.state(0).power == 0.25 and o.state(1) is None
    o.preload_state()
    assert o.state(1).power == 0.5
    o.set_state_on_moving(State(power=0.9))
    assert o.state(1).power == 0.9 and o.state(0).power == 0.25


def test_rect_travel():
    o = Ops()
    o.move_to(1, 2)
    assert o.rect() == (0.0, 0.0, 0.0, 0.0)
    assert o.rect(include_travel=True) == (1.0, 2.0, 1.0, 2.0)


def test_class_traits():
    with pytest.raises(TypeError):
        type("Sub", (Ops,), {})
    a, b = Ops(), Ops()
    assert a != b and a == a
