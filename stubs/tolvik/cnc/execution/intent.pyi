"""Intents: the executable form of a plan.

:func:`create_intent` turns a :class:`~tolvik.cnc.plan.Plan` into pipeline
nodes; :func:`run_intent` runs them and returns the aggregated Ops, every
step linked with safe-Z travel.

The steps run with the default machine state (power 0, no feed rate, no
spindle speed): their Ops say where the tool goes, not how fast it moves or
turns. A host that encodes them for a machine sets the feed and the spindle
on the job before it adds the steps, and encodes with a dialect whose
spindle word is ``M3`` (the default ``spindle_on_cw``)::

    job = Ops()
    job.job_start()
    job.set_spindle_rpm(12000)
    job.set_feed_rate(1200)  # mm/min
    job.extend(run_intent(create_intent(plan, part, 1)))
    job.job_end()
    mill = GcodeDialectSpec(preamble=["G21", "G90", "G17", "G0 Z10"], postscript=["M2"])
    program = job.to_gcode(mill, {})["text"]

Without them every feed move of the program has feed 0, which a controller
refuses, and the cutter would enter the stock standing still.
"""

from typing import Callable, Optional, Sequence

from tolvik.cnc.plan import Plan
from tolvik.ops import Ops
from tolvik.ops.part import Part
from tolvik.pipeline.completed import CompletedNode
from tolvik.pipeline.execute import Pipeline
from tolvik.pipeline.request import NodeRequest
from typing import SupportsIndex

class Intent:
    """An executable Intent produced by [`create_intent`].

    Holds the raw node requests inside a shared container so that
    [`run_intent`] can move them out at execution time. The `last_tokens`
    map records each node's `version_token` and enables diff-based cache
    invalidation.
    """

    @property
    def step_count(self) -> int:
        """Number of compute nodes in this intent (excluding the final aggregate)."""
    def cancel(self) -> None:
        """Signal the currently running execution of this intent to cancel
        cooperatively.
        """
    def update(self, new_intent: Intent, pipeline: Optional[Pipeline] = None) -> None:
        """Diff this intent against `new_intent` and evict the cache entries (bumping
        their epochs) of changed or removed nodes and of their transitive
        dependents; unchanged nodes keep their entries. Afterwards this intent
        holds the new node list and can be run.

        :param new_intent: The intent of the changed plan; left without nodes.
        :param pipeline: The pipeline whose cache is kept in step; the default pipeline when None.
        """
    def invalidate(self, keys: Sequence[str], pipeline: Optional[Pipeline] = None) -> None:
        """Evict the cache entries of the given keys and of every node that depends
        on them, transitively, and bump their epochs. The escape hatch when node
        content changed without a `version_token` change (e.g. an in-place raster
        pixel edit).

        :param keys: Node keys.
        :param pipeline: The default pipeline when None.
        """
    def __repr__(self) -> str: ...

def create_intent(plan: Plan, part: Part, generation_id: SupportsIndex) -> Intent:
    """Convert a Plan and Part into an executable Intent.

    One pipeline node per plan step, in plan order, each starting from the cleared area
    the step before it left (every face of the part), and an aggregate node that links
    their Ops with safe-Z travel. Nothing runs until :func:`run_intent`.

    :param plan: The plan, from :func:`~tolvik.cnc.plan.clearing.plan_clearing` or built
        with ``Plan.extend``; only read.
    :param part: The workpiece the plan was made for; copied once per step, left intact.
    :param generation_id: Version number of this job, an int from 0 to 2**64 - 1, stamped
        on every node and naming the aggregate ("aggregate:{generation_id}"); a host that
        re-plans after a change gives the new intent a new number.
    :raises OverflowError: "argument 'generation_id': int out of range for an unsigned 64-bit value".
    :warns RuntimeWarning: For each step whose entry point or region lies outside its face as the
        part now has it (in an island or beyond the outline), naming the step: a plan made for another part.

    Example:

    >>> from tolvik.geo import Geometry
    >>> from tolvik.ops.part import Part
    >>> from tolvik.cnc.plan.clearing import plan_clearing
    >>> from tolvik.cnc.execution.intent import create_intent
    >>> part = Part(Geometry().move_to(0, 0).line_to(30, 0).line_to(30, 20).line_to(0, 20).close_path())
    >>> plan = plan_clearing(part, tool_radius=2.0, step_over=1.0, target_z=-2.0)
    >>> intent = create_intent(plan, part, 1)
    >>> intent.step_count
    3
    """

def create_intent_from_nodes(nodes: Sequence[NodeRequest]) -> Intent:
    """Build an Intent from a list of raw `NodeRequest` objects.

    Useful for callers that construct their own node list without going
    through the Plan API.
    """

