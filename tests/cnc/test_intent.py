import pathlib
import threading

import pytest

from tolvik.cnc.execution.intent import Intent, create_intent, create_intent_from_nodes, run_intent
from tolvik.cnc.plan import Plan
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.cnc.plan.entry import plan_entry
from tolvik.ops import Ops
from tolvik.ops.part import Part
from tolvik.pipeline.execute import Pipeline, PipelineCancelled

from ..pipeline.nodes import node

SQUARE = [(0.0, 0.0), (100.0, 0.0), (100.0, 100.0), (0.0, 100.0)]


def entry_plan(target_z=-5.0, r_max=40.0, **kw):
    plan = Plan(SQUARE)
    plan.extend(plan_entry(SQUARE, (50, 50), r_max, target_z=target_z, **kw))
    return plan


@pytest.fixture
def part():
    return Part.from_polygons(SQUARE, size_mm=(100, 100))


def run(intent, pipeline=None):
    done = []
    ops = run_intent(intent, on_completed=lambda c: done.append((c.key, c.error)), pipeline=pipeline)
    return ops, done


def all_cached(intent_factory, intent, pipeline):
    """True when every node of the held intent restores from the pipeline's cache.

    The probe intent is cancelled: a node that has to run fails, a restored one does not."""
    probe = intent_factory()
    probe.cancel()
    intent.update(probe, pipeline)
    try:
        run_intent(intent, pipeline=pipeline)
        return True
    except PipelineCancelled:
        return False


def test_keys_counts_and_repr(part):
    intent = create_intent(entry_plan(), part, 3)
    assert (intent.step_count, repr(intent)) == (2, "Intent(nodes=3, tracked=3)")
    ops, done = run(intent)
    assert isinstance(ops, Ops) and len(ops) > 0
    assert done == [("step:0:helix", None), ("step:1:spiral", None), ("aggregate:3", None)]
    assert (intent.step_count, repr(intent)) == (0, "Intent(nodes=0, tracked=3)")
    assert part.size_mm == (100.0, 100.0)  # the part was copied, not taken


def test_consumed_and_empty_intents_produce_no_output(part):
    reports = []
    empty = create_intent(Plan(SQUARE), part, 0)
    assert repr(empty) == "Intent(nodes=0, tracked=0)"
    with pytest.raises(RuntimeError, match="^pipeline produced no aggregate output$"):
        run_intent(empty, on_batch_progress=lambda f, m: reports.append((f, m)))
    assert reports == [(1.0, "")]
    intent = create_intent(entry_plan(), part, 1)
    run_intent(intent)
    with pytest.raises(RuntimeError, match="^pipeline produced no aggregate output$"):
        run_intent(intent)
    assert create_intent_from_nodes([]).step_count == 0


