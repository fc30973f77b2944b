"""Ops, Part and Plan cross process boundaries: pickle and deepcopy round-trip exactly."""
import concurrent.futures
import copy
import functools
import multiprocessing
import pickle

import numpy as np
import pytest

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan import Plan
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo import Geometry
from tolvik.ops import Ops
from tolvik.ops.axis import Axis
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part

from .cnc.drawing_oracle import part_from_svg

# A pocket with an island, and two pockets side by side (two faces).
DRAWINGS = [
    '<svg xmlns="http://www.w3.org/2000/svg" width="30mm" height="20mm" viewBox="0 0 30 20">'
    '<rect width="30" height="20" rx="3"/><circle cx="12" cy="10" r="4"/></svg>',
    '<svg xmlns="http://www.w3.org/2000/svg" width="40mm" height="16mm" viewBox="0 0 80 32">'
    '<rect x="0" y="0" width="36" height="32"/><rect x="44" y="4" width="36" height="24" rx="6"/></svg>',
]


part_of = part_from_svg


def plans_of(part):
    return [plan_clearing(part, f, tool_radius=1.5, step_over=1.0, target_z=-3.0, finishing=True) for f in part.face_ids]


def job_of(part, plans):
    job = Ops()
    job.job_start()
    job.set_spindle_rpm(12000)
    job.set_feed_rate(1200)
    for plan in plans:
        job.extend(run_intent(create_intent(plan, part, 1)))
    job.job_end()
    return job


def road(part):
    """A worker's share: the plans of every face and the job they make."""
    plans = plans_of(part)
    return plans, job_of(part, plans)


def program(job):
    mill = GcodeDialectSpec(preamble=["G21", "G90", "G17", "G0 Z10"], postscript=["M2"], modal_feedrate=True)
    return job.to_gcode(mill, {})["text"]


def same_plan(a, b):
    assert (a.step_count, a.safe_z) == (b.step_count, b.safe_z)
    assert [(s.kind, s.face_id, s.spec_params()) for s in a.steps] == [(s.kind, s.face_id, s.spec_params()) for s in b.steps]
    assert pickle.dumps(a) == pickle.dumps(b)


def test_the_road_in_worker_processes_writes_the_in_process_programs():
    parts = [part_of(svg) for svg in DRAWINGS]
    local = [road(p) for p in parts]
    # spawn: the workers get the parts only through pickling, as on any platform.
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
        remote = list(pool.map(road, parts))
    for (plans, job), (rplans, rjob) in zip(local, remote):
        assert len(plans) == len(rplans)
        for a, b in zip(plans, rplans):
            same_plan(a, b)
        assert program(rjob) == program(job) and program(job).count("\nG1") > 100
        assert pickle.dumps(rjob) == pickle.dumps(job)


@pytest.mark.parametrize("method", ["fork", "forkserver", "spawn"])
def test_workers_run_the_road_after_the_parent_has_run_a_job(method):
    """A forked child inherits a parent whose worker pool has run: it must not wait for workers that are gone."""
    part = part_of(DRAWINGS[1])
    plans, job = road(part)  # the parent's pool is up before the workers start
    pool = concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context(method))
    try:
        futures = [pool.submit(road, part) for _ in range(2)]
        remote = [f.result(timeout=120) for f in futures]
    finally:
        for worker in list(pool._processes.values()):  # a hung worker must not hang the suite
            worker.kill()
        pool.shutdown(cancel_futures=True)
    for _, rjob in remote:
        assert program(rjob) == program(job)
    # The parent's pool is made anew after the fork and still runs.
    assert program(road(part)[1]) == program(job)


@pytest.mark.parametrize("name", ["module function", "static method", "method", "bound method", "partial"])
def test_functions_and_methods_pickle_by_reference(name):
    from tolvik.geo.shape.polygon import offset_polygon
    g = Geometry()
    g.move_to(1.0, 2.0)
    g.line_to(3.0, 4.0)
    f = {"module function": offset_polygon, "static method": Geometry.from_dict, "method": Geometry.to_dict,
         "bound method": g.to_dict, "partial": functools.partial(plan_clearing, tool_radius=1.5)}[name]
    back = pickle.loads(pickle.dumps(f))
    if name == "bound method":
        assert back() == g.to_dict()
    elif name == "partial":
        assert back.func is plan_clearing and back.keywords == {"tool_radius": 1.5}
    else:
        # By name, not by value: found again by its module path, as itself.
        assert back is f and copy.deepcopy(f) is f and b"resolve_name" in pickle.dumps(f)


