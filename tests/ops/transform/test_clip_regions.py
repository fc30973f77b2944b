import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.clip import CropSpec

BOX = [(2, -1), (8, -1), (8, 1), (2, 1)]


def cmds(o):
    return o.to_dict()["commands"]


def ends(o):
    return [(c["type"], c["end"][:2]) for c in cmds(o) if "end" in c]


def line(x0=0, x1=10):
    o = Ops()
    o.move_to(x0, 0, 0)
    o.line_to(x1, 0, 0)
    return o


def test_crop_keeps_the_inside_of_a_line():
    o = line()
    o.clip_to_regions([BOX])
    assert ends(o) == [("MOVE_TO", (2.0, 0.0)), ("LINE_TO", (8.0, 0.0))]
    assert o.last_move_to == (2.0, 0.0, 0.0)


def test_subtract_leaves_two_pieces_with_a_travel_between():
    o = line()
    o.set_power(0.5)
    o.subtract_regions([BOX])
    assert ends(o) == [("MOVE_TO", (0.0, 0.0)), ("LINE_TO", (2.0, 0.0)), ("MOVE_TO", (8.0, 0.0)),
                       ("LINE_TO", (10.0, 0.0))]
    assert cmds(o)[-1] == {"type": "SET_POWER", "power": 0.5}
    assert o.last_move_to == (8.0, 0.0, 0.0)


def test_leaving_and_reentering_and_shared_edges():
    two = [[(1, -1), (3, -1), (3, 1), (1, 1)], [(6, -1), (9, -1), (9, 1), (6, 1)]]
    o = line()
    o.clip_to_regions(two)
    assert ends(o) == [("MOVE_TO", (1.0, 0.0)), ("LINE_TO", (3.0, 0.0)), ("MOVE_TO", (6.0, 0.0)),
                       ("LINE_TO", (9.0, 0.0))]
    # Overlapping rings unite: the edge inside the union splits without travel.
    o = line()
    o.clip_to_regions([[(1, -1), (5, -1), (5, 1), (1, 1)], [(4, -1), (9, -1), (9, 1), (4, 1)]])
    types = [t for t, _ in ends(o)]
    assert types[0] == "MOVE_TO" and "MOVE_TO" not in types[1:]
    assert ends(o)[-1] == ("LINE_TO", (9.0, 0.0))


@pytest.mark.parametrize("regions", [[], [[(0, 0), (1, 1)]], [[(0, 0)]]])
def test_no_usable_ring_changes_nothing(regions):
    o = line()
    o.line_to(10, 5, 0)
    before = cmds(o)
    o.clip_to_regions(regions)
    o.clip_ops_to_regions(regions, 0.1)
    assert cmds(o) == before


def test_subtract_of_an_enclosing_ring_keeps_only_state():
    o = line()
    o.set_power(0.3)
    o.line_to(5, 5, 0)
    o.subtract_regions([[(-20, -20), (20, -20), (20, 20), (-20, 20)]])
    assert cmds(o) == [{"type": "SET_POWER", "power": 0.3}]
    assert o.last_move_to == (0.0, 0.0, 0.0)


def test_arc_crossing_the_boundary_is_cut_in_both_forms():
    def arc():
        o = Ops()
        o.move_to(5, 0, 0)
        o.arc_to(-5, 0, -5, 0, clockwise=False)  # upper half circle of radius 5
        return o
    half = [(-10, 0), (0, 0), (0, 10), (-10, 10)]
    o = arc()
    o.clip_to_regions([half])
    pts = [c["end"] for c in cmds(o)]
    assert {c["type"] for c in cmds(o)} == {"MOVE_TO", "LINE_TO"}
    assert pts[0][0] == pytest.approx(0.0, abs=1e-9) and pts[0][1] == pytest.approx(5.0)
    assert all(p[0] <= 1e-9 for p in pts)
    o = arc()
    o.clip_ops_to_regions([half], 0.01)
    c = cmds(o)
    assert c[0]["type"] == "MOVE_TO" and c[0]["end"][0] == pytest.approx(0.0, abs=1e-9)
    assert any(x["type"] == "ARC_TO" for x in c[1:])
    assert c[-1]["end"][:2] == pytest.approx((-5.0, 0.0))


def test_arc_wholly_inside_stays_whole_with_its_state():
    o = Ops()
    o.move_to(5, 0, 0)
    o.arc_to(-5, 0, -5, 0, clockwise=False)
    arc = cmds(o)[1]
    o.clip_ops_to_regions([[(-10, -10), (10, -10), (10, 10), (-10, 10)]], 0.1)
    assert cmds(o) == [{"type": "MOVE_TO", "end": (5.0, 0.0, 0.0)}, arc]


