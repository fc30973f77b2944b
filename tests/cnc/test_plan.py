import math
import re
import warnings

import pytest
import shapely
from shapely.geometry import Point, Polygon


from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan import Plan, PlanStep
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.cnc.plan.entry import plan_entry
from tolvik.geo import Geometry
from tolvik.ops.part import Part
from tolvik.svg import svg_string_to_geometry

from .shapely_check import motions, worst_gouge

SQUARE = [(0.0, 0.0), (100.0, 0.0), (100.0, 100.0), (0.0, 100.0)]
ISLAND = [(20.0, 20.0), (20.0, 30.0), (30.0, 30.0), (30.0, 20.0)]


def dumbbell(width):
    h = width / 2
    return [(0, 0), (60, 0), (60, 30 - h), (100, 30 - h), (100, 0), (160, 0), (160, 60), (100, 60), (100, 30 + h),
            (60, 30 + h), (60, 60), (0, 60)]


def kinds(steps):
    return [s.kind for s in steps]


def outputs(part, plan):
    """The output of every node of the plan, by key, run through the pipeline."""
    done = []
    run_intent(create_intent(plan, part, 1), on_completed=done.append)
    assert all(c.error is None for c in done)
    return {c.key: c.output for c in done}


# --- Plan and PlanStep ---------------------------------------------------------------------------


def test_new_plan_is_empty():
    plan = Plan(SQUARE[:3])
    assert (plan.step_count, plan.steps, plan.safe_z, repr(plan)) == (0, [], 2.0, "Plan(steps=0, safe_z=2)")
    assert repr(Plan(SQUARE, [ISLAND], 2.5)) == "Plan(steps=0, safe_z=2.5)"


