import math
import signal

import pytest

from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.profile import ProfileSpec, profile_inner, profile_outer
from tolvik.ops.part import Part

from .assembly_helpers import commands, ring_area

RECT = [(0.0, 0.0), (100.0, 0.0), (100.0, 60.0), (0.0, 60.0)]


def square(cx, cy, h):
    return [(cx - h, cy - h), (cx + h, cy - h), (cx + h, cy + h), (cx - h, cy + h)]


def events(result, kind=None):
    return [e for e in result.trace["events"] if kind is None or e["kind"] == kind]


def ramp_of(c, target_z):
    """The ramp's points after the state: from the feed descent to the stock top to the first point at depth."""
    n = next(i for i, (_, p) in enumerate(c) if i >= 3 and p[2] == target_z)
    return [p for _, p in c[3:n + 1]], n


def test_sixteen_square_pocket_walk(pocket16):
    r = profile_inner(pocket16, step_length=1.0, target_z=-1.0)
    c = commands(r)
    top = c[0][1][:2]
    # Nothing is cleared: above the ramp's top, the state, down at feed to the stock top, then down the contour
    # to its first vertex, never steeper than 5 degrees.
    assert c[:4] == [("MOVE_TO", (*top, 2.0)), ("SET_POWER", 0.0), ("SET_FEED_RATE", 1000),
                     ("LINE_TO", (*top, 0.0))]
    ramp, n = ramp_of(c, -1.0)
    assert all(b[2] < a[2] and a[2] - b[2] <= math.dist(a[:2], b[:2]) * math.tan(math.radians(5)) + 1e-9
               for a, b in zip(ramp, ramp[1:]))
    start = ramp[-1][:2]
    assert start == (13.0, 3.0)  # the contour's first vertex
    cuts = c[n + 1:-1]
    assert len(cuts) == 40 and all(k == "LINE_TO" and p[2] == -1.0 for k, p in cuts)
    assert cuts[-1][1] == (*start, -1.0) and c[-1] == ("MOVE_TO", (*start, 2.0))
    xs = {p[0] for _, p in cuts}
    assert min(xs) == 3.0 and max(xs) == 13.0  # the wall inset by the tool radius
    kinds = [(e["kind"], e.get("move_kind")) for e in events(r)]
    assert kinds == [("init", None)] + [("move", "cut")] * 40 + [("exit", None)]
    cut_events = events(r, "move")
    assert [e["meta"].get("polygon_start", False) for e in cut_events] == [True] + [False] * 39
    assert len(cut_events[1]["meta"]) == 7 and len(cut_events[0]["meta"]) == 8
    last = cut_events[-1]["meta"]
    assert (last["cumulative_distance"], last["polygon_perimeter"], last["engagement_reductions"]) == (40.0, 40.0, 0)
    assert [e["progress"]["step_idx"] for e in cut_events] == list(range(40))
    assert r.trace["attrs"]["walk_order"] == [0] and len(r.trace["attrs"]["offset_polys"]) == 1
    assert r.start.pos == r.end.pos == (*start, -1.0)
    # The swept band: the pocket less its centre 4 x 4 and the four corners the tool cannot reach,
    # up to the 0.1 mm compaction tolerance on its rounded corners.
    assert math.isclose(pocket16.cleared.total_area(), 256 - 16 - 4 * (9 - 9 * math.pi / 4), rel_tol=1e-2)


def test_defaults_and_ignored_parameters():
    base = profile_inner(Part.from_polygons(RECT))
    assert [k for k, _ in commands(base)[:4]] == ["MOVE_TO", "SET_POWER", "SET_FEED_RATE", "LINE_TO"]
    assert commands(base)[0][1][2] == 2.0 and ramp_of(commands(base), -5.0)[0][-1][2] == -5.0
    for kw in (dict(cut_direction="CW"), dict(cut_direction="cw"), dict(step_over=9.0), dict(start_pos=(1, 1))):
        assert commands(profile_inner(Part.from_polygons(RECT), **kw)) == commands(base)


