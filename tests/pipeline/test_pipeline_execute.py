import threading
import time

import numpy as np
import pytest

from tolvik.pipeline.completed import ErrorKind
from tolvik.pipeline.execute import Pipeline, PipelineCancelled, clear_cache, execute_stages
from tolvik.pipeline.request import NodeRequest

from .nodes import aggregate, node


def test_aggregate_node_output(rec):
    execute_stages([node("a", gen=4, rapid=600.0)], rec.completed, rec.batch)
    (c,) = rec.done
    assert (c.key, c.generation_id, c.error, c.error_kind) == ("a", 4, None, None)
    assert c.output.ops_len == 2 and len(c.output.ops) == 2
    assert c.output.time_estimate == 0.0
    assert repr(c.output) == "AggregateOutput(ops_len=2, time_estimate=Some(0.0))"
    # The node's own report, its completion, the final report.
    assert rec.batches == [(1.0, "a\taggregate: done"), (1.0, "\ta"), (1.0, "")]


def test_ops_of_an_output_are_a_copy_on_write_view(rec):
    execute_stages([node("a")], rec.completed)
    out = rec.done[0].output
    assert out.ops is out.ops
    out.ops.move_to(1, 2)
    assert out.ops_len == 2 and len(out.ops) == 3


def test_empty_node_list_reports_once(rec):
    execute_stages([], rec.completed, rec.batch)
    assert rec.done == [] and rec.batches == [(1.0, "")]


def test_duplicates_share_one_run(rec):
    runs = []
    execute_stages([node("k", gen=7, on_progress=lambda f, m: runs.append(m)), node("k", gen=9)], rec.completed)
    assert [(c.key, c.generation_id) for c in rec.done] == [("k", 7), ("k", 9)]
    assert rec.done[0].output.ops_len == rec.done[1].output.ops_len == 2
    assert runs == ["aggregate: done"]


def test_failure_propagates_down_a_chain(rec):
    execute_stages([node("A", "missing"), node("B", "A"), node("C", "B")], rec.completed, rec.batch)
    done = rec.by_key()
    # "missing" is no node of the run: A is a root and finds no such input.
    assert done["A"].error == "missing dependency: missing" and done["A"].error_kind is ErrorKind.OTHER
    assert [done[k].error for k in "BC"] == ["upstream failed"] * 2
    assert done["B"].error_kind is ErrorKind.UPSTREAM_FAILED and done["B"].output is None
    completions = [b for b in rec.batches if b[1].startswith("\t")]
    assert [b[1] for b in completions] == ["\tA", "\tB", "\tC"]
    assert [b[0] for b in completions] == pytest.approx([1 / 3, 2 / 3, 1.0])


def test_dependent_waiting_on_another_input_fails_at_once(rec):
    # S is slow (its cancellation query sleeps); A fails first. D, which needs
    # both, fails with A, before S completes, instead of running without A.
    def slow():
        time.sleep(0.1)
        return False

    # S polls its cancellation query before its one group.
    nodes = [node("T"), node("S", "T", on_cancelled=slow), node("A", "nowhere"), node("D", "A", "S")]
    execute_stages(nodes, rec.completed)
    order = [c.key for c in rec.done]
    assert order.index("D") < order.index("S")
    assert rec.by_key()["D"].error_kind is ErrorKind.UPSTREAM_FAILED
    assert rec.by_key()["S"].error is None


def test_cycles_never_start(rec):
    execute_stages([node("x", "y"), node("y", "x"), node("self", "self"), node("z", "x")], rec.completed, rec.batch)
    assert {c.key: c.error for c in rec.done} == {k: "unsatisfiable dependency" for k in ("x", "y", "self", "z")}
    assert rec.batches == [(1.0, "")]


def test_progress_reaches_the_node_and_the_batch(rec):
    seen = []
    execute_stages([node("a", "b", on_progress=lambda f, m: seen.append((f, m))), node("b")], rec.completed, rec.batch)
    assert seen == [(0.0, "aggregate: group 1/1"), (1.0, "aggregate: done")]
    assert ("a\taggregate: done") in [label for _, label in rec.batches]
    assert rec.batches[-1] == (1.0, "")


def test_cancellation_after_every_completion(rec):
    with pytest.raises(PipelineCancelled, match="^pipeline was cancelled$"):
        execute_stages([node("c", "free", on_cancelled=lambda: True), node("d", "c"), node("free")],
                       rec.completed)
    done = rec.by_key()
    assert done["c"].error_kind is ErrorKind.CANCELLED and done["c"].error == "cancelled"
    assert done["d"].error_kind is ErrorKind.UPSTREAM_FAILED
    assert done["free"].output is not None


