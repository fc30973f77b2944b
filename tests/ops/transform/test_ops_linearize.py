import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.axis import Axis
from tolvik.ops.state import State


def cmds(o):
    return o.to_dict()["commands"]


def kinds(o):
    return [c["type"] for c in cmds(o)]


@pytest.mark.parametrize("start, end, offset, clockwise, count", [
    ((10, 0), (0, 10), (-10, 0), False, 158),  # ceil(10 * pi/2 / 0.1)
    ((0.01, 0), (-0.01, 0), (-0.01, 0), True, 2),
    ((1, 0), (1, 0), (-1, 0), False, 63),  # a full circle: ceil(2 pi / 0.1)
    ((0, 0), (5, 0), (0, 0), False, 1),  # no radius: one chord
])
def test_arc_segment_counts(start, end, offset, clockwise, count):
    o = Ops()
    o.move_to(*start)
    o.arc_to(*end, *offset, clockwise=clockwise)
    o.linearize_arcs()
    c = cmds(o)
    assert kinds(o) == ["MOVE_TO"] + ["LINE_TO"] * count
    assert c[-1]["end"] == pytest.approx((*end, 0), abs=1e-9)
    centre = (start[0] + offset[0], start[1] + offset[1])
    r = math.hypot(*offset)
    for x in c[1:]:
        assert math.hypot(x["end"][0] - centre[0], x["end"][1] - centre[1]) == pytest.approx(r, abs=1e-9) or count == 1


def test_clockwise_arc_turns_the_other_way():
    o = Ops()
    o.move_to(10, 0)
    o.arc_to(0, 10, -10, 0, clockwise=True)  # three quarters, through (0, -10)
    o.linearize_arcs()
    assert len(o) == 1 + math.ceil(10 * 3 * math.pi / 2 / 0.1)
    assert min(c["end"][1] for c in cmds(o)) == pytest.approx(-10, abs=1e-3)


def test_linearize_all_rebuilds_lines_with_their_states():
    o = Ops()
    o.move_to(1, 2, 3, extra={Axis.A: 1.0})
    o.set_power(0.5)
    o.line_to(4, 5, 6, extra={Axis.B: 2.0})
    o.layer_end("x")
    o.preload_state()
    before = cmds(o)
    keep = o.copy()
    o.linearize_all()
    assert cmds(o) == before
    assert o.state(0).power == 0.0 and o.state(2).power == 0.5
    assert keep.state(2) is not None  # the copy keeps its own list


def test_linearize_arcs_and_curves_keep_other_states():
    def make():
        o = Ops()
        o.move_to(0, 0)
        o.arc_to(2, 0, 1, 0, clockwise=False)
        o.bezier_to((2, 1, 0), (3, 1, 0), (3, 0, 0))
        o.set_state_at(1, State(power=0.2))
        o.set_state_at(2, State(power=0.3))
        return o

    a = make()
    a.linearize_arcs()
    assert a.state(len(a) - 1).power == 0.3 and kinds(a)[-1] == "BEZIER_TO"
    # The pieces of a replaced move are cut with its state.
    assert {a.state(i).power for i in range(1, len(a) - 1)} == {0.2}
    c = make()
    c.linearize_curves()
    assert c.state(1).power == 0.2 and kinds(c)[1] == "ARC_TO" and kinds(c)[2] == "LINE_TO"
    assert {c.state(i).power for i in range(2, len(c))} == {0.3}


def test_arc_before_any_move_to():
    def make():
        o = Ops()
        o.arc_to(0, 10, -10, 0, clockwise=False)
        o.move_to(10, 0)
        return o

    a = make()
    a.linearize_all()  # starts from the first MoveTo found later: a quarter arc
    assert len(a) == 158 + 1
    b = make()
    b.linearize_arcs()  # from the origin: centre (-10, 0), radius 10 to 14.1 over an eighth turn
    assert kinds(b) == ["LINE_TO"] * 95 + ["MOVE_TO"]


def test_bezier_flattening():
    o = Ops()
    o.move_to(0, 0)
    o.bezier_to((1, 0, 0), (2, 0, 0), (3, 0, 0))
    o.bezier_to((1e6, 0, 0), (0, 1e6, 0), (4, 0, 0))
    o.linearize_curves()
    c = cmds(o)
    assert c[1] == {"type": "LINE_TO", "end": (3.0, 0.0, 0.0)}
    assert len(c) - 2 == 1024 and c[-1]["end"] == (4.0, 0.0, 0.0)  # the halving depth limit


def test_quadratic_is_the_elevated_cubic():
    p, q, e = (0.0, 0.0, 0.0), (3.0, 6.0, 3.0), (6.0, 0.0, 0.0)
    a = Ops()
    a.move_to(*p)
    a.quadratic_bezier_to(q, e, extra={Axis.A: 1.0})
    b = Ops()
    b.move_to(*p)
    b.bezier_to(tuple(pi + 2 / 3 * (qi - pi) for pi, qi in zip(p, q)),
                tuple(ei + 2 / 3 * (qi - ei) for ei, qi in zip(e, q)), e, extra={Axis.A: 1.0})
    a.linearize_curves()
    b.linearize_curves()
    assert len(a) > 2 and cmds(a) == cmds(b)


def test_scan_line_becomes_power_runs():
    o = Ops()
    o.move_to(0, 0)
    o.scan_to(5, 0, 0, power_values=[0, 0, 255, 255, 0])
    o.scan_to(9, 9, 0, power_values=[])
    o.line_to(6, 0)
    o.linearize_all()
    assert cmds(o) == [
        {"type": "MOVE_TO", "end": (0.0, 0.0, 0.0)},
        {"type": "SET_POWER", "power": 0.0}, {"type": "LINE_TO", "end": (2.0, 0.0, 0.0)},
        {"type": "SET_POWER", "power": 1.0}, {"type": "LINE_TO", "end": (4.0, 0.0, 0.0)},
        {"type": "SET_POWER", "power": 0.0}, {"type": "LINE_TO", "end": (5.0, 0.0, 0.0)},
        {"type": "LINE_TO", "end": (6.0, 0.0, 0.0)}]


def test_linearize_one_command():
    o = Ops()
    o.set_power(0.5)
    o.line_to(1, 2, 3)
    o.arc_to(1, 0, -1, 0, clockwise=False)
    o.layer_start("a")
    assert cmds(o.linearize(1, (9, 9, 9))) == [{"type": "LINE_TO", "end": (1.0, 2.0, 3.0)}]
    assert kinds(o.linearize(2, (1, 0, 0))) == ["LINE_TO"] * 63
    assert o.linearize(2, (1, 0, 0)).last_move_to == (0.0, 0.0, 0.0)
    with pytest.raises(TypeError, match=r"^Cannot linearize command at index 0: SetPower$"):
        o.linearize(0, (0, 0, 0))
    with pytest.raises(TypeError, match=r"^Cannot linearize command at index 3: LayerStart$"):
        o.linearize(3, (0, 0, 0))
    with pytest.raises(IndexError):
        o.linearize(4, (0, 0, 0))
    with pytest.raises(TypeError, match="argument 'start_point'"):
        o.linearize(1, [0, 0, 0])
    assert len(o) == 4