def test_a_pool_task_may_be_a_tolvik_function():
    from tolvik.geo.shape.polygon import offset_polygon
    square = [(0.0, 0.0), (10.0, 0.0), (10.0, 10.0), (0.0, 10.0)]
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("spawn")) as pool:
        remote = pool.submit(offset_polygon, square, 1.0).result(timeout=120)
    assert remote == offset_polygon(square, 1.0)


def cut_part():
    """A part with a cleared record, a face without geometry, one from a drawing, and an image."""
    part = Part.from_polygons([(0, 0), (40, 0), (40, 30), (0, 30)], [[(10, 10), (14, 10), (14, 14)]], (40.0, 30.0),
                              initial=[[(1, 1), (5, 1), (5, 5.5), (1, 5)]])
    part.add_face("1", part_of(DRAWINGS[0]).geometry)
    part.add_face("extra", None)
    part.image = np.arange(12, dtype=np.uint8).reshape(3, 4)
    return part


def rich_ops():
    """Commands of every payload, with attached states and extra axes."""
    ops = Ops()
    ops.job_start()
    ops.set_power(0.25)
    ops.set_head("laser-1")
    ops.move_to(1.0, 2.0, 3.0)
    ops.line_to(0.1 + 0.2, -0.0, 1e-300, {Axis.A: 12.5})
    ops.arc_to(5.0, 5.0, 1.0, 2.0, True, 0.0)
    ops.bezier_to((1, 2, 3), (4, 5, 6), (7, 8, 9))
    ops.scan_to(9.0, 9.0, 0.0, [0, 128, 255])
    ops.dwell(12.5)
    ops.preload_state()
    ops.last_move_to = (4.0, 5.0, 6.0)
    ops.job_end()
    return ops


def attached(ops, i):
    """A command's extra axes and the fields of the state attached to it."""
    info = ops.inspect(i)
    state = info.state
    fields = state and {a: getattr(state, a) for a in dir(state) if not a.startswith("_") and not callable(getattr(state, a))}
    return info.extra_axes, fields


@pytest.mark.parametrize("clone", [lambda x: pickle.loads(pickle.dumps(x)), copy.deepcopy], ids=["pickle", "deepcopy"])
def test_round_trips_are_exact(clone):
    ops = rich_ops()
    back = clone(ops)
    assert type(back) is Ops
    assert back.to_dict() == ops.to_dict() and back.last_move_to == ops.last_move_to
    assert [attached(back, i) for i in range(len(ops))] == [attached(ops, i) for i in range(len(ops))]
    assert attached(ops, 3)[1]["active_head_uid"] == "laser-1"
    assert pickle.dumps(back) == pickle.dumps(ops)

    part = cut_part()
    back = clone(part)
    assert back.face_ids == part.face_ids and back.size_mm == part.size_mm
    for f in part.face_ids:
        a, b = part.face(f), back.face(f)
        assert a.geometry == b.geometry
        assert (a.stock_region.boundary, a.stock_region.islands) == (b.stock_region.boundary, b.stock_region.islands)
        assert a.cleared.fragments() == b.cleared.fragments()
    assert back.image == part.image and part.cleared.fragments()
    assert pickle.dumps(back) == pickle.dumps(part)

    plan = plans_of(part_of(DRAWINGS[0]))[0]
    plan.extend(plan.steps[:1])
    same_plan(clone(plan), plan)
    assert repr(clone(Plan([(0, 0), (1, 0), (1, 1)], safe_z=4.5))) == "Plan(steps=0, safe_z=4.5)"


@pytest.mark.parametrize("cls", [Ops, Part, Plan])
def test_a_foreign_state_is_refused(cls):
    obj = cls.__new__(cls)
    with pytest.raises(ValueError, match="__setstate__: the state is not one written by"):
        obj.__setstate__(b"\x05\x00\x00")


def test_a_dask_cluster_writes_the_in_process_programs(capfd):
    """20 drawings planned and run on two dask worker processes: the same programs, and no leak report at exit."""
    pytest.importorskip("dask.distributed")
    import importlib.util
    import pathlib
    spec = importlib.util.spec_from_file_location(
        "batch_dask", pathlib.Path(__file__).resolve().parent.parent / "examples" / "batch_dask.py")
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    drawings, programs = example.main()
    assert len(programs) == 20
    assert programs == [example.program(d) for d in drawings]
    # nanobind's exit report; a leak checker's own report on the interpreter's threads is no concern here.
    assert "nanobind: leaked" not in capfd.readouterr().err
