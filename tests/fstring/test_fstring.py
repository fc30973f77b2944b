import pytest

from tolvik import fstring
from tolvik.fstring import parse_include_directive, render_named, resolve_path_vars


def test_module_names():
    assert fstring.__all__ == ["parse_include_directive", "render_named", "resolve_path_vars"]


@pytest.mark.parametrize(
    "template, value, expected",
    [
        ("{x}", "1.50", "1.50"),
        ("{x:}", "1.50", "1.5"),
        ("{x:.2f}", "1.50", "1.50"),
        ("{x:d}", "1.50", "1"),
        ("{x:.3f}", "abc", "abc"),
        ("{x:.3f}", " 1", " 1"),  # blanks make it no number
        ("{x:.3}", "0.5", "0.500"),
        ("{x:.+3f}", "0.5", "0.500"),
        ("{x:.+3}", "0.5", "0.5"),
        ("{x:.f}", "2.50", "2.5"),
        ("{x:.}", "2.50", "2.5"),
        ("{x:.3e}", "2.50", "2.5"),
        ("{x:>8}", "2.50", "2.5"),
        ("{x:.2f}", "0.125", "0.12"),
        ("{x:.2f}", "0.375", "0.38"),
        ("{x:.0f}", "2.5", "2"),
        ("{x:.3f}", "-0.0004", "-0.000"),
        ("{x:.1f}", "+1.25", "1.2"),
        ("{x:.2f}", "nan", "NaN"),
        ("{x:.2f}", "-Infinity", "-inf"),
        ("{x:}", "1e21", "1000000000000000000000"),
        ("{x:}", "1e-7", "0.0000001"),
        ("{x:}", "-0", "-0"),
        ("{x:d}", "2.9", "2"),
        ("{x:d}", "-2.9", "-2"),
        ("{x:d}", "1e30", "9223372036854775807"),
        ("{x:d}", "-1e30", "-9223372036854775808"),
        ("{x:d}", "nan", "0"),
        ("{x:.99999999999999999999f}", "1.5", "1.5"),  # too long for 64 bits: no precision
    ],
)
def test_specs(template, value, expected):
    assert render_named(template, {"x": value}) == expected


@pytest.mark.parametrize(
    "template, expected",
    [
        ("", ""),
        ("G90", "G90"),
        ("a {{b}} c", "a {{b}} c"),
        ("{ {x} y", "{ {x} y"),
        ("{ x }", "{ x }"),
        ("{X}", "{X}"),
        ("{machine.name} {job.extents[0]}", "{machine.name} {job.extents[0]}"),
        ("G1 {x} {unset} } {x", "G1 7 {unset} } {x"),
        ("{br}", "{}"),  # an inserted value is not scanned again
    ],
)
def test_named_rendering_verbatim_rules(template, expected):
    vars = {"x": "7", "machine.name": "no", "job.extents[0]": "no", "br": "{}"}
    assert render_named(template, vars) == expected


def test_empty_name_is_a_name():
    assert render_named("<{}>", {"": "e"}) == "<e>"


def test_oversized_precision_fails():
    assert render_named("{x:.65535f}", {"x": "1"}) == "1." + "0" * 65535
    with pytest.raises(ValueError, match="^Formatting argument out of range$"):
        render_named("{x:.65536f}", {"x": "1"})


@pytest.mark.parametrize(
    "template, expected",
    [
        ("{machine.name}/{job.extents[0]}", "M1/5"),
        ("{x_cmd}", "{x_cmd}"),
        ("G4 P{seconds:.3f}", "G4 PS"),  # the whole inner text is the key
        ("G4 P{milliseconds:.3f}", "G4 P{milliseconds:.3f}"),
        ("{seconds:.3f} {machine.name", "S {machine.name"),
        ("{unknown.key}", "{unknown.key}"),
        ("", ""),
    ],
)
def test_path_resolution(template, expected):
    vars = {"machine.name": "M1", "job.extents[0]": "5", "x_cmd": "no", "seconds:.3f": "S"}
    assert resolve_path_vars(template, vars) == expected


@pytest.mark.parametrize(
    "line, expected",
    [
        ("@include(MacroName)", "MacroName"),
        ("  @include( MacroName )\t", "MacroName"),
        ("\u3000@include(a(b))\u00a0", "a(b)"),
        ("@include()", ""),
        ('@include("q")', '"q"'),
        ("@include (MacroName)", None),
        ("@INCLUDE(MacroName)", None),
        ("@include(MacroName) ; note", None),
        ("@include(", None),
        ("G90", None),
    ],
)
def test_include_directive(line, expected):
    assert parse_include_directive(line) == expected


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: render_named(1, {}), "template"),
        (lambda: render_named("x", []), "vars"),
        (lambda: render_named("x", {"a": 1}), "vars"),
        (lambda: render_named("x", {1: "a"}), "vars"),
        (lambda: resolve_path_vars(None, {}), "template"),
        (lambda: resolve_path_vars("x", {"a": None}), "path_vars"),
        (lambda: parse_include_directive(b"@include(x)"), "line"),
    ],
)
def test_argument_errors(call, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        call()
