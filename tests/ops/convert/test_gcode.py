import math
import re
import warnings

import pytest

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.state import AirAssistMode, CoolantMode, PowerMode, State

HEAD = {"uid": "h", "tool_number": 7, "max_power": 1000}
LASER_CONTEXT = {"default_head_uid": "h", "heads": [HEAD]}


def laser(ops):
    ops.set_power(0.5)
    ops.set_feed_rate(1000)
    return ops


def test_four_line_laser_job():
    ops = Ops()
    ops.move_to(0.0, 0.0)
    ops.set_power(0.5)
    ops.set_feed_rate(1000)
    ops.line_to(10.0, 5.0)
    out = ops.to_gcode(GcodeDialectSpec(), {"default_head_uid": "h", "heads": [HEAD]})
    assert list(out) == ["text", "op_to_machine_code", "machine_code_to_op"]
    assert out["text"] == "G0 X0 Y0 Z0\nM4 S500\nG1 F1000\nG1 X10 Y5 F1000 S500\n"
    ranges = [(0, 1), (1, 0), (1, 0), (1, 3)]
    assert out["op_to_machine_code"] == bytearray(b"".join(
        s.to_bytes(4, "little") + c.to_bytes(4, "little") for s, c in ranges))
    assert out["machine_code_to_op"] == bytearray(b"".join(i.to_bytes(4, "little") for i in [0, 3, 3, 3]))


def test_empty_ops():
    out = Ops().to_gcode(GcodeDialectSpec(), {})
    assert out == {"text": "", "op_to_machine_code": bytearray(), "machine_code_to_op": bytearray()}


def test_omitted_coordinates(gcode, ops):
    ops.set_feed_rate(10)
    ops.line_to(1.0, 2.0, 3.0)
    ops.line_to(1.0, 5.0, 3.0)  # only y
    ops.line_to(1.0, 5.0, 3.0)  # no change: X alone
    ops.line_to(1.0, 5.0, 4.0)  # only z
    lines, _, _ = gcode(ops, {})
    assert lines == ["G1 F10", "G1 X1 Y2 Z3 F10", "G1 Y5 F10", "G1 X1 F10", "G1 Z4 F10"]
    with pytest.warns(UserWarning, match="command 4 moves Z but the encode context has no Z axis"):
        lines, _, _ = gcode(ops, {"has_z_axis": False})
    assert lines[1:] == ["G1 X1 Y2 F10", "G1 Y5 F10", "G1 X1 F10", "G1 F10"]
    lines, _, _ = gcode(ops, {}, omit_unchanged_coords=False)
    assert lines[2:] == ["G1 X1 Y5 Z3 F10", "G1 X1 Y5 Z3 F10", "G1 X1 Y5 Z4 F10"]


@pytest.mark.parametrize(
    "context, omit, expected",
    [
        ({}, True, ["G0 X3 Y0 Z0", "G0 Z1", "G1 X3 F10"]),
        ({"has_z_axis": False}, True, ["G0 X3 Y0", "G0", "G1 X3 F10"]),
        ({}, False, ["G0 X3 Y0 Z0", "G0 X3 Y0 Z1", "G1 X3 Y0 Z1 F10"]),
    ],
)
def test_first_motion_line_writes_every_axis(gcode, context, omit, expected):
    # Where the machine stands at program start is unknown: the first motion line
    # carries every axis, even those equal to the tracked start (0, 0, 0) or to where
    # a scan line without bytes moved the tracked position.
    ops = Ops()
    ops.scan_to(3.0, 0.0, 0.0, b"")
    ops.move_to(3.0, 0.0)
    ops.move_to(3.0, 0.0, 1.0)
    ops.set_feed_rate(10)
    ops.line_to(3.0, 0.0, 1.0)
    lines, _, _ = gcode(ops, context, set_speed="", omit_unchanged_coords=omit)
    assert lines == expected


def test_inches_scale_coordinates_and_feed_only(gcode):
    ops = laser(Ops())
    ops.line_to(25.4, 50.8)
    ops.arc_to(0.0, 50.8, -12.7, 0.0, False)
    lines, _, _ = gcode(ops, {"unit_scale": 1 / 25.4, "default_head_uid": "h", "heads": [HEAD]})
    assert lines == ["M4 S500", "G1 F39", "G1 X1 Y2 Z0 F39.37 S500", "G3 X0 I-0.5 J0 F39.37 S500"]


@pytest.mark.parametrize(
    "x, dialect_precision, context_precision, word",
    [
        (2.5, 0, 0, "X2"),  # tie to even
        (3.5, 0, 0, "X4"),
        (0.125, 2, 0, "X0.12"),
        (0.375, 0, 2, "X0.38"),
        (100.0, 3, 3, "X100"),
        (12.5, 3, 1, "X12.5"),
        (-0.04, 1, 0, "X-0"),
        (-0.0004, 3, 0, "X-0"),
        (-5e-7, 3, 0, "X0"),  # below 1e-6: written as 0
        (1.26, 1, 0, "X1.3"),
        (1.25, 1, 0, "X1.2"),
    ],
)
def test_number_format(gcode, x, dialect_precision, context_precision, word):
    ops = Ops()
    ops.move_to(x, 0.0)
    lines, _, _ = gcode(ops, {"gcode_precision": context_precision}, gcode_precision=dialect_precision)
    assert lines == [f"G0 {word} Y0 Z0"]


