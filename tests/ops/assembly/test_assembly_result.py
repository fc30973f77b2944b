import struct
import sys

import msgpack
import pytest

import tolvik
from tolvik.ops import Ops
from tolvik.ops.assembly import (Assembler, AssemblyOutput, AssemblyResult, AssemblyWarning,
                                 AssemblyWarningKind)
from tolvik.ops.cut.search import ToolPose
from tolvik.trace import TraceFile


@pytest.fixture
def ops():
    o = Ops()
    o.move_to(0, 0)
    o.line_to(1, 2)
    return o


def records(path):
    data = open(path, "rb").read()
    magic, ver, _, count = struct.unpack("<4sHHI", data[:12])
    assert (magic, ver) == (b"TLVK", 3)
    out, pos = [], 12
    for _ in range(count):
        (n,) = struct.unpack("<I", data[pos:pos + 4])
        out.append(data[pos + 4:pos + 4 + n])
        pos += 4 + n
    assert pos == len(data)
    return out


def test_package_shape():
    a = tolvik.ops.assembly
    assert sys.modules["tolvik.ops.assembly"] is a
    assert not hasattr(a, "__all__")
    assert a.__doc__.splitlines()[0] == "Motion-path assembly: turning raw geometry primitives into Ops."
    children = [n for n, v in vars(a).items() if type(v) is type(sys)]
    assert children == ["adaptive", "contour", "frame", "helix", "material_test_grid", "raster", "shrinkwrap",
                        "profile", "ramp", "slot", "spiral", "toroid", "wavefront"]
    for name in children:
        assert sys.modules[f"tolvik.ops.assembly.{name}"] is getattr(a, name)
    assert issubclass(a.adaptive.RoutingError, Exception)
    for cls in (Assembler, AssemblyOutput, AssemblyResult, AssemblyWarning, AssemblyWarningKind):
        assert cls.__module__ == "tolvik.ops.assembly"


def test_assembler_holds_spec():
    spec = object()
    a = Assembler(spec)
    assert a.spec is spec
    assert repr(Assembler(42)) == "Assembler(int)"


def test_result_from_ops(ops):
    r = AssemblyResult.from_ops(ops, (0, 0, 0), (1, 2, 3))
    assert repr(r) == "AssemblyResult(ops=2 commands, start=(0.000,0.000,0.000), end=(1.000,2.000,3.000))"
    assert r.end.pos == (1.0, 2.0, 3.0) and r.end.heading == 0.0 and isinstance(r.end, ToolPose)
    assert r.start is not r.start
    assert len(r.ops) == 2 and r.trace is None
    assert AssemblyResult().trace is None and len(AssemblyResult().ops) == 0
    for kw, name in [(dict(ops=1), "ops"), (dict(start=(0, 0)), "start"), (dict(end=[0, 0, 0]), "end")]:
        args = dict(ops=ops, start=(0, 0, 0), end=(0, 0, 0)) | kw
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            AssemblyResult.from_ops(**args)


def test_write_trace_without_events(ops, tmp_path):
    path = str(tmp_path / "t.bin")
    r = AssemblyResult.from_ops(ops, (0, 0, 0), (1, 2, 3))
    r.write_trace(path, "contour", "Contour")
    recs = records(path)
    # The root span open is the 52-byte body of the format's worked example.
    assert recs[0] == bytes.fromhex("85a46b696e640aa2696401a6706172656e7400a6736f75726365a8776f726b706c616e"
                                    "a56c6162656caa5374616e64616c6f6e65")
    assert open(path, "rb").read()[12:16] == b"\x34\x00\x00\x00"
    decoded = [msgpack.unpackb(b) for b in recs]
    assert [d["kind"] for d in decoded] == [10, 10, 12, 15, 11, 11]
    assert decoded[1] == {"kind": 10, "id": 2, "parent": 1, "source": "contour", "label": "Contour"}
    assert decoded[3] == {"kind": 15, "seq": 1, "span": 2, "source": "contour",
                          "tool": {"pos_x": 1.0, "pos_y": 2.0, "pos_z": 3.0, "heading": 0.0,
                                   "prev_x": 1.0, "prev_y": 2.0, "prev_z": 3.0}}
    assert b"\xcb\x3f\xf0" in recs[3]  # 1.0 as float 64
    assert decoded[2]["progress"] == {"step_idx": 0, "ops_len": 0, "status": 0}
    assert decoded[5] == {"kind": 11, "id": 1, "parent": 0, "source": "workplan", "label": ""}
    tf = TraceFile(path)
    assert tf.root.children[0].label == "Contour" and [e.kind for e in tf.root.children[0].events] == ["init", "exit"]
    r.write_trace(path, "contour", "Contour")
    assert records(path) == recs


def test_write_trace_failures(ops, tmp_path):
    r = AssemblyResult.from_ops(ops, (0, 0, 0), (0, 0, 0))
    # A trace that cannot be written is an error, not a silent success.
    with pytest.raises(OSError, match="No such file or directory"):
        r.write_trace(str(tmp_path / "missing" / "t.bin"), "s", "l")
    with pytest.raises(OSError, match="Is a directory"):
        r.write_trace(str(tmp_path), "s", "l")
    if sys.platform.startswith("linux"):
        with pytest.raises(OSError, match="No space left on device"):
            r.write_trace("/dev/full", "s", "l")
    for bad, name in [((1, "s", "l"), "path"), ((str(tmp_path / "x"), b"s", "l"), "source"),
                      ((str(tmp_path / "x"), "s", None), "label")]:
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            r.write_trace(*bad)


def test_output(ops):
    out = AssemblyOutput(ops)
    assert (out.is_scalable, out.source_dimensions, out.cleared_fragments, out.warnings, out.material_effects) == \
        (False, None, None, [], None)
    assert len(out.ops) == 2
    assert repr(out) == ("AssemblyOutput(ops_len=2, is_scalable=false, source_dimensions=None, n_fragments=0, "
                         "n_warnings=0)")
    out = AssemblyOutput(ops, True, (10, 20.5), [])
    assert out.cleared_fragments == [] and out.source_dimensions == (10.0, 20.5)
    assert repr(out) == ("AssemblyOutput(ops_len=2, is_scalable=true, source_dimensions=Some((10.0, 20.5)), "
                         "n_fragments=0, n_warnings=0)")
    out = AssemblyOutput(ops, cleared_fragments=[[(0, 0), (1, 0), (1, 1)]])
    assert out.cleared_fragments == [[(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)]]
    for kw, name in [(dict(ops=None), "ops"), (dict(is_scalable=1), "is_scalable"),
                     (dict(source_dimensions=[1, 2]), "source_dimensions"),
                     (dict(cleared_fragments=[[1]]), "cleared_fragments")]:
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            AssemblyOutput(**(dict(ops=ops) | kw))


def test_warning_kind():
    k = AssemblyWarningKind
    assert (int(k.FACE_FAILED), k.FACE_FAILED.value, str(k.FACE_FAILED)) == (0, "face_failed",
                                                                             "AssemblyWarningKind.FACE_FAILED")
    assert (int(k.REGION_FAILED), k.REGION_FAILED.value, repr(k.REGION_FAILED)) == (
        1, "region_failed", "AssemblyWarningKind.REGION_FAILED")
    for cls in (AssemblyWarningKind, AssemblyWarning):
        with pytest.raises(TypeError):
            cls()
