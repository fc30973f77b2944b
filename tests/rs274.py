"""LinuxCNC's interpreter (``rs274``) as the outside judge of a program, shared by the tests and benches.

An interpreter killed by a signal, or one that leaves no output file, is run once more: both were seen on a
loaded machine, each time on a program it then replayed to its end. A message, an error exit or a second
such stop is the program's fault.
"""
from __future__ import annotations

import math
import re
import shutil
import subprocess
import tempfile
from typing import NamedTuple


def laser_dialect():
    """The laser dialect the road tests write their programs in: M4 with the power as S, M5 off, lines and arcs."""
    from tolvik.ops.convert import GcodeDialectSpec

    return GcodeDialectSpec(
        laser_on="M4 S{power:.0f}", laser_off="M5",
        travel_move="G0{x_cmd}{y_cmd}{f_command}", linear_move="G1{x_cmd}{y_cmd}{f_command}{s_command}",
        arc_cw="G2{x_cmd}{y_cmd} I{i} J{j}{f_command}{s_command}",
        arc_ccw="G3{x_cmd}{y_cmd} I{i} J{j}{f_command}{s_command}",
        preamble=["G21", "G90", "G17"], postscript=["M5", "M2"])


# One laser head whose full power is S1000.
LASER_CONTEXT = {"default_head_uid": "laser", "heads": [{"uid": "laser", "tool_number": 1, "max_power": 1000}]}


_MOTION = re.compile(r"\b(STRAIGHT_TRAVERSE|STRAIGHT_FEED|ARC_FEED)\(([^)]*)\)")


def motions(canon):
    """The motion calls of a replay in order: (name, the XY point it starts from, None before the first, and the
    call's numbers, the end point's X and Y first)."""
    at = None
    for name, args in _MOTION.findall(canon):
        a = [float(v) for v in args.split(",")]
        yield name, at, a
        at = (a[0], a[1])


_CALL = re.compile(r"\b([A-Z][A-Z0-9_]*)\(([^)]*)\)")


def calls(canon):
    """Every canonical call of a replay in order: (name, its numbers; words that are not numbers left out)."""
    for name, args in _CALL.findall(canon):
        yield name, [float(t) for t in args.replace(" ", "").split(",") if t and t[0] in "-0123456789."]


def laser_calls(canon):
    """The calls of a replay with the laser's state after each: (name, numbers, on, S, F)."""
    on, s, f = False, 0.0, 0.0
    for name, a in calls(canon):
        if name == "SET_SPINDLE_SPEED":
            s = a[1]
        elif name == "SET_FEED_RATE":
            f = a[0]
        elif name.startswith("START_SPINDLE"):
            on = True
        elif name == "STOP_SPINDLE_TURNING":
            on = False
        yield name, a, on, s, f


def arc_sweep(start, end, centre, turn):
    """The signed angle (rad) an ARC_FEED from ``start`` to ``end`` turns about ``centre``: ``turn`` > 0
    counter-clockwise, |turn| the number of times it passes its end angle."""
    a0 = math.atan2(start[1] - centre[1], start[0] - centre[0])
    a1 = math.atan2(end[1] - centre[1], end[0] - centre[0])
    sweep = (a1 - a0) % (2 * math.pi) if turn > 0 else -((a0 - a1) % (2 * math.pi))
    return (sweep or math.copysign(2 * math.pi, turn)) + math.copysign(2 * math.pi, turn) * (abs(turn) - 1)


def installed():
    return shutil.which("rs274") is not None


class Replay(NamedTuple):
    returncode: int
    canon: str  # the canonical calls the interpreter wrote, one a line
    said: list[str]  # what it printed besides its progress word

    @property
    def ended(self):
        return self.returncode == 0 and "PROGRAM_END" in self.canon

    def summary(self):
        return f"rs274 stopped (exit status {self.returncode}): " + ("; ".join(self.said[-3:]) or "no PROGRAM_END")


def replay(program, attempts=2, timeout=600):
    """The program as the interpreter runs it (``rs274 -n 2 -g``, no tool table)."""
    text = program if program.endswith("\n") else program + "\n"
    for _ in range(attempts):
        with tempfile.TemporaryDirectory() as d:
            src, out = f"{d}/job.ngc", f"{d}/job.out"
            with open(src, "w") as f:
                f.write(text)
            res = subprocess.run(["rs274", "-n", "2", "-g", src, out], stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=timeout)
            try:
                with open(out) as f:
                    canon = f.read()
            except FileNotFoundError:
                canon = None
        said = [ln.strip() for ln in (res.stdout + res.stderr).splitlines()
                if ln.strip() and ln.strip() != "executing"]
        if res.returncode >= 0 and canon is not None:
            break
    return Replay(res.returncode, canon or "", said)


def feed_paths(program, arc_points=32):
    """The feed moves of a program as the interpreter replays it: a line as its two ends, an arc flattened into
    ``arc_points`` points; asserts that the replay runs to the program's end."""
    res = replay(program)
    assert res.ended, res.summary()
    cuts = []
    for name, at, a in motions(res.canon):
        end = (a[0], a[1])
        if at is not None and name == "STRAIGHT_FEED":
            cuts.append([at, end])
        elif at is not None and name == "ARC_FEED":
            (cx, cy), turn = (a[2], a[3]), int(a[4])
            r = math.hypot(at[0] - cx, at[1] - cy)
            a0 = math.atan2(at[1] - cy, at[0] - cx)
            sweep = arc_sweep(at, end, (cx, cy), turn)
            cuts.append([(cx + r * math.cos(a0 + sweep * k / (arc_points - 1)),
                          cy + r * math.sin(a0 + sweep * k / (arc_points - 1))) for k in range(arc_points)])
    return cuts


def laser_program(ops, power=0.8, feed=1500):
    """The program of a laser job around ``ops`` at one power and feed, in the road tests' laser dialect."""
    from tolvik.ops import Ops

    job = Ops()
    job.job_start()
    job.set_power(power)
    job.set_feed_rate(feed)
    job.extend(ops)
    job.job_end()
    return job.to_gcode(laser_dialect(), LASER_CONTEXT)["text"]