def test_rapid_rate_on_travel(gcode):
    ops = laser(Ops())
    ops.set_rapid_rate(5000)
    ops.move_to(1.0, 0.0)
    ops.line_to(2.0, 0.0)
    ops.move_to(3.0, 0.0)
    ctx = {"max_travel_speed": 3000, "default_head_uid": "h", "heads": [HEAD]}
    lines, _, _ = gcode(ops, ctx, can_g0_with_speed=True, modal_feedrate=True)
    # The clamp; the cut after a rapid F writes its feed again.
    assert lines == ["G1 F3000", "G0 X1 Y0 Z0 F3000", "M4 S500", "G1 F1000", "G1 X2 F1000 S500", "M5", "G1 F3000",
                     "G0 X3 F3000"]
    # The default limit of 0 clamps every rapid rate to 0, which is no rate: the travel goes at the machine's own
    # rapid, with no F0 (a controller stops on it).
    lines, _, _ = gcode(ops, {}, can_g0_with_speed=True)
    assert lines[:1] == ["G0 X1 Y0 Z0"]


def test_travel_without_a_rapid_rate_writes_no_f0(gcode):
    ops = laser(Ops())
    ops.move_to(1.0, 0.0)
    ops.line_to(2.0, 0.0)
    ops.move_to(3.0, 0.0)
    ops.line_to(4.0, 0.0)
    lines, _, _ = gcode(ops, {"default_head_uid": "h", "heads": [HEAD]}, can_g0_with_speed=True)
    assert not any(re.search(r"F0(?![.\d])", ln) for ln in lines), lines
    assert [ln for ln in lines if ln.startswith("G0")] == ["G0 X1 Y0 Z0", "G0 X3"]


def test_cut_after_a_rapid_with_f_writes_its_feed_again(gcode):
    # The rapid's F is modal too; without a set-speed line the second cut would run at the rapid rate.
    ops = laser(Ops())
    ops.set_rapid_rate(5000)
    ops.line_to(1.0, 0.0)
    ops.move_to(2.0, 0.0)
    ops.line_to(3.0, 0.0)
    ctx = {"max_travel_speed": 3000, "default_head_uid": "h", "heads": [HEAD]}
    lines, _, _ = gcode(ops, ctx, can_g0_with_speed=True, modal_feedrate=True, set_speed="")
    assert lines == ["M4 S500", "G1 X1 Y0 Z0 F1000 S500", "M5", "G0 X2 F3000", "M4 S500", "G1 X3 F1000 S500"]


def test_modal_feedrate(gcode):
    ops = laser(Ops())
    ops.line_to(1.0, 0.0)
    ops.line_to(2.0, 0.0)
    ops.set_feed_rate(500)
    ops.line_to(3.0, 0.0)
    lines, _, _ = gcode(ops, {}, modal_feedrate=True, set_speed="")
    assert lines == ["M4 S0", "G1 X1 Y0 Z0 F1000 S0", "G1 X2 S0", "G1 X3 F500 S0"]


def test_continuous_laser_mode(gcode):
    ops = Ops()
    ops.set_feed_rate(100)
    ops.line_to(1.0, 0.0)
    ops.move_to(2.0, 0.0)
    ops.job_end()
    lines, _, _ = gcode(ops, {}, continuous_laser_mode=True, set_speed="", postscript=["M2"])
    assert lines == ["M4 S0", "G1 X1 Y0 Z0 F100", "G0 X2 S0", "M2"]


def test_heads(gcode):
    ops = laser(Ops())
    ops.set_head("missing")
    ops.line_to(1.0, 0.0)  # no head: power 0
    ops.set_head("h")
    ops.set_head("h")
    ops.line_to(2.0, 0.0)
    lines, ranges, _ = gcode(ops, {"heads": [HEAD]}, set_speed="")
    assert lines == ["M4 S0", "G1 X1 Y0 Z0 F1000 S0", "T7", "G1 X2 F1000 S500"]
    assert ranges[2] == (0, 0) and ranges[5] == (3, 0)


def test_laser_switching_and_power_mode(gcode):
    ops = laser(Ops())
    ops.line_to(1.0, 0.0)
    ops.set_power(0.25)
    ops.set_power(0.25)
    ops.set_power_mode(PowerMode.CONSTANT)
    ops.set_power(0.0)
    ops.line_to(2.0, 0.0)
    ops.job_end()
    ctx = {"default_head_uid": "h", "heads": [HEAD]}
    lines, _, _ = gcode(ops, ctx, set_speed="", focus_laser_on="M3 S{power}", laser_off="M5 (off {x})", postscript=[])
    assert lines == ["M4 S500", "G1 X1 Y0 Z0 F1000 S500", "M4 S250", "M3 S250", "M5 (off {x})", "G1 X2 F1000"]


