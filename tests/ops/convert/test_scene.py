import math

import numpy as np
import pytest

from tolvik.compressed_array import CompressedArray
from tolvik.ops import CompiledScene3D, LayerInfo, Ops, VertexGroup
from tolvik.ops.convert import Encoder, LayerConfig, SceneSpec

IDENTITY = [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]


def compile_(ops, configs=None, matrix=IDENTITY):
    return ops.compile_scene_3d(matrix, configs or {})


def f32(array):
    assert isinstance(array, CompressedArray)
    out = array.to_numpy()
    assert out.dtype == np.float32 and out.ndim == 1
    return out


def verts(array):
    return f32(array).reshape(-1, 3).tolist()


def assert_verts(array, expected):
    got = np.array(verts(array))
    assert got.shape == (len(expected), 3) and np.allclose(got, expected, atol=1e-6), got


# --- spec classes -----------------------------------------------------------

def test_scene_spec_reads_back():
    s = SceneSpec(IDENTITY, {})
    assert s.world_to_visual == IDENTITY and s.layer_configs == []
    cfg = LayerConfig(True, 20.0, 3.0, True)
    s = SceneSpec(IDENTITY, {"a": cfg})
    assert s.layer_configs == [("a", cfg)]
    assert (cfg.rotary_enabled, cfg.rotary_diameter, cfg.axis_position, cfg.reverse) == (True, 20.0, 3.0, True)
    d = LayerConfig()
    assert (d.rotary_enabled, d.rotary_diameter, d.axis_position, d.reverse) == (False, 0.0, 0.0, False)


@pytest.mark.parametrize("matrix, expected", [
    ([[float(5 * r + c) for c in range(5)] for r in range(5)], [[float(5 * r + c) for c in range(4)] for r in range(4)]),
    ([[2]], [[2.0, 0.0, 0.0, 0.0]] + [[0.0] * 4] * 3),
    ([[0.1]], [[float(np.float32(0.1)), 0.0, 0.0, 0.0]] + [[0.0] * 4] * 3),
])
def test_scene_spec_matrix_is_cut_or_padded_to_4x4(matrix, expected):
    assert SceneSpec(matrix, {}).world_to_visual == expected


def test_scene_spec_equality_is_ordered():
    a, b = LayerConfig(True, 1.0), LayerConfig(False, 2.0)
    assert SceneSpec(IDENTITY, {"x": a}) == SceneSpec(IDENTITY, {"x": LayerConfig(True, 1.0)})
    assert SceneSpec(IDENTITY, {"x": a, "y": b}) != SceneSpec(IDENTITY, {"y": b, "x": a})
    assert SceneSpec(IDENTITY, {}) != SceneSpec([[2]], {})
    assert LayerConfig(rotary_diameter=math.nan) != LayerConfig(rotary_diameter=math.nan)
    assert (SceneSpec(IDENTITY, {}) == 1) is False
    with pytest.raises(TypeError):
        LayerConfig() < LayerConfig()


