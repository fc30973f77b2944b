"""Pipeline runtime: executor overhead and cache bounds (no peer).

Trivial aggregate nodes in chains and fans of 10 to 10,000 nodes, each run
with a Python completion callback, timed per node (bound: under 50 us per node,
and x10 nodes -> ~x10 time); 100 runs on one small Pipeline that must evict,
with the cache bytes checked against the budget after every run. The
10^6-command bounds (aggregate, restore) are in bench_pipeline_core.
"""
import time

from tolvik.cnc.execution.specs import AggregateGroup, AggregateInput, AggregateSpec, MachineParams, Marker
from tolvik.pipeline.execute import Pipeline, execute_stages
from tolvik.pipeline.request import NodeRequest
from tolvik.pipeline.stage import StageSpec

EYE = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
MARKS = ([Marker.JobStart(_tag=True)], [Marker.JobEnd(_tag=True)])


def stage(*sources, marks=MARKS):
    groups = [AggregateGroup([], [AggregateInput(s, EYE) for s in sources], [])] if sources else []
    return StageSpec.Aggregate(AggregateSpec(marks[0], groups, marks[1], MachineParams()))


def chain(n):
    # Without markers, so that no node's output grows with its depth.
    return [NodeRequest(f"n{i}", 0, stage(*([f"n{i - 1}"] if i else []), marks=([], []))) for i in range(n)]


def fan(n):
    leaves = [NodeRequest(f"n{i}", 0, stage()) for i in range(n - 1)]
    return leaves + [NodeRequest("sink", 0, stage(*[f"n{i}" for i in range(n - 1)]))]


def per_node_us(build, n, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        nodes = build(n)
        seen = []
        t0 = time.perf_counter()
        execute_stages(nodes, seen.append)
        best = min(best, time.perf_counter() - t0)
        assert len(seen) == n and all(c.error is None for c in seen)
    return best / n * 1e6


def main():
    per_node_us(fan, 10)  # starts the worker pool
    for name, build in (("chain", chain), ("fan", fan)):
        prev = None
        for n in (10, 100, 1000, 10000):
            us = per_node_us(build, n)
            growth = "" if prev is None else f", x10 nodes -> x{us * n / prev:.1f} time"
            print(f"{name} of {n:>5} nodes: {us:6.1f} us per node (bound 50){growth}")
            prev = us * n
    budget = 20_000
    p = Pipeline(budget)
    peak = 0
    for run in range(100):
        p.execute([NodeRequest(f"r{run}-{i}", 0, stage()) for i in range(30)], lambda c: None, None)
        peak = max(peak, p.cache_used_bytes)
        assert p.cache_used_bytes <= budget
    print(f"100 evicting runs on a {budget}-byte cache: peak {peak} bytes, never above the budget")


if __name__ == "__main__":
    main()