@pytest.mark.parametrize("answer", [1, "yes", np.array([True]), None])
def test_only_true_cancels(rec, answer):
    execute_stages([node("a", "b", on_cancelled=lambda: answer), node("b")], rec.completed)
    assert [c.error for c in rec.done] == [None, None]


def test_numpy_true_cancels(rec):
    with pytest.raises(PipelineCancelled):
        execute_stages([node("a", "nowhere", on_cancelled=lambda: np.bool_(True))], rec.completed)


def test_raising_callbacks_are_dropped(rec):
    def boom(*a):
        raise ValueError("boom")

    execute_stages([node("a", on_progress=boom, on_cancelled=boom), node("b", "a")], boom, boom)
    execute_stages([node("a", on_progress=boom, on_cancelled=boom)], rec.completed)
    assert rec.done[0].output is not None


def test_pipeline_reuses_outputs_and_execute_stages_does_not():
    def run(call, nodes):
        seen = []
        call([node(k, *src, on_progress=lambda f, m, k=k: seen.append(k)) for k, src in nodes], lambda c: None,
             None)
        return seen

    graph = [("a", ()), ("b", ("a",))]
    assert sorted(set(run(execute_stages, graph))) == ["a", "b"]
    assert sorted(set(run(execute_stages, graph))) == ["a", "b"]
    p = Pipeline()
    assert sorted(set(run(p.execute, graph))) == ["a", "b"]
    assert run(p.execute, graph) == []  # both restored
    # 136 bytes per AggregateOutput and 72 per command: a holds 2, b 4 (its
    # own markers around a's).
    assert p.cache_used_bytes == 280 + 424
    clear_cache()
    assert p.cache_used_bytes == 704
    p.clear_cache_prefix("b")
    assert p.cache_used_bytes == 280
    p.set_cache_budget_bytes(100)
    assert (p.cache_used_bytes, p.cache_budget_bytes) == (0, 100)


def test_full_cache_evicts_the_least_recently_used_entry():
    def ran(p, key):
        seen = []
        p.execute([node(key, on_progress=lambda f, m: seen.append(key))], lambda c: None, None)
        return seen == [key]

    p = Pipeline(3 * 280)  # room for three root outputs
    assert [ran(p, k) for k in "abc"] == [True] * 3
    assert not ran(p, "a")  # restored, and now the most recently used
    assert ran(p, "d")  # evicts b, the least recently used
    assert p.cache_used_bytes == 3 * 280
    assert [ran(p, k) for k in "acd"] == [False] * 3
    assert ran(p, "b")


def test_output_that_cannot_fit_is_delivered_uncached(rec, capfd):
    p = Pipeline(100)
    p.execute([node("a")], rec.completed, None)
    assert rec.done[0].output.ops_len == 2 and rec.done[0].error is None
    assert p.cache_used_bytes == 0
    assert capfd.readouterr().err == (
        "[tolvik] CACHE insert FAILED (eviction could not free enough) key=a size=280 used=0 budget=100 entries=0\n")


def test_non_cacheable_node_is_skipped_only_when_its_dependents_are_served(rec):
    p = Pipeline()
    graph = lambda: [node("src", version_token=5, cacheable=False), node("sink", "src")]  # noqa: E731
    p.execute(graph(), rec.completed, None)
    assert all(c.output is not None for c in rec.done)
    rec.done.clear()
    p.execute(graph(), rec.completed, None)
    done = rec.by_key()
    assert (done["src"].output, done["src"].error) == (None, None)  # skipped
    assert done["sink"].output.ops_len == 4  # restored
    rec.done.clear()
    p.execute([node("src", version_token=6, cacheable=False), node("sink", "src")], rec.completed, None)
    assert rec.by_key()["src"].output is not None
    # A node whose output the caller receives itself always delivers it.
    rec.done.clear()
    for _ in range(2):
        p.execute([node("leaf", cacheable=False)], rec.completed, None)
    assert [c.output is not None for c in rec.done] == [True, True]


def test_concurrent_runs_on_one_pipeline():
    p = Pipeline()
    errors = []

    def work():
        for _ in range(5):
            p.execute([node(f"n{i}", *([f"n{i - 1}"] if i else [])) for i in range(20)],
                      lambda c: c.error and errors.append(c.error), None)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
