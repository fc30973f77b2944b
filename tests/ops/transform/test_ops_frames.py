import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.state import CoolantMode, PowerMode, State
from tolvik.ops.types import CommandType


def cmds(o):
    return o.to_dict()["commands"]


def kinds(o):
    return [c["type"] for c in cmds(o)]


def build(spec):
    """An Ops from a compact list: ("m", x, y) MoveTo, ("l", x, y) LineTo, ("p", v) SetPower,
    ("ls", uid) / ("le", uid) layer markers, ("js",) JobStart."""
    o = Ops()
    for item in spec:
        k, *a = item
        {"m": lambda: o.move_to(*a), "l": lambda: o.line_to(*a), "p": lambda: o.set_power(*a),
         "ls": lambda: o.layer_start(*a), "le": lambda: o.layer_end(*a), "js": lambda: o.job_start()}[k]()
    return o


def test_get_frame():
    o = Ops()
    o.move_to(1, 2, -1)
    o.line_to(4, 6, -1)
    f = o.get_frame(0.3, 99.9)
    assert cmds(f) == [
        {"type": "SET_POWER", "power": 0.3}, {"type": "SET_FEED_RATE", "speed": 99},
        {"type": "MOVE_TO", "end": (1.0, 2.0, 0.0)}, {"type": "LINE_TO", "end": (1.0, 6.0, 0.0)},
        {"type": "LINE_TO", "end": (4.0, 6.0, 0.0)}, {"type": "LINE_TO", "end": (4.0, 2.0, 0.0)},
        {"type": "LINE_TO", "end": (1.0, 2.0, 0.0)}]
    assert f.last_move_to == (0.0, 0.0, 0.0)
    assert kinds(o.get_frame()) == ["MOVE_TO"] + ["LINE_TO"] * 4


@pytest.mark.parametrize("feed, rate", [(1e12, 2**31 - 1), (-1e12, -2**31), (math.nan, 0), (-7.9, -7)])
def test_get_frame_feed_rate_saturates(feed, rate):
    f = build([("m", 0, 0), ("l", 1, 1)]).get_frame(feed_rate=feed)
    assert cmds(f)[0] == {"type": "SET_FEED_RATE", "speed": rate}


def test_get_frame_without_cuts_is_empty():
    assert len(build([("m", 0, 0), ("m", 5, 5)]).get_frame(0.5, 100)) == 0
    assert len(Ops().get_frame(0.5, 100)) == 0


def test_sub_ops():
    o = build([("m", 0, 0), ("p", 0.5), ("l", 2, 2)])
    assert cmds(o.sub_ops([2, 0, 2])) == [cmds(o)[2], cmds(o)[0], cmds(o)[2]]
    assert len(o.sub_ops([])) == 0
    with pytest.raises(IndexError):
        o.sub_ops([3])
    with pytest.raises(OverflowError):
        o.sub_ops([-1])
    with pytest.raises(TypeError, match="argument 'indices'"):
        o.sub_ops([1.0])


@pytest.mark.parametrize("spec, pieces", [
    ([("p", 1), ("m", 0, 0), ("l", 1, 0), ("p", 2), ("m", 5, 5), ("l", 6, 6)], [4, 2]),
    ([("m", 0, 0), ("m", 1, 1), ("l", 2, 2)], [1, 2]),
    ([("l", 1, 1), ("p", 1)], [2]),
    ([], []),
])
def test_split_into_subpaths(spec, pieces):
    o = build(spec)
    parts = o.split_into_subpaths()
    assert [len(p) for p in parts] == pieces
    assert sum((cmds(p) for p in parts), []) == cmds(o)


@pytest.mark.parametrize("spec, pieces", [
    ([("js",), ("ls", "a"), ("l", 1, 1), ("le", "a"), ("l", 2, 2), ("ls", "b"), ("l", 3, 3)], [1, 3, 1, 2]),
    ([("m", 0, 0), ("l", 1, 1)], [2]),
    ([("ls", "a"), ("ls", "b"), ("l", 1, 1), ("le", "b"), ("le", "a")], [4, 1]),
    ([], []),
])
def test_split_at_layers(spec, pieces):
    o = build(spec)
    parts = o.split_at(CommandType.LAYER_START)
    assert [len(p) for p in parts] == pieces
    assert sum((cmds(p) for p in parts), []) == cmds(o)


def test_split_at_other_markers():
    o = Ops()
    o.line_to(0, 0)
    o.workpiece_start("w")
    o.line_to(1, 1)
    o.workpiece_end("w")
    assert [len(p) for p in o.split_at(CommandType.WORKPIECE_START)] == [1, 3]
    assert [len(p) for p in o.split_at(CommandType.JOB_START)] == [4]


@pytest.mark.parametrize("ct, exc, pattern", [
    (CommandType.LAYER_END, ValueError,
     r"^unsupported marker type: LAYER_END\. Use LAYER_START, WORKPIECE_START, OPS_SECTION_START, or JOB_START$"),
    (CommandType.STATE_BLOCK_START, ValueError, r"^unsupported marker type: STATE_BLOCK_START\."),
    (102, TypeError, r"^argument 'command_type': 'int' object has no attribute 'value'$"),
    (type("Fake", (), {"value": 8})(), ValueError, r"^invalid CommandType value: 8$"),
])
def test_split_at_refuses(ct, exc, pattern):
    with pytest.raises(exc, match=pattern):
        build([("m", 0, 0)]).split_at(ct)


def with_states(states):
    o = Ops()
    for k, st in enumerate(states):
        o.line_to(k, 0)
        if st is not None:
            o.set_state_at(k, st)
    return o


@pytest.mark.parametrize("states, groups", [
    ([State(power_mode=PowerMode.DYNAMIC), State(power_mode=PowerMode.CONSTANT, power=0.5)], [2]),
    ([State(coolant=CoolantMode.FLOOD), State(coolant=CoolantMode.FLOOD), State()], [2, 1]),
    ([None, None, None], [1, 1, 1]),
    ([State(), None, State()], [1, 1, 1]),
])
def test_group_by_auxiliary_state(states, groups):
    o = with_states(states)
    parts = o.group_by_auxiliary_state()
    assert [len(p) for p in parts] == groups
    assert sum((cmds(p) for p in parts), []) == cmds(o)


def test_group_by_auxiliary_state_markers_and_state_commands():
    o = build([("m", 0, 0), ("l", 1, 0), ("p", 0.5), ("l", 2, 0), ("ls", "a"), ("l", 3, 0), ("l", 4, 0)])
    o.preload_state()
    parts = o.group_by_auxiliary_state()
    assert [kinds(p) for p in parts] == [["MOVE_TO", "LINE_TO"], ["SET_POWER"], ["LINE_TO"], ["LAYER_START"],
                                         ["LINE_TO", "LINE_TO"]]
    assert parts[0].state(1) is not None  # snapshots travel with the copies
    assert Ops().group_by_auxiliary_state() == []
