import math
import sys

import pytest

import tolvik
from tolvik.cnc.execution import specs
from tolvik.cnc.execution.specs import (AggregateGroup, AggregateInput, AggregateOutput, AggregateSpec,
                                        ComputePayload, EncodeSpec, LinkMode, MachineParams, MachineTransformSpec,
                                        Marker, RotaryMappingSpec)
from tolvik.ops.convert import Encoder, GcodeDialectSpec, GcodeSpec
from tolvik.ops.state import AirAssistMode, PowerMode

from ..pipeline.nodes import IDENTITY


def test_module_tree():
    assert sys.modules["tolvik.cnc.execution.specs"] is specs
    assert specs.__doc__ == "CNC execution spec types."
    assert not hasattr(specs, "__all__")
    for child in ("execution", "plan", "tool"):
        assert sys.modules[f"tolvik.cnc.{child}"] is getattr(tolvik.cnc, child)
    assert sys.modules["tolvik.cnc.execution.intent"] is tolvik.cnc.execution.intent


def test_link_modes():
    assert (LinkMode.none().tag, LinkMode.none().safe_z) == ("none", 0.0)
    s = LinkMode.sequential(5.0)
    assert (s.tag, s.safe_z) == ("sequential", 5.0)
    with pytest.raises(TypeError):
        LinkMode.sequential()
    with pytest.raises(TypeError):
        LinkMode()


def test_group_and_input_defaults():
    g = AggregateGroup([], [], [])
    assert (g.link_mode.tag, g.link_mode.safe_z) == ("none", 0.0)
    i = AggregateInput("k", IDENTITY)
    assert (i.uid, i.target_dimensions) == ("", (0.0, 0.0))
    assert i.placement_matrix == [tuple(map(float, r)) for r in IDENTITY]
    assert AggregateInput("k", IDENTITY, target_dimensions=(1, 2)).target_dimensions == (1.0, 2.0)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: AggregateInput("k", IDENTITY, target_dimensions=[1, 2]), "target_dimensions"),
        (lambda: AggregateInput("k", IDENTITY[:3]), "placement_matrix"),
        (lambda: AggregateInput("k", IDENTITY, target_dimensions=None), "target_dimensions"),
        (lambda: ComputePayload(1, transformers=None), "transformers"),
        (lambda: ComputePayload(1, state_source_keys=None), "state_source_keys"),
        (lambda: ComputePayload(1, spot_size_mm=None), "spot_size_mm"),
        (lambda: ComputePayload(1, state_source_keys="ab"), "state_source_keys"),
        (lambda: AggregateSpec([], [], [], MachineParams(), transformers=None), "transformers"),
        (lambda: AggregateSpec([1], [], [], MachineParams()), "wrap_start"),
        (lambda: AggregateGroup([], [1], []), "inputs"),
        (lambda: Marker.JobStart(), "_tag"),
        (lambda: Marker.LayerStart("u", _tag=1), "_tag"),
        (lambda: EncodeSpec("k", GcodeSpec(GcodeDialectSpec(), "{}")), "encoder"),
        (lambda: MachineTransformSpec("k", False, IDENTITY, (0, 0), [], False, []), "default_wcs_offset"),
        (lambda: ComputePayload(1, air_assist=1), "air_assist"),
    ],
)
def test_argument_errors_name_the_argument(call, name):
    with pytest.raises(TypeError, match=f"'{name}'" if name != "_tag" else None):
        call()


def test_marker_variants():
    m = Marker.LayerStart(uid="L", _tag=False)
    assert (m.uid, m._tag, isinstance(m, Marker)) == ("L", False, True)
    assert Marker.LayerStart.__qualname__ == "Marker.LayerStart"
    assert Marker.JobStart.__match_args__ == ("_tag",)
    assert Marker.WorkpieceEnd.__match_args__ == ("uid", "_tag")
    with pytest.raises(TypeError):
        Marker()


def test_compute_payload_fields():
    p = ComputePayload("asm")
    assert (p.power, p.cut_speed, p.spot_size_mm, p.scan_speed_mm_per_s, p.profile) == (0.0, 0, (0.1, 0.1), 100.0, False)
    assert p.head_uid is None and p.air_assist is None and p.power_mode is None
    assert ComputePayload("asm", power=5.0).power == 5.0
    p.transformers.append(1)
    assert p.transformers == []
    p.transformers = [1, 2]
    assert p.transformers == [1, 2]
    p.air_assist = AirAssistMode.ON
    p.power_mode = PowerMode.CONSTANT
    assert p.air_assist == AirAssistMode.ON and p.power_mode == PowerMode.CONSTANT
    with pytest.raises(TypeError, match="argument 'value'"):
        p.air_assist = 3
    with pytest.raises(OverflowError, match="'cut_speed'"):
        p.cut_speed = 2**31
    with pytest.raises(AttributeError):
        p.assembler = 2
    with pytest.raises((AttributeError, TypeError)):
        del p.power


def test_aggregate_spec_snapshots_and_transformers():
    g = AggregateGroup([Marker.LayerStart("L", _tag=True)], [AggregateInput("a", IDENTITY)], [], LinkMode.sequential(2))
    s = AggregateSpec([Marker.JobStart(_tag=True)], [g], [Marker.JobEnd(_tag=True)], MachineParams(1, 2, 3))
    assert s.groups[0] is not s.groups[0]
    assert [type(m).__name__ for m in s.wrap_start + s.wrap_end] == ["JobStart", "JobEnd"]
    assert s.groups[0].start_markers[0].uid == "L" and s.groups[0].link_mode.safe_z == 2.0
    assert (s.machine.default_feed_rate, s.machine.default_rapid_rate, s.machine.acceleration) == (1, 2, 3)
    marker = object()
    s.transformers = [marker]
    assert s.transformers[0] is marker


def test_rotary_mapping_replaced_axis():
    args = ("L", 10.0, 1.0, False, (0, 0, 0), (1, 0, 0), "A")
    assert RotaryMappingSpec(*args, None, 0.0).replaced_axis is None
    assert RotaryMappingSpec(*args, "Y", 36.0).replaced_axis == "Y"
    with pytest.raises(ValueError, match="replaced_axis"):
        RotaryMappingSpec(*args, "W", 0.0)
    with pytest.raises(ValueError, match="replaced_axis"):
        RotaryMappingSpec(*args, "XY", 0.0)
    r = RotaryMappingSpec(*args, None, 0.0)
    mt = MachineTransformSpec("k", True, IDENTITY, (1, 2, 3), [("L", (1, 2, 3))], True, [r])
    assert mt.rotary_mappings[0] is r and mt.layer_wcs_offsets == [("L", (1.0, 2.0, 3.0))]


def test_encode_spec_keeps_the_encoder_and_output_has_no_constructor():
    e = Encoder(GcodeSpec(GcodeDialectSpec(), "{}"))
    assert EncodeSpec("k", e).encoder is e
    with pytest.raises(TypeError):
        AggregateOutput()
