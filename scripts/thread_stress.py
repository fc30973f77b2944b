"""8 threads share Part, ClearedArea, Pipeline, Intent and Ops objects for N seconds (default 20)."""
import math, random, sys, threading, time
from tolvik.ops import Ops
from tolvik.ops.part import Part
from tolvik.ops.part.cleared_area import ClearedArea
from tolvik.pipeline.execute import Pipeline, PipelineCancelled
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.ops.assembly.adaptive import adaptive_clearing

SQ = [(0, 0), (40, 0), (40, 40), (0, 40)]
part = Part.from_polygons(SQ, size_mm=(40, 40))
area = ClearedArea([[(10, 10), (12, 10), (12, 12), (10, 12)]])
pipe = Pipeline(64 << 20)
ops = Ops()
for i in range(200):
    ops.move_to(i, 0, 0); ops.line_to(i, 5, 0)
plan = plan_clearing(part)
shared_intent = create_intent(plan, part, 0)
errors = []
stop = time.time() + float(sys.argv[1] if len(sys.argv) > 1 else 20)

def guard(f):
    def run(k):
        rnd = random.Random(k)
        while time.time() < stop:
            try:
                f(rnd, k)
            except (RuntimeError, ValueError, TypeError, KeyboardInterrupt) as e:
                if "borrow" not in str(e) and not isinstance(e, PipelineCancelled) and "no aggregate" not in str(e):
                    errors.append(repr(e))
    return run

def w_part(rnd, k):
    part.face(""); repr(part); part.size_mm
    adaptive_clearing(Part.from_polygons(SQ, initial=[[(20 + 4 * math.cos(a / 5), 20 + 4 * math.sin(a / 5)) for a in range(32)]]), step_over=3.0)
def w_area(rnd, k):
    x = rnd.uniform(0, 30)
    area.expand_step((x, x), (x + 1, x), 1.0)
    area.total_area(); area.fragments(); len(area)
    area.query_window((0, 0, 40, 40))
def w_ops(rnd, k):
    len(ops); ops.to_dict()
    (ops + ops)
    ops.split_into_subpaths()
def w_intent(rnd, k):
    it = create_intent(plan, part, k)
    t = threading.Timer(rnd.uniform(0, 0.05), it.cancel); t.start()
    try:
        run_intent(it, pipeline=pipe, on_completed=lambda c: None, on_batch_progress=lambda f, m: None)
    finally:
        t.cancel()
    shared_intent.invalidate(["step:0:helix"], pipe)
    shared_intent.update(create_intent(plan, part, k), pipe)
    repr(shared_intent); shared_intent.step_count
    shared_intent.cancel()

workers = [w_part, w_area, w_ops, w_intent, w_intent, w_area, w_ops, w_part]
threads = [threading.Thread(target=guard(w), args=(k,)) for k, w in enumerate(workers)]
for t in threads: t.start()
for t in threads: t.join()
print("errors:", len(errors), sorted(set(errors))[:10])
sys.exit(1 if errors else 0)
