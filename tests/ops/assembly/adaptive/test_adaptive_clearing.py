import collections.abc
import math
import signal

import pytest

from tolvik.ops.assembly.adaptive import ResumePointNotFoundError, adaptive_clearing, target_area_per_distance
from tolvik.ops.part import Part
from tolvik.trace import TraceFile


def circle(cx, cy, r, n=32):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


SQUARE = box(0.0, 0.0, 40.0, 30.0)
ISLAND_POCKET = box(0.0, 0.0, 60.0, 40.0)
ISLAND = circle(40.0, 20.0, 6.0, 48)[::-1]


def square_part():
    return Part.from_polygons(SQUARE, initial=[circle(20.0, 15.0, 4.0)])


def island_part():
    return Part.from_polygons(ISLAND_POCKET, islands=[ISLAND], initial=[circle(15.0, 20.0, 4.0)])


def commands(result):
    return result.ops.to_dict()["commands"]


ZERO = ((0.0, 0.0, 0.0), 0.0)


def pose(p):
    return (tuple(p.pos), p.heading)


@pytest.fixture(scope="module")
def square_run():
    part = square_part()
    return part, adaptive_clearing(part, cut_feed_rate=900, cut_power=0.5)


def test_square_ops_shape(square_run):
    part, res = square_run
    cmds = commands(res)
    assert cmds[0] == {"type": "SET_POWER", "power": 0.5}
    assert cmds[1] == {"type": "SET_FEED_RATE", "speed": 900}
    assert cmds[2]["type"] == "MOVE_TO" and cmds[2]["end"] == pytest.approx(res.start.pos)
    kinds = {c["type"] for c in cmds[3:]}
    assert kinds == {"LINE_TO", "MOVE_TO"}  # cuts and resume travel only
    assert cmds[3]["type"] == "LINE_TO"
    assert all(c["end"][2] == -5.0 for c in cmds[2:] if c["type"] == "LINE_TO")
    # Every cut keeps the tool centre inside the tool-centre region.
    for c in cmds[2:]:
        x, y, _ = c["end"]
        assert 3.0 - 1e-6 <= x <= 37.0 + 1e-6 and 3.0 - 1e-6 <= y <= 27.0 + 1e-6
    # The run may end on a travel, which ends 0.1 above the cutting depth.
    assert res.end.pos[:2] == pytest.approx(cmds[-1]["end"][:2])


def test_square_clears_the_pocket(square_run):
    part, _ = square_run
    cleared = part.cleared
    # The tool reaches every point of the pocket but the corners' fillets.
    assert cleared.total_area() > 1200.0 - 4 * (9 - math.pi * 9 / 4) - 40.0
    assert cleared.actionable_remaining(part.face("").stock_region, 0.9) < 1.0


def test_square_trace(square_run):
    _, res = square_run
    trace = res.trace
    attrs = trace["attrs"]
    assert attrs["tool_radius"] == 3.0
    assert attrs["boundary"] == [list(p) for p in SQUARE] and attrs["islands"] == []
    assert len(attrs["seeds"]) == 1 and len(attrs["seeds"][0]) == 32
    assert {"mat_nodes", "mat_clearances", "mat_edges", "mat_root"} <= attrs.keys()
    events = trace["events"]
    assert events[0]["kind"] == "init" and set(events[0]["meta"]) == {"total_area", "remaining_area"}
    assert events[0]["meta"]["total_area"] == pytest.approx(math.pi * 16, rel=0.02)
    assert events[-1]["kind"] == "exit" and sum(e["kind"] == "exit" for e in events) == 1
    cuts = [e for e in events if e["kind"] == "move" and e["move_kind"] == "cut"]
    assert len(cuts) == sum(c["type"] == "LINE_TO" for c in commands(res))
    assert set(cuts[0]["meta"]) == {
        "iters", "eng_angle", "eng_area", "eng_chord", "cut_area", "iteration_angle",
        "total_area", "remaining_area", "smoothed_heading", "predicted_angle",
    }
    resumes = [e for e in events if e["kind"] == "resume"]
    assert resumes
    common = {
        "total_area", "remaining_area", "resume_reasons", "resume_details", "route_details", "resume_point",
        "candidates", "wall_hug_points", "wall_hug_segment_counts",
    }
    assert set(resumes[0]["meta"]) == common | {"resume_source", "route_source"}
    exit_meta = events[-1]["meta"]
    assert set(exit_meta) == common
    for meta in (resumes[0]["meta"], exit_meta):
        assert len(meta["resume_reasons"]) == 6 and len(meta["resume_details"]) == 6
        assert len(meta["route_details"]) == 4 and len(meta["candidates"]) == 6
    # The wall-hug points, kept flat, read back as [x, y] lists in the key order of the rest.
    hugged = [e["meta"] for e in resumes if e["meta"]["wall_hug_points"]] + [exit_meta]
    assert len(hugged) > 1
    for meta in hugged:
        assert list(meta) == sorted(meta)
        points = meta["wall_hug_points"]
        assert len(points) == sum(meta["wall_hug_segment_counts"])
        assert all(type(p) is list and len(p) == 2 and all(type(v) is float for v in p) for p in points)
    # A resume is preceded by its travel.
    i = next(k for k, e in enumerate(events) if e["kind"] == "resume")
    assert events[i - 1]["kind"] == "move" and events[i - 1]["move_kind"] == "travel"