@pytest.mark.parametrize(
    "make, message",
    [
        # A helix of 0.000001 rad steps would need 44 million points: refused, and every later step upstream.
        (lambda p: create_intent(plan_clearing(p, angular_step=1e-6), p, 1),
         r"step 0 \(helix, region x 0 to 100, y 0 to 100\) failed: helix segment count exceeds the limit of 1000000"),
        (lambda p: create_intent(entry_plan(angular_step=1e-6), p, 1),
         r'step 0 \(helix, face ""\) failed: helix segment count exceeds the limit of 1000000'),
        (lambda p: create_intent_from_nodes([node("agg", "nope")]), r'node "agg" failed: missing dependency: nope'),
    ],
)
def test_a_run_without_result_names_the_failed_step_and_its_cause(part, make, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        run_intent(make(part))


def test_unchanged_update_restores_everything_from_the_cache(part):
    pipe = Pipeline(1 << 28)
    intent = create_intent(entry_plan(), part, 1)
    run(intent, pipe)
    assert all_cached(lambda: create_intent(entry_plan(), part, 1), intent, pipe)


def test_changed_depth_evicts_the_changed_step_and_its_dependents(part):
    pipe = Pipeline(1 << 28)
    intent = create_intent(entry_plan(), part, 1)
    run(intent, pipe)
    used = pipe.cache_used_bytes
    # The spiral alone changes depth: the helix keeps its entry, the spiral and the aggregate go.
    changed = Plan(SQUARE)
    changed.extend(plan_entry(SQUARE, (50, 50), 40.0)[:1])
    changed.extend([plan_entry(SQUARE, (50, 50), 40.0, target_z=-6.0)[1]])
    intent.update(create_intent(changed, part, 1), pipe)
    assert 0 < pipe.cache_used_bytes < used
    ops, done = run(intent, pipe)
    assert [k for k, e in done] == ["step:0:helix", "step:1:spiral", "aggregate:1"]
    assert all_cached(lambda: create_intent(changed, part, 1), intent, pipe)


def test_changed_face_geometry_evicts(part):
    pipe = Pipeline(1 << 28)
    intent = create_intent(entry_plan(), part, 1)
    run(intent, pipe)
    moved = Part.from_polygons([(x + 1, y) for x, y in SQUARE], size_mm=(101, 100))
    assert not all_cached(lambda: create_intent(entry_plan(), moved, 1), intent, pipe)


def test_changed_initial_clearing_evicts():
    # Only what was cleared before the plan changes: a seed, or the work of an earlier operation.
    def seeded(ring):
        return Part.from_polygons(SQUARE, size_mm=(100, 100), initial=[ring])

    before = [(45, 45), (55, 45), (55, 55), (45, 55)]
    after = [(40, 40), (60, 40), (60, 60), (40, 60)]
    pipe = Pipeline(1 << 28)
    intent = create_intent(entry_plan(), seeded(before), 1)
    run(intent, pipe)
    assert all_cached(lambda: create_intent(entry_plan(), seeded(before), 1), intent, pipe)
    assert not all_cached(lambda: create_intent(entry_plan(), seeded(after), 1), intent, pipe)


def test_invalidate_follows_the_chain(part):
    pipe = Pipeline(1 << 28)
    intent = create_intent(entry_plan(), part, 1)
    run(intent, pipe)
    intent.update(create_intent(entry_plan(), part, 1), pipe)
    intent.invalidate(["step:0:helix"], pipe)
    assert pipe.cache_used_bytes == 0
    intent.invalidate(["no-such-key"], pipe)  # harmless


def test_cancel_then_update_runs_again(part):
    intent = create_intent(entry_plan(), part, 1)
    intent.cancel()
    with pytest.raises(PipelineCancelled, match="^pipeline was cancelled$"):
        run_intent(intent, pipeline=Pipeline(1 << 28))
    intent.update(create_intent(entry_plan(), part, 1), Pipeline(1 << 28))
    assert len(run_intent(intent)) > 0


def test_cancel_from_another_thread_mid_run(part):
    # Twenty fine, deep entry steps: the run outlasts the first completion.
    plan = Plan(SQUARE)
    for _ in range(10):
        plan.extend(plan_entry(SQUARE, (50, 50), 40.0, angular_step=0.01, plunge_pitch=0.1, target_z=-20.0))
    intent = create_intent(plan, part, 1)
    started = threading.Event()

    def on_completed(c):
        started.set()

    t = threading.Thread(target=lambda: (started.wait(10), intent.cancel()))
    t.start()
    with pytest.raises(PipelineCancelled):
        run_intent(intent, on_completed=on_completed)
    t.join()


def test_planned_pocket_runs_end_to_end():
    def dumbbell(w):
        h = w / 2
        return [(0, 0), (60, 0), (60, 30 - h), (100, 30 - h), (100, 0), (160, 0), (160, 60), (100, 60),
                (100, 30 + h), (60, 30 + h), (60, 60), (0, 60)]

    part = Part.from_polygons(dumbbell(6.5), size_mm=(160, 60))
    plan = plan_clearing(part, finishing=True)
    intent = create_intent(plan, part, 7)
    assert intent.step_count == plan.step_count == 6
    assert repr(intent) == "Intent(nodes=7, tracked=7)"
    done = []
    ops = run_intent(intent, on_completed=lambda c: done.append((c.key, c.error)))
    assert [k for k, _ in done][-1] == "aggregate:7" and all(e is None for _, e in done)
    assert len(ops) > 0


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda p: create_intent(1, p, 0), "plan"),
        (lambda p: create_intent(Plan(SQUARE), 1, 0), "part"),
        (lambda p: create_intent(Plan(SQUARE), p, -1), "generation_id"),
        (lambda p: run_intent(1), "intent"),
        (lambda p: run_intent(create_intent(Plan(SQUARE), p, 0), pipeline=1), "pipeline"),
        (lambda p: create_intent(Plan(SQUARE), p, 0).update(1), "new_intent"),
        (lambda p: create_intent(Plan(SQUARE), p, 0).invalidate("abc"), "keys"),
        (lambda p: create_intent_from_nodes([1]), "nodes"),
    ],
)
def test_argument_errors(part, call, name):
    with pytest.raises((TypeError, OverflowError), match=f"^argument '{name}': "):
        call(part)


