import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.drag_knife import DragKnifeSpec
from tolvik.ops.transform.tangential_knife import TangentialKnifeSpec
from tolvik.ops.types import RasterMode, SectionType


def cmds(o):
    return o.to_dict()["commands"]


def r(p):
    return tuple(round(v, 9) + 0.0 for v in p)


def brief(o):
    out = []
    for c in cmds(o):
        t = c["type"]
        if t == "ARC_TO":
            out.append((t, r(c["end"][:2]), r(c["center_offset"]), c["clockwise"]))
        elif "end" in c:
            out.append((t, r(c["end"][:2])))
        elif t == "SET_POWER":
            out.append((t, c["power"]))
        else:
            out.append((t,))
    return out


def a_values(o):
    return [(c["type"], r(c["end"]), round(c["extra_axes"]["A"], 6)) for c in cmds(o) if c.get("extra_axes")]


def square(o, power=0.5, z=0.0):
    o.set_power(power)
    o.move_to(0, 0, z)
    for x, y in [(10, 0), (10, 10), (0, 10), (0, 0)]:
        o.line_to(x, y, z)


def vector(*builds):
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    for b in builds:
        b(o)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    return o


@pytest.mark.parametrize("swivel, lifted", [(30.0, True), (120.0, False)])
def test_drag_knife_square(swivel, lifted):
    o = vector(square)
    o.apply_transformers([DragKnifeSpec(1.0, swivel)])
    b = brief(o)[2:-1]
    assert b[:4] == [("MOVE_TO", (-1.0, 0.0)), ("SET_POWER", 0.5), ("ARC_TO", (1.0, 0.0), (1.0, 0.0), False),
                     ("LINE_TO", (11.0, 0.0))]
    corner = [("ARC_TO", (10.0, 1.0), (-1.0, 0.0), False)]
    if lifted:
        corner = [("SET_POWER", 0.0)] + corner + [("SET_POWER", 0.5)]
    assert b[4:4 + len(corner)] == corner
    assert b[-3:] == [("LINE_TO", (0.0, -1.0)), ("ARC_TO", (0.0, 1.0), (0.0, 1.0), True), ("SET_POWER", 0.0)]


def raster_section(build):
    o = Ops()
    o.ops_section_start(SectionType.RASTER_FILL, "w", raster_mode=RasterMode.DITHER)
    build(o)
    o.ops_section_end(SectionType.RASTER_FILL, raster_mode=RasterMode.DITHER)
    return o


def test_drag_knife_leaves_what_it_cannot_model():
    raster = raster_section(square)
    lone = vector(lambda o: o.move_to(3, 3))
    for o in (raster, lone):
        before = brief(o)
        o.apply_drag_knife(1.0, 30.0)
        assert brief(o) == before
    o = vector(square)
    before = brief(o)
    o.apply_drag_knife(0.0, 30.0)
    o.apply_drag_knife(float("nan"), 30.0)
    assert brief(o) == before


def test_knives_compensate_contours_separated_by_set_power():
    def second(o):
        o.set_power(0.9)
        o.move_to(20, 0)
        o.line_to(30, 0)
    o = vector(square, second)
    o.apply_drag_knife(1.0, 30.0)
    moves = [x for x in brief(o) if x[0] == "MOVE_TO"]
    assert moves == [("MOVE_TO", (-1.0, 0.0)), ("MOVE_TO", (19.0, 0.0))]
    t = vector(square, second)
    t.apply_tangential_knife(30.0, 1.0, 5.0)
    assert sum(1 for c in cmds(t) if c["type"] == "MOVE_TO" and c.get("extra_axes")) == 2


@pytest.mark.parametrize("tolerance, corner", [
    (30.0, [((10.0, 0.0, 5.0), 0.0), ((10.0, 0.0, 5.0), 90.0), ((10.0, 0.0, -1.0), 90.0)]),
    (90.0, [((10.0, 0.0, -1.0), 90.0)]),
])
def test_tangential_knife_square(tolerance, corner):
    o = vector(lambda o: square(o, z=-1.0))
    o.apply_transformers([TangentialKnifeSpec(tolerance, 1.0, 5.0)])
    a = a_values(o)
    assert a[0] == ("MOVE_TO", (0.0, 0.0, -1.0), 0.0)
    assert a[1] == ("LINE_TO", (10.0, 0.0, -1.0), 0.0)
    assert [(p, v) for _, p, v in a[2:2 + len(corner)]] == corner
    # Turns accumulate instead of wrapping back to -90.
    assert a[-1] == ("LINE_TO", (0.0, 0.0, -1.0), 270.0)


@pytest.mark.parametrize("clockwise, radius, expected_last", [(False, 5.0, 90.0), (True, 5.0, -90.0)])
def test_tangential_knife_arcs(clockwise, radius, expected_last):
    def build(o):
        o.move_to(5, 0, -1)
        o.arc_to(0, 5 if not clockwise else -5, -5, 0, clockwise=clockwise, z=-1)
    o = vector(build)
    o.apply_tangential_knife(30.0, 1.0, 5.0)
    a = a_values(o)
    assert a[-1][2] - a[0][2] == pytest.approx(expected_last)


def test_tangential_knife_lifts_over_tight_arcs():
    def build(o):
        o.move_to(0.5, 0, -1)
        o.arc_to(0, 0.5, -0.5, 0, clockwise=False, z=-1)
    o = vector(build)
    o.apply_tangential_knife(30.0, 1.0, 5.0)
    a = a_values(o)
    assert [(t, p[2]) for t, p, _ in a] == [("MOVE_TO", -1.0), ("LINE_TO", 5.0), ("ARC_TO", 5.0), ("LINE_TO", -1.0)]


def star(o):
    o.set_power(0.5)
    pts = [(10 * math.cos(math.pi / 2 + k * math.pi / 5) * (1 if k % 2 == 0 else 0.4),
            10 * math.sin(math.pi / 2 + k * math.pi / 5) * (1 if k % 2 == 0 else 0.4)) for k in range(10)]
    o.move_to(*pts[0])
    for p in pts[1:] + pts[:1]:
        o.line_to(*p)


@pytest.mark.parametrize("apply", [
    lambda o: o.apply_drag_knife(0.25, 30.0),
    lambda o: o.apply_tangential_knife(30.0, 1.0, 5.0),
    lambda o: o.apply_lead_in_out(2.0, 1.0),
], ids=["drag knife", "tangential knife", "lead-in/out"])
def test_ops_without_sections_are_one_outline(apply):
    # Ops.from_geometry and a host's own moves hold no section: they are
    # compensated as one vector outline, not passed over.
    bare = Ops()
    star(bare)
    sectioned = vector(star)
    for o in (bare, sectioned):
        apply(o)
    assert brief(bare) == brief(sectioned)[1:-1] != brief(vector(star))[1:-1]