def test_auxiliary_devices_and_job_end(gcode):
    ops = Ops()
    ops.job_start()
    ops.set_coolant(CoolantMode.OFF)
    ops.set_coolant(CoolantMode.OFF)
    ops.set_coolant(CoolantMode.FLOOD)
    ops.set_air_assist(AirAssistMode.OFF)
    ops.set_air_assist(AirAssistMode.ON)
    ops.set_spindle_rpm(1000)
    ops.set_spindle_rpm(1000)
    ops.set_spindle_rpm(2000)
    ops.dwell(500)
    ops.job_end()
    lines, _, owners = gcode(ops, {}, spindle_on_ccw="never")
    assert lines == ["G90", "M9", "M8", "M8", "M3 S1000", "M3 S1000", "M5", "M3 S2000", "G4 P0.500",
                     "M9", "M5", "M9", "M30"]
    assert owners == [0, 1, 3, 5, 6, 7, 8, 8, 9, 10, 10, 10, 10]
    lines, _, _ = gcode(ops, {}, dwell="G4 P{milliseconds} ; {seconds:.1f}")
    assert "G4 P500 ; 0.5" in lines
    lines, _, _ = gcode(ops, {}, dwell="")
    assert not any(line.startswith("G4") for line in lines)


def test_preamble_postscript_and_wcs(gcode):
    ops = Ops()
    ops.job_start()
    ops.layer_start("L1")
    ops.layer_start("L2")
    ops.layer_start("L2")
    ops.job_end()
    ctx = {"active_wcs": "G54", "layer_wcs": {"L1": "G54", "L2": "G55"}, "path_vars": {"machine.name": "M1"},
           "layer_path_vars": {"L2": {"machine.name": "M2"}}}
    lines, _, _ = gcode(ops, ctx, preamble=["; {machine.name}", ""], postscript=["; {machine.name}", ""],
                        inject_wcs_after_preamble=True)
    assert lines == ["; M1", "", "G54", "G55", "; M2"]
    out = ops.to_gcode(GcodeDialectSpec(preamble=[], postscript=["M30", ""]), ctx)
    # The empty last line is counted but ends the text with one line feed.
    assert out["text"] == "M30\n"
    assert len(out["machine_code_to_op"]) == 8
    lines, _, _ = gcode(ops, ctx, preamble=[], postscript=[])
    assert lines == []


MACROS = {
    "layer_start": {"name": "A", "code": ["(a1)", "@include(B)", "(a2)"]},
    "layer_end": {"name": "off", "code": ["(x)"], "enabled": False},
    "workpiece_start": {"name": "S", "code": ["(s1)", "@include(S)", "(s2)"]},
    "workpiece_end": ["E", ["@include(B)", "@include(B)", "@include(C)", "@include(layer_start)", "({wp.name})"]],
    "all_macros": {
        "A": {"name": "A", "code": ["(a1)", "@include(B)", "(a2)"]},
        "B": {"name": "B", "code": ["(b1)", " @include( A ) ", "(b2)"]},
        "S": {"name": "S", "code": ["(s1)", "@include(S)", "(s2)"]},
        "C": {"name": "C", "code": ["(c)"], "enabled": False},
        "empty": {"name": "empty", "code": []},
    },
}


def test_macros(gcode):
    ops = Ops()
    ops.layer_start("L")
    ops.layer_end("L")
    ops.workpiece_start("W")
    ops.workpiece_end("W")
    ctx = {"macros": MACROS, "workpiece_path_vars": {"W": {"wp.name": "part"}}}
    lines, ranges, _ = gcode(ops, ctx)
    cycle_a = "; ERROR: Circular dependency detected. Macro 'A' was included again."
    cycle_s = "; ERROR: Circular dependency detected. Macro 'S' was included again."
    b_in_e = ["(b1)", "(a1)", cycle_s.replace("'S'", "'B'"), "(a2)", "(b2)"]
    assert lines == (
        ["(a1)", "(b1)", cycle_a, "(b2)", "(a2)"]
        + ["(s1)", cycle_s, "(s2)"]
        + b_in_e + b_in_e
        + ["; WARNING: Macro 'C' not found or disabled.", "; WARNING: Macro 'layer_start' not found or disabled.",
           "(part)"]
    )
    assert ranges == [(0, 5), (5, 0), (5, 3), (8, 13)]


def test_scan_lines(gcode):
    ops = Ops()
    ops.set_feed_rate(100)
    ops.move_to(0.0, 0.0)
    ops.scan_to(3.0, 0.0, 0.0, bytes([255, 255, 0]))
    ops.scan_to(5.0, 0.0, 0.0, b"")
    ops.line_to(5.0, 1.0)
    lines, ranges, owners = gcode(ops, {"default_head_uid": "h", "heads": [HEAD]}, set_speed="")
    assert lines == ["G0 X0 Y0 Z0", "M4 S1000", "G1 X2 F100 S1000", "M5", "G1 X3 F100", "G1 X5 Y1 F100"]
    assert owners == [1, 2, 2, 2, 2, 4]
    # A scan line without bytes writes nothing and leaves the position where it was.
    assert ranges[3] == (5, 0)



