import numpy as np
import pytest

import tolvik.ops.convert as convert
from tolvik.ops import Ops
from tolvik.ops.convert import EncodeOutput, Encoder, GcodeDialectSpec, GcodeSpec, PythonEncoder
from tolvik.ops.state import PowerMode

PARAMS = [
    "laser_on", "laser_off", "tool_change", "set_speed", "travel_move", "linear_move", "arc_cw", "arc_ccw",
    "air_assist_on", "air_assist_off", "bezier_cubic", "spindle_on_cw", "spindle_on_ccw", "spindle_off",
    "coolant_flood", "coolant_mist", "coolant_off", "dwell", "preamble", "postscript",
    "inject_wcs_after_preamble", "can_g0_with_speed", "omit_unchanged_coords", "continuous_laser_mode",
    "modal_feedrate", "gcode_precision", "focus_laser_on",
]


def test_module_order():
    assert convert.__all__ == ["EncodeOutput", "GcodeDialectSpec", "Encoder", "GcodeSpec", "VertexSpec", "SceneSpec",
                               "LayerConfig", "TextureSpec", "ViewSpec", "PythonEncoder", "view"]
    import tolvik.ops.convert.view  # noqa: F401


def test_dialect_repr():
    assert repr(GcodeDialectSpec()) == 'GcodeDialectSpec(laser_on="M4 S{power:.0f}", laser_off="M5", ...)'
    d = GcodeDialectSpec(laser_on='a"\\\t\n\r\0\x01', laser_off="é")
    assert repr(d) == 'GcodeDialectSpec(laser_on="a\\"\\\\\\t\\n\\r\\0\\u{1}", laser_off="é", ...)'


def test_positional_parameters():
    ops = Ops()
    ops.set_feed_rate(10)
    ops.bezier_to((0.0, 1.0, 0.0), (1.0, 1.0, 0.0), (1.0, 0.0, 0.0))
    # The 11th positional parameter is bezier_cubic.
    d = GcodeDialectSpec()
    args = ["M4 S{power:.0f}", "M5", "T{tool_number}", "G1 F{speed:.0f}", "G0{x_cmd}{y_cmd}", "G1{x_cmd}{y_cmd}",
            "G2{x_cmd}{y_cmd} I{i} J{j}", "G3{x_cmd}{y_cmd} I{i} J{j}", "M8", "M9", "G5 X{x} Y{y} I{i} J{j} P{p} Q{q}"]
    assert ops.to_gcode(GcodeDialectSpec(*args), {})["text"].endswith("G5 X1 Y0 I0 J1 P0 Q1\n")
    assert repr(d) == repr(GcodeDialectSpec(*args[:2]))
    # The 27th is focus_laser_on; the empty move line is written, then trimmed from the text's end.
    full = [""] * 18 + [[], [], False, False, True, False, False, 3, "M3 S{power:.0f}"]
    ops = Ops()
    ops.set_power(0.5)
    ops.set_power_mode(PowerMode.CONSTANT)
    ops.line_to(1.0, 0.0)
    out = ops.to_gcode(GcodeDialectSpec(*full), {})
    assert out["text"] == "M3 S0\n" and len(out["machine_code_to_op"]) == 8


@pytest.mark.parametrize(
    "kwargs, kind, message",
    [
        ({"laser_on": 1}, TypeError, "argument 'laser_on'"),
        ({"focus_laser_on": None}, TypeError, "argument 'focus_laser_on'"),
        ({"preamble": "G90"}, TypeError, "argument 'preamble'"),
        ({"postscript": ["M30", 5]}, TypeError, "argument 'postscript'"),
        ({"modal_feedrate": 1}, TypeError, "argument 'modal_feedrate'"),
        ({"gcode_precision": 3.0}, TypeError, "argument 'gcode_precision'"),
        ({"gcode_precision": 256}, OverflowError, "^out of range integral type conversion attempted$"),
        ({"gcode_precision": -1}, OverflowError, "^out of range integral type conversion attempted$"),
        ({"gcode_precision": 2**80}, OverflowError, "int"),
        ({"colour": "x"}, TypeError, "unexpected keyword argument 'colour'"),
    ],
)
def test_dialect_argument_errors(kwargs, kind, message):
    with pytest.raises(kind, match=message):
        GcodeDialectSpec(**kwargs)


def test_dialect_accepted_forms():
    GcodeDialectSpec(preamble=("G21", "G90"), postscript=[], gcode_precision=255, modal_feedrate=np.True_)
    with pytest.raises(TypeError, match="multiple values for argument 'laser_on'"):
        GcodeDialectSpec("M3", laser_on="M4")


def test_machine_code_output():
    out = EncodeOutput.MachineCode("G0 X1\n", bytearray(8), bytearray(4))
    assert out.variant == "MachineCode" and out.text == "G0 X1\n"
    assert out.op_to_machine_code == bytearray(8) and out.machine_code_to_op == bytearray(4)
    assert out.width_px is None and out.height_px is None and out.power_texture is None and out.repr is None
    assert repr(out) == "EncodeOutput.MachineCode"
    lists = EncodeOutput.MachineCode("x", [(0, 1), (-1, 2)], [-5, 3])
    assert lists.op_to_machine_code == bytearray(b"\0\0\0\0\1\0\0\0\xff\xff\xff\xff\2\0\0\0")
    assert lists.machine_code_to_op == bytearray(b"\xff\xff\xff\xff\3\0\0\0")


@pytest.mark.parametrize(
    "args, kind, message",
    [
        ((b"x", bytearray(8), bytearray(4)), TypeError, "argument 'text'"),
        (("x", bytearray(12), bytearray(4)), ValueError, "^op_to_machine_code bytearray length must be a multiple of 8$"),
        (("x", bytearray(8), bytearray(6)), ValueError, "^machine_code_to_op bytearray length must be a multiple of 4$"),
    ],
)
def test_machine_code_errors(args, kind, message):
    with pytest.raises(kind, match=message):
        EncodeOutput.MachineCode(*args)


def test_encoder_classes():
    assert repr(Encoder(42)) == "Encoder(int)"
    d = GcodeDialectSpec()
    spec = GcodeSpec(d, "{")  # the JSON is read only when encoding
    assert spec.dialect is d and spec.context_json == "{"
    assert repr(Encoder(spec)) == "Encoder(GcodeSpec)" and Encoder(spec).spec is spec
    with pytest.raises(TypeError, match="argument 'dialect'"):
        GcodeSpec({}, "{}")
    with pytest.raises(TypeError, match="argument 'context_json'"):
        GcodeSpec(d, {})
    f = print
    p = PythonEncoder(f, 'my "enc"\n')
    assert p.callable is f and p.name == 'my "enc"\n'
    assert repr(p) == 'PythonEncoder("my \\"enc\\"\\n")'
    with pytest.raises(TypeError, match="argument 'name'"):
        PythonEncoder(f, 3)