def run_intent(
    intent: Intent,
    on_completed: Optional[Callable[[CompletedNode], object]] = None,
    on_batch_progress: Optional[Callable[[float, str], object]] = None,
    pipeline: Optional[Pipeline] = None,
) -> Ops:
    """Run an Intent through the pipeline, consuming the node list.

    Returns the final aggregated Ops (all steps linked with safe-Z travel).
    `on_completed` is invoked for each completed node, the aggregate included,
    for progress monitoring. The steps run one after another (each reads the
    cleared area of the one before it); the Ops carry no feed rate and no
    spindle speed, which the host sets on its job first.

    :param intent: The intent of :func:`create_intent`; its node list is taken, so a
        second run raises RuntimeError ("pipeline produced no aggregate output").
    :param on_completed: Called with each finished node's
        :class:`~tolvik.pipeline.completed.CompletedNode` (its ``key``, ``output`` or
        ``error``), on the calling thread with the interpreter lock; None for none. What it
        returns or raises is dropped.
    :param on_batch_progress: Called as ``on_batch_progress(fraction, message)`` with the
        share of nodes done, a float from 0.0 to 1.0 (1.0 with an empty message at the end),
        and a text; None for none. What it returns or raises is dropped.
    :param pipeline: The :class:`~tolvik.pipeline.execute.Pipeline` whose result cache the
        run uses and keeps (so that a run after ``Intent.update`` recomputes only changed
        steps); None runs on a fresh 256 MiB pipeline dropped at the end.
    :raises PipelineCancelled: "pipeline was cancelled".
    :raises RuntimeError: when no aggregate output was produced: "{step} failed: {cause}"
        naming the node whose own failure caused it (for a plan step its index, kind and
        region or face, e.g. "step 1 (adaptive_clearing, region x 0 to 40, y 0 to 30)"),
        otherwise "pipeline produced no aggregate output".
    :warns RuntimeWarning: "{step} left stock uncut: {detail}" for each warning of a step's
        assembly (a clearing stopped at a cap with reachable stock left, a face that failed),
        naming the step as above, in step order; and, measured once the last step of each face
        of a plan with a clearing step has run, against what all its steps cut: "{step} left stock
        uncut: after the face's last step, {left} mm2 of the {reach} mm2 within reach of the
        tool-centre area at x {x0} to {x1}, y {y0} to {y1} are uncut" for each piece of the face's
        tool-centre area whose reach (what the tool disk covers from it) is left uncut for the most
        part and by at least the clearing's ``area_tolerance``, naming that last step.

    Example:

    >>> from tolvik.geo import Geometry
    >>> from tolvik.ops.part import Part
    >>> from tolvik.cnc.plan.clearing import plan_clearing
    >>> from tolvik.cnc.execution.intent import create_intent, run_intent
    >>> part = Part(Geometry().move_to(0, 0).line_to(30, 0).line_to(30, 20).line_to(0, 20).close_path())
    >>> plan = plan_clearing(part, tool_radius=2.0, step_over=1.0, target_z=-2.0)
    >>> done = []
    >>> ops = run_intent(create_intent(plan, part, 1), on_completed=lambda node: done.append(node.key))
    >>> done
    ['step:0:helix', 'step:1:spiral', 'step:2:adaptive_clearing', 'aggregate:1']
    >>> [round(v, 1) for v in ops.rect()]  # the tool centre keeps its radius from the walls
    [2.0, 2.0, 28.0, 18.0]
    """

def run_intents(intents: Sequence[Intent]) -> list[Ops]:
    """Run several Intents at the same time on the worker pool, consuming their
    node lists; one Ops per intent, in the order given.

    The faces of a job, planned one by one and each given its intent, run side
    by side: each intent's steps still run one after another, in plan order, and
    each intent's Ops is the one :func:`run_intent` gives it, command for
    command, whatever the number of cores. The run uses a pipeline of its own,
    dropped at its end (no cache serves a later call); Ctrl-C, or
    :meth:`Intent.cancel` of any of them, stops them all.

    :param intents: Intents of :func:`create_intent` (one per face of a job, say), or of
        :func:`create_intent_from_nodes` whose nodes read their inputs through compute steps and
        aggregates only; any number, each left without nodes. An intent given twice runs once.
    :returns: The aggregated Ops of each intent, in the order of ``intents``.
    :raises PipelineCancelled: "pipeline was cancelled", when a node of any of them was cancelled.
    :raises RuntimeError: "intent {i}: {step} failed: {cause}" (as :func:`run_intent` names the
        step) or "intent {i}: pipeline produced no aggregate output", for every intent without a
        result, in list order and joined by "; ", after all of them ran. The error's ``results``
        holds what the others gave: one entry per intent, its Ops, or None where it gave none.
    :raises ValueError: when a node reads its inputs through another kind of stage; then nothing
        runs and every intent keeps its nodes.
    :warns RuntimeWarning: "{step} left stock uncut: {detail}" as :func:`run_intent`, intent by
        intent, each in step order.

    Example:

    >>> from tolvik.cnc.execution.intent import create_intent, run_intents
    >>> from tolvik.cnc.plan.clearing import plan_clearing
    >>> from tolvik.geo import Geometry
    >>> from tolvik.ops.part import Part
    >>> rooms = Geometry()
    >>> for x in (0, 30):
    ...     _ = rooms.move_to(x, 0).line_to(x + 20, 0).line_to(x + 20, 20).line_to(x, 20).close_path()
    >>> part = Part.from_geometry_multi_face(rooms)
    >>> plans = [plan_clearing(part, f, tool_radius=2.0, step_over=1.5, target_z=-1.0) for f in part.face_ids]
    >>> jobs = run_intents([create_intent(p, part, 1) for p in plans])
    >>> len(jobs), all(len(ops) > 0 for ops in jobs)
    (2, True)
    """
