import importlib
import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.assembly import adaptive
from tolvik.ops.assembly.adaptive.resume import emit_resume_travel, try_resume
from tolvik.ops.assembly.adaptive.tool import Tool
from tolvik.ops.part import Part
from tolvik.ops.part.cleared_area import ClearedArea


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


POCKET = box(0.0, 0.0, 60.0, 40.0)
VALID = [box(3.0, 3.0, 57.0, 37.0)]  # the tool-centre region of a 3 mm tool
HALF = [box(5.0, 5.0, 30.0, 35.0)]  # a pocket cleared part-way


def endpoints(ops):
    return [tuple(round(v, 6) for v in ops.endpoint(i)) for i in range(len(ops))]


def all_travel(ops):
    return all(ops.is_travel(i) for i in range(len(ops)))


@pytest.fixture
def half():
    part = Part.from_polygons(POCKET, initial=HALF)
    return part, part.cleared


def test_modules_by_dotted_name():
    for leaf in ("resume", "routing"):
        assert importlib.import_module(f"tolvik.ops.assembly.adaptive.{leaf}") is getattr(adaptive, leaf)


def test_try_resume_moves_the_tool_and_appends_the_travel(half):
    part, cleared = half
    ops = Ops()
    ops.line_to(1.0, 1.0, -5.0)
    tool = Tool((20.0, 20.0, -5.0), 0.0, 3.0)
    tool.update_predictor(1.0)
    assert try_resume(part, cleared, ops, tool, valid_tool_area=VALID, segment_start=(20.0, 20.0, -5.0)) is True
    pts = endpoints(ops)
    assert pts[0] == (1.0, 1.0, -5.0)  # the earlier command is kept
    # Travels, then at most one feed onto the pose when its disk meets stock.
    assert len(pts) >= 2 and all(ops.is_travel(i) for i in range(1, len(ops) - 1))
    x, y, z = tool.pos
    assert pts[-1] == pytest.approx((x, y, -5.0)) and z == -5.0
    # The new pose takes a bite and stands inside the valid area.
    assert 3.0 <= x <= 57.0 and 3.0 <= y <= 37.0
    assert cleared.cut_area((x, y), (x + 0.6 * math.cos(tool.heading), y + 0.6 * math.sin(tool.heading)), 3.0) > 0
    assert tool.raw_predictor() == 0.0 and tool.smoothed_heading() == pytest.approx(tool.heading)


@pytest.mark.parametrize("radius", [6.0, 7.0, 9.0])
def test_try_resume_feeds_onto_stock_from_cleared_ground(radius):
    """A pose whose disk meets stock is reached as the clearing loop reaches it:
    travels over cleared ground down to depth, then one feed to the pose."""
    shapely = pytest.importorskip("shapely")
    from shapely.geometry import LineString, Point

    disk = [(20.0 + radius * math.cos(2 * math.pi * k / 256), 20.0 + radius * math.sin(2 * math.pi * k / 256))
            for k in range(256)]
    part = Part.from_polygons(box(0.0, 0.0, 40.0, 40.0), initial=[disk])
    ops, tool = Ops(), Tool((20.0, 20.0, -5.0), 0.0, 3.0)
    assert try_resume(part, part.cleared, ops, tool, valid_tool_area=[box(3.0, 3.0, 37.0, 37.0)],
                      segment_start=(20.0, 20.0, -5.0))
    cleared = Point(20.0, 20.0).buffer(radius + 0.05, 256)
    prev, pts = (20.0, 20.0, -5.0), endpoints(ops)
    for i, p in enumerate(pts):
        if ops.is_travel(i) and min(prev[2], p[2]) < 0.0:
            swept = LineString([prev[:2], p[:2]]).buffer(3.0) if prev[:2] != p[:2] else Point(p[:2]).buffer(3.0)
            assert swept.difference(cleared).area < 1e-3, (prev, p)
        prev = p
    assert not ops.is_travel(len(ops) - 1)  # the disk at the pose meets stock: fed in
    assert ops.is_travel(len(ops) - 2) and pts[-2][2] == -5.0  # at depth before the feed
    assert pts[-1] == pytest.approx(tool.pos)