def test_island_walks_after_the_wall():
    part = Part.from_polygons(RECT, [square(50, 30, 5)])
    r = profile_inner(part, step_length=2.0)
    attrs = r.trace["attrs"]
    assert attrs["walk_order"] == [0, 1] and len(attrs["offset_polys"]) == 2
    island = attrs["offset_polys"][1]
    assert len(island) > 4  # rounded corners
    assert all(math.hypot(x - 50, y - 30) <= 5 * math.sqrt(2) + 3 + 1e-6 for x, y in island)
    assert [e["meta"]["polygon_idx"] for e in events(r, "init")] == [0, 1]
    assert {e["meta"]["target_polygon_idx"] for e in events(r, "move")} == {0, 1}


@pytest.mark.parametrize("step", [3.0, 2.5, 0.9])
def test_cuts_follow_the_contour_round_its_corners(step):
    # Steps that do not land on the corners of the 14 mm contour: each cut that passes a corner goes through it.
    from shapely.geometry import LinearRing, LineString

    r = profile_inner(Part.from_polygons([(0, 0), (20, 0), (20, 20), (0, 20)]), step_length=step, target_z=-1.0)
    contour = LinearRing(r.trace["attrs"]["offset_polys"][0]).buffer(1e-6)
    path = [p for k, p in commands(r) if k in ("MOVE_TO", "LINE_TO")]
    cuts = [(a, b) for a, b in zip(path, path[1:]) if a[2] == b[2] == -1.0]
    assert len(cuts) >= 56 / step
    assert all(contour.contains(LineString([a[:2], b[:2]])) for a, b in cuts if a != b)


def test_island_merged_with_the_wall_is_not_walked():
    part = Part.from_polygons(RECT, [square(6, 30, 4)])
    r = profile_inner(part, step_length=2.0)
    assert r.trace["attrs"]["walk_order"] == [0] and len(events(r, "init")) == 1


def test_islands_nearest_first():
    islands = [square(80, 30, 3), square(20, 30, 3), square(50, 30, 3)]
    r = profile_inner(Part.from_polygons(RECT, islands), step_length=2.0)
    inits = events(r, "init")
    at = (inits[0]["tool"]["pos_x"], inits[0]["tool"]["pos_y"])
    centres, order, left = [(80, 30), (20, 30), (50, 30)], [], [0, 1, 2]
    while left:
        k = min(left, key=lambda i: (centres[i][0] - at[0]) ** 2 + (centres[i][1] - at[1]) ** 2)
        left.remove(k)
        order.append(k + 1)
        at = (inits[len(order)]["tool"]["pos_x"], inits[len(order)]["tool"]["pos_y"])
    assert [e["meta"]["polygon_idx"] for e in inits[1:]] == order


def test_narrow_pocket_writes_nothing():
    part = Part.from_polygons([(0, 0), (5, 0), (5, 5), (0, 5)])
    r = profile_inner(part)
    assert commands(r) == [] and r.start.pos == r.end.pos == (0.0, 0.0, 0.0) and part.cleared.fragments() == []


def plunges(result):
    """Feed descents in place: the entry of each walk, to the stock top where it ramps."""
    c = [(k, p) for k, p in commands(result) if k in ("MOVE_TO", "LINE_TO")]
    return sum(1 for (_, p0), (k1, p1) in zip(c, c[1:]) if k1 == "LINE_TO" and p0[:2] == p1[:2] and p1[2] < p0[2])