@pytest.mark.parametrize("matrix, configs, name", [
    (5, {}, "world_to_visual"),
    ([[1, "a"]], {}, "world_to_visual"),
    (IDENTITY, [("a", LayerConfig())], "layer_configs"),
    (IDENTITY, {"a": {"rotary_enabled": True}}, "layer_configs"),
    (IDENTITY, {1: LayerConfig()}, "layer_configs"),
])
def test_scene_spec_argument_errors(matrix, configs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        SceneSpec(matrix, configs)


def test_scene_spec_is_an_encoder_spec():
    assert repr(Encoder(SceneSpec(IDENTITY, {}))) == "Encoder(SceneSpec)"


# --- compilation ------------------------------------------------------------

def test_empty_ops_gives_three_empty_lists():
    s = compile_(Ops())
    assert isinstance(s, CompiledScene3D)
    assert (s.groups, s.layer_infos, s.laser_uid_order) == ([], [], [])


def test_state_only_ops_has_no_groups_but_keeps_heads():
    ops = Ops()
    ops.set_head("a")
    ops.set_head("b")
    ops.set_head("a")
    s = compile_(ops)
    assert s.groups == [] and s.laser_uid_order == ["a", "b"]


def test_flat_group_buffers_offsets_and_attributes():
    ops = Ops()
    ops.line_to(1, 0)          # 0: before any SetPower: zero power, from the origin
    ops.set_power(0.5)         # 1
    ops.set_head("h1")         # 2
    ops.move_to(2, 0)          # 3: travel (not the first moving command)
    ops.line_to(3, 0)          # 4
    ops.set_head("h2")         # 5
    ops.arc_to(3, 2, 0, 1, False)  # 6: half circle, powered
    s = compile_(ops)
    assert len(s.groups) == 1
    g = s.groups[0]
    assert isinstance(g, VertexGroup) and g.is_rotary is False
    assert_verts(g.zero_power_verts, [[0, 0, 0.01], [1, 0, 0.01]])
    assert_verts(g.travel_verts, [[1, 0, 0.01], [2, 0, 0.01]])
    p = verts(g.powered_verts)
    assert p[:2] == [[2, 0, 0], [3, 0, 0]] and p[-1] == pytest.approx([3, 2, 0])
    arc_vertices = len(p) - 2
    assert arc_vertices >= 4 and arc_vertices % 2 == 0
    attrib = f32(g.powered_attrib).reshape(-1, 4)
    assert attrib[0].tolist() == [0.5, 0.0, 0.0, 1.0] and attrib[-1].tolist() == [0.5, 1.0, 0.0, 1.0]
    for offsets in (g.powered_cmd_offsets, g.travel_cmd_offsets, g.overlay_cmd_offsets):
        assert offsets.dtype == np.int32 and offsets.shape == (len(ops) + 1,)
    assert g.powered_cmd_offsets.tolist() == [0, 0, 0, 0, 0, 2, 2, 2 + arc_vertices]
    assert g.travel_cmd_offsets.tolist() == [0, 0, 0, 0, 2, 2, 2, 2]
    assert s.laser_uid_order == ["h1", "h2"]


def test_world_to_visual_moves_the_flat_group():
    ops = Ops()
    ops.set_power(1.0)
    ops.move_to(1, 2, 3)
    ops.line_to(4, 5, 6)
    m = [[0, 1, 0, 10], [1, 0, 0, 20], [0, 0, 2, 30], [9, 9, 9, 9]]  # the fourth row is ignored
    g = compile_(ops, matrix=m).groups[0]
    assert verts(g.powered_verts) == [[12, 21, 36], [15, 24, 42]]


def test_scan_line_overlay_and_zero_power_runs():
    ops = Ops()
    ops.set_head("laser")
    ops.layer_start("L")
    ops.move_to(0, 0)
    ops.scan_to(4, 0, 0, bytes([0, 0, 5, 0]))
    ops.scan_to(8, 0, 0, bytes([7, 7, 9, 9]))
    ops.layer_end("L")
    s = compile_(ops)
    g = s.groups[0]
    assert_verts(g.zero_power_verts, [[0, 0, .01], [2, 0, .01], [3, 0, .01], [4, 0, .01]])
    assert verts(g.overlay_positions) == [[2, 0, 0], [3, 0, 0], [4, 0, 0], [6, 0, 0], [6, 0, 0], [8, 0, 0]]
    attrib = f32(g.overlay_attrib).reshape(-1, 4)
    assert attrib[:, 0].tolist() == pytest.approx([5 / 255] * 2 + [7 / 255] * 2 + [9 / 255] * 2)
    assert attrib[:, 1:].tolist() == [[0.0, 0.0, 1.0]] * 6
    assert g.overlay_cmd_offsets.tolist() == [0, 0, 0, 0, 2, 6, 6]
    (info,) = s.layer_infos
    assert (info.has_scanlines, info.scanline_laser) == (True, "laser")


def test_first_scan_line_draws_no_overlay():
    ops = Ops()
    ops.scan_to(4, 0, 0, bytes([0, 9, 9, 0]))
    g = compile_(ops).groups[0]
    assert f32(g.overlay_positions).size == 0
    assert len(verts(g.zero_power_verts)) == 4


def test_layer_infos():
    ops = Ops()
    ops.layer_end("orphan")    # 0: no LayerStart, no info
    ops.layer_start("plain")   # 1
    ops.line_to(1, 1)          # 2
    ops.layer_end("plain")     # 3
    ops.layer_start("cfg")     # 4
    ops.layer_end("cfg")       # 5
    ops.layer_start("open")    # 6: never closed
    infos = compile_(ops, {"cfg": {"rotary_diameter": 12.5, "axis_position": 3, "reverse": True}}).layer_infos
    assert len(infos) == 2 and all(isinstance(i, LayerInfo) for i in infos)
    a, b = infos
    assert (a.cmd_start, a.cmd_end, a.activation_cmd_idx) == (2, 3, 3)
    assert (a.diameter, a.axis_position, a.is_rotary, a.reverse, a.has_scanlines, a.scanline_laser) == \
        (0.0, 0.0, False, False, False, "")
    assert (b.cmd_start, b.cmd_end, b.diameter, b.axis_position, b.is_rotary, b.reverse) == \
        (5, 5, 12.5, 3.0, False, True)


def test_int_for_a_bool_counts_as_false():
    ops = Ops()
    ops.layer_start("r")
    ops.set_power(1.0)
    ops.line_to(1, 90, extra={"A": 90.0})
    ops.layer_end("r")
    s = compile_(ops, {"r": {"rotary_enabled": 1, "rotary_diameter": 20.0}})
    assert [g.is_rotary for g in s.groups] == [False]
    assert s.layer_infos[0].is_rotary is False


@pytest.mark.parametrize("configs, exc", [
    ([("a", {})], TypeError),
    ({"a": LayerConfig()}, TypeError),
    ({1: {}}, TypeError),
])
def test_compile_argument_errors(configs, exc):
    with pytest.raises(exc):
        Ops().compile_scene_3d(IDENTITY, configs)


# --- rotary layers ----------------------------------------------------------

def rotary_ops():
    """Layer a (diameter 20) wraps; layer z (diameter 0) and the commands after
    a's LayerEnd go to the rotary group but are not wrapped."""
    ops = Ops()
    ops.set_power(1.0)
    ops.layer_start("z")                        # 1
    ops.move_to(0, 0, extra={"A": 0.0})         # 2
    ops.line_to(5, 0, extra={"A": 30.0})        # 3: dropped from the output
    ops.layer_end("z")                          # 4
    ops.layer_start("a")                        # 5
    ops.move_to(0, 0, extra={"A": 0.0})         # 6: travel
    ops.line_to(1, 0, extra={"A": 90.0})        # 7: a quarter turn
    ops.line_to(2, 0, extra={"A": 90.0})        # 8: no sweep, one sub-segment
    ops.layer_end("a")                          # 9
    ops.line_to(3, 0, extra={"A": 0.0})         # 10: after the LayerEnd, dropped
    ops.layer_start("a")                        # 11: a second wrapped span
    ops.line_to(4, 0, extra={"A": 0.0})         # 12
    ops.layer_end("a")                          # 13
    return ops


def test_rotary_layer_is_wrapped_and_offsets_index_its_vertices():
    configs = {"z": {"rotary_enabled": True}, "a": {"rotary_enabled": True, "rotary_diameter": 20.0}}
    ops = rotary_ops()
    s = compile_(ops, configs)
    assert [g.is_rotary for g in s.groups] == [True]
    g = s.groups[0]
    p = np.array(verts(g.powered_verts))
    n = len(p)
    # The quarter turn: ceil(90 deg / 11.48 deg) = 8 sub-segments on radius 10.05.
    quarter = p[:16]
    assert np.allclose(np.hypot(quarter[:, 1], quarter[:, 2]), 10.05, atol=1e-4)
    assert quarter[0].tolist() == pytest.approx([0, 0, 10.05]) and quarter[-1] == pytest.approx([1, 10.05, 0], abs=1e-5)
    assert n == 16 + 2 + 2  # then the segment without sweep and the second span's one
    off = g.powered_cmd_offsets.tolist()
    assert len(off) == len(ops) + 1 and all(0 <= o <= n for o in off)
    assert off[7] == 0 and off[8] == 16 and off[9] == 18 and off[12] == 18 and off[13] == n
    assert off[3] == 0 and off[4] == 0
    attrib = f32(g.powered_attrib).reshape(-1, 4)
    assert len(attrib) == n and (attrib[:, 0] == 1.0).all()


def test_unwrapped_rotary_group_keeps_angles():
    ops = Ops()
    ops.set_power(1.0)
    ops.layer_start("z")
    ops.line_to(5, 0, extra={"A": 30.0})
    ops.layer_end("z")
    g = compile_(ops, {"z": {"rotary_enabled": True, "rotary_diameter": 0.0}}).groups[0]
    assert g.is_rotary is True
    assert verts(g.powered_verts) == [[0, 0, 0], [5, 30, 0]]
    assert g.powered_cmd_offsets.tolist() == [0, 0, 0, 2, 2]


def test_rotary_arc_converts_surface_length_back_to_degrees():
    # A half circle of radius 1 mm around (0, 1) on a 360 / pi mm cylinder: one
    # degree per millimetre, so y spans 0..2 degrees and the radius stays ~d / 2.
    d = 360.0 / math.pi
    ops = Ops()
    ops.set_power(1.0)
    ops.layer_start("r")
    ops.move_to(0, 0)
    ops.arc_to(0, 2, 0, 1, False)
    ops.layer_end("r")
    g = compile_(ops, {"r": {"rotary_enabled": True, "rotary_diameter": d}}).groups[0]
    p = np.array(verts(g.powered_verts))
    assert np.allclose(np.hypot(p[:, 1], p[:, 2]), d / 2 + 0.05, atol=1e-3)
    theta = np.degrees(np.arctan2(p[:, 1], p[:, 2]))
    assert theta.min() > -1e-3 and theta.max() == pytest.approx(2.0, abs=1e-3)
    assert p[:, 0].max() == pytest.approx(1.0, abs=1e-3)


def test_rotary_wrap_refuses_non_finite_and_huge_angles():
    for angle in (math.inf, 1e12):
        ops = Ops()
        ops.set_power(1.0)
        ops.layer_start("r")
        ops.line_to(1, 0, extra={"A": angle})
        ops.layer_end("r")
        with pytest.raises(ValueError):
            compile_(ops, {"r": {"rotary_enabled": True, "rotary_diameter": 10.0}})