def test_trace_events_read_as_a_list(square_run, tmp_path):
    """The events are made when read: they behave as the list of their dicts, and the trace file holds the same."""
    _, res = square_run
    events = res.trace["events"]
    as_list = list(events)
    assert isinstance(events, collections.abc.Sequence) and len(events) == len(as_list) > 10
    # Resume events carry NaN candidates, which equal nothing: compared by their text.
    assert repr(events) == repr(as_list) and events != as_list[:-1]
    for index in (0, 5, -1, -len(as_list), slice(2, 9), slice(None, None, -7), slice(40, 3, -3), slice(10**6, None)):
        assert repr(events[index]) == repr(as_list[index])
    # Read one by one, rising, falling and by two iterators at once, across the packed groups of 64 events.
    assert len(as_list) > 3 * 64
    assert repr([events[i] for i in range(len(as_list))]) == repr(as_list)
    assert repr([events[i] for i in reversed(range(len(as_list)))]) == repr(as_list[::-1])
    assert repr([a for pair in zip(events, iter(events)) for a in pair]) == repr([a for a in as_list for _ in (0, 1)])
    cuts_only = [e for e in as_list if e.get("move_kind") == "cut"]
    assert cuts_only == [e for e in events if e.get("move_kind") == "cut"]
    with pytest.raises(IndexError):
        events[len(as_list)]
    with pytest.raises(TypeError, match="not str"):
        events["0"]
    k = as_list.index(cuts_only[3])
    assert events.count(cuts_only[3]) == 1 and events.index(cuts_only[3]) == k
    res.write_trace(str(tmp_path / "t.bin"), "adaptive_clearing", "square")
    written = TraceFile(str(tmp_path / "t.bin")).events
    cuts = [(e, w) for e, w in zip(as_list, written) if e.get("move_kind") == "cut"]
    assert cuts and all(w.meta == e["meta"] for e, w in cuts)
    assert all(type(w.meta["iters"]) is int and type(w.meta["remaining_area"]) is float for _, w in cuts)


def test_island_stays_clear():
    part = island_part()
    res = adaptive_clearing(part)
    for c in commands(res)[2:]:
        x, y, _ = c["end"]
        assert math.hypot(x - 40.0, y - 20.0) >= 9.0 - 0.05
    assert part.cleared.actionable_remaining(part.face("").stock_region, 0.9) < 1.0
    assert part.cleared.total_area() > 60 * 40 - math.pi * 36 - 80.0


def test_no_tail_of_idle_runs_once_only_slivers_are_left():
    # Six islands and a tolerance that the slivers beside the walls exceed: the
    # resume search keeps finding poses that bite a crumb there, and the runs
    # from them cut nothing the finish test counts (about 150 of them in a row).
    islands = [circle(20 + 40 * i, 20 + 40 * j, 8.0, 48)[::-1] for i in range(3) for j in range(2)]
    part = Part.from_polygons(box(0, 0, 120, 80), islands=islands, initial=[circle(40, 40, 4.0)])
    res = adaptive_clearing(part, area_tolerance=0.3)
    events = res.trace["events"]
    assert "warning" not in events[-1]["meta"]
    runs = []
    for e in events:
        if e["kind"] == "resume":
            runs.append(0.0)
        elif e["kind"] == "move" and e["move_kind"] == "cut" and runs:
            runs[-1] += e["meta"]["cut_area"]
    target = target_area_per_distance(3.0, 1.5, 0.6) * 0.6
    idle = next(i for i, cut in enumerate(reversed(runs)) if cut > 3 * target)
    assert idle <= 40
    assert part.cleared.actionable_remaining(part.face("").stock_region, 0.9) < 1.0


@pytest.mark.parametrize(
    "make",
    [
        Part,  # no geometry
        lambda: Part.from_polygons(SQUARE),  # unseeded
        lambda: Part.from_polygons(box(0, 0, 5, 5), initial=[circle(2.5, 2.5, 1.0)]),  # smaller than the tool
    ],
)
def test_nothing_to_clear(make):
    res = adaptive_clearing(make())
    assert len(res.ops) == 0 and (pose(res.start), pose(res.end)) == (ZERO, ZERO)