@pytest.mark.parametrize("generation_id", [-1, 2**64])
def test_generation_id_out_of_range_names_the_argument(part, generation_id):
    with pytest.raises(OverflowError) as e:
        create_intent(Plan(SQUARE), part, generation_id)
    assert e.value.args == ("argument 'generation_id': int out of range for an unsigned 64-bit value",)


def test_intent_has_no_constructor():
    with pytest.raises(TypeError):
        Intent()


OTHER_PART = ": was the plan made for another part? The step would cut into the material"


@pytest.mark.parametrize(
    "part_for_plan, part_to_run, expected",
    [
        # The plan of a pocket without islands, run where an island stands in its middle.
        (Part.from_polygons(SQUARE), Part.from_polygons(SQUARE, [[(40, 40), (60, 40), (60, 60), (40, 60)]]),
         ['step 0 (helix) goes down at (50.018, 49.982), inside an island of face "" as the part now has it',
          'step 1 (spiral) goes down at (50.018, 49.982), inside an island of face "" as the part now has it',
          'step 2 (adaptive_clearing) works in a region of which 400 mm² lie outside face "" as the part now has '
          "it (in an island or beyond the outline)"]),
        # An island beside the entry: the entry is sound, the region every step is confined to is not.
        (Part.from_polygons(SQUARE), Part.from_polygons(SQUARE, [[(10, 10), (20, 10), (20, 20), (10, 20)]]),
         [f'step {i} ({kind}) works in a region of which 100 mm² lie outside face "" as the part now has it (in an '
          "island or beyond the outline)" for i, kind in enumerate(["helix", "spiral", "adaptive_clearing"])]),
        # A smaller pocket: the entry lies beyond its outline.
        (Part.from_polygons(SQUARE), Part.from_polygons([(0, 0), (40, 0), (40, 40), (0, 40)]),
         ['step 0 (helix) goes down at (50.018, 49.982), outside face "" as the part now has it',
          'step 1 (spiral) goes down at (50.018, 49.982), outside face "" as the part now has it',
          'step 2 (adaptive_clearing) works in a region of which 8400 mm² lie outside face "" as the part now '
          "has it (in an island or beyond the outline)"]),
    ],
    ids=["island_under_the_entry", "island_beside_the_entry", "smaller_pocket"],
)
def test_a_plan_for_another_part_warns_naming_the_steps(part_for_plan, part_to_run, expected):
    plan = plan_clearing(part_for_plan)
    with pytest.warns(RuntimeWarning) as record:
        intent = create_intent(plan, part_to_run, 0)
    assert [str(w.message) for w in record] == [e + OTHER_PART for e in expected]
    assert intent.step_count == 3


def test_a_plan_for_its_own_part_does_not_warn():
    import warnings

    island = [(40, 40), (60, 40), (60, 60), (40, 60)]
    own = Part.from_polygons(SQUARE, [island])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        create_intent(plan_clearing(own), own, 0)
        create_intent(plan_clearing(own, finishing=True), own, 0)
        create_intent(entry_plan(), Part.from_polygons(SQUARE), 0)
    # Warnings turned into errors make no intent.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match="^step 0 "):
            create_intent(plan_clearing(Part.from_polygons(SQUARE)), own, 0)


