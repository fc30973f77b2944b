"""The faces of a drawing run side by side (`run_intents`), as a host runs them: drawings of one
large face beside many small ones, judged by shapely and LinuxCNC's rs274 (drawing_oracle), with
the program byte-identical to the one of the faces run one after another, on any number of workers."""
import hashlib
import os
import subprocess
import sys
import textwrap
import warnings
from concurrent.futures import ThreadPoolExecutor

import pytest
from shapely.geometry import LineString, box

from tolvik.cnc.execution.intent import create_intent, run_intents
from tolvik.ops.convert import GcodeDialectSpec

from . import drawing_oracle as D

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def mixed_sheet(count, seed=0):
    """One 60 x 40 pocket with a round and a square island beside `count - 1` small shapes (rectangles,
    disks, rings, slots, rounded squares) of 3 to 18 mm, some too small for a tool of r 1.5."""
    import random

    rng = random.Random(seed)
    cols, cell = 6, 22.0
    rows = -(-(count - 1) // cols)
    w, h = 80 + cols * cell, max(60.0, rows * cell + 10)
    p = D.Page(f"mixed{count}", w, h)
    shapes = []
    if count >= 1:
        ring = [D.ring_of(box(10, 10, 70, 50)), D.ring_of(D.disk(28, 30, 6)), D.ring_of(box(48, 22, 58, 40))]
        p.path(*ring)
        shapes.append(box(10, 10, 70, 50).difference(D.disk(28, 30, 6)).difference(box(48, 22, 58, 40)))
    for k in range(count - 1):
        cx, cy = 80 + cell * (k % cols + 0.5), 5 + cell * (k // cols + 0.5)
        s = rng.uniform(1.5, 9.0)  # half size
        kind = k % 5
        if kind == 0:
            p.rect(cx - s, cy - 0.7 * s, cx + s, cy + 0.7 * s)
            shapes.append(box(cx - s, cy - 0.7 * s, cx + s, cy + 0.7 * s))
        elif kind == 1:
            p.circle(cx, cy, s)
            shapes.append(D.disk(cx, cy, s))
        elif kind == 2:
            outer = max(s, 6.0)
            p.path(D.ring_of(D.disk(cx, cy, outer)), D.ring_of(D.disk(cx, cy, 1.5)))
            shapes.append(D.disk(cx, cy, outer).difference(D.disk(cx, cy, 1.5)))
        elif kind == 3:
            slot = LineString([(cx - 0.6 * s, cy), (cx + 0.6 * s, cy)]).buffer(0.4 * s, quad_segs=D.ROUND)
            p.path(D.ring_of(slot))
            shapes.append(slot)
        else:
            rx = 0.3 * s
            p.raw(f'<rect x="{cx - s:g}" y="{p._y(cy + s):g}" width="{2 * s:g}" height="{2 * s:g}" rx="{rx:g}"/>')
            shapes.append(box(cx - s + rx, cy - s + rx, cx + s - rx, cy + s - rx).buffer(rx, quad_segs=D.ROUND))
    from shapely.ops import unary_union

    return p.done(unary_union(shapes))


def run_together(case, workers=4):
    """drawing_oracle.run_case with the README's parallel form: the faces planned on a host's threads,
    a face the tool does not fit refused and left out, the others run by run_intents."""
    part = D.part_of(case.drawing)
    faces = list(part.face_ids)
    errors = {}

    def face_intent(fid):
        try:
            return create_intent(D._plan(part, fid, case), part, 1)
        except ValueError as e:
            errors[fid] = f"ValueError: {e}"
            return None

    job = D.new_job()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with ThreadPoolExecutor(workers) as pool:
            intents = list(pool.map(face_intent, faces))
        runs = iter(run_intents([i for i in intents if i is not None]))
        face_ops = {f: (None if i is None else next(runs)) for f, i in zip(faces, intents)}
    for ops in face_ops.values():
        if ops is not None:
            job.extend(ops)
    job.job_end()
    program = job.to_gcode(GcodeDialectSpec(**D.MILL), {})["text"]
    return D.Run(case, faces, face_ops, errors, job, program, [str(w.message) for w in caught])


CASES = [
    D.Case(mixed_sheet(1), 1.5, 1.0, True),
    D.Case(mixed_sheet(16, seed=1), 1.5, 1.0, True),
    D.Case(mixed_sheet(31, seed=2), 1.5, 1.2, False),
    D.Case(mixed_sheet(12, seed=3), 3.0, 2.0, True),  # most small shapes refuse this tool
]
SMALL = D.Case(mixed_sheet(9, seed=4), 1.0, 2.0, False)


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_faces_run_side_by_side_make_the_program_of_the_faces_in_turn(case):
    together = run_together(case)
    in_turn = D.run_case(case)
    assert together.program == in_turn.program
    assert together.warnings == in_turn.warnings
    assert together.errors == in_turn.errors
    # Every face the tool fits is cut once, in its own shape, and the program replays to its end.
    assert sum(ops is not None for ops in together.face_ops.values()) == len(together.faces) - len(together.errors)
    rep = D.check(together, replay_rs274=True)
    assert rep.failures() == {}, rep.failures()


# The program's digest in a child process whose worker pool has `cores` workers (the pool sizes itself to
# the process's CPU affinity when first used).
CHILD = textwrap.dedent("""
    import hashlib, os, sys
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:int(sys.argv[1])])
    sys.path.insert(0, sys.argv[2])
    from tests.cnc import test_faces_on_the_pool as T
    print(hashlib.sha256(T.run_together(T.SMALL, workers=int(sys.argv[1])).program.encode()).hexdigest())
""")


def test_the_program_is_the_same_on_any_number_of_workers():
    cores = sorted({1, 2, min(8, len(os.sched_getaffinity(0)))})
    digests = {c: subprocess.run([sys.executable, "-c", CHILD, str(c), ROOT], capture_output=True, text=True,
                                 check=True, timeout=600).stdout.strip() for c in cores}
    here = hashlib.sha256(D.run_case(SMALL).program.encode()).hexdigest()
    assert set(digests.values()) == {here}, digests


# The resident memory the intents of a drawing's faces take, all alive for one run_intents: each step
# copied the whole part, so a drawing of 150 small pockets took 4 GB (every face in every step's copy).
INTENTS = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    from tests.cnc import drawing_oracle as D
    from tests.cnc.test_faces_on_the_pool import mixed_sheet
    from tolvik.cnc.execution.intent import create_intent
    part = D.part_of(mixed_sheet(150, seed=5))
    plans = []
    for f in part.face_ids[1:]:
        try:
            plans.append(D._plan(part, f, D.Case(None, 1.0, 1.0, True)))
        except ValueError:
            pass
    rss = lambda: int(open("/proc/self/statm").read().split()[1]) * 4096
    before = rss()
    intents = [create_intent(p, part, 1) for p in plans]
    print(len(intents), sum(i.step_count for i in intents), rss() - before)
""")


def test_the_intents_of_many_faces_take_memory_in_proportion_to_the_faces():
    out = subprocess.run([sys.executable, "-c", INTENTS, ROOT], capture_output=True, text=True, check=True, timeout=600)
    intents, steps, grown = map(int, out.stdout.split())
    assert intents > 100 and steps > 3 * intents
    # 32 MB here (about 140 under the sanitizers), against 4.5 GB when every step held every face.
    assert grown < 2 ** 30, f"{grown / 2 ** 20:.0f} MB for {steps} steps"
