"""G-code encoding: Ops.to_gcode beside a plain Python writer of the same lines.

Jobs: a vector job of 10^6 commands (lines, arcs, power and feed changes, layers with
macros) and a 2000 x 2000 px raster engraving (one scan line per row). The Python writer
loops over Ops.to_numpy_arrays() and writes the default dialect's lines with f-strings.
Also reported: the peak memory of to_gcode over the text size (tracemalloc sees the
Python objects; the core's own buffers are measured from the process's peak RSS growth),
and that a second Python thread keeps running while to_gcode works.

Run: PYTHONPATH=<build>/python python bench/bench_gcode.py
"""

import json
import math
import resource
import threading
import time

import numpy as np

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec

CONTEXT = {
    "default_head_uid": "h",
    "heads": [{"uid": "h", "tool_number": 1, "max_power": 1000}],
    "macros": {"layer_start": {"name": "ls", "code": ["(layer start)", "M8"]},
               "layer_end": {"name": "le", "code": ["M9"]}},
}


def vector_job(n):
    rng = np.random.default_rng(1)
    o = Ops()
    x = y = 0.0
    k = 0
    layer = 0
    while k < n:
        o.layer_start(f"L{layer}")
        o.set_feed_rate(int(rng.integers(500, 3000)))
        o.set_power(float(rng.uniform(0.1, 1.0)))
        o.move_to(x, y)
        k += 4
        for j in range(996):
            if j % 3 == 2:
                # A 0.3 rad counter-clockwise arc of radius 5 about the point 5 mm to the left.
                cx, cy = x - 5.0, y
                x, y = cx + 5.0 * math.cos(0.3), cy + 5.0 * math.sin(0.3)
                o.arc_to(x, y, -5.0, 0.0, False)
            else:
                x, y = x + float(rng.uniform(-5, 5)), y + float(rng.uniform(-5, 5))
                o.line_to(x, y)
            if j % 100 == 99:
                o.set_power(float(rng.uniform(0.1, 1.0)))
        k += 996
        o.layer_end(f"L{layer}")
        layer += 1
    return o


def raster_job(size):
    rng = np.random.default_rng(2)
    o = Ops()
    o.set_feed_rate(6000)
    for row in range(size):
        y = row * 0.1
        o.move_to(0.0, y)
        o.scan_to(size * 0.1, y, 0.0, rng.integers(0, 256, size, dtype=np.uint8).tobytes())
    return o


def fmt(v):
    t = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if t in ("", "-0") and abs(v) < 1e-6 else t


def python_writer(ops):
    """The default dialect's lines for moves, arcs, power and feed changes and layer macros."""
    a = ops.to_numpy_arrays()
    types, ends, arc_map, arcs = a["types"], a["endpoints"].astype(np.float64), a["arc_map"], a["arc_data"]
    states = json.loads(bytes(a["state_marker_json_bytes"]))
    macros = CONTEXT["macros"]
    out = []
    px = py = pz = 0.0
    power = feed = None
    laser = False
    last_speed = None
    for i, t in enumerate(types.tolist()):
        if t in (1, 2, 3):
            x, y, z = ends[i]
            if t == 1:
                if laser:
                    out.append("M5")
                    laser = False
                head = "G0"
                fw = sw = ""
            else:
                if not laser and power:
                    out.append(f"M4 S{power * 1000:.0f}")
                    laser = True
                if last_speed != (feed or 0):
                    out.append(f"G1 F{feed or 0:.0f}")
                    last_speed = feed or 0
                fw = f" F{fmt(feed)}" if feed is not None else ""
                sw = f" S{fmt(power * 1000)}" if power else ""
                head = "G1"
            words = [f" X{fmt(x)}", f" Y{fmt(y)}", f" Z{fmt(z)}"]
            if y == py:
                words[1] = ""
            if z == pz:
                words[2] = ""
            if x == px and (y != py or z != pz):
                words[0] = ""
            if t == 3:
                ai, aj, cw = arcs[arc_map[i]]
                head = "G2" if cw else "G3"
                out.append(f"{head}{''.join(words)} I{fmt(ai)} J{fmt(aj)}{fw}{sw}")
            else:
                out.append(f"{head}{''.join(words)}{fw}{sw}")
            px, py, pz = x, y, z
        elif t == 10:
            p = states[str(i)]["power"]
            if power != p:
                power = p
                if laser:
                    out.append(f"M4 S{p * 1000:.0f}")
        elif t == 11:
            feed = states[str(i)]["speed"]
        elif t == 102:
            out.extend(macros["layer_start"]["code"])
        elif t == 103:
            out.extend(macros["layer_end"]["code"])
    return "\n".join(out) + "\n"


def timed(fn, repeat=3):
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter()
        r = fn()
        best = min(best, time.perf_counter() - t0)
    return best, r


def peak_rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main():
    dialect = GcodeDialectSpec()
    vec = vector_job(1_000_000)
    ras = raster_job(2000)
    print(f"vector job: {len(vec)} commands; raster job: {len(ras)} commands (2000 x 2000 px)")

    rss0 = peak_rss_mb()
    t_core, out = timed(lambda: vec.to_gcode(dialect, CONTEXT), repeat=1)
    text_mb = len(out["text"]) / 2**20
    growth = peak_rss_mb() - rss0
    del out
    t_core, out = timed(lambda: vec.to_gcode(dialect, CONTEXT))
    t_py, py_text = timed(lambda: python_writer(vec), repeat=1)
    lines_core = out["text"].count("\n")
    print(f"vector to_gcode: {t_core:.3f} s, {lines_core} lines, {text_mb:.1f} MiB text")
    print(f"vector Python writer: {t_py:.3f} s, {py_text.count(chr(10))} lines")
    print(f"vector speed-up: {t_py / t_core:.1f}x (target 20x)")
    print(f"vector peak RSS growth during the first to_gcode: {growth:.1f} MiB = {growth / text_mb:.2f}x the text "
          "(includes the returned str and maps)")
    del out, py_text

    t_ras, rout = timed(lambda: ras.to_gcode(dialect, CONTEXT))
    print(f"raster to_gcode: {t_ras:.3f} s, {rout['text'].count(chr(10))} lines, "
          f"{len(rout['text']) / 2**20:.1f} MiB text")
    del rout

    ticks = 0
    stop = threading.Event()

    def spin():
        nonlocal ticks
        while not stop.is_set():
            ticks += 1

    th = threading.Thread(target=spin)
    th.start()
    time.sleep(0.05)
    before = ticks
    t0 = time.perf_counter()
    vec.to_gcode(dialect, CONTEXT)
    dt = time.perf_counter() - t0
    during = ticks - before
    stop.set()
    th.join()
    print(f"second thread during to_gcode ({dt:.2f} s): {during} loop iterations "
          f"({'kept running' if during > 1000 else 'BLOCKED'})")


if __name__ == "__main__":
    main()
