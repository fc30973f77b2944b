import sys

import pytest

import tolvik
from tolvik.pipeline.cache import CacheKey
from tolvik.pipeline.completed import CompletedNode, ErrorKind
from tolvik.pipeline.execute import Pipeline, PipelineCancelled, execute_stages
from tolvik.pipeline.request import NodeRequest
from tolvik.pipeline.stage import StageSpec


def test_module_tree():
    assert [k for k in ("cache", "stage", "request", "completed", "execute") if hasattr(tolvik.pipeline, k)] == [
        "cache", "stage", "request", "completed", "execute"]
    for leaf in ("cache", "stage", "request", "completed", "execute"):
        assert sys.modules[f"tolvik.pipeline.{leaf}"] is getattr(tolvik.pipeline, leaf)
    assert tolvik.pipeline.execute.__doc__ == "Pipeline execution entry point."
    assert issubclass(PipelineCancelled, RuntimeError)
    assert tolvik.pipeline.execute.__all__ == ["PipelineCancelled", "execute_stages", "clear_cache", "Pipeline"]


def test_node_request_defaults_and_stored_objects():
    stage = object()
    r = NodeRequest("k", 1, stage)
    assert (r.key, r.generation_id, r.stage, r.version_token, r.cacheable) == ("k", 1, stage, 0, True)
    assert r.on_progress is None and r.on_cancelled is None and r.on_chunk is None
    assert NodeRequest("k", 1, None).stage is None
    f = print
    assert NodeRequest("k", 2**64 - 1, None, 5, f, f, f, False).on_chunk is f


@pytest.mark.parametrize(
    "kw, exc, name",
    [
        (dict(key=1, generation_id=0), TypeError, "key"),
        (dict(key="k", generation_id=-1), OverflowError, "generation_id"),
        (dict(key="k", generation_id=2**64), OverflowError, "generation_id"),
        (dict(key="k", generation_id=0, version_token=-1), OverflowError, "version_token"),
        (dict(key="k", generation_id=0, cacheable=1), TypeError, "cacheable"),
    ],
)
def test_node_request_argument_errors(kw, exc, name):
    with pytest.raises(exc, match=f"argument '{name}'"):
        NodeRequest(stage=None, **kw)


def test_stage_spec_variants():
    c = StageSpec.Compute(1, 2)
    assert (c.part, c.params, c.face_id) == (1, 2, "")
    assert isinstance(StageSpec.Aggregate(None), StageSpec) and isinstance(c, StageSpec)
    assert StageSpec.Compute.__qualname__ == "StageSpec.Compute"
    assert StageSpec.Aggregate.__match_args__ == ("spec",)
    assert StageSpec.Compute.__match_args__ == ("part", "params", "face_id")
    with pytest.raises(TypeError):
        StageSpec()
    with pytest.raises(TypeError, match="argument 'face_id'"):
        StageSpec.Compute(1, 2, face_id=3)


def test_error_kind_members():
    k = ErrorKind.CACHE_LOCK_POISONED
    assert (int(k), k.value, str(k), repr(k)) == (3, "cache_lock_poisoned", "ErrorKind.CACHE_LOCK_POISONED",
                                                  "ErrorKind.CACHE_LOCK_POISONED")
    assert ErrorKind.OTHER is ErrorKind.OTHER
    assert [int(m) for m in (ErrorKind.CANCELLED, ErrorKind.UPSTREAM_FAILED, ErrorKind.CACHE_BUDGET_EXCEEDED,
                             ErrorKind.OTHER)] == [0, 1, 2, 4]
    assert ErrorKind.__doc__ == "Machine-readable error category for a failed pipeline node."
    with pytest.raises(TypeError):
        ErrorKind()
    with pytest.raises(TypeError):
        CompletedNode()


@pytest.mark.parametrize(
    "tag, text",
    [("a", '"a"'), ('q"b\\', '"q\\"b\\\\"'), ("\t\r\n\0", '"\\t\\r\\n\\0"'), ("\x07é", '"\\u{7}é"')],
)
def test_cache_key_repr(tag, text):
    assert repr(CacheKey(tag)) == f"CacheKey(tag={text})"
    assert CacheKey(tag).tag == tag


def test_pipeline_budget():
    assert Pipeline().cache_budget_bytes == 2147483648
    assert Pipeline(0).cache_budget_bytes == 0
    with pytest.raises(OverflowError, match="argument 'budget_bytes'"):
        Pipeline(-1)
    with pytest.raises(TypeError):
        Pipeline().execute([], print)
    with pytest.raises(TypeError, match="argument 'prefix'"):
        Pipeline().clear_cache_prefix(1)


@pytest.mark.parametrize("nodes", ["ab", [1], 5])
def test_nodes_must_be_a_sequence_of_node_requests(nodes):
    with pytest.raises(TypeError, match="argument 'nodes'"):
        execute_stages(nodes, print)
