"""Checks that the G-code of the default dialect and of the dialects the tests use is accepted
by a standard RS274/NGC interpreter (LinuxCNC's stand-alone `rs274`), and that the pocket programs
of the README and of the demo run through it from their first line to their end. Fails when the
interpreter is missing: a check that skips is no check."""
import contextlib
import importlib.util
import io
import math
import os
import re
import pathlib
import shutil
import subprocess
import sys
import tempfile

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.state import AirAssistMode, CoolantMode, PowerMode

HEAD = {"uid": "h", "tool_number": 1, "max_power": 1000}
CONTEXT = {
    "default_head_uid": "h",
    "heads": [HEAD, {"uid": "h2", "tool_number": 2, "max_power": 255}],
    "max_travel_speed": 6000,
    "active_wcs": "G54",
    "layer_wcs": {"L2": "G55"},
    "path_vars": {"job.name": "check"},
    "macros": {
        "layer_start": {"name": "ls", "code": ["(layer of {job.name})", "@include(air)", "@include(nothing)"]},
        "all_macros": {"air": {"name": "air", "code": ["M8", "@include(air)"]}},
    },
}
CUBIC = "G5{x_cmd}{y_cmd} I{i} J{j} P{p} Q{q}{f_command}{s_command}"


def job():
    ops = Ops()
    ops.job_start()
    ops.layer_start("L1")
    ops.set_rapid_rate(9000)
    ops.set_feed_rate(1200)
    ops.set_power(0.5)
    ops.move_to(1.0, 1.0)
    ops.line_to(30.0, 1.0)
    ops.arc_to(30.0, 21.0, 0.0, 10.0, False)
    ops.arc_to(30.0, 1.0, 0.0, -10.0, True)
    ops.bezier_to((35.0, 5.0, 0.0), (40.0, 15.0, 0.0), (45.0, 1.0, 0.0))
    ops.quadratic_bezier_to((50.0, 10.0, 0.0), (55.0, 1.0, 0.0))
    cx, cy, r = 70.0, 20.0, 7.3333
    ops.move_to(cx + r, cy)
    for k in range(24):  # a circle of small arcs whose ends and centres round at the precision
        a0, a1 = 2 * math.pi * k / 24, 2 * math.pi * (k + 1) / 24
        ops.arc_to(cx + r * math.cos(a1), cy + r * math.sin(a1), cx - (cx + r * math.cos(a0)),
                   cy - (cy + r * math.sin(a0)), False)
    ops.layer_end("L1")
    ops.layer_start("L2")
    ops.set_head("h2")
    ops.set_power_mode(PowerMode.CONSTANT)
    ops.set_air_assist(AirAssistMode.ON)
    ops.set_coolant(CoolantMode.MIST)
    ops.move_to(0.0, 30.0)
    ops.scan_to(20.0, 30.0, 0.0, bytes([0, 40, 40, 255, 255, 0, 10] * 3))
    ops.scan_to(20.0, 31.0, 0.0, b"")
    ops.line_to(-0.00004, 31.0, -1e-9)
    ops.dwell(250)
    ops.set_spindle_rpm(12000)
    ops.set_spindle_rpm(8000)
    ops.set_power(0.0)
    ops.line_to(0.0, 40.0, 2.0)
    ops.layer_end("L2")
    ops.job_end()
    return ops


DIALECTS = {
    "default": {},
    "modal_g0_speed": {"modal_feedrate": True, "can_g0_with_speed": True},
    "continuous": {"continuous_laser_mode": True},
    "full_words": {"omit_unchanged_coords": False, "gcode_precision": 4},
    "cubic_and_focus": {"bezier_cubic": CUBIC, "focus_laser_on": "M3 S{power:.0f}"},
    "wcs_and_comments": {"inject_wcs_after_preamble": True, "preamble": ["G21", "G90", "(job {job.name})"],
                         "postscript": ["M5", "M2"], "laser_off": "M5 (off {x})",
                         "dwell": "G4 P{seconds:.3f} ; {milliseconds} ms"},
}
CONTEXTS = {"mm": CONTEXT, "inch": dict(CONTEXT, unit_scale=1 / 25.4), "no_z": dict(CONTEXT, has_z_axis=False)}


ROOT = pathlib.Path(__file__).resolve().parent.parent


def pocket_programs():
    """The README's pocket road, its code block run as it stands, and the demo's planned pocket."""
    blocks = re.findall(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.S)
    (block,) = [b for b in blocks if "to_gcode" in b]
    ns = {}
    cwd = os.getcwd()
    os.chdir(ROOT)
    try:
        with contextlib.redirect_stdout(io.StringIO()):  # the block prints the program's start
            exec(compile(block, "README.md", "exec"), ns)
    finally:
        os.chdir(cwd)
    spec = importlib.util.spec_from_file_location("demo", ROOT / "examples" / "demo.py")
    demo = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(demo)
    return {"readme": ns["program"], "demo": demo.pocket_program()[2]}


def replay(rs274, src, out):
    """rs274's verdict: None when it ran the program to its end, else its messages."""
    r = subprocess.run([rs274, "-n", "2", "-g", str(src), str(out)], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, timeout=120)
    canon = out.read_text() if out.exists() else ""
    if r.returncode == 0 and "PROGRAM_END" in canon:
        return None
    return (r.stdout[-800:] + r.stderr[-800:]).strip() or "no PROGRAM_END"


def main():
    rs274 = shutil.which("rs274")
    if rs274 is None:
        print("rs274 not found: install the Debian package linuxcnc-uspace", file=sys.stderr)
        return 1
    failures = 0
    ops = job()
    with tempfile.TemporaryDirectory() as tmp:
        for dname, dargs in DIALECTS.items():
            for cname, ctx in CONTEXTS.items():
                text = ops.to_gcode(GcodeDialectSpec(**dargs), ctx)["text"]
                if cname == "inch":
                    text = "G20\n" + text
                if "e-" in text or "e+" in text:
                    print(f"{dname}/{cname}: exponent in output", file=sys.stderr)
                    failures += 1
                src = pathlib.Path(tmp) / f"{dname}_{cname}.ngc"
                src.write_text(text)
                out = pathlib.Path(tmp) / f"{dname}_{cname}.out"
                r = subprocess.run([rs274, "-n", "2", "-g", str(src), str(out)], stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, timeout=60)
                ok = r.returncode == 0
                failures += not ok
                lines = text.count("\n")
                print(f"{dname:18s} {cname:5s} {lines:4d} lines: {'accepted' if ok else 'REFUSED'}")
                if not ok:
                    print(r.stdout[-800:], r.stderr[-800:], file=sys.stderr)
        print("pocket programs (first lines, then rs274's verdict):")
        for name, text in pocket_programs().items():
            src = pathlib.Path(tmp) / f"pocket_{name}.ngc"
            src.write_text(text)
            verdict = replay(rs274, src, pathlib.Path(tmp) / f"pocket_{name}.out")
            failures += verdict is not None
            head = " | ".join(text.splitlines()[:7])
            print(f"  {name:6s} {text.count(chr(10)):5d} lines: {head} ... -> "
                  f"{'ran to its end' if verdict is None else 'REFUSED'}")
            if verdict is not None:
                print(verdict, file=sys.stderr)
    print("rs274 check:", "all accepted" if failures == 0 else f"{failures} refused")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