def test_an_over_engaged_quarter_step_is_cut_at_the_reduced_feed():
    # A far-away cleared speck turns engagement on, and a small area threshold makes every candidate in the
    # stock over-engaged down to a quarter step.
    speck = [(100.0, 100.0), (101.0, 100.0), (101.0, 101.0)]
    part = Part.from_polygons([(0, 0), (16, 0), (16, 16), (0, 16)], initial=[speck])
    r = profile_inner(part, step_length=1.0, target_z=-1.0, stock_to_leave=0.5, engagement_area_threshold=0.3)
    c = commands(r)
    _, n = ramp_of(c, -1.0)
    s = c[n][1][:2]
    # Halved, quartered, then the quarter step cut at the quarter feed; the next step starts at the base feed.
    assert c[n + 1:n + 5] == [("SET_FEED_RATE", 500), ("SET_FEED_RATE", 250), ("LINE_TO", (s[0], s[1] + 0.25, -1.0)),
                              ("SET_FEED_RATE", 1000)]
    # The tool goes down once, to the ramp's top, and never leaves the depth until the walk ends.
    assert plunges(r) == 1
    assert all(p[2] == -1.0 for k, p in c[n:-1] if k in ("MOVE_TO", "LINE_TO"))
    moves = events(r, "move")
    assert [e["meta"].get("new_feed_rate") for e in moves[:4]] == [500, 250, None, 1000]
    cuts = [e["meta"] for e in moves if e["move_kind"] == "cut"]
    # Quarter steps at level 3 until the walk meets the band its ramp cut (the last 12 mm before its start).
    assert all((m["engagement_reductions"], m["step_length"]) == (3, 0.25)
               for m in cuts if m["cumulative_distance"] < 20)
    assert all(m["engagement_reductions"] == 0 for m in cuts if m["cumulative_distance"] > 23.5)
    assert cuts[-1]["cumulative_distance"] == 35.75 and part.cleared.total_area() > 36 * 6 * 0.9


def test_island_is_cut_when_stock_is_left():
    part = Part.from_polygons(RECT, [square(50, 30, 10)])
    r = profile_inner(part, wall_margin=0.5, stock_to_leave=0.25)
    cuts = [e["meta"]["target_polygon_idx"] for e in events(r, "move") if e["move_kind"] == "cut"]
    # The wall walk's band does not reach the island walk: it ramps in too, then cuts all round.
    assert plunges(r) == 2
    assert cuts.count(0) == 483 and cuts.count(1) > 160


POCKET = [(0.0, 0.0), (40.0, 0.0), (40.0, 30.0), (0.0, 30.0)]


@pytest.mark.parametrize("cleared, entry", [
    # Cleared 1 mm short of every wall: no point of the contour has its disk in cleared area.
    ([(4.0, 4.0), (36.0, 4.0), (36.0, 26.0), (4.0, 26.0)], "lead-in"),
    # The left part cleared: the walk begins at the first point of its contour over it.
    ([(0.0, 0.0), (18.0, 0.0), (18.0, 30.0), (0.0, 30.0)], "start"),
    # Cleared only far from the contour: the walk ramps in.
    ([(18.0, 13.0), (22.0, 13.0), (22.0, 17.0), (18.0, 17.0)], "ramp"),
])
def test_the_walk_never_goes_down_onto_stock(cleared, entry):
    from shapely.geometry import LineString, Point, Polygon

    r, z = 3.0, -2.0
    res = profile_inner(Part.from_polygons(POCKET, initial=[cleared]), tool_radius=r, step_length=1.0, target_z=z)
    path = [p for k, p in commands(res) if k in ("MOVE_TO", "LINE_TO")]
    down = next(i for i, p in enumerate(path) if p[2] < 2.0)
    at, wall = path[down], Polygon(POCKET).boundary
    assert path[down - 1][:2] == at[:2]  # straight down
    if entry == "ramp":
        # To the stock top only, then down the contour no steeper than 5 degrees.
        assert at[2] == 0.0
        n = next(i for i in range(down, len(path)) if path[i][2] == z)
        assert all(a[2] - b[2] <= math.dist(a[:2], b[:2]) * math.tan(math.radians(5)) + 1e-9
                   for a, b in zip(path[down:n], path[down + 1:n + 1]))
    else:
        # To depth where the tool disk stands in cleared area.
        assert at[2] == z and Point(at[:2]).buffer(r, quad_segs=64).difference(Polygon(cleared)).area < 0.05
        assert Point(at[:2]).distance(wall) > r + 0.5 if entry == "lead-in" else Point(at[:2]).distance(wall) < r + 0.01
    # No other descent, and no cut comes nearer the walls than the tool radius.
    assert all(b[2] >= a[2] or b[2] >= 0.0 or b[:2] != a[:2] for a, b in zip(path[down + 1:], path[down + 2:]))
    cuts = [(a, b) for a, b in zip(path, path[1:]) if max(a[2], b[2]) < 0.0 and a[:2] != b[:2]]
    assert min(LineString([a[:2], b[:2]]).distance(wall) for a, b in cuts) > r - 0.02