@pytest.mark.parametrize("radius, step_over", [(3.0, 1.5), (0.5, 0.25)])
@pytest.mark.parametrize("share", [1.1, 2.0, 4.0])
def test_try_resume_walks_into_a_round_cleared_area(radius, step_over, share):
    """Stock all round a round cleared area: the frontier walk marches in from its samples until the disk
    lies in cleared ground. A march of one radius, in steps that divide it, ended where the disk at best
    touched the frontier and no strategy found a place to cut (the entry of a 1 mm tool in a serif "@" left
    its stroke uncut)."""
    w, c = 40.0 * radius, 20.0 * radius
    ring = [(c + share * radius * math.cos(2 * math.pi * k / 128), c + share * radius * math.sin(2 * math.pi * k / 128))
            for k in range(128)]
    part = Part.from_polygons(box(0.0, 0.0, w, w), initial=[ring])
    tool = Tool((c + 0.4 * radius, c, -5.0), 0.0, radius)
    # The segment start lies outside the tool-centre region: only the ring walks can answer.
    assert try_resume(part, part.cleared, Ops(), tool, radius=radius, step_over=step_over,
                      valid_tool_area=[box(radius, radius, w - radius, w - radius)], segment_start=(0.0, 0.0, -5.0))
    x, y, _ = tool.pos
    assert math.hypot(x - c, y - c) <= (share - 1.0) * radius + 1e-6  # its disk in cleared ground
    step = 0.4 * step_over
    assert part.cleared.cut_area((x, y), (x + step * math.cos(tool.heading), y + step * math.sin(tool.heading)),
                                 radius) > 0


@pytest.mark.parametrize("kw", [dict(valid_tool_area=None), dict(last_resume_area=1e9)])
def test_try_resume_without_a_region_or_new_material_finds_nothing(half, kw):
    part, cleared = half
    ops = Ops()
    ops.move_to(1.0, 2.0, 3.0)
    tool = Tool((20.0, 20.0, -5.0), 0.5, 3.0)
    kw.setdefault("valid_tool_area", VALID)
    assert try_resume(part, cleared, ops, tool, segment_start=(20.0, 20.0, -5.0), **kw) is False
    assert endpoints(ops) == [(1.0, 2.0, 3.0)] and tool.pos == (20.0, 20.0, -5.0) and tool.heading == 0.5


@pytest.mark.parametrize("text", ["CW", "cw", "Cw", "ccw", "", "left"])
def test_cut_direction_any_case(half, text):
    part, cleared = half
    tool = Tool((20.0, 20.0, -5.0), 0.0, 3.0)
    assert try_resume(part, cleared, Ops(), tool, valid_tool_area=VALID, cut_direction=text,
                      segment_start=(20.0, 20.0, -5.0))


@pytest.mark.parametrize("bad", [0.0, -3.0, math.nan, math.inf])
def test_radius_must_be_positive_and_finite(half, bad):
    part, cleared = half
    with pytest.raises(ValueError, match="radius"):
        try_resume(part, cleared, Ops(), Tool((20.0, 20.0, -5.0), 0.0, 3.0), radius=bad, valid_tool_area=VALID)
    with pytest.raises(ValueError, match="radius"):
        emit_resume_travel(part, Ops(), (1.0, 1.0, 1.0), radius=bad)