DRAWINGS = pathlib.Path(__file__).resolve().parents[1] / "data" / "drawings"


def page_road(svg, tool_radius=3.0, step_over=1.2):
    """The README's road: the SVG page in millimetres with y up, every face planned and
    run into one job. Returns the part and the job's Ops."""
    from tolvik.geo import Matrix
    from tolvik.svg import svg_string_to_geometry
    from tolvik.svg.metadata import extract_svg_metadata

    meta = extract_svg_metadata(svg)
    vx, vy, vw, vh = meta.viewbox
    w, h = meta.width_mm(), meta.height_mm()
    geometry = svg_string_to_geometry(svg, scale_x=vw / w, scale_y=-vh / h)
    geometry.transform(Matrix.translation(-vx * w / vw, (vy + vh) * h / vh))
    part = Part.from_geometry_multi_face(geometry, size_mm=(w, h))
    job = Ops()
    job.job_start()
    for face_id in part.face_ids:
        plan = plan_clearing(part, face_id, tool_radius=tool_radius, step_over=step_over, target_z=-3.0)
        job.extend(run_intent(create_intent(plan, part, 1)))
    job.job_end()
    return part, job


class Drawing:
    """A pocket for the shapely oracle given as a shapely area (several faces, say)."""

    def __init__(self, name, polygon):
        self.name, self.polygon = name, polygon


@pytest.mark.parametrize(
    "drawing, tool_radius",
    [
        ("two_rectangles", 3.0),  # the default face's job ended with a rapid from depth to (0, 0)
        ("nested_in_island_hole", 2.0),  # the square in the ring's hole was cut through
        ("touching_islands", 3.0),  # the triangle in the corner was cut as pocket
        ("icon", 1.5),  # the lid and the handle were never cut
    ],
)
def test_a_drawing_is_cut_whole_linked_straight_up_and_never_through_stock(drawing, tool_radius):
    import numpy as np
    import shapely

    from . import pocket_oracle as O

    part, job = page_road((DRAWINGS / f"{drawing}.svg").read_text(), tool_radius)
    pockets = shapely.union_all([shapely.Polygon(part.face(f).stock_region.boundary, part.face(f).stock_region.islands)
                                 for f in part.face_ids])
    # Judged by shapely: no feed past the walls, no travel below the stock top over stock
    # that no earlier cut swept, no first cut beyond a full slot; every face cut to depth.
    rep = O.check(O.Run(O.Case(Drawing(drawing, pockets), tool_radius), ["road"], job, [], None))
    assert rep.failures() == {}
    mv = O.replay(job)
    deep = mv.feed & (mv.p1[:, 2] <= -3.0 + 1e-6)
    for f in part.face_ids:
        assert shapely.intersects(shapely.points(mv.p1[deep, :2]), shapely.Polygon(part.face(f).stock_region.boundary)).any()
    # Every point the tool goes to lies over a pocket: no link to (0, 0) or anywhere else.
    assert shapely.covered_by(shapely.points(mv.p1[:, :2]), pockets.buffer(0.01)).all()
    # Out of the stock only straight up.
    up = ~mv.feed & (mv.p0[:, 2] < 0) & (mv.p1[:, 2] >= 0)
    assert np.allclose(mv.p0[up, :2], mv.p1[up, :2])


def test_a_face_plan_cuts_in_its_face_alone():
    # On the two-face page the default face's plan writes what it writes on a part of that
    # face only (its helix and spiral were cut again on face 1, and its adaptive step ran
    # there too and ended at (0, 0)).
    part, _ = page_road((DRAWINGS / "two_rectangles.svg").read_text())
    alone = Part.from_polygons(part.face("").stock_region.boundary, size_mm=part.size_mm)
    plan = plan_clearing(part, tool_radius=3.0, step_over=1.2, target_z=-3.0)
    assert run_intent(create_intent(plan, part, 1)).to_dict() == run_intent(create_intent(plan, alone, 1)).to_dict()
