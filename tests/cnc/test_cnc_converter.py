import pytest

from tolvik.cnc.execution.specs import (AggregateOutput, AggregateSpec, ComputePayload, EncodeSpec, MachineParams,
                                        MachineTransformSpec)
from tolvik.geo import Matrix
from tolvik.ops.assembly import Assembler
from tolvik.ops.convert import EncodeOutput, Encoder, GcodeDialectSpec, GcodeSpec
from tolvik.ops.material import VectorEffect
from tolvik.ops.material.spec import FoldEntry, MaterialFoldSpec, PrismaticStock
from tolvik.ops.material.state import MaterialState
from tolvik.ops.part import Part
from tolvik.pipeline.completed import ErrorKind
from tolvik.pipeline.execute import Pipeline, execute_stages
from tolvik.pipeline.request import NodeRequest
from tolvik.pipeline.stage import StageSpec

from ..pipeline.nodes import IDENTITY, aggregate, node


def square(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def compute(part, params):
    return StageSpec.Compute(part, params)


def encoder_node(key, source):
    return NodeRequest(key, 0, EncodeSpec(source, Encoder(GcodeSpec(GcodeDialectSpec(), "{}"))))


def transform_node(key, source, **kw):
    args = dict(linearize_curves=False, world_to_machine=IDENTITY, default_wcs_offset=(0, 0, 0),
                layer_wcs_offsets=[], reverse_z=False, rotary_mappings=[])
    args.update(kw)
    return NodeRequest(key, 0, MachineTransformSpec(source, **args))


@pytest.mark.parametrize(
    "stage, message",
    [
        (42, "stage is not a StageSpec, EncodeSpec, MachineTransformSpec, or MaterialFoldSpec"),
        (StageSpec.Aggregate(1), "spec is not an AggregateSpec"),
        (StageSpec.Compute(1, ComputePayload(Assembler(1))), "part is not a Part"),
        (StageSpec.Compute(Part(size_mm=(1, 1)), 2), "params is not a ComputePayload"),
        (StageSpec.Compute(Part(size_mm=(1, 1)), ComputePayload(1)), "assembler is not an Assembler"),
        (StageSpec.Compute(Part(size_mm=(1, 1)), ComputePayload(Assembler(1))), "Unknown assembler spec type: int"),
        (StageSpec.Aggregate(AggregateSpec([], [], [], MachineParams(), [3])), "Unknown transformer spec type: int"),
    ],
)
def test_conversion_errors_run_nothing(stage, message):
    got = []
    with pytest.raises(TypeError, match=f"^{message}$"):
        execute_stages([node("a"), NodeRequest("bad", 0, stage)], got.append)
    assert got == []


def test_no_part_leaves_its_object_when_a_later_node_fails():
    part = Part(size_mm=(30.0, 20.0))
    first = NodeRequest("c", 0, compute(part, ComputePayload(Assembler(1))))
    with pytest.raises(TypeError):
        execute_stages([first, NodeRequest("bad", 0, 42)], print)
    assert part.size_mm == (30.0, 20.0)
    with pytest.raises(TypeError, match="params is not a ComputePayload"):
        execute_stages([NodeRequest("c", 0, compute(part, 2))], print)
    assert part.size_mm == (30.0, 20.0)


def test_encoder_nodes(rec):
    nodes = [node("agg"), encoder_node("enc", "agg"), encoder_node("enc2", "enc"), encoder_node("lost", "nowhere")]
    execute_stages(nodes, rec.completed)
    done = rec.by_key()
    assert isinstance(done["enc"].output, EncodeOutput)
    assert done["enc2"].error == "cannot get Ops from dep: enc"
    assert done["lost"].error == "missing dependency: nowhere"
    # Never cached: an encoder runs on every call of one pipeline.
    p = Pipeline()
    for _ in range(2):
        rec.done.clear()
        p.execute([node("agg"), encoder_node("enc", "agg")], rec.completed, None)
        assert isinstance(rec.by_key()["enc"].output, EncodeOutput)


def test_machine_transform_passes_the_estimate_and_reports_sources(rec):
    nodes = [node("agg", rapid=100.0), transform_node("mt", "agg", reverse_z=True), encoder_node("enc", "agg"),
             transform_node("bad", "enc"), transform_node("lost", "nowhere")]
    execute_stages(nodes, rec.completed)
    done = rec.by_key()
    out = done["mt"].output
    assert isinstance(out, AggregateOutput) and out.ops_len == 2 and out.time_estimate == 0.0
    assert done["bad"].error == "cannot get Ops from dep: enc"
    assert done["lost"].error == "missing dependency: nowhere"


def fold_spec(*entries):
    return MaterialFoldSpec(PrismaticStock([square(0, 0, 10, 10)], 2), list(entries))


def test_fold_node_folds_its_entries_and_caches_the_state(rec):
    cut = VectorEffect([square(2, 2, 4, 4)])
    seen = []
    spec = fold_spec(FoldEntry("agg", Matrix(), [cut]), FoldEntry("agg", Matrix(), []))
    p = Pipeline()
    p.execute([node("agg"), NodeRequest("fold", 0, spec, on_progress=lambda f, m: seen.append((f, m)))],
              rec.completed, None)
    state = rec.by_key()["fold"].output
    assert isinstance(state, MaterialState) and len(state.void_polygons) == 1
    assert seen == [(1.0, "fold: done")]
    points = sum(len(poly) for poly in state.void_polygons)
    assert p.cache_used_bytes == 280 + 288 + 16 * points


def test_invalid_fold_spec(rec):
    bad = MaterialFoldSpec(PrismaticStock([], 2), [])
    execute_stages([NodeRequest("fold", 0, bad)], rec.completed)
    assert rec.done[0].error == "invalid fold spec: stock has no polygons"
    assert rec.done[0].error_kind is ErrorKind.OTHER


def test_budget_of_zero_stores_nothing_but_delivers(rec):
    p = Pipeline(0)
    p.execute([node("agg"), transform_node("mt", "agg")], rec.completed, None)
    assert [c.error for c in rec.done] == [None, None]
    assert p.cache_used_bytes == 0
