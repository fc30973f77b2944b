"""Pocket planning to G-code: plan_clearing, create_intent, run_intent, to_gcode.

A 2,000-vertex pocket of three lobes joined by two narrow passages, with 20
square islands, and the same pocket scaled to 4x and 16x its area. Planning,
run and encoding are timed separately; the run is repeated in a child process
held to one core for the speed-up over the machine's cores. Then create_intent
with 100 steps on a part whose cleared area has 10^4 vertices (time and
resident-memory growth against the part's size times the step count), and a
second run on the same Pipeline after an unchanged update (cache restore).
"""

import json
import math
import os
import subprocess
import sys
import time

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan import Plan
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.cnc.plan.entry import plan_entry
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.part import Part
from tolvik.pipeline.execute import Pipeline

VERTICES = 2000
CONTEXT = {"default_head_uid": "spindle", "heads": [{"uid": "spindle", "tool_number": 1, "max_power": 1000}]}


def subdivide(ring, total):
    edges = list(zip(ring, ring[1:] + ring[:1]))
    length = sum(math.dist(a, b) for a, b in edges)
    out = []
    for a, b in edges:
        n = max(1, round(total * math.dist(a, b) / length))
        out += [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n) for i in range(n)]
    return out


def pocket(scale):
    h = 4.0  # half width of the passages: 8 mm, narrow for a 3 mm tool
    ring = [(0, 0), (60, 0), (60, 30 - h), (100, 30 - h), (100, 0), (160, 0), (160, 30 - h), (200, 30 - h),
            (200, 0), (260, 0), (260, 60), (200, 60), (200, 30 + h), (160, 30 + h), (160, 60), (100, 60),
            (100, 30 + h), (60, 30 + h), (60, 60), (0, 60)]
    ring = [(x * scale, y * scale) for x, y in subdivide(ring, VERTICES)]
    islands = []
    for lobe in (0, 100, 200):
        for i in range(7 if lobe < 200 else 6):
            x, y = (lobe + 8 + (i % 4) * 12) * scale, (10 + (i // 4) * 30) * scale
            islands.append([(x, y), (x, y + 3), (x + 3, y + 3), (x + 3, y)])
    return ring, islands


def run_series(scale):
    ring, islands = pocket(scale)
    part = Part.from_polygons(ring, islands, size_mm=(260 * scale, 60 * scale))
    t0 = time.perf_counter()
    plan = plan_clearing(part, finishing=True)
    t1 = time.perf_counter()
    intent = create_intent(plan, part, 0)
    t2 = time.perf_counter()
    ops = run_intent(intent)
    t3 = time.perf_counter()
    out = ops.to_gcode(GcodeDialectSpec(preamble=["G21", "G90"], postscript=["M2"]), CONTEXT)
    t4 = time.perf_counter()
    encoded = len(out["text"])
    return {"area_x": scale * scale, "steps": plan.step_count,
            "plan_s": t1 - t0, "create_s": t2 - t1, "run_s": t3 - t2, "encode_s": t4 - t3,
            "commands": len(ops), "gcode_bytes": encoded}


def child_run(scale):
    out = subprocess.run([sys.executable, __file__, "--child", str(scale)], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)["run_s"]


def rss_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def many_steps():
    ring = [(100 * math.cos(t), 100 * math.sin(t)) for t in (2 * math.pi * i / 10_000 for i in range(10_000))]
    cleared = [[(80 * math.cos(t), 80 * math.sin(t)) for t in (2 * math.pi * i / 10_000 for i in range(10_000))]]
    part = Part.from_polygons(ring, None, size_mm=(200, 200), initial=cleared)
    plan = Plan(ring)
    while plan.step_count < 100:
        plan.extend(plan_entry(ring, (0, 0), 40.0))
    before = rss_kib()
    t0 = time.perf_counter()
    intent = create_intent(plan, part, 0)
    dt = time.perf_counter() - t0
    grown = rss_kib() - before
    part_kib = 2 * 10_000 * 16 / 1024  # boundary and cleared rings of 16-byte points
    del intent
    return {"create_100_s": dt, "rss_growth_kib": grown, "part_kib_x_steps": part_kib * 100}


def restore():
    ring, islands = pocket(1)
    part = Part.from_polygons(ring, islands, size_mm=(260, 60))
    plan = plan_clearing(part, finishing=True)
    pipe = Pipeline(1 << 30)
    intent = create_intent(plan, part, 0)
    t0 = time.perf_counter()
    run_intent(intent, pipeline=pipe)
    first = time.perf_counter() - t0
    intent.update(create_intent(plan, part, 0), pipe)
    t0 = time.perf_counter()
    run_intent(intent, pipeline=pipe)
    second = time.perf_counter() - t0
    return {"first_run_s": first, "cached_run_s": second, "ratio": first / second}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--child":
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
        print(json.dumps(run_series(int(sys.argv[2]))))
        return
    cores = len(os.sched_getaffinity(0))
    for scale in (1, 2, 4):
        r = run_series(scale)
        one = child_run(scale)
        r["run_1core_s"] = one
        r["speedup_%d_cores" % cores] = one / r["run_s"]
        print(json.dumps({k: round(v, 4) if isinstance(v, float) else v for k, v in r.items()}))
    print(json.dumps(many_steps()))
    print(json.dumps(restore()))


if __name__ == "__main__":
    main()