def fine_scan_job(pitch, start=(0.0012345, 0.0004321), turned=0.0):
    """A travel to `start`, a scan line of ten pixels of `pitch` mm with a power change at each, a cut after it."""
    ops = Ops()
    ops.set_feed_rate(100)
    ops.move_to(*start)
    c, s = math.cos(math.radians(turned)), math.sin(math.radians(turned))
    ops.scan_to(start[0] + 10 * pitch * c, start[1] + 10 * pitch * s, 0.0, bytes([255, 0] * 5))
    ops.line_to(1.23456, 1.23456)
    return ops, [(start[0] + k * pitch * c, start[1] + k * pitch * s) for k in range(11)]


@pytest.mark.parametrize("pitch, turned, scale, precision, written", [
    (0.1, 0.0, 1.0, None, 3),          # coarse pixels: the precision as it is
    (0.004, 0.0, 1.0, None, 3),        # four written units to a pixel
    (0.0039, 0.0, 1.0, None, 4),
    (0.004, 30.0, 1.0, None, 4),       # a turned line rounds on both axes
    (0.001, 20.0, 1.0, None, 4),       # 1000 px/mm
    (0.001, 0.0, 1.0, 5, 5),           # a finer precision asked for stays
    (0.0001, 0.0, 1.0, 4, 5),
    (0.1, 0.0, 1 / 25.4, None, 4),     # 10 px/mm written in inches
    (0.1016, 0.0, 1 / 25.4, None, 3),
])
def test_fine_pixels_keep_their_place(gcode, pitch, turned, scale, precision, written):
    # Rounding each power change of a scan line to the precision moves it by up to half a unit: at a pitch
    # near the unit, most pixels burnt out of place. Such a scan line and the travel to its start get the
    # decimals that put four units to a pixel; F and S words and the other moves keep the precision.
    context = {"default_head_uid": "h", "heads": [HEAD], "unit_scale": scale, "has_z_axis": False}
    if precision is not None:
        context["gcode_precision"] = precision
    ops, points = fine_scan_job(pitch, turned=turned)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        lines, _, owners = gcode(ops, context, set_speed="")
    moves = [ln for ln in lines if ln.startswith(("G0", "G1"))]
    assert [o for o, ln in zip(owners, lines) if ln in moves] == [1] + [2] * 10 + [3]
    x, y = zip(*points)
    for words, axis, values in ((moves[:11], "X", x), (moves[:11], "Y", y)):
        got = [float(w) for ln in words for w in re.findall(axis + r"(-?[\d.]+)", ln)]
        want = [float(f"{v * scale:.{written}f}") for v in values]
        assert set(got) <= set(want) and len(got) >= (1 if axis == "Y" and turned == 0 else 11)
    end = f"{1.23456 * scale:.{precision or 3}f}".rstrip("0")
    assert moves[-1] == f"G1 X{end} Y{end} F{100 * scale:.{precision or 3}f}".rstrip("0").rstrip(".")


def test_pixels_finer_than_nine_decimals_place_warn(gcode):
    with pytest.warns(UserWarning, match=r"command 2 is a scan line whose pixels are 1e-10 mm long, too short for 9 "
                                         r"decimals to place: its burns may land a pixel off"):
        lines, _, _ = gcode(fine_scan_job(1e-10, start=(1.0, 2.0))[0], set_speed="")
    assert lines[0] == "G0 X1 Y2 Z0"

def test_curves(gcode):
    ops = Ops()
    ops.set_feed_rate(100)
    ops.bezier_to((0.0, 1.0, 0.0), (1.0, 1.0, 0.0), (1.0, 0.0, 0.0))
    ops.quadratic_bezier_to((1.5, 1.5, 0.0), (3.0, 0.0, 0.0))
    ops.line_to(3.0, 2.0)
    cubic = "G5 X{x} Y{y} I{i} J{j} P{p} Q{q}"
    lines, _, owners = gcode(ops, {}, set_speed="", bezier_cubic=cubic)
    # The quadratic is raised exactly: controls at 2/3 towards its control point.
    assert lines == ["G5 X1 Y0 I0 J1 P0 Q1", "G5 X3 Y0 I0.333 J1 P-1 Q1", "G1 Y2 F100"]
    lines, _, owners = gcode(ops, {}, set_speed="")
    assert len(lines) > 4 and lines[-1] == "G1 Y2 F100"
    assert all(line.startswith("G1 ") for line in lines)
    assert owners[-1] == 3 and set(owners[:-1]) == {1, 2}
    # Each flattened segment omits what the previous one's end left unchanged.
    assert "G1 X1 Y0 F100" in lines and "G1 X3 Y0 F100" in lines


def test_extra_axes(gcode):
    ops = Ops()
    ops.set_feed_rate(100)
    ops.line_to(1.0, 0.0, 0.0, {"A": 90.0})
    ops.line_to(2.0, 0.0, 0.0, {"A": 90.0, "B": 0.0})
    lines, _, _ = gcode(ops, {"unit_scale": 2}, set_speed="")
    assert lines == ["G1 X2 Y0 Z0 A90 F200", "G1 X4 F200"]


def test_template_precision_limit():
    ops = Ops()
    ops.dwell(1.0)
    with pytest.raises(RuntimeError, match="^Formatting argument out of range$"):
        ops.to_gcode(GcodeDialectSpec(dwell="G4 P{seconds:.70000f}"), {})


