import pytest

from tolvik.geo import Matrix
from tolvik.ops import Ops
from tolvik.ops.axis import Axis
from tolvik.ops.state import State


def cmds(o):
    return o.to_dict()["commands"]


def quarter_arc(state=None, extra=None):
    """MoveTo (10, 0) then a counter-clockwise quarter arc of radius 10 to (0, 10)."""
    o = Ops()
    o.move_to(10, 0, 1)
    o.arc_to(0, 10, -10, 0, clockwise=False, z=1, extra=extra)
    if state:
        o.set_state_at(1, state)
    return o


def test_rotate_keeps_arcs():
    o = quarter_arc()
    o.rotate(90, 0, 0)
    m, a = cmds(o)
    assert m["end"] == pytest.approx((0, 10, 1), abs=1e-12)
    assert a["type"] == "ARC_TO" and a["clockwise"] is False
    assert a["end"] == pytest.approx((-10, 0, 1), abs=1e-12)
    assert a["center_offset"] == pytest.approx((0, -10), abs=1e-12)
    p = Ops()
    p.move_to(3, 1)
    p.rotate(90, 2, 1)
    assert p.endpoint(0) == pytest.approx((2, 2, 0), abs=1e-12)


@pytest.mark.parametrize("call, end, offset, clockwise", [
    (lambda o: o.scale(-1, 1), (0, 10, 1), (10, 0), True),
    (lambda o: o.scale(2, 2, 5), (0, 20, 5), (-20, 0), False),
    (lambda o: o.translate(1, 2, 3), (1, 12, 4), (-10, 0), False),
    (lambda o: o.transform(Matrix([[1, 0, 5], [0, 1, 0], [0, 0, 1]])), (5, 10, 1), (-10, 0), False),
    (lambda o: o.transform([[1, 0, 0, 5], [0, 1, 0, 0], [0, 0, 1, 0], [7, 7, 7, 7]]), (5, 10, 1), (-10, 0), False),
    # A shear with equal column lengths keeps arcs, mapping their offsets.
    (lambda o: o.transform([[1, 0.5, 0, 0], [0.5, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]), (5, 10, 1), (-10, -5),
     False),
])
def test_similarities_keep_arcs(call, end, offset, clockwise):
    o = quarter_arc()
    call(o)
    a = cmds(o)[1]
    assert a["type"] == "ARC_TO"
    assert a["end"] == pytest.approx(end) and a["center_offset"] == pytest.approx(offset)
    assert a["clockwise"] is clockwise


def test_non_uniform_scale_linearises_arcs():
    st = State(power=0.7)
    o = quarter_arc(state=st, extra={Axis.A: 3.0})
    o.bezier_to((1, 1, 0), (2, 2, 0), (3, 3, 0))
    o.scale(2, 1)
    c = cmds(o)
    assert len(c) == 1 + 158 + 1
    assert {x["type"] for x in c[1:159]} == {"LINE_TO"} and c[159]["type"] == "BEZIER_TO"
    assert c[159]["control1"] == (2.0, 1.0, 0.0)
    for i in range(1, 159):
        x, y, z = c[i]["end"]
        assert (x / 20) ** 2 + (y / 10) ** 2 == pytest.approx(1.0)
        assert z == 1.0
        assert o.state(i).power == 0.7 and o.extra_axes(i) == {Axis.A: 3.0}
    assert c[158]["end"] == pytest.approx((0, 10, 1), abs=1e-9)


def test_transform_maps_everything_and_copies_on_write():
    o = Ops()
    o.move_to(1, 1, 0)
    o.quadratic_bezier_to((2, 2, 0), (3, 1, 0))
    o.scan_to(5, 1, 0, power_values=[1, 2, 3])
    o.layer_start("a")
    o.set_power(0.5)
    before = o.copy()
    o.translate(1, 2)
    assert o.last_move_to == (2.0, 3.0, 0.0) and before.last_move_to == (1.0, 1.0, 0.0)
    c = cmds(o)
    assert c[1]["control"] == (3.0, 4.0, 0.0) and c[1]["end"] == (4.0, 3.0, 0.0)
    assert c[2]["end"] == (6.0, 3.0, 0.0) and c[2]["power_values"] == [1, 2, 3]
    assert c[3:] == cmds(before)[3:]
    assert cmds(before)[0]["end"] == (1.0, 1.0, 0.0)


@pytest.mark.parametrize("matrix, exc, msg", [
    ([[1, 0], [0, 1]], ValueError, "transform requires a 4x4 matrix"),
    ([[1, 0, 0, 0]] * 3, ValueError, "transform requires a 4x4 matrix"),
    ("abcd", TypeError, "expected a Matrix or a 4x4 list of lists"),
    (5, TypeError, "expected a Matrix or a 4x4 list of lists"),
    ([[1, 0, 0, "x"]] * 4, TypeError, "expected a Matrix or a 4x4 list of lists"),
])
def test_transform_argument_errors(matrix, exc, msg):
    o = quarter_arc()
    with pytest.raises(exc, match=f"^{msg}$"):
        o.transform(matrix)
    assert cmds(o) == cmds(quarter_arc())


def layered():
    o = Ops()
    o.move_to(12, 5, 0)
    o.layer_start("A")
    o.move_to(12, 5, 0)
    o.bezier_to((10, 0, 0), (11, 0, 0), (12, 0, 0))
    o.arc_to(20, 0, 4, 0, clockwise=True)
    o.layer_end("A")
    o.line_to(12, 5, 0)
    o.layer_start("B")
    o.line_to(12, 5, 0)
    o.layer_end("A")
    return o


def test_translate_layers():
    o = layered()
    o.translate_layers((0, 0, 0), {"A": (10, 0, 0)})
    c = cmds(o)
    assert [x.get("end") for x in c] == [(12.0, 5.0, 0.0), None, (2.0, 5.0, 0.0), (2.0, 0.0, 0.0), (10.0, 0.0, 0.0),
                                          None, (12.0, 5.0, 0.0), None, (12.0, 5.0, 0.0), None]
    assert c[3]["control1"] == (0.0, 0.0, 0.0) and c[4]["center_offset"] == (4.0, 0.0)
    assert o.last_move_to == (12.0, 5.0, 0.0)
    o = layered()
    o.translate_layers((1, 0, 2))  # no table: the default everywhere
    assert [x["end"] for x in cmds(o) if "end" in x][::2] == [(11.0, 5.0, -2.0), (11.0, 0.0, -2.0), (11.0, 5.0, -2.0)]


@pytest.mark.parametrize("args, exc, pattern", [
    (([1, 0, 0],), TypeError, "argument 'default_offset'"),
    (((1, 0),), ValueError, "expected tuple of length 3"),
    (((0, 0, 0), [("A", (1, 0, 0))]), TypeError, "argument 'layer_offsets'"),
    (((0, 0, 0), {1: (1, 0, 0)}), TypeError, "not an instance of 'str'"),
])
def test_translate_layers_argument_errors(args, exc, pattern):
    with pytest.raises(exc, match=pattern):
        layered().translate_layers(*args)



def test_transform_takes_a_numpy_4x4():
    import numpy as np

    m = np.eye(4)
    m[0, 3] = 5
    o = quarter_arc()
    o.transform(m)
    assert o.endpoint(0) == (15.0, 0.0, 1.0)
    with pytest.raises(ValueError, match="^transform requires a 4x4 matrix$"):
        o.transform(np.eye(3))
