import pathlib
import re
import subprocess
import sys
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

import pytest

from tolvik.cnc.execution.intent import create_intent, create_intent_from_nodes, run_intent, run_intents
from tolvik.cnc.execution.specs import ComputePayload, EncodeSpec
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.ops import Ops
from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.adaptive import AdaptiveClearingSpec
from tolvik.ops.convert import Encoder, GcodeDialectSpec, GcodeSpec
from tolvik.ops.part import Part
from tolvik.pipeline.execute import PipelineCancelled
from tolvik.pipeline.request import NodeRequest
from tolvik.pipeline.stage import StageSpec

from ..pipeline.nodes import node
from .drawing_oracle import part_from_svg

DRAWINGS = pathlib.Path(__file__).resolve().parents[1] / "data" / "drawings"
SQUARE = [(0.0, 0.0), (40.0, 0.0), (40.0, 40.0), (0.0, 40.0)]
MILL = GcodeDialectSpec(preamble=["G21", "G90", "G17", "G0 Z10"], postscript=["M2"], modal_feedrate=True)


faces_of = part_from_svg


def program(part, runs):
    job = Ops()
    job.job_start()
    job.set_spindle_rpm(12000)
    job.set_feed_rate(1200)
    for ops in runs:
        job.extend(ops)
    job.job_end()
    return job.to_gcode(MILL, {})["text"]


# Four 30 x 30 rooms, each with a round island of R 3.
ROOMS = ('<svg xmlns="http://www.w3.org/2000/svg" width="150mm" height="40mm" viewBox="0 0 150 40">' +
         "".join(f'<rect x="{5 + 36 * k}" y="5" width="30" height="30"/><circle cx="{20 + 36 * k}" cy="20" r="3"/>'
                 for k in range(4)) + "</svg>")


@pytest.mark.parametrize("drawing, tool_radius", [("two_rectangles", 3.0), ("rooms", 1.5)])
def test_faces_run_together_give_the_program_of_one_face_at_a_time(drawing, tool_radius):
    part = faces_of(ROOMS if drawing == "rooms" else (DRAWINGS / f"{drawing}.svg").read_text())
    assert len(part.face_ids) > 1

    def face_intent(face_id):
        plan = plan_clearing(part, face_id, tool_radius=tool_radius, step_over=1.0, target_z=-3.0, finishing=True)
        return create_intent(plan, part, 1)

    with warnings.catch_warnings(record=True) as one_warned:
        warnings.simplefilter("always")
        one = program(part, [run_intent(face_intent(f)) for f in part.face_ids])
    with warnings.catch_warnings(record=True) as all_warned:
        warnings.simplefilter("always")
        # The README's road: the faces planned into intents on threads, then run side by side.
        with ThreadPoolExecutor(4) as pool:
            together = program(part, run_intents(list(pool.map(face_intent, part.face_ids))))
    assert together == one
    assert [str(w.message) for w in all_warned] == [str(w.message) for w in one_warned]


def test_the_readmes_faces_run_side_by_side_give_the_program_of_the_faces_run_one_by_one():
    root = pathlib.Path(__file__).resolve().parents[2]
    blocks = re.findall(r"```python\n(.*?)```", (root / "README.md").read_text(), re.S)
    (road,) = [b for b in blocks if "plan_clearing" in b]
    parallel = re.search(r"^for ops in run_intents\(.*?\n(?=\S)", road, re.S | re.M)
    assert parallel, "the README's road no longer runs its faces with run_intents"
    serial = road.replace(parallel.group(0), "from tolvik.cnc.execution.intent import run_intent\n"
                          "for plan in plans:\n    job.extend(run_intent(create_intent(plan, part, 1)))\n")
    programs = []
    for block in (road, serial):
        ns = {}
        exec(compile(block, "README.md", "exec"), ns)
        programs.append(ns["program"])
    assert programs[0] == programs[1] and programs[0].count("\nG1") > 100


def square_part():
    return Part.from_polygons(SQUARE, size_mm=(40, 40))


def good():
    part = square_part()
    return create_intent(plan_clearing(part, tool_radius=3.0, step_over=1.2, target_z=-1.0), part, 1)


def failing():
    # A helix of 0.000001 rad steps would need 44 million points: refused.
    part = square_part()
    return create_intent(plan_clearing(part, angular_step=1e-6), part, 1)


def consumed():
    intent = good()
    run_intent(intent)
    return intent


def cancelled():
    intent = good()
    intent.cancel()
    return intent


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: [good(), failing(), failing()], RuntimeError,
         r"^intent 1: step 0 \(helix, region x 0 to 40, y 0 to 40\) failed: helix segment count exceeds the limit"),
        (lambda: [good(), consumed()], RuntimeError, "^intent 1: pipeline produced no aggregate output$"),
        (lambda: [good(), cancelled()], PipelineCancelled, "^pipeline was cancelled$"),
        (lambda: [create_intent_from_nodes([node("agg", "nope")])], RuntimeError,
         '^intent 0: node "agg" failed: missing dependency: nope$'),
        (lambda: "intent", TypeError, None),
        (lambda: [good(), 3], TypeError, "intents"),
    ],
)
def test_a_run_without_every_result_raises_as_run_intent_does(make, error, message):
    with pytest.raises(error, match=message):
        run_intents(make())


