import pytest

from tolvik.ops import Ops
from tolvik.ops.axis import Axis
from tolvik.ops.state import State


def cmds(o):
    return o.to_dict()["commands"]


def M(x, y):
    return {"type": "MOVE_TO", "end": (float(x), float(y), 0.0)}


def L(x, y):
    return {"type": "LINE_TO", "end": (float(x), float(y), 0.0)}


def build(*steps):
    o = Ops()
    for s in steps:
        s(o)
    return o


@pytest.mark.parametrize("source, flipped", [
    (build(lambda o: o.move_to(0, 0), lambda o: o.line_to(1, 0), lambda o: o.line_to(1, 1)),
     [M(1, 1), L(1, 0), L(0, 0)]),
    (build(lambda o: o.set_power(0.5), lambda o: o.move_to(0, 0), lambda o: o.line_to(1, 0),
           lambda o: o.layer_end("a")),
     [M(1, 0), L(0, 0)]),
    (build(lambda o: o.line_to(2, 3)), [M(2, 3)]),
    (build(lambda o: o.move_to(0, 0), lambda o: o.line_to(1, 0), lambda o: o.move_to(5, 5), lambda o: o.line_to(6, 5)),
     [M(6, 5), L(5, 5), M(1, 0), L(0, 0)]),
    (Ops(), []),
])
def test_flip_paths(source, flipped):
    before = cmds(source)
    assert cmds(source.flip_ops()) == flipped
    assert cmds(source) == before


def test_flip_without_moving_commands_is_a_copy():
    o = build(lambda o: o.set_power(0.5), lambda o: o.layer_start("a"), lambda o: o.job_end())
    assert cmds(o.flip_ops()) == cmds(o)


def test_flip_curves():
    o = Ops()
    o.move_to(1, 0)
    o.arc_to(0, 1, -1, 0, clockwise=False, extra={Axis.A: 7.0})
    o.bezier_to((1, 2, 0), (2, 3, 0), (4, 4, 0))
    o.scan_to(8, 4, 0, power_values=[10, 20, 30])
    o.quadratic_bezier_to((9, 9, 0), (10, 4, 0))
    o.set_state_at(0, State(power=0.1))
    o.set_state_at(1, State(power=0.2))
    f = o.flip_ops()
    assert cmds(f) == [
        M(10, 4),
        {"type": "QUADRATIC_BEZIER_TO", "end": (8.0, 4.0, 0.0), "control": (9.0, 9.0, 0.0)},
        {"type": "SCAN_LINE", "end": (4.0, 4.0, 0.0), "power_values": [30, 20, 10]},
        {"type": "BEZIER_TO", "end": (0.0, 1.0, 0.0), "control1": (2.0, 3.0, 0.0), "control2": (1.0, 2.0, 0.0)},
        # Same centre (0, 0), seen from the new start (0, 1), turning clockwise.
        {"type": "ARC_TO", "end": (1.0, 0.0, 0.0), "center_offset": (0.0, -1.0), "clockwise": True,
         "extra_axes": {"A": 7.0}},
    ]
    assert f.state(0).power == 0.1 and f.state(4).power == 0.2 and f.state(1) is None
    assert f.last_move_to == (0.0, 0.0, 0.0)
    assert o.scanline_data(3) == bytes([10, 20, 30])