@pytest.mark.parametrize("step,message", [
    (0.0, "step_length must be positive and finite"), (-1.0, "step_length must be positive and finite"),
    (float("nan"), "step_length must be positive and finite"), (float("inf"), "step_length must be positive"),
    (1e-7, "profile step count exceeds the limit of 10000000"),
])
def test_step_length_is_checked(pocket16, step, message):
    with pytest.raises(ValueError, match=message):
        profile_inner(pocket16, step_length=step)
    with pytest.raises(ValueError, match=message):
        profile_outer(Part.from_polygons(RECT), 3.0, 1.5, step, -5.0, 2.0, 0.0, 1000, 0.0)
    assert pocket16.cleared.fragments() == []


def test_outer_profile_walks_only_the_grown_boundary():
    from tolvik.geo import Geometry

    g = Geometry().move_to(0, 0).line_to(20, 0).line_to(20, 20).line_to(0, 20).close_path()
    g = g.move_to(8, 8).line_to(8, 12).line_to(12, 12).line_to(12, 8).close_path()
    part = Part(g)
    r = profile_outer(part, 3.0, 1.5, 1.0, -2.0, 5.0, 1.0, 800, 0.3)
    attrs = r.trace["attrs"]
    assert attrs["walk_order"] == [0] and len(attrs["offset_polys"]) == 1
    c = commands(r)
    assert c[:3] == [("MOVE_TO", (*c[0][1][:2], 5.0)), ("SET_POWER", 0.3), ("SET_FEED_RATE", 800)]
    # Every cut keeps tool radius plus margin (4 mm) outside the 20 x 20 boundary.
    for k, (x, y, z) in c[3:-1]:
        assert k == "LINE_TO" and z == -2.0
        outside = math.hypot(max(-x, 0, x - 20), max(-y, 0, y - 20))
        assert math.isclose(outside, 4.0, abs_tol=0.05)
    assert [e["meta"]["polygon_idx"] for e in events(r, "init")] == [0]


def test_outer_profile_errors():
    with pytest.raises(RuntimeError, match="^degenerate geometry: Part has no extractable boundary geometry$"):
        profile_outer(Part(), 3.0, 1.5, 0.6, -5.0, 2.0, 0.0, 1000, 0.0)
    with pytest.raises(TypeError, match="argument 'cut_feed_rate'"):
        profile_outer(Part(), 3.0, 1.5, 0.6, -5.0, 2.0, 0.0, 1000.5, 0.0)
    with pytest.raises(TypeError, match="argument 'part'"):
        profile_inner(RECT)
    with pytest.raises(TypeError, match="argument 'trace_path'"):
        profile_inner(Part(), trace_path=1)


def test_ctrl_c_stops_the_whole_profile():
    # A SIGALRM handler that raises KeyboardInterrupt stands in for Ctrl-C.
    def interrupt(*_):
        raise KeyboardInterrupt("from the handler")

    part = Part.from_polygons([(0, 0), (1000, 0), (1000, 600), (0, 600)], [square(500, 300, 50)])
    old = signal.signal(signal.SIGALRM, interrupt)
    try:
        # Armed inside the block: on a loaded machine a 5 ms timer could fire
        # before it; the profile of 0.005 mm steps runs far longer than 0.2 s.
        with pytest.raises(KeyboardInterrupt, match="^from the handler$"):
            signal.setitimer(signal.ITIMER_REAL, 0.2)
            profile_inner(part, step_length=0.005)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    # What the tool cut before it stopped stays recorded.
    assert part.cleared.total_area() > 0