def test_quadratic_inside_is_still_straightened():
    o = Ops()
    o.move_to(0, 0, 0)
    o.quadratic_bezier_to((5, 5, 0), (10, 0, 0))
    o.clip_ops_to_regions([[(-20, -20), (20, -20), (20, 20), (-20, 20)]], 0.1)
    assert {c["type"] for c in cmds(o)} == {"MOVE_TO", "LINE_TO"} and len(o) > 3


def scan():
    o = Ops()
    o.move_to(0, 0, 0)
    o.scan_to(10, 0, 0, bytes(range(10)))
    return o


def test_scan_line_cropped_byte_exactly():
    o = scan()
    o.clip_to_regions([[(5, -1), (20, -1), (20, 1), (5, 1)]])
    assert cmds(o) == [{"type": "MOVE_TO", "end": (5.0, 0.0, 0.0)},
                       {"type": "SCAN_LINE", "end": (10.0, 0.0, 0.0), "power_values": [5, 6, 7, 8, 9]}]
    # A kept piece spanning no byte boundary is dropped with its travel.
    o = scan()
    o.clip_to_regions([[(5.2, -1), (5.8, -1), (5.8, 1), (5.2, 1)]])
    assert cmds(o) == []


def test_clip_rect_returns_a_new_ops_with_z_interpolated():
    o = Ops()
    o.set_power(1.0)
    o.move_to(0, 0, 0)
    o.line_to(10, 0, 10)
    o.line_to(10, 10, 10)
    r = o.clip_rect((2, -1, 8, 1))
    assert cmds(r) == [{"type": "SET_POWER", "power": 1.0}, {"type": "MOVE_TO", "end": (2.0, 0.0, 2.0)},
                       {"type": "LINE_TO", "end": (8.0, 0.0, 8.0)}]
    assert r.last_move_to == (2.0, 0.0, 2.0) and len(o) == 4
    assert cmds(o.clip_rect((20, 20, 30, 30))) == [{"type": "SET_POWER", "power": 1.0}]
    s = scan().clip_rect((0, -1, 5, 1))
    assert cmds(s)[1] == {"type": "SCAN_LINE", "end": (5.0, 0.0, 0.0), "power_values": [0, 1, 2, 3, 4]}


def test_crop_transformer_refits_like_the_method():
    regions = [[(-10, 0), (0, 0), (0, 10), (-10, 10)]]
    a = Ops()
    a.move_to(5, 0, 0)
    a.arc_to(-5, 0, -5, 0, clockwise=False)
    b = Ops()
    b.move_to(5, 0, 0)
    b.arc_to(-5, 0, -5, 0, clockwise=False)
    a.apply_transformers([CropSpec(0.05, 3.0, regions)])
    b.clip_ops_to_regions(regions, 0.05)
    assert cmds(a) == cmds(b) and len(a) > 1


@pytest.mark.parametrize("call, exc, match", [
    (lambda o: o.clip_to_regions(5), TypeError, "argument 'regions'"),
    (lambda o: o.subtract_regions([[(0, 0, 0), (1, 0, 0), (1, 1, 0)]]), ValueError, None),
    (lambda o: o.clip_rect((0, 0, 1)), ValueError, "^expected tuple of length 4, but got tuple of length 3$"),
    (lambda o: o.clip_rect("abcd"), TypeError, "argument 'rect'"),
    (lambda o: o.clip_ops_to_regions([BOX], "x"), TypeError, "tolerance"),
])
def test_bad_arguments_change_nothing(call, exc, match):
    o = line()
    with pytest.raises(exc, match=match):
        call(o)
    assert len(o) == 2


# 33 vertices: the edges 15 (top), 31 and 32 (bottom) are the last edge of each run of 16 that the crop
# boxes in advance; each is long and far from every other vertex, so a segment across it meets no other
# edge's box.
RUNS_33 = ([(0.5 * (k % 2), k * 10 / 15) for k in range(16)]
           + [(99.5 + 0.5 * (i % 2), 10 - i * 10 / 16) for i in range(16)] + [(50.0, 0.0)])


@pytest.mark.parametrize(
    "start, end, kept",
    [
        ((50, 6), (50, 16), ((50.0, 6.0), (50.0, 10.0))),  # edge 15
        ((75, -5), (75, 3), ((75.0, 0.3125), (75.0, 3.0))),  # edge 31
        ((25, -5), (25, 3), ((25.0, 0.0), (25.0, 3.0))),  # edge 32, closing the ring
    ],
)
def test_crop_across_the_last_edge_of_a_run(start, end, kept):
    assert len(RUNS_33) == 33
    o = Ops()
    o.move_to(*start, 0)
    o.line_to(*end, 0)
    o.clip_to_regions([RUNS_33])
    (m, l) = ends(o)
    assert (m[0], l[0]) == ("MOVE_TO", "LINE_TO")
    assert [*m[1], *l[1]] == pytest.approx([*kept[0], *kept[1]])