def test_cut_direction_is_case_insensitive():
    runs = {d: commands(adaptive_clearing(square_part(), cut_direction=d))[:60] for d in ("cw", "CW", "ccw", "x")}
    assert runs["cw"] == runs["CW"] and runs["ccw"] == runs["x"] and runs["cw"] != runs["ccw"]


def test_start_override():
    res = adaptive_clearing(square_part(), start_pos=(21.0, 15.0), start_heading=1.0)
    assert tuple(res.start.pos) == (21.0, 15.0, -5.0) and res.start.heading == 1.0
    assert commands(res)[2]["end"] == (21.0, 15.0, -5.0)


@pytest.mark.parametrize("raising", [False, True])
def test_on_progress_chunks(raising):
    chunks = []

    def on_progress(event):
        chunks.append(event)
        if raising:
            raise RuntimeError("ignored")

    res = adaptive_clearing(square_part(), on_progress=on_progress, batch_size=128)
    plain = adaptive_clearing(square_part())
    assert commands(res) == commands(plain)
    assert len(chunks) >= len(res.ops) // 128 - 1 and chunks
    assert all(isinstance(c, dict) for c in chunks)


@pytest.mark.parametrize(
    "kw, name",
    [
        (dict(tool_radius="3"), "tool_radius"),
        (dict(step_over=None), "step_over"),
        (dict(cut_feed_rate=1.5), "cut_feed_rate"),
        (dict(start_pos=[1.0, 2.0]), "start_pos"),
        (dict(expansion_batch_size="20"), "expansion_batch_size"),
        (dict(profile=1), "profile"),
        (dict(cut_direction=3), "cut_direction"),
        (dict(batch_size="x"), "batch_size"),
    ],
)
def test_argument_errors_name_the_argument(kw, name):
    part = square_part()
    with pytest.raises((TypeError, ValueError, OverflowError), match=f"argument '{name}'"):
        adaptive_clearing(part, **kw)
    assert len(part.cleared.fragments()) == 1


def test_part_argument_error():
    with pytest.raises(TypeError, match="argument 'part'"):
        adaptive_clearing(object())


@pytest.mark.parametrize("step_length", [0.0, -1.0, math.nan, math.inf])
def test_step_length_must_be_positive_and_finite(step_length):
    part = Part.from_polygons(SQUARE)
    with pytest.raises(ValueError, match="step_length"):
        adaptive_clearing(part, step_length=step_length)
    assert part.cleared.fragments() == []


@pytest.mark.parametrize("kw, message", [
    (dict(tool_radius=math.nan), "^tool_radius must be positive and finite, got nan$"),
    (dict(tool_radius=0.0), "^tool_radius must be positive and finite, got 0$"),
    (dict(max_deflection_deg=-30), "^max_deflection_deg must be finite and not negative, got -30$"),
    (dict(max_deflection_deg=math.inf), "^max_deflection_deg must be finite and not negative, got inf$"),
])
def test_numbers_that_would_steer_nowhere_are_refused(kw, message):
    part = square_part()
    with pytest.raises(ValueError, match=message):
        adaptive_clearing(part, **kw)
    assert len(part.cleared.fragments()) == 1


def test_a_pocket_beyond_the_step_cap_is_refused_up_front():
    # A 1 km square with a 0.05 mm tool: about 10^15 steps, refused before the first.
    part = Part.from_polygons(box(0, 0, 1e6, 1e6), initial=[circle(5e5, 5e5, 4.0)])
    with pytest.raises(ValueError, match="^cutting step count exceeds the limit of 50000000$"):
        adaptive_clearing(part, tool_radius=0.05, step_over=0.025)
    assert len(part.cleared.fragments()) == 1


def test_ctrl_c_cancels_and_the_interpreter_goes_on():
    def interrupt(*_):
        raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, interrupt)
    try:
        with pytest.raises(KeyboardInterrupt):
            signal.setitimer(signal.ITIMER_REAL, 0.02)
            adaptive_clearing(island_part(), step_length=0.2)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert len(adaptive_clearing(square_part()).ops) > 100


# Two rooms joined by a passage too narrow for the tool: from this seed the
# run clears the first room, then finds no way into the second.
ROOMS = [(0, 0), (30, 0), (30, 13), (40, 13), (40, 0), (70, 0), (70, 30), (40, 30), (40, 17), (30, 17), (30, 30), (0, 30)]


def test_unreachable_room_stops_the_run_without_resuming_in_place():
    part = Part.from_polygons(ROOMS, initial=[circle(15.0, 15.0, 3.75)])
    with pytest.raises(ResumePointNotFoundError, match="all resume strategies failed"):
        adaptive_clearing(part)
    # The first room is cleared (its corners' fillets aside); the second is not touched.
    first_room = 30 * 30 - 4 * (9 - math.pi * 9 / 4)
    assert first_room - 20.0 < part.cleared.total_area() < first_room + 5.0
    assert part.cleared.actionable_remaining(part.face("").stock_region, 0.9) > 700.0