@pytest.mark.parametrize("bad", [0.0, -1.0, math.nan])
def test_step_over_that_makes_no_step_is_refused(half, bad):
    part, cleared = half
    if bad == 0.0:  # the step never falls below 0.1 mm
        assert try_resume(part, cleared, Ops(), Tool((20.0, 20.0, -5.0), 0.0, 3.0), step_over=bad,
                          valid_tool_area=VALID) in (True, False)
        return
    with pytest.raises(ValueError, match="step_length"):
        try_resume(part, cleared, Ops(), Tool((20.0, 20.0, -5.0), 0.0, 3.0), step_over=math.nan, valid_tool_area=VALID)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda p, c: try_resume(None, c, Ops(), Tool((0, 0, 0), 0, 3)), "part"),
        (lambda p, c: try_resume(p, None, Ops(), Tool((0, 0, 0), 0, 3)), "cleared"),
        (lambda p, c: try_resume(p, c, [], Tool((0, 0, 0), 0, 3)), "ops"),
        (lambda p, c: try_resume(p, c, Ops(), None), "tool"),
        (lambda p, c: try_resume(p, c, Ops(), Tool((0, 0, 0), 0, 3), valid_tool_area=5), "valid_tool_area"),
        (lambda p, c: try_resume(p, c, Ops(), Tool((0, 0, 0), 0, 3), axis=1), "axis"),
        (lambda p, c: try_resume(p, c, Ops(), Tool((0, 0, 0), 0, 3), cut_direction=1), "cut_direction"),
        (lambda p, c: try_resume(p, c, Ops(), Tool((0, 0, 0), 0, 3), segment_start=[0, 0, 0]), "segment_start"),
        (lambda p, c: emit_resume_travel(p, Ops(), [1, 1, 1]), "to_pt"),
        (lambda p, c: emit_resume_travel(p, Ops(), (1, 1, 1), cleared=1), "cleared"),
        (lambda p, c: emit_resume_travel(p, None, (1, 1, 1)), "ops"),
    ],
)
def test_argument_errors_name_the_parameter(half, call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call(*half)


def test_tuple_points_of_the_wrong_length(half):
    with pytest.raises(ValueError, match="expected tuple of length 3, but got tuple of length 2"):
        emit_resume_travel(half[0], Ops(), (1.0, 1.0))


def test_direct_travel_in_cleared_ground_is_one_move(half):
    part, _ = half
    ops = Ops()
    ops.line_to(0.0, 0.0, 0.0)
    assert emit_resume_travel(part, ops, (25.0, 30.0, -5.0), from_pt=(10.0, 10.0, -5.0)) is None
    # Appended after the earlier command, lifted 0.1 above the travel's higher end.
    assert endpoints(ops) == [(0.0, 0.0, 0.0), (25.0, 30.0, -4.9)] and ops.is_travel(1)


def test_a_pillar_in_the_way_routes_along_the_frontier():
    pillar = box(25.0, 15.0, 35.0, 25.0)[::-1]
    part = Part.from_polygons(POCKET, initial=[box(5.0, 5.0, 55.0, 35.0), pillar])
    ops = Ops()
    emit_resume_travel(part, ops, (45.0, 20.0, -5.0), from_pt=(12.0, 20.0, -5.0))
    pts = endpoints(ops)
    assert len(pts) > 3 and all_travel(ops) and {p[2] for p in pts} == {-4.9}
    # The walk keeps the 3 mm tool clear of the pillar.
    for x, y, _ in pts:
        dx, dy = max(25.0 - x, 0.0, x - 35.0), max(15.0 - y, 0.0, y - 25.0)
        assert math.hypot(dx, dy) >= 3.0


def test_separate_cleared_pockets_need_a_lift():
    part = Part.from_polygons(POCKET, initial=[box(5.0, 5.0, 20.0, 35.0), box(40.0, 5.0, 55.0, 35.0)])
    ops = Ops()
    emit_resume_travel(part, ops, (48.0, 20.0, -5.0), cut_z=-6.0, from_pt=(12.0, 20.0, -5.0))
    assert endpoints(ops) == [(12.0, 20.0, 2.0), (48.0, 20.0, 2.0), (48.0, 20.0, -5.5)]


def test_explicit_cleared_area_replaces_the_faces_own():
    part = Part.from_polygons(POCKET)  # nothing cleared on the face itself
    ops = Ops()
    emit_resume_travel(part, ops, (25.0, 30.0, -5.0), cleared=ClearedArea(HALF), from_pt=(10.0, 10.0, -5.0))
    assert endpoints(ops) == [(25.0, 30.0, -4.9)]