def test_steps_are_fresh_copies_and_extend_doubles():
    plan = Plan(SQUARE)
    plan.extend(plan_entry(SQUARE, (50, 50), 12.0))
    a, b = plan.steps, plan.steps
    assert a[0] is not b[0]
    assert [s.spec_params() for s in a] == [s.spec_params() for s in b]
    plan.extend(plan.steps)
    assert plan.step_count == 4
    assert kinds(plan.steps) == ["helix", "spiral", "helix", "spiral"]
    assert repr(a[0]) == "PlanStep(face_id=, spec=helix)"


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: Plan(5), "pocket_boundary"),
        (lambda: Plan(SQUARE, 3), "islands"),
        (lambda: Plan(SQUARE, None, "x"), "safe_z"),
        (lambda: Plan(SQUARE).extend([1]), "steps"),
    ],
)
def test_plan_argument_errors(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()


def test_plan_step_has_no_constructor():
    with pytest.raises(TypeError):
        PlanStep()


def test_spec_params_key_order_of_every_planned_kind():
    part = Part.from_polygons(dumbbell(8.0), size_mm=(160, 60))
    seen = {}
    # The strip 0.1 mm wider than the tool gets a slot that ramps down along it (the planners make no ramp step).
    for s in plan_clearing(part, finishing=True).steps + plan_entry(SQUARE, (50, 50), 5.0) + plan_entry(
            [(0, 0), (30, 0), (30, 6.1), (0, 6.1)], (15, 3.05), 3.05):
        seen[s.kind] = list(s.spec_params())
    assert seen == {
        "helix": ["kind", "center", "start_radius", "z_start", "z_end", "pitch", "direction", "angular_step"],
        "spiral": ["kind", "center", "z", "start_radius", "end_radius", "revolutions", "direction", "angular_step",
                   "start_angle"],
        "toroidal_clear": ["kind", "carrier", "start", "target_z", "tool_radius", "step_over", "max_ramp_angle_deg",
                           "direction", "angular_step"],
        "adaptive_clearing": ["kind", "tool_radius", "step_over", "step_length", "target_z", "safe_z",
                              "max_deflection_deg", "wall_margin", "area_tolerance", "angular_step"],
        "profile_inner": ["kind", "kind_name", "tool_radius", "step_over", "step_length", "target_z", "safe_z",
                          "wall_margin", "stock_to_leave"],
        "slot": ["kind", "carrier", "tool_radius", "target_z"],
    }


# --- plan_entry ----------------------------------------------------------------------------------


def test_entry_helix_then_spiral():
    helix, spiral = plan_entry(SQUARE, (50, 50), 12.0)
    assert helix.spec_params() == {"kind": "helix", "center": (50.0, 50.0), "start_radius": pytest.approx(2.4),
                                   "z_start": 2.0, "z_end": -5.0, "pitch": 1.0, "direction": "CW",
                                   "angular_step": 0.1}
    p = spiral.spec_params()
    assert (p["z"], p["start_radius"], p["end_radius"], p["revolutions"], p["direction"], p["start_angle"]) == (
        -5.0, pytest.approx(2.4), 8.0, pytest.approx(2.8), "CW", 0.0)
    assert helix.face_id == spiral.face_id == ""


@pytest.mark.parametrize(
    "r_max, kw, radius, end",
    [
        (100.0, {}, 2.4, 96.0),  # helix radius capped at 0.8 r
        (12.0, {"safe_margin": 50.0}, 2.4, 2.41),  # spiral keeps the minimum growth
    ],
)
def test_entry_helix_radius_and_spiral_end(r_max, kw, radius, end):
    helix, spiral = plan_entry(SQUARE, (50, 50), r_max, **kw)
    assert helix.spec_params()["start_radius"] == pytest.approx(radius)
    assert spiral.spec_params()["end_radius"] == pytest.approx(end)
    assert spiral.spec_params()["revolutions"] == pytest.approx((end - radius) / 2.0)


def test_entry_toroidal_clear_below_helix_threshold():
    (step,) = plan_entry(SQUARE, (50, 50), 11.999)
    p = step.spec_params()
    assert step.kind == "toroidal_clear" and len(p["carrier"]) == 2
    assert p["start"] == (*p["carrier"][0], 2.0)
    assert (p["max_ramp_angle_deg"], p["direction"]) == (45.0, "CW")


LOOP_05 = 0.5 / (2 * math.sin(math.radians(15)))  # the loop radius of a 0.5 mm advance


@pytest.mark.parametrize(
    "width, so, carrier, step_over",
    [
        # The carrier keeps only r = 3 from the walls (x = 5 in a 14 mm region): loops of 1.8 mm fit beside it
        # and past both ends once the ends are pulled in by 2.
        (14, 2.0, [(5.0, 5.0), (5.0, 55.0)], 2 * 1.8 * math.sin(math.radians(15))),
        (18, 2.0, [(6.0, 6.0), (6.0, 54.0)], 2 * 2.8 * math.sin(math.radians(15))),
        # Never a wider advance than asked for; the ends come in by the smaller loops' radius only.
        (14, 0.5, [(5.0, 3.2 + LOOP_05), (5.0, 56.8 - LOOP_05)], 0.5),
    ],
)
def test_entry_toroid_loops_are_sized_to_the_carriers_room(width, so, carrier, step_over):
    rect = [(0, 0), (width, 0), (width, 60), (0, 60)]
    (step,) = plan_entry(rect, (width / 2, 30), width / 2, step_over=so)
    p = step.spec_params()
    assert p["carrier"] == [pytest.approx(c) for c in carrier]
    assert p["start"] == pytest.approx((*carrier[0], 2.0))
    assert p["step_over"] == pytest.approx(step_over)


@pytest.mark.parametrize("width", [14, 18, 22])
def test_entry_toroid_keeps_the_tool_in_the_region(width):
    rect = [(0, 0), (width, 0), (width, 60), (0, 60)]
    part = Part.from_polygons(rect, size_mm=(width, 60))
    plan = plan_clearing(part)
    assert plan.steps[0].kind == "toroidal_clear"
    torus = outputs(part, plan)["step:0:toroidal_clear"]
    assert worst_gouge(torus.ops, rect, [], 3.0) <= 0.05


def test_entry_into_a_region_the_tool_does_not_fit_is_none():
    # Once a ramp along the longest chord, 0.8 r to either side of it and lengthened past its ends: into the walls.
    assert plan_entry([(0, 0), (30, 0), (30, 5), (0, 5)], (15, 2.5), 2.5) == []
    assert plan_entry([(0, 0), (5, 0), (5, 5), (0, 5)], (50, 50), 1.0) == []


# The least circle a helix into the stock may have: a quarter of the tool radius unless the caller asks for less.
@pytest.mark.parametrize(
    "w, length, r, least, kinds",
    [
        # The room at the pole (0.3) holds a helix of a quarter of r 1, not the 0.1 a helix 0.2 mm clear of the
        # walls would take.
        (2.6, 3.0, 1.0, None, ["helix", "spiral"]),
        # 0.05 mm of room: a helix would be a plunge; a slot along the strip ramps down to and fro instead.
        (3.1, 12.0, 1.5, None, ["slot"]),
        (3.1, 12.0, 1.5, 0.0, ["helix", "spiral"]),
        # A strip shorter than the least ramp: no entry at all.
        (3.1, 12.0, 1.5, 20.0, []),
    ],
)
def test_entry_never_goes_down_on_a_circle_smaller_than_asked(w, length, r, least, kinds):
    rect = [(0, 0), (length, 0), (length, w), (0, w)]
    steps = plan_entry(rect, (length / 2, w / 2), w / 2, tool_radius=r, step_over=0.5, min_entry_radius=least)
    assert [s.kind for s in steps] == kinds
    floor = r / 4 if least is None else least
    for s in steps:
        p = s.spec_params()
        if s.kind == "helix":
            assert floor - 1e-9 <= p["start_radius"] <= w / 2 - r + 1e-9, p
        if s.kind == "slot":
            xs = [x for x, _ in p["carrier"]]
            assert max(xs) - min(xs) >= floor and all(abs(y - w / 2) <= w / 2 - r + 1e-9 for _, y in p["carrier"])


@pytest.mark.parametrize("least, message", [(-0.1, "min_entry_radius must not be negative, got -0.1"),
                                            (math.nan, "min_entry_radius must be finite, got nan")])
def test_planners_refuse_a_min_entry_radius_that_can_only_be_an_error(least, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        plan_entry(SQUARE, (50, 50), 12.0, min_entry_radius=least)
    with pytest.raises(ValueError, match=re.escape(message)):
        plan_clearing(Part.from_polygons(SQUARE), min_entry_radius=least)


@pytest.mark.parametrize(
    "w, h, r, kinds",
    [
        # A pocket narrow all over is one region; too short for a toroid's carrier. The room around the pole
        # (0.5 mm) holds no helix of a quarter of the tool radius: a slot along the strip ramps down along it.
        # (and a second slot follows the strip's centre line from where the first went down)
        (40, 30, 14.5, ["slot", "slot", "adaptive_clearing"]),
        (14, 60, 5.0, ["toroidal_clear", "adaptive_clearing"]),
        (14, 60, 6.5, ["toroidal_clear", "adaptive_clearing"]),
        # No room for the smallest toroid loops (radius 0.097 for a 0.05 mm advance) beside the carrier, or
        # none with their 0.2 mm of side clearance: 900 loops where one slot does.
        # A helix in that little room would be a plunge: the slot ramps down along the strip.
        (14, 60, 6.96, ["slot", "slot", "adaptive_clearing"]),
        (14, 60, 6.749, ["slot", "slot", "adaptive_clearing"]),
        # The region's pole is found only to a precision: measured narrower than the tool, where the tool
        # still fits (a tool-centre strip 0.04 mm wide). Its entry is a slot there, never a ramp zig-zagging
        # 0.8 r to either side of a chord, 7.5 mm into the walls.
        (40, 30, 14.98, ["slot", "slot", "adaptive_clearing"]),
    ],
)
def test_a_tool_with_little_play_gets_a_plan_that_fits(w, h, r, kinds):
    plan = plan_clearing(Part.from_polygons([(0, 0), (w, 0), (w, h), (0, h)]), tool_radius=r)
    assert [s.kind for s in plan.steps] == kinds

    def room(p):  # how far the tool disk at p stays inside the rectangle
        return min(p[0], p[1], w - p[0], h - p[1]) - r

    chord = 0.011  # the smallest helix and spiral step, and the tool-centre area's arcs
    for s in plan.steps:
        p = s.spec_params()
        if s.kind == "helix":
            centre = p["center"]
            assert p["start_radius"] > 0 and p["start_radius"] <= room(centre) + chord
        if s.kind == "spiral":
            assert p["end_radius"] <= room(centre) + chord
        if s.kind == "slot":
            assert min(room(c) for c in p["carrier"]) >= -1e-6
            xs, ys = zip(*p["carrier"])
            assert max(max(xs) - min(xs), max(ys) - min(ys)) > 0.5 * (max(w, h) - 2 * r)


# A band bent round 300 degrees, 0.3 mm wider than the tool on each side: too narrow for the clearing to turn
# in, and its tool-centre area (31 mm2) within the area tolerance asked for, so that the clearing takes it as
# done at once. The slot that opens it ran the longest chord through the entry, a few degrees of the bend,
# and the rest of the band was left; it follows the band's centre line now, from end to end.
def test_the_slot_through_a_bent_strip_follows_its_centre_line():
    r, room, mid, sweep = 1.0, 0.3, 10.0, 300.0
    arc = [math.radians(sweep * k / 150) for k in range(151)]
    ring = [(20 + (mid + r + room) * math.cos(t), 20 + (mid + r + room) * math.sin(t)) for t in arc]
    ring += [(20 + (mid - r - room) * math.cos(t), 20 + (mid - r - room) * math.sin(t)) for t in reversed(arc)]
    plan = plan_clearing(Part.from_polygons(ring), tool_radius=r, step_over=1.2, target_z=-1.0,
                         area_tolerance=40.0)
    assert [s.kind for s in plan.steps] == ["helix", "spiral", "slot", "adaptive_clearing"]
    carrier = plan.steps[2].spec_params()["carrier"]
    assert carrier[0] == pytest.approx(plan.steps[0].spec_params()["center"])
    angles = [math.degrees(math.atan2(y - 20, x - 20)) % 360 for x, y in carrier]
    assert min(angles) < 10 and max(angles) > sweep - 10
    assert max(abs(math.hypot(x - 20, y - 20) - mid) for x, y in carrier) <= room + 1e-3  # the rings are polygons


def test_entry_islands_only_change_the_carrier():
    with_island = plan_entry(SQUARE, (50, 50), 12.0, islands=[ISLAND])
    assert [s.spec_params() for s in with_island] == [s.spec_params() for s in plan_entry(SQUARE, (50, 50), 12.0)]


@pytest.mark.parametrize("option", ["tool_radius", "step_over", "plunge_pitch", "angular_step"])
@pytest.mark.parametrize("value", [0.0, -1.0, math.nan, math.inf])
def test_entry_refuses_options_that_can_only_be_errors(option, value):
    with pytest.raises(ValueError, match=f"^{option} must be positive and finite"):
        plan_entry(SQUARE, (50, 50), 12.0, **{option: value})


@pytest.mark.parametrize("option", ["safe_z", "target_z", "safe_margin", "r_max"])
@pytest.mark.parametrize("value", [math.nan, -math.inf])
def test_entry_refuses_numbers_that_are_not_finite(option, value):
    args = {"region_polygon": SQUARE, "entry_point": (50, 50), "r_max": 12.0, option: value}
    with pytest.raises(ValueError, match=f"^{option} must be finite, got "):
        plan_entry(**args)


@pytest.mark.parametrize(
    "args, message",
    [
        ((SQUARE, (math.nan, 50), 12.0), "entry_point must be finite, got (NaN, 50.0)"),
        ((SQUARE[:2] + [(100.0, math.inf)], (50, 50), 12.0),
         "region_polygon coordinates must be finite, got (100.0, inf) at point 2"),
        ((SQUARE, (50, 50), 12.0, [ISLAND, [(1, 1), (2, math.nan), (2, 2)]]),
         "islands coordinates must be finite, got (2.0, NaN) at point 1 of island 1"),
    ],
)
def test_entry_refuses_points_that_are_not_finite(args, message):
    with pytest.raises(ValueError) as e:
        plan_entry(*args)
    assert e.value.args == (message,)


def test_entry_argument_errors():
    with pytest.raises(TypeError, match="argument 'entry_point'"):
        plan_entry(SQUARE, None, 12.0)
    with pytest.raises(TypeError, match="argument 'r_max'"):
        plan_entry(SQUARE, (1, 1), "x")


# --- plan_clearing -------------------------------------------------------------------------------


def test_clearing_single_region():
    part = Part.from_polygons(SQUARE, size_mm=(100, 100))
    plan = plan_clearing(part)
    assert kinds(plan.steps) == ["helix", "spiral", "adaptive_clearing"]
    assert plan.safe_z == 2.0
    assert plan.steps[2].spec_params()["angular_step"] == 0.01


@pytest.mark.parametrize(
    "width, expected",
    [
        # Unreachable passage: the far region gets its own entry; one profile per region.
        (4.0, ["helix", "spiral", "adaptive_clearing", "helix", "spiral", "adaptive_clearing", "profile_inner",
               "profile_inner"]),
        (6.5, ["helix", "spiral", "adaptive_clearing", "slot", "adaptive_clearing", "profile_inner"]),
        (8.0, ["helix", "spiral", "adaptive_clearing", "toroidal_clear", "adaptive_clearing", "profile_inner"]),
    ],
)
def test_clearing_walks_across_the_passage(width, expected):
    part = Part.from_polygons(dumbbell(width), size_mm=(160, 60))
    assert kinds(plan_clearing(part, finishing=True).steps) == expected


def test_toroidal_passage_start_is_the_carrier_midpoint():
    part = Part.from_polygons(dumbbell(8.0), size_mm=(160, 60))
    torus = next(s for s in plan_clearing(part).steps if s.kind == "toroidal_clear").spec_params()
    (x0, y0), (x1, y1) = torus["carrier"]
    assert torus["start"] == pytest.approx(((x0 + x1) / 2, (y0 + y1) / 2, 2.0))
    # Side room: half the 8 mm width less the tool radius and 0.2.
    assert torus["step_over"] == pytest.approx(2 * 0.8 * math.sin(math.radians(15)))


def outline(*points, close=True):
    g = Geometry().move_to(*points[0])
    for p in points[1:]:
        g.line_to(*p)
    return g.close_path() if close else g


def corridor(y0, y1):
    """A 40 x 40 room whose corridor, y0..y1 wide and 20 long, leaves it at x = 40 into a second room."""
    return [(0, 0), (40, 0), (40, y0), (60, y0), (60, 0), (100, 0), (100, 40), (60, 40), (60, y1), (40, y1),
            (40, 40), (0, 40)]


@pytest.mark.parametrize("y0, y1", [(4, 12), (2.25, 9.75), (16, 24)])
def test_passage_toroid_keeps_the_tool_in_the_corridor(y0, y1):
    boundary = corridor(y0, y1)
    part = Part.from_polygons(boundary, size_mm=(100, 40))
    plan = plan_clearing(part)
    assert kinds(plan.steps)[:4] == ["helix", "spiral", "adaptive_clearing", "toroidal_clear"]
    torus = outputs(part, plan)["step:3:toroidal_clear"]
    # It plunges in the cleared room and leads in to the carrier start.
    (_, (x0, _, _), _), *_ = motions(torus.ops)
    assert x0 < 40 - 3
    assert worst_gouge(torus.ops, boundary, [], 3.0) <= 0.05


NO_SHAPES = '<svg xmlns="http://www.w3.org/2000/svg" width="10mm" height="10mm"><text>x</text></svg>'
CLOSE_IT = ('part: the outline of face "" is not a closed region: a contour starts at {} and ends at {}; '
            "end it with close_path")
CROSSES = 'part: the outline of face "" is not a closed region: no contour encloses an area without crossing itself'
EMPTY = ('part: the outline of face "" is empty: the geometry draws no contour (an SVG without path or shape '
         "elements gives an empty Geometry)")
SQUARE_20 = [(0, 0), (20, 0), (20, 20), (0, 20)]


@pytest.mark.parametrize(
    "geometry, kwargs, kind, message",
    [
        (outline((0, 0), (40, 0), (40, 30), (0, 30), close=False), {}, ValueError,
         CLOSE_IT.format("(0.0, 0.0)", "(0.0, 30.0)")),
        (outline((0, 30), (0, 0), (40, 0), (40, 30), close=False), {}, ValueError,
         CLOSE_IT.format("(0.0, 30.0)", "(40.0, 30.0)")),
        # A ring that runs out and back along itself fills nothing (a bow-tie fills its two triangles).
        (outline((0, 0), (40, 0), (40, 30), (40, 0)), {}, ValueError, CROSSES),
        # Neither of these crosses itself: each is told for what it is.
        (outline((0, 0), (40, 0), (math.nan, 30), (0, 30)), {}, ValueError,
         'part: the outline of face "" has a coordinate that is not finite: command 2 ends at (nan, 30.0)'),
        (outline((0, 0), (40, 0)), {}, ValueError,
         'part: the outline of face "" is not a region: its contour has only 2 distinct points, and a region '
         "needs at least 3"),
        # A NaN island used to be dropped, and the plan cut through it.
        (outline(*SQUARE_20).move_to(5, 5).line_to(5, 8).line_to(8, math.inf).line_to(8, 5).close_path(), {},
         ValueError, 'part: the outline of face "" has a coordinate that is not finite: command 7 ends at (8.0, inf)'),
        (svg_string_to_geometry(NO_SHAPES), {}, ValueError, EMPTY),
        (Geometry(), {}, ValueError, EMPTY),
        # A tool wider than every region is refused rather than planned into no step.
        (outline(*SQUARE_20), {"tool_radius": 12.0}, ValueError,
         "tool_radius: no region of the pocket is wide enough for tool_radius 12.0; use a smaller tool"),
        (outline((0, 0), (4, 0), (4, 4), (0, 4)), {}, ValueError,
         "tool_radius: no region of the pocket is wide enough for tool_radius 3.0; use a smaller tool"),
        (outline(*SQUARE_20), {"tool_radius": 1e308}, ValueError,
         "tool_radius: no region of the pocket is wide enough for tool_radius 1e+308; use a smaller tool"),
        (outline(*SQUARE_20), {"face_id": "bogus"}, KeyError, 'face_id: Part has no face "bogus"; its faces are ""'),
    ],
    ids=["open", "open_u", "out_and_back", "nan_vertex", "two_points", "infinite_island", "svg_without_shapes", "empty", "tool_too_large", "tool_larger_than_pocket",
         "tool_of_no_finite_width", "unknown_face"],
)
def test_clearing_errors_say_what_to_change(geometry, kwargs, kind, message):
    part = Part(geometry, size_mm=(40, 30))
    with pytest.raises(kind) as e:
        plan_clearing(part, **kwargs)
    assert e.value.args == (message,)


def test_unknown_face_lists_the_faces():
    part = Part.from_polygons(SQUARE)
    part.add_face("b", outline(*SQUARE_20))
    with pytest.raises(KeyError) as e:
        plan_clearing(part, "x")
    assert e.value.args == ('face_id: Part has no face "x"; its faces are "", "b"',)


@pytest.mark.parametrize("option", ["tool_radius", "step_over", "step_length", "plunge_pitch", "angular_step"])
def test_clearing_refuses_options_that_can_only_be_errors(option):
    part = Part.from_polygons(SQUARE)
    with pytest.raises(ValueError, match=f"^{option} must be positive and finite"):
        plan_clearing(part, **{option: 0.0})


@pytest.mark.parametrize(
    "option", ["target_z", "safe_z", "wall_margin", "safe_margin", "stock_to_leave", "area_tolerance",
               "max_deflection_deg"]
)
@pytest.mark.parametrize("value", [math.nan, math.inf])
def test_clearing_refuses_numbers_that_are_not_finite(option, value):
    # A NaN target_z was planned into programs that read "G0 XNaN YNaN ZNaN".
    with pytest.raises(ValueError, match=f"^{option} must be finite, got "):
        plan_clearing(Part.from_polygons(SQUARE), **{option: value})


@pytest.mark.parametrize("plan", [lambda **kw: plan_clearing(Part.from_polygons(SQUARE), **kw),
                                  lambda **kw: plan_entry(SQUARE, (50, 50), 12.0, **kw)], ids=["clearing", "entry"])
@pytest.mark.parametrize("safe_z, target_z, text", [(2.0, 5.0, "2.0 and target_z 5.0"), (-5.0, -5.0, "-5.0 and target_z -5.0")])
def test_planners_refuse_a_safe_z_not_above_the_cut(plan, safe_z, target_z, text):
    with pytest.raises(ValueError) as e:
        plan(safe_z=safe_z, target_z=target_z)
    assert e.value.args == (f"safe_z must be above target_z, got safe_z {text}; the retract would travel inside "
                            "the material",)


@pytest.mark.parametrize(
    "kw, name",
    [({"part": 1}, "part"), ({"face_id": 1}, "face_id"), ({"tool_radius": "a"}, "tool_radius"),
     ({"finishing": 1}, "finishing")],
)
def test_clearing_argument_errors(kw, name):
    args = {"part": Part.from_polygons(SQUARE), **kw}
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        plan_clearing(**args)


def test_two_passages_to_one_region_queue_it_twice():
    # Two lobes joined by two 8 mm channels, above and below a block.
    ring = [(0, 0), (60, 0), (60, 10), (100, 10), (100, 0), (160, 0), (160, 70), (100, 70), (100, 60), (60, 60),
            (60, 70), (0, 70)]
    part = Part.from_polygons(ring, [[(60, 18), (60, 52), (100, 52), (100, 18)]], size_mm=(160, 70))
    assert kinds(plan_clearing(part).steps) == ["helix", "spiral", "adaptive_clearing", "toroidal_clear",
                                                "toroidal_clear", "adaptive_clearing", "adaptive_clearing"]


ROOMS = corridor(4, 12)  # at r 19.4 the 8 mm corridor is far too narrow: two rooms apart
GRID = [(20, 16.7), (40, 16.7), (60, 16.7), (20, 33.3), (40, 33.3), (60, 33.3)]


def round_islands(centres, radius=4.0):
    return [[(x + radius * math.cos(-k * math.pi / 24), y + radius * math.sin(-k * math.pi / 24)) for k in range(48)]
            for x, y in centres]


@pytest.mark.parametrize(
    "outline, islands, r",
    [
        # Tools within half a millimetre of the largest that fits: no part of the pocket is wide, the parts
        # between the islands and the walls are all narrow and touch each other.
        ([(0, 0), (80, 0), (80, 50), (0, 50)], round_islands(GRID[:1]), 24.4),
        ([(0, 0), (80, 0), (80, 50), (0, 50)], round_islands(GRID), 8.6),
        ([(0, 0), (80, 0), (80, 30), (30, 30), (30, 80), (0, 80)], [], 17.0),
        (ROOMS, [], 19.4),
        # A comb of narrow parts below the islands, none with a carrier for a passage step.
        ([(0, 0), (80, 0), (80, 50), (0, 50)], round_islands(GRID[:3]), 5.0),
    ],
    ids=["one_island", "six_islands", "L", "two_rooms", "comb"],
)
@pytest.mark.parametrize("least", [0.0, None])
def test_every_part_the_tool_fits_is_planned(outline, islands, r, least):
    free = Polygon(outline, islands)
    parts = list(getattr(free.buffer(-r), "geoms", [free.buffer(-r)]))
    part = Part.from_polygons(outline, islands)
    # Where the tool barely fits, no helix of a quarter of its radius does: those parts are left out, each
    # named in a warning (in the refusal when every part of the face is); asked for less, each is entered.
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        try:
            steps = plan_clearing(part, tool_radius=r, finishing=True, min_entry_radius=least).steps
        except ValueError as e:
            steps, said = [], [str(e)]
    said = [m for w in said for m in re.finditer(r"the region near \((-?[\d.]+), (-?[\d.]+)\) of [\d.]+ mm2",
                                                 str(getattr(w, "message", w)))]
    assert least is None or not said, said
    # Each part where the tool can stand is entered once from above (none of these pockets has a passage
    # the tool could cross) and cleared, or left out with a word.
    # (a slot after a helix, spiral or slot opens the strip the entry went down in; one after anything else enters)
    kinds_ = [s.kind for s in steps]
    entries = [s.spec_params() for k, s in enumerate(steps) if s.kind in ("helix", "toroidal_clear")
               or (s.kind == "slot" and (k == 0 or kinds_[k - 1] not in ("helix", "spiral", "slot")))]
    at = [Point(e["center"]) if "center" in e else shapely.LineString(e["carrier"]).centroid for e in entries]
    entered = sorted(next(i for i, p in enumerate(parts) if p.buffer(0.01).covers(c)) for c in at)
    warned = sorted(next(i for i, p in enumerate(parts) if p.distance(Point(float(m[1]), float(m[2]))) < 0.5)
                    for m in said)
    assert sorted(entered + warned) == list(range(len(parts)))
    assert [s.kind for s in steps].count("adaptive_clearing") == len(entered)


def rounded_slot(width, length=40.0, n=24):
    r = width / 2
    return [(cx + r * math.cos(a + math.pi * i / n), 10 + r + r * math.sin(a + math.pi * i / n))
            for cx, a in ((10 + length, -math.pi / 2), (10, math.pi / 2)) for i in range(n + 1)]


@pytest.mark.parametrize("width", [6.25, 7.0])
def test_an_outline_drawn_clockwise_is_planned_as_drawn_counter_clockwise(width):
    # Drawn clockwise (as glyph outlines come), the tool-centre area came out as a hole and a tool with
    # 0.1 to 0.5 mm of room was refused as fitting nowhere.
    ring = rounded_slot(width)
    plans = [plan_clearing(Part.from_polygons(r, size_mm=(60, 30)), tool_radius=3.0, step_over=1.2, finishing=True)
             for r in (ring, ring[::-1])]
    assert kinds(plans[0].steps) == kinds(plans[1].steps) and plans[0].step_count > 0


@pytest.mark.parametrize("r, step_over, largest", [(1.0, 2.0, "1.8"), (1.0, 1.9, "1.8"), (3.0, 5.41, "5.4")])
def test_a_step_over_the_clearing_cannot_hold_is_refused_up_front(r, step_over, largest):
    # With r 1 and step-over 2 (or 1.9) the clearing stopped at its resume cap with 36% of a 120 x 80
    # rectangle uncut, and the run reported success.
    part = Part.from_polygons([(0, 0), (120, 0), (120, 80), (0, 80)], size_mm=(120, 80))
    with pytest.raises(ValueError) as e:
        plan_clearing(part, tool_radius=r, step_over=step_over)
    assert str(e.value) == (f"step_over: {step_over!r} is more than the clearing can hold with tool_radius {r!r}; "
                            f"the largest that works is {largest} (0.9 of the tool diameter)")
    assert plan_clearing(part, tool_radius=r, step_over=float(largest)).step_count > 0


@pytest.mark.parametrize("target_z, warned", [(3.0, True), (0.5, True), (0.0, False), (-3.0, False)])
def test_a_target_above_the_stock_top_is_warned_of(target_z, warned):
    part = Part.from_polygons(SQUARE, size_mm=(100, 100))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            plan_clearing(part, tool_radius=3.0, step_over=1.2, target_z=target_z, safe_z=5.0)
        except ValueError:
            pass  # a depth the planner refuses for itself is no silent mistake
    said = [str(w.message) for w in caught if "stock top" in str(w.message)]
    assert bool(said) == warned
    if warned:
        assert said[0].startswith(f"target_z {target_z} lies above the stock top (z = 0): the plan cuts nothing")
