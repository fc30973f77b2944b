import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.smooth import SmoothSpec


def cmds(o):
    return o.to_dict()["commands"]


def types(o):
    return [c["type"] for c in cmds(o)]


def square(o):
    o.move_to(0, 0)
    for x, y in [(10, 0), (10, 10), (0, 10), (0, 0)]:
        o.line_to(x, y)


def test_zero_amount_is_identity():
    o = Ops()
    o.move_to(0, 0)
    o.arc_to(10, 0, 5, 0, clockwise=False)
    before = cmds(o)
    o.smooth(0, 30.0)
    assert cmds(o) == before


def test_arcs_become_lines_and_curves_pass():
    o = Ops()
    o.move_to(0, 0)
    o.arc_to(10, 0, 5, 0, clockwise=False)
    o.bezier_to((12, 2, 0), (14, 2, 0), (16, 0, 0))
    o.apply_transformers([SmoothSpec(5, 30.0)])
    t = types(o)
    assert "ARC_TO" not in t and t.count("BEZIER_TO") == 1


def test_two_points_stay():
    o = Ops()
    o.set_power(0.5)
    o.move_to(1, 2)
    o.line_to(3, 4)
    o.smooth(10, 30.0)
    assert cmds(o)[1:] == [{"type": "MOVE_TO", "end": (1.0, 2.0, 0.0)}, {"type": "LINE_TO", "end": (3.0, 4.0, 0.0)}]


@pytest.mark.parametrize("threshold, sharp", [(120.0, True), (60.0, False)])
def test_square_corners(threshold, sharp):
    o = Ops()
    square(o)
    o.smooth(20, threshold)
    pts = {tuple(round(v, 6) for v in c["end"][:2]) for c in cmds(o)}
    assert ((10.0, 0.0) in pts and (10.0, 10.0) in pts) == sharp


def test_amount_above_limit_refused():
    o = Ops()
    square(o)
    before = cmds(o)
    with pytest.raises(ValueError):
        o.smooth(2**32 - 1, 30.0)
    assert cmds(o) == before