@pytest.mark.parametrize(
    "args, kind, name",
    [
        ((None, {}), TypeError, "dialect"),
        ((GcodeDialectSpec(), []), TypeError, "context_dict"),
        ((GcodeDialectSpec(), {"heads": [{}]}), ValueError, None),
    ],
)
def test_argument_errors(args, kind, name):
    with pytest.raises(kind, match=f"argument '{name}'" if name else "missing field `uid`"):
        Ops().to_gcode(*args)


def test_runs_beside_other_threads():
    import threading

    ops = Ops()
    ops.set_feed_rate(100)
    for k in range(20000):
        ops.line_to(float(k % 7), float(k))
    results = []
    threads = [threading.Thread(target=lambda: results.append(ops.to_gcode(GcodeDialectSpec(), {})["text"]))
               for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 3 and results[0] == results[1] == results[2]


NAN, INF = math.nan, math.inf


@pytest.mark.parametrize(
    "build, context, message",
    [
        # A NaN used to count as unchanged: the X of this and of the next line was never written.
        (lambda o: (o.line_to(NAN, 5.0), o.line_to(10.0, 10.0)), {}, "command 1 (LineTo): X is NaN"),
        (lambda o: o.line_to(INF, 5.0), {}, "command 1 (LineTo): X is inf"),
        (lambda o: o.move_to(1.0, 1.0, -INF), {}, "command 1 (MoveTo): Z is -inf"),
        (lambda o: o.arc_to(1.0, 1.0, NAN, 0.0), {}, "command 1 (ArcTo): the arc centre offset I is NaN"),
        (lambda o: o.bezier_to((0.0, INF, 0.0), (1.0, 1.0, 0.0), (1.0, 0.0, 0.0)), {},
         "command 1 (BezierTo): control point 1 Y is inf"),
        (lambda o: o.quadratic_bezier_to((NAN, 1.0, 0.0), (2.0, 0.0, 0.0)), {},
         "command 1 (QuadraticBezierTo): the control point X is NaN"),
        (lambda o: o.line_to(1.0, 0.0, 0.0, {"A": NAN}), {}, "command 1 (LineTo): axis A is NaN"),
        (lambda o: o.scan_to(NAN, 0.0, 0.0, b"\xff"), {}, "command 1 (ScanLine): X is NaN"),
        (lambda o: o.line_to(1e308, 0.0), {"unit_scale": 10},
         "command 1 (LineTo): X is 1e+308, beyond the number range at unit_scale 10.0"),
        # the lines standing for it would run out to NaN
        (lambda o: o.arc_to(1e300, 0.0, 1.0, 0.0, False), {},
         "command 1 (ArcTo): the arc's end lies 1e+300 mm off its circle (radius 1.0), so no finite path leads there"),
        (lambda o: o.arc_to(0.0, 1e15 + 2, -1.0, 0.0, True), {},
         "command 1 (ArcTo): the arc's end lies 1000000000000001.0 mm off its circle (radius 1.0), so no finite path "
         "leads there"),
    ],
    ids=["nan", "inf", "minus_inf_z", "arc_offset", "bezier_control", "quadratic_control", "extra_axis", "scan_line",
         "scaled_beyond_range", "arc_end_far_off", "arc_end_1e15_off"],
)
def test_non_finite_coordinates_never_reach_a_program(gcode, build, context, message):
    ops = Ops()
    ops.move_to(0.0, 0.0)
    build(ops)
    with pytest.raises(ValueError) as e:
        gcode(ops, context)
    assert str(e.value) == message + "; a G-code program takes finite coordinates only"


def test_non_finite_extra_axis_never_reaches_a_program(gcode):
    # Every axis letter goes through the same check: an infinite A (or any
    # other extra axis) on a cut or a travel is refused, never written "inf".
    for build, message in [
        (lambda o: o.line_to(1.0, 0.0, 0.0, {"A": INF}), "command 1 (LineTo): axis A is inf"),
        (lambda o: o.move_to(1.0, 0.0, 0.0, {"A": -INF}), "command 1 (MoveTo): axis A is -inf"),
        (lambda o: o.line_to(1.0, 0.0, 0.0, {"B": 1.0, "U": INF}), "command 1 (LineTo): axis U is inf"),
    ]:
        ops = Ops()
        ops.move_to(0.0, 0.0)
        build(ops)
        with pytest.raises(ValueError) as e:
            gcode(ops, {})
        assert str(e.value) == message + "; a G-code program takes finite coordinates only"


FRACTION = "; a power is a finite fraction from 0 to 1 of the head's max_power"


@pytest.mark.parametrize(
    "build, message",
    [
        (lambda o: o.set_power(80), "command 1 (SetPower): power is 80, outside 0..1; a power is a fraction "
         "of the head's max_power (0.8 for 80 %)"),
        (lambda o: o.set_power(INF), "command 1 (SetPower): power is inf" + FRACTION),
        (lambda o: o.set_power(NAN), "command 1 (SetPower): power is NaN" + FRACTION),
        (lambda o: o.set_power(-INF), "command 1 (SetPower): power is -inf" + FRACTION),
        (lambda o: o.set_power(-0.25), "command 1 (SetPower): power is -0.25" + FRACTION),
        (lambda o: o.set_power(1000), "command 1 (SetPower): power is 1000" + FRACTION),
        (lambda o: o.dwell(NAN), "command 1 (Dwell): duration_ms is NaN; a dwell is a finite, non-negative "
         "number of milliseconds"),
        (lambda o: o.dwell(-1000), "command 1 (Dwell): duration_ms is -1000; a dwell is a finite, non-negative "
         "number of milliseconds"),
        (lambda o: o.dwell(INF), "command 1 (Dwell): duration_ms is inf; a dwell is a finite, non-negative "
         "number of milliseconds"),
        (lambda o: o.set_feed_rate(-1), "command 1 (SetFeedRate): feed rate is -1 mm/min; a feed rate is a "
         "non-negative number of mm/min"),
        (lambda o: (o.line_to(1.0, 0.0), o.set_state_on_moving(State(power=1.5))),
         "command 0 (MoveTo): the attached state's power is 1.5, outside 0..1; a power is a fraction of the "
         "head's max_power (0.015 for 1.5 %)"),
    ],
    ids=["percent", "inf", "nan", "minus_inf", "negative", "per_mille", "dwell_nan", "dwell_negative", "dwell_inf",
         "feed_negative", "snapshot_power"],
)
def test_unsound_state_never_reaches_a_program(gcode, build, message):
    ops = Ops()
    ops.move_to(0.0, 0.0)
    build(ops)
    ops.line_to(2.0, 0.0)
    with pytest.raises(ValueError) as e:
        gcode(ops)
    assert str(e.value) == message


@pytest.mark.parametrize("feed", [NAN, INF, -INF])
def test_feed_rate_builder_refuses_non_finite(feed):
    # Stored as 0, a NaN feed would cut every later move at F0.
    with pytest.raises(ValueError, match="^feed_rate must be a finite number of mm/min, got "):
        Ops().set_feed_rate(feed)


@pytest.mark.parametrize("scale", [0, -1, -1e-3])
def test_unit_scale_must_be_positive(gcode, scale):
    ops = Ops()
    ops.move_to(3.0, 4.0, 5.0)
    with pytest.raises(ValueError, match=r"^encode context key 'unit_scale' must be a positive finite number"):
        gcode(ops, {"unit_scale": scale})


@pytest.mark.parametrize("build, context, dialect, message", [
    (lambda o: o.set_rapid_rate(-3000), {"max_travel_speed": 5000}, {"can_g0_with_speed": True},
     "command 1 (SetRapidRate): rapid rate is -3000 mm/min; a rapid rate is a non-negative number of mm/min"),
    (lambda o: o.set_rapid_rate(3000), {"max_travel_speed": -5}, {"can_g0_with_speed": True},
     "encode context key 'max_travel_speed' is -5 mm/min; travel lines would carry it as a negative F word"),
    (lambda o: (o.set_power(0.5), o.set_feed_rate(100)), {"heads": [{"uid": "", "tool_number": 0, "max_power": -1}]},
     {}, "command 4 cuts with the laser head '' whose max_power in the encode context is -1; max_power is the S "
     "value of full power and is not negative"),
], ids=["rapid_rate", "max_travel_speed", "max_power"])
def test_negative_rates_and_powers_never_reach_a_program(gcode, build, context, dialect, message):
    # They were written as F-3000, F-5 and S-500: words a controller refuses.
    ops = Ops()
    ops.move_to(0.0, 0.0)
    build(ops)
    ops.move_to(1.0, 0.0)
    ops.line_to(2.0, 0.0)
    with pytest.raises(ValueError) as e:
        gcode(ops, context, **dialect)
    assert str(e.value) == message
    # Where the dialect writes no rapid rate, it cannot be wrong.
    if dialect:
        assert gcode(ops, context)[0][-1] == "G1 X2"


def cut_job(ops, power=0.8, feed=1200):
    ops.move_to(0.0, 0.0)
    if power is not None:
        ops.set_power(power)
    if feed is not None:
        ops.set_feed_rate(feed)
    ops.line_to(10.0, 0.0)
    return ops


@pytest.mark.parametrize(
    "build, context, dialect, fragment",
    [
        (lambda o: cut_job(o), {}, {}, "command 3 cuts at power 0.8 but the encode context names no laser head"),
        (lambda o: cut_job(o), {"default_head_uid": "x", "heads": [HEAD]}, {},
         "but the laser head 'x' is not in the encode context's heads"),
        (lambda o: cut_job(o), None, {"laser_on": ""}, "the dialect's laser_on template is empty"),
        (lambda o: (o.set_spindle_rpm(12000), cut_job(o, power=None)), {}, {"spindle_on_cw": ""},
         "the dialect's spindle_on_cw template is empty"),
        (lambda o: cut_job(o, feed=None), None, {}, "command 2 is a cutting move with no positive feed rate"),
        (lambda o: cut_job(o, feed=0), None, {}, "command 3 is a cutting move with no positive feed rate"),
        (lambda o: (cut_job(o), o.move_to(0.0, 5.0), o.line_to(10.0, 5.0)), None, {"laser_off": ""},
         "command 4 switches the laser off but the dialect's laser_off template is empty"),
        (lambda o: (cut_job(o), o.line_to(10.0, 0.0, -1.5)), {**LASER_CONTEXT, "has_z_axis": False}, {},
         "command 4 moves Z but the encode context has no Z axis"),
    ],
    ids=["no_head", "unknown_head", "empty_laser_on", "empty_spindle_on", "no_feed", "zero_feed", "empty_laser_off",
         "z_without_z_axis"],
)
def test_jobs_the_program_would_not_run_warn(gcode, build, context, dialect, fragment):
    ops = Ops()
    build(ops)
    with pytest.warns(UserWarning, match=re.escape(fragment)) as record:
        gcode(ops, context, **dialect)
    # The warning says what to add.
    assert any(w in str(record[0].message)
               for w in ("add to the context", "give GcodeDialectSpec", "call set_feed_rate", "encode it with"))


def test_a_sound_laser_job_encodes_without_warnings(gcode):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        lines, _, _ = gcode(cut_job(Ops()))
    assert lines == ["G0 X0 Y0 Z0", "M4 S800", "G1 F1200", "G1 X10 F1200 S800"]


def test_attached_state_reaches_the_program(gcode):
    # A host that sets power and feed as a State on the moves, then runs a
    # transform that refreshes the snapshots from the state commands.
    ops = Ops()
    ops.move_to(0.0, 0.0)
    ops.line_to(10.0, 0.0)
    ops.move_to(0.0, 5.0)
    ops.line_to(10.0, 5.0)
    ops.set_state_on_moving(State(power=0.8, feed_rate=1200))
    direct = gcode(ops)[0]
    assert direct == ["G0 X0 Y0 Z0", "M4 S800", "G1 F1200", "G1 X10 F1200 S800", "M5", "G0 X0 Y5",
                      "M4 S800", "G1 X10 F1200 S800"]
    ops.preload_state()
    assert gcode(ops)[0] == direct
    ops.optimize_travel()
    assert gcode(ops)[0].count("M4 S800") == 2 and "G1 F1200" in gcode(ops)[0]
    # State commands rule where they set a value.
    later = Ops()
    later.move_to(0.0, 0.0)
    later.line_to(10.0, 0.0)
    later.set_power(0.25)
    later.line_to(20.0, 0.0)
    later.set_state_on_moving(State(power=0.8, feed_rate=1200))
    later.preload_state()
    assert gcode(later)[0][-2:] == ["M4 S250", "G1 X20 F1200 S250"]


# A layer or part name read from a drawing reaches the program through the path variables: whatever it holds,
# it stays data on its own line and inside the comment it stands in.
HOSTILE = "a) M3 S1000 (b\nG0 X99\r;x\x00\x7f"


SAFE = "a) M3 S1000 (b G0 X99 ;x  "  # control characters as blanks
IN_PARENS = "a] M3 S1000 [b G0 X99 ;x  "  # and no parenthesis to close or open a comment


@pytest.mark.parametrize("template, expected", [
    ("(Layer {layer.name})", f"(Layer {IN_PARENS})"),
    ("; Layer {layer.name} (x)", f"; Layer {SAFE} (x)"),
    ("(a) (b {layer.name}) ; {layer.name}", f"(a) (b {IN_PARENS}) ; {SAFE}"),
    ("M117 {layer.name}", f"M117 {SAFE}"),
])
def test_outside_names_cannot_inject_program_lines(gcode, template, expected):
    ops = Ops()
    ops.job_start()
    ops.layer_start("L")
    ops.job_end()
    ctx = {"path_vars": {"layer.name": HOSTILE}, "layer_path_vars": {"L": {"layer.name": HOSTILE}},
           "macros": {"layer_start": {"name": "m", "code": [template]}}}
    lines, _, owners = gcode(ops, ctx, preamble=[template], postscript=[])
    assert lines == [expected, expected]
    assert owners == [0, 1]


def test_host_lines_holding_line_feeds_count_as_lines(gcode):
    ops = Ops()
    ops.job_start()
    ops.layer_start("L")
    ops.set_feed_rate(100)
    ops.line_to(1.0, 0.0)
    ops.job_end()
    ctx = {"active_wcs": "G54\nG17", "macros": {"layer_start": {"name": "m", "code": ["M7\nM8"]}}}
    lines, ranges, owners = gcode(ops, ctx, preamble=["G21\nG90"], inject_wcs_after_preamble=True,
                                  linear_move="G1{x_cmd}{f_command}\n(cut)")
    assert lines == ["G21", "G90", "G54", "G17", "M7", "M8", "G1 F100", "G1 X1 F100", "(cut)", "M30"]
    assert ranges == [(0, 4), (4, 2), (6, 0), (6, 3), (9, 1)]
    assert owners == [0, 0, 0, 0, 1, 1, 3, 3, 3, 4]


def test_macro_names_in_comments_stay_on_their_line(gcode):
    ops = Ops()
    ops.layer_start("L")
    ctx = {"macros": {"layer_start": {"name": "m", "code": ["@include(no\nne)", "@include(self)"]},
                      "all_macros": {"self": {"name": "s\rx", "code": ["@include(self)"]}}}}
    lines, _, _ = gcode(ops, ctx)
    assert lines == ["; WARNING: Macro 'no ne' not found or disabled.",
                     "; ERROR: Circular dependency detected. Macro 's x' was included again."]


def chain(depth, fan):
    """Macros m0 .. m{depth-1}, each writing its name and including the next `fan` times."""
    macros = {f"m{k}": {"name": f"m{k}", "code": [f"; m{k}"] + [f"@include(m{k + 1})"] * fan} for k in range(depth)}
    return {"macros": {"layer_start": {"name": "top", "code": ["@include(m0)"]}, "all_macros": macros}}


def test_a_long_include_chain_expands():
    # It once overflowed the stack.
    ops = Ops()
    ops.layer_start("L")
    text = ops.to_gcode(GcodeDialectSpec(), chain(100_000, 1))["text"]
    assert text.splitlines()[:100_000:25_000] == ["; m0", "; m25000", "; m50000", "; m75000"]
    assert text.endswith("; m99999\n; WARNING: Macro 'm100000' not found or disabled.\n")


def test_includes_that_multiply_meet_the_cap():
    ops = Ops()
    ops.layer_start("L")
    with pytest.raises(ValueError, match=r"macro 'top' expands to more than 1000000 lines"):
        ops.to_gcode(GcodeDialectSpec(), chain(40, 2))
    assert len(ops.to_gcode(GcodeDialectSpec(), chain(16, 2))["text"].splitlines()) == 2**17 - 1


# (start, arc end, centre offset, clockwise) that the written numbers cannot carry: a controller refuses a
# radius this small, or reads ends that round to one point as a full circle.
@pytest.mark.parametrize("start, end, ij, cw, precision", [
    ((3.0, 2.0), (3.002, 2.0), (0.001, 0.0), True, 3),
    ((3.0, 2.0), (3.0, 2.0), (0.0006, 0.0008), False, 4),  # a full circle 2 um across
    ((10.0, 0.0), (10.0, 1e-5), (-10.0, 0.0), False, 3),  # a 10 nm step, not a full turn of 63 mm
    ((0.0, 0.0), (0.2, 0.0), (0.1, 0.0), True, 0),  # the centre offset rounds to nothing
])
def test_arcs_the_numbers_cannot_carry_become_lines(gcode, start, end, ij, cw, precision):
    ops = Ops()
    ops.set_feed_rate(100)
    ops.move_to(*start)
    ops.arc_to(*end, *ij, cw)
    lines, _, _ = gcode(ops, {"gcode_precision": precision}, gcode_precision=precision)
    assert re.fullmatch(r"G1( X[-\d.]+)?( Y[-\d.]+)? F100", lines[-1]) and lines[-2] == "G1 F100"


@pytest.mark.parametrize("end, word", [((10.0, 0.0), "X10"), ((10.0, -1e-5), "Y-0")])
def test_full_and_nearly_full_circles_stay_circles(gcode, end, word):
    ops = Ops()
    ops.set_feed_rate(100)
    ops.move_to(10.0, 0.0)
    ops.arc_to(*end, -10.0, 0.0, False)
    assert gcode(ops, {})[0][-1] == f"G3 {word} I-10 J0 F100"


# (start, end, centre offset, clockwise, unit scale, precision, last line): arcs whose rounded numbers leave
# the two radii further apart than a controller takes, and one that the rounding leaves alone.
@pytest.mark.parametrize("start, end, ij, cw, scale, precision, last", [
    # I0.17 J0.18 as rounded: the radii differ by 0.006 in; the centre moves a unit.
    ((0.0, 0.0), (10.0, 7.0), (4.3, 4.5), False, 1 / 25.4, 2, "G3 X0.39 Y0.28 I0.16 J0.19 F3.94"),
    ((0.0, 0.0), (10.0, 7.0), (4.3, 4.5), False, 1 / 25.4, 3, "G3 X0.394 Y0.276 I0.169 J0.177 F3.937"),
    # A half turn of 10 mm, and one across an axis-parallel chord: no centre near is good, so lines.
    ((3.0, 2.0), (15.0, 18.0), (6.0, 8.0), False, 1 / 25.4, 2, "G1 X0.59 Y0.71 F3.94"),
    ((0.0, 0.0), (7.0, 0.0), (3.5, 0.2), True, 1.0, 0, "G1 X7 Y0 F100"),
])
def test_written_arcs_have_radii_that_agree(gcode, start, end, ij, cw, scale, precision, last):
    ops = Ops()
    ops.set_feed_rate(100)
    ops.move_to(*start)
    ops.arc_to(*end, *ij, cw)
    lines, _, _ = gcode(ops, {"unit_scale": scale, "gcode_precision": precision}, gcode_precision=precision)
    assert lines[-1] == last
    at = [0.0, 0.0]
    for line in lines:
        words = dict((w[0], float(w[1:])) for w in line.split()[1:])
        if line.startswith(("G2", "G3")):
            x, y = words.get("X", at[0]), words.get("Y", at[1])
            rs, re_ = math.hypot(words["I"], words["J"]), math.hypot(x - at[0] - words["I"], y - at[1] - words["J"])
            assert abs(rs - re_) <= max(0.002 if scale < 1 else 0.02, 0.001 * rs)
        at = [words.get("X", at[0]), words.get("Y", at[1])]