def test_the_faces_that_ran_go_with_the_error_of_those_that_failed():
    with pytest.raises(RuntimeError) as raised:
        run_intents([good(), failing(), good(), consumed()])
    assert re.fullmatch(r"intent 1: step 0 \(helix, [^)]*\) failed: helix segment count exceeds the limit[^;]*; "
                        r"intent 3: pipeline produced no aggregate output", str(raised.value)), str(raised.value)
    results = raised.value.results
    assert [r is None for r in results] == [False, True, False, True]
    alone = program(square_part(), [run_intent(good())])
    assert [program(square_part(), [r]) for r in results[::2]] == [alone, alone]


def test_one_cancelled_intent_stops_the_others():
    # 300 x 300 at r 1.5 runs for seconds; beside a cancelled intent it stops at once.
    square = [(0.0, 0.0), (300.0, 0.0), (300.0, 300.0), (0.0, 300.0)]
    part = Part.from_polygons(square)
    long = create_intent(plan_clearing(part, tool_radius=1.5, step_over=1.0, target_z=-1.0), part, 1)
    t0 = time.perf_counter()
    with pytest.raises(PipelineCancelled):
        run_intents([long, cancelled()])
    assert time.perf_counter() - t0 < 1.0


def test_no_intents_and_an_intent_given_twice():
    assert run_intents([]) == []
    intent = good()
    with pytest.raises(RuntimeError, match="^intent 1: pipeline produced no aggregate output$"):
        run_intents([intent, intent])


def test_a_stage_whose_inputs_cannot_be_renamed_runs_nothing():
    first = good()
    steps = first.step_count
    encoder = create_intent_from_nodes([node("agg"), NodeRequest("gcode", 0, EncodeSpec("agg", Encoder(GcodeSpec(
        GcodeDialectSpec(), "{}"))))])
    with pytest.raises(ValueError, match='^intent 1: node "gcode" reads its inputs through a stage'):
        run_intents([first, encoder])
    # Every intent keeps its nodes and runs as before.
    assert (first.step_count, encoder.step_count) == (steps, 1)
    assert len(run_intent(first)) > 0


def raw_intent(side=200.0, **callbacks):
    """One adaptive clearing of a side x side square (r 1.5: seconds of work) as a raw node, with the
    node's own callbacks, and an aggregate."""
    part = Part.from_polygons([(0.0, 0.0), (side, 0.0), (side, side), (0.0, side)])
    payload = ComputePayload(Assembler(AdaptiveClearingSpec(tool_radius=1.5, step_over=1.0)), cut_speed=1000)
    return create_intent_from_nodes([NodeRequest("clear", 0, StageSpec.Compute(part, payload), **callbacks),
                                     node("agg", "clear")])


def test_a_nodes_own_cancellation_stops_the_other_intents():
    queries = []

    def counted():
        queries.append(1)
        return False

    run_intent(raw_intent(on_cancelled=counted))
    whole = len(queries)
    queries.clear()
    with pytest.raises(PipelineCancelled, match="^pipeline was cancelled$"):
        run_intents([raw_intent(on_cancelled=counted), raw_intent(20.0, on_cancelled=lambda: True)])
    # The long clearing stopped soon after the other node asked to, not at its end.
    assert len(queries) < whole / 2, (len(queries), whole)


@pytest.mark.parametrize("runner", [run_intent, lambda i: run_intents([i])], ids=["run_intent", "run_intents"])
def test_a_callbacks_keyboard_interrupt_survives_a_second_run_of_the_spent_intent(runner):
    calls = []

    def on_cancelled():
        calls.append(1)
        if len(calls) == 1:
            # The intent is spent: this run has nothing to do and ends at once, while the first goes on.
            with pytest.raises(RuntimeError, match="no aggregate output"):
                runner(intent)
            return False
        raise KeyboardInterrupt("from on_cancelled")

    intent = raw_intent(on_cancelled=on_cancelled)
    with pytest.raises(KeyboardInterrupt, match="^from on_cancelled$"):
        runner(intent)


# A run started from a completion callback runs on the pool's worker that delivers the completion: with a
# single worker, waiting for the pool would wait for itself.
NESTED = """
import os, sys
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:1])
from tolvik.cnc.execution.intent import create_intent, run_intent, run_intents
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.ops.part import Part
from tolvik.pipeline.execute import PipelineCancelled
part = Part.from_polygons([(0, 0), (40, 0), (40, 40), (0, 40)], size_mm=(40, 40))
make = lambda: create_intent(plan_clearing(part, tool_radius=3.0, step_over=1.2, target_z=-1.0), part, 1)
inner = []
def on_completed(node):
    if inner:
        return
    inner.append(len(run_intent(make())))
    inner.append([len(o) for o in run_intents([make(), make()])])
    stopped = make()
    try:
        run_intent(stopped, on_completed=lambda n: stopped.cancel())
    except PipelineCancelled:
        inner.append("cancelled")
print(len(run_intent(make(), on_completed=on_completed)), inner)
"""


def test_a_run_started_by_a_completion_callback_finishes_on_a_single_worker():
    out = subprocess.run([sys.executable, "-c", NESTED], capture_output=True, text=True, timeout=120, check=True)
    n = len(run_intent(good()))
    assert out.stdout.split() == [str(n), f"[{n},", f"[{n},", f"{n}],", "'cancelled']"]
