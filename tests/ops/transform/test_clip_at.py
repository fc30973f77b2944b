import math

import pytest

from tolvik.ops import Ops


def cmds(o):
    return o.to_dict()["commands"]


def ends(o):
    return [(c["type"], c["end"][:2]) for c in cmds(o) if "end" in c]


def open_line():
    o = Ops()
    o.move_to(0, 0, 0)
    o.line_to(10, 0, 0)
    return o


def square():
    o = Ops()
    o.move_to(0, 0, 0)
    for p in [(10, 0), (10, 10), (0, 10), (0, 0)]:
        o.line_to(*p, 0)
    return o


def test_gap_over_the_start_of_an_open_path():
    o = open_line()
    before = o.last_move_to
    assert o.clip_at(1, 0, 4) is True
    # The subpath's own MoveTo stays, followed by the travel past the gap.
    assert ends(o) == [("MOVE_TO", (0.0, 0.0)), ("MOVE_TO", (3.0, 0.0)), ("LINE_TO", (10.0, 0.0))]
    assert o.last_move_to == before


def test_gap_at_the_seam_of_a_closed_square_wraps():
    o = square()
    assert o.clip_at(1, 0, 4)
    assert ends(o) == [("MOVE_TO", (0.0, 0.0)), ("MOVE_TO", (3.0, 0.0)), ("LINE_TO", (10.0, 0.0)),
                       ("LINE_TO", (10.0, 10.0)), ("LINE_TO", (0.0, 10.0)), ("LINE_TO", (0.0, 1.0))]


def test_cut_at_the_end_travels_back_to_the_former_end():
    o = open_line()
    o.move_to(20, 0, 0)
    o.line_to(30, 0, 0)
    assert o.clip_at(9.5, 0, 2)
    assert ends(o) == [("MOVE_TO", (0.0, 0.0)), ("LINE_TO", (8.5, 0.0)), ("MOVE_TO", (10.0, 0.0)),
                       ("MOVE_TO", (20.0, 0.0)), ("LINE_TO", (30.0, 0.0))]


def test_hit_on_the_second_subpath_leaves_the_first_alone():
    o = Ops()
    o.move_to(0, 0, 0)
    o.arc_to(0, 10, 0, 5, clockwise=False)
    o.move_to(20, 0, 0)
    o.line_to(30, 0, 0)
    first = cmds(o)[:2]
    assert o.clip_at(25, 0, 2)
    assert cmds(o)[:2] == first
    assert ends(o)[2:] == [("MOVE_TO", (20.0, 0.0)), ("LINE_TO", (24.0, 0.0)), ("MOVE_TO", (26.0, 0.0)),
                           ("LINE_TO", (30.0, 0.0))]


@pytest.mark.parametrize("x, y, width, cut", [
    (5, 0, 1e-6, False),
    (5, 0, 2e-6, True),
    (5, 1.9, 1, True),
    (5, 2.1, 1, False),
    (5, 0, math.nan, False),
    (5, 0, math.inf, False),
    (math.nan, 0, 1, False),
    (5, -math.inf, 1, False),
])
def test_refusals_leave_the_ops_unchanged(x, y, width, cut):
    o = open_line()
    before = cmds(o)
    assert o.clip_at(x, y, width) is cut
    assert (cmds(o) != before) is cut
    assert all(math.isfinite(v) for c in cmds(o) for v in c["end"])


def test_nothing_to_cut():
    o = Ops()
    assert o.clip_at(0, 0, 1) is False
    o.set_power(1.0)
    o.move_to(0, 0, 0)
    assert o.clip_at(0, 0, 1) is False
    assert len(o) == 2


def test_bad_argument_type():
    with pytest.raises(TypeError, match="width"):
        open_line().clip_at(0, 0, "1")