def test_spec():
    s = ProfileSpec()
    assert (s.kind, s.tool_radius, s.step_over, s.step_length, s.target_z, s.safe_z, s.wall_margin,
            s.stock_to_leave, s.cut_direction, s.start_pos, s.tolerance, s.expansion_batch_size,
            s.engagement_area_threshold, s.engagement_angle_threshold, s.feed_reduction_factor, s.trace_path) == \
        ("inner", 3.0, 1.5, 0.6, -5.0, 2.0, 0.0, 0.0, "ccw", None, 0.1, 20, 0.0, math.pi, 0.5, None)
    assert ProfileSpec(kind="OUTER").kind == "OUTER"
    assert ProfileSpec(start_pos=(1, 2)).start_pos == (1.0, 2.0)
    assert ProfileSpec(trace_path=None) != ProfileSpec(trace_path="")
    assert ProfileSpec(start_pos=(1, 2)) == ProfileSpec(start_pos=(1, 2)) != ProfileSpec()
    assert s == ProfileSpec() and (s == 1) is False and Assembler(s).spec is s
    with pytest.raises(OverflowError):
        ProfileSpec(expansion_batch_size=-1)
    with pytest.raises(TypeError, match="argument 'expansion_batch_size'"):
        ProfileSpec(expansion_batch_size=2.0)


OUTER = dict(tool_radius=3.0, step_over=1.5, step_length=0.6, target_z=-5.0, safe_z=2.0, wall_margin=0.0,
             cut_feed_rate=1000, cut_power=0.0)


@pytest.mark.parametrize("call", [profile_inner, lambda part, **kw: profile_outer(part, **{**OUTER, **kw})])
@pytest.mark.parametrize(
    "name, value",
    [("wall_margin", 1e300), ("tool_radius", 1e300), ("stock_to_leave", -1e300), ("wall_margin", -1e12),
     ("tool_radius", math.nan)],
)
def test_offset_arguments_beyond_the_polygon_grid_are_refused_by_name(call, name, value):
    # Saturated at the 64-bit limits they would overflow inside the polygon library.
    with pytest.raises(ValueError, match=f"^{name} must lie within ±1e\\+11 mm"):
        call(Part.from_polygons(RECT), **{name: value})


NOTCHED = [(0.0, 0.0), (200.0, 0.0), (200.0, 200.0), (110.0, 200.0), (100.0, 120.0), (90.0, 200.0), (0.0, 200.0)]


@pytest.mark.parametrize("side", ["inner", "outer"])
def test_a_large_tool_keeps_its_radius_round_the_corners(side):
    # The contours round each corner at the tool radius; the polygon library's
    # own arcs would bring a 40 mm tool 0.08 mm into the wall there.
    from shapely.geometry import LineString, Polygon

    r = 40.0
    if side == "inner":
        part = Part.from_polygons(NOTCHED, islands=[square(40, 40, 5)])
        res = profile_inner(part, tool_radius=r, step_length=2.0, target_z=-1.0)
    else:
        part = Part.from_polygons(NOTCHED)
        res = profile_outer(part, **{**OUTER, "tool_radius": r, "step_length": 2.0})
    path = [p for k, p in commands(res) if k == "LINE_TO" and p[2] < 0]
    walls = Polygon(NOTCHED).boundary.union(Polygon(square(40, 40, 5)).boundary) if side == "inner" \
        else Polygon(NOTCHED).boundary
    nearest = LineString([p[:2] for p in path]).distance(walls)
    # Within the arcs' flattening (0.01 mm) and the short moves' merge (0.002 mm on the wall's side).
    assert r - 0.0121 <= nearest <= r + 0.05
