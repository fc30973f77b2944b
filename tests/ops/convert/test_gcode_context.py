import pytest

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec

PREFIX = "Failed to deserialise JSON into EncodeContext: "


def cut(ops):
    ops.set_feed_rate(100)
    ops.set_power(0.5)
    ops.line_to(1.0, 0.0, 2.0)
    return ops


@pytest.mark.parametrize("context", [{}, {"unit_scal": 2, "heads_": 5}])
def test_defaults(gcode, ops, context):
    # No heads: S is 0; precision 3; unit scale 1; Z words written.
    ops.set_feed_rate(100)
    ops.line_to(1.23456, 0.0, 2.0)
    ops.set_power(0.5)
    ops.line_to(2.0, 0.0, 2.0)
    lines, _, _ = gcode(ops, context)
    assert lines == ["G1 F100", "G1 X1.235 Y0 Z2 F100", "M4 S0", "G1 X2 F100 S0"]


@pytest.mark.parametrize(
    "heads",
    [
        [{"uid": "h", "tool_number": 1, "max_power": 100, "extra": [1, {"a": None}]}],
        [["h", 1, 100]],
        [{"uid": "h", "tool_number": 1, "max_power": 100}, {"uid": "h", "tool_number": 2, "max_power": 5}],
    ],
)
def test_head_forms(gcode, ops, heads):
    lines, _, _ = gcode(cut(ops), {"default_head_uid": "h", "heads": heads})
    assert lines == ["M4 S50", "G1 F100", "G1 X1 Y0 Z2 F100 S50"]


def test_integer_scale_and_map_last_key_wins(gcode, ops):
    ops.set_feed_rate(100)
    ops.line_to(1.0, 0.0, 1.0)
    ops.job_start()
    lines, _, _ = gcode(ops, {"unit_scale": 2, "has_z_axis": False, "path_vars": {1: "a", "1": "b"}},
                        preamble=["({1})"])
    assert lines == ["G1 F200", "G1 X2 Y0 F200", "({1})"]


@pytest.mark.parametrize(
    "context, message",
    [
        ({"heads": [{"uid": "h", "tool_number": 1}]}, "missing field `max_power` at line 1 column 41"),
        ({"heads": [{"max_power": 1}]}, "missing field `uid` at line 1 column 27"),
        ({"gcode_precision": 3.5}, "invalid type: floating point `3.5`, expected u8 at line 1 column 23"),
        ({"gcode_precision": -1}, "invalid value: integer `-1`, expected u8 at line 1 column 22"),
        ({"gcode_precision": 300}, "invalid value: integer `300`, expected u8 at line 1 column 23"),
        (
            {"heads": [{"uid": "a", "tool_number": 2**32, "max_power": 1}]},
            "invalid value: integer `4294967296`, expected u32 at line 1 column 49",
        ),
        ({"heads": [["h", 1]]}, "invalid length 2, expected struct LaserHeadSpec with 3 elements at line 1 column 19"),
        ({"heads": [["h", 1, 2, 3]]}, "trailing characters at line 1 column 24"),
        (
            {"macros": {"layer_start": ["m"]}},
            "invalid length 1, expected struct Macro with 3 elements at line 1 column 32",
        ),
        ({"macros": {"all_macros": {"a": {"name": "a"}}}}, "missing field `code` at line 1 column 45"),
        ({"macros": {"all_macros": {"a": None}}}, "invalid type: null, expected struct Macro at line 1 column 36"),
        ({"heads": "x"}, 'invalid type: string "x", expected a sequence at line 1 column 13'),
        ({"macros": 5}, "invalid type: integer `5`, expected struct MacroTable at line 1 column 12"),
        ({"heads": [True]}, "invalid type: boolean `true`, expected struct LaserHeadSpec at line 1 column 15"),
        ({"default_head_uid": None}, "invalid type: null, expected a string at line 1 column 25"),
        ({"has_z_axis": 1}, "invalid type: integer `1`, expected a boolean at line 1 column 16"),
        ({"layer_wcs": []}, "invalid type: sequence, expected a map at line 1 column 15"),
        ({"layer_path_vars": {"L": {"a": 1}}}, "invalid type: integer `1`, expected a string at line 1 column 33"),
        ({"unit_scale": float("nan")}, "expected value at line 1 column 16"),
    ],
)
def test_reader_errors(context, message):
    with pytest.raises(ValueError) as e:
        Ops().to_gcode(GcodeDialectSpec(), context)
    assert str(e.value) == PREFIX + message


def test_recursion_limit():
    # The context object is level 1; the 129th level is refused.
    def nest(n):
        v = []
        for _ in range(n):
            v = [v]
        return v

    Ops().to_gcode(GcodeDialectSpec(), {"x": nest(126)})
    with pytest.raises(ValueError) as e:
        Ops().to_gcode(GcodeDialectSpec(), {"x": nest(127)})
    assert str(e.value) == PREFIX + "recursion limit exceeded at line 1 column 134"


def test_dumps_errors_propagate():
    with pytest.raises(TypeError, match="not JSON serializable"):
        Ops().to_gcode(GcodeDialectSpec(), {"a": object()})
