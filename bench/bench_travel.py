"""Travel optimisation beside vpype's linesort, and merge/smooth scaling."""
import math
import random
import signal
import time

import numpy as np
import vpype as vp
import vpype_cli

from tolvik.ops import Ops


def hatch(rng, n):
    out = []
    for _ in range(n):
        x, y, a = rng.uniform(0, 300), rng.uniform(0, 300), rng.uniform(0, math.pi)
        out.append([(x, y), (x + 3 * math.cos(a), y + 3 * math.sin(a))])
    return out


def text_like(rng, n):
    # Glyph-sized random walks laid out in lines of text.
    out = []
    for k in range(n):
        gx, gy = (k % 100) * 4.0, (k // 100) * 8.0
        x, y = gx + rng.uniform(0, 3), gy + rng.uniform(0, 6)
        pts = [(x, y)]
        for _ in range(rng.randint(3, 12)):
            x, y = min(gx + 3, max(gx, x + rng.uniform(-1, 1))), min(gy + 6, max(gy, y + rng.uniform(-1, 1)))
            pts.append((x, y))
        out.append(pts)
    return out


def engraving(rng, segments):
    # Wavy strokes across a plate, five segments each, in shuffled order.
    out = []
    per = 5
    for k in range(segments // per):
        row, col = divmod(k, 200)
        x0, y0 = col * 2.0, row * 1.0
        out.append([(x0 + 0.4 * i, y0 + 0.3 * math.sin(x0 + 0.4 * i)) for i in range(per + 1)])
    rng.shuffle(out)
    return out


def holed_parts(rng, n):
    # Laser parts: 8 mm squares, each with a round hole listed first, shuffled by part. The hole must stay
    # before its outline (linesort does not keep that, tolvik does).
    out = []
    for k in range(n):
        x, y = (k % 50) * 12.0 + rng.uniform(0, 2), (k // 50) * 12.0 + rng.uniform(0, 2)
        hole = [(x + 4 + 2 * math.cos(a), y + 4 + 2 * math.sin(a)) for a in np.linspace(0, 2 * math.pi, 25)]
        out.append([hole, [(x, y), (x + 8, y), (x + 8, y + 8), (x, y + 8), (x, y)]])
    rng.shuffle(out)
    return [ring for part in out for ring in part]


def travel_of(lines):
    total, cur = 0.0, (0.0, 0.0)
    for pts in lines:
        total += math.dist(cur, pts[0])
        cur = pts[-1]
    return total


def run_tolvik(lines):
    o = Ops()
    o.set_power(0.5)
    for pts in lines:
        o.move_to(*pts[0])
        for p in pts[1:]:
            o.line_to(*p)
    t = time.perf_counter()
    o.optimize_travel(allow_flip=True)
    dt = time.perf_counter() - t
    out, cur = [], None
    for c in o.to_dict()["commands"]:
        if c["type"] == "MOVE_TO":
            cur = [c["end"][:2]]
            out.append(cur)
        elif c["type"] == "LINE_TO":
            cur.append(c["end"][:2])
    return dt, travel_of(out)


def run_vpype(lines):
    doc = vp.Document()
    doc.add(vp.LineCollection([np.array([complex(x, y) for x, y in pts]) for pts in lines]), 1)
    t = time.perf_counter()
    doc = vpype_cli.execute("linesort", document=doc)
    dt = time.perf_counter() - t
    out = [[(p.real, p.imag) for p in (line[0], line[-1])] for line in doc.layers[1]]
    return dt, travel_of(out)


def compare():
    rng = random.Random(1)
    for name, lines in [("20k hatch lines", hatch(rng, 20000)), ("5k text polylines", text_like(rng, 5000)),
                        ("200k-segment engraving", engraving(rng, 200000)), ("2k holed parts", holed_parts(rng, 2000))]:
        t0 = travel_of(lines)
        tt, tr = run_tolvik(lines)
        vt, vr = run_vpype(lines)
        print(f"{name:24s} travel in {t0:10.0f} | tolvik {tt:7.3f} s, travel {tr:9.0f} | "
              f"linesort {vt:7.3f} s, travel {vr:9.0f} | speed x{vt / tt:6.1f}, travel ratio {tr / vr:.3f}")


def workpieces(n):
    rng = random.Random(2)
    o = Ops()
    for k in range(n):
        cx, cy = rng.uniform(0, 1000), rng.uniform(0, 1000)
        o.workpiece_start(f"w{k}")
        for r in (3.0, 2.0, 1.0):  # nested squares of one workpiece
            o.move_to(cx - r, cy - r)
            for x, y in [(cx + r, cy - r), (cx + r, cy + r), (cx - r, cy + r), (cx - r, cy - r)]:
                o.line_to(x, y)
        o.workpiece_end(f"w{k}")
    t = time.perf_counter()
    o.optimize_travel()
    print(f"workpiece level, {n} workpieces: {time.perf_counter() - t:.3f} s")


def scaling():
    for n in (10_000, 100_000):
        rng = random.Random(3)
        o = Ops()
        for k in range(n):
            # Ten strokes per row, rows growing with n: the same density at every size.
            y = float(k // 10)
            x = rng.uniform(0, 100)
            o.move_to(x, y)
            o.line_to(x + 5, y)
            o.line_to(x + 5, y + 0.5)
        a = o.copy()
        t = time.perf_counter()
        a.merge_overlapping_lines(0.1)
        tm = time.perf_counter() - t
        t = time.perf_counter()
        o.smooth(10, 45.0)
        ts = time.perf_counter() - t
        print(f"{n:7d} lines: merge_overlapping_lines {tm:.3f} s, smooth {ts:.3f} s")


def stacked():
    # One line traced back and forth and one segment repeated in its own subpaths: copies stacked on one line.
    for n in (5_000, 20_000):
        o = Ops()
        o.move_to(0, 0)
        for k in range(1, n + 1):
            o.line_to(10.0 * (k % 2), 0)
        for _ in range(n):
            o.move_to(2, 0)
            o.line_to(14, 0)
        t = time.process_time()
        o.merge_overlapping_lines(0.1)
        print(f"{2 * n:7d} stacked lines: merge_overlapping_lines {time.process_time() - t:.3f} s")


def squares(n, nested):
    # A target engraving's concentric rings, or as many separate squares on a grid.
    o = Ops()
    o.set_power(0.5)
    for k in range(n):
        cx, cy, r = (0.0, 0.0, 1.0 + 0.5 * k) if nested else ((k % 200) * 10.0, (k // 200) * 10.0, 4.0)
        o.move_to(cx - r, cy - r)
        for x, y in [(cx + r, cy - r), (cx + r, cy + r), (cx - r, cy + r), (cx - r, cy - r)]:
            o.line_to(x, y)
    return o


def strokes(n):
    rng = random.Random(4)
    o = Ops()
    o.set_power(0.5)
    for _ in range(n):
        x, y = rng.uniform(0, 1000), rng.uniform(0, 1000)
        o.move_to(x, y)
        o.line_to(x + 1, y + 0.5)
    return o


def interrupted_after(o, delay):
    """Seconds from an interrupt `delay` s into optimize_travel until it gives up (None: it finished first). The
    alarm's handler raises KeyboardInterrupt as Ctrl-C's does; the time counts from when the alarm is due."""
    def handler(*_):
        raise KeyboardInterrupt

    old = signal.signal(signal.SIGALRM, handler)
    t0 = time.perf_counter()
    signal.setitimer(signal.ITIMER_REAL, delay)
    try:
        o.optimize_travel(allow_flip=True)
        return None
    except KeyboardInterrupt:
        return time.perf_counter() - t0 - delay
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)


def nested_rings():
    n = 20_000
    times = {}
    for nested in (False, True):
        o = squares(n, nested)
        t = time.perf_counter()
        o.optimize_travel(allow_flip=True)
        times[nested] = time.perf_counter() - t
    print(f"{n} squares: separate {times[False]:.3f} s, nested {times[True]:.3f} s "
          f"(x{times[True] / times[False]:.2f})")
    for name, build, delays in (("20k nested squares", lambda: squares(n, True), (0.02, 0.06, 0.1)),
                                ("300k strokes", lambda: strokes(300_000), (0.3, 0.9, 1.5, 2.1))):
        lag = [interrupted_after(build(), d) for d in delays]
        print(f"interrupt {', '.join(map(str, delays))} s into {name}: " +
              ", ".join("finished first" if d is None else f"{d:.3f} s" for d in lag))


def square_workpieces(n):
    # The separate squares of squares(), each its own workpiece.
    o = Ops()
    o.set_power(0.5)
    for k in range(n):
        cx, cy, r = (k % 200) * 10.0, (k // 200) * 10.0, 4.0
        o.workpiece_start(f"w{k}")
        o.move_to(cx - r, cy - r)
        for x, y in [(cx + r, cy - r), (cx + r, cy + r), (cx - r, cy + r), (cx - r, cy - r)]:
            o.line_to(x, y)
        o.workpiece_end(f"w{k}")
    return o


def output_travel(o):
    total, cur = 0.0, None
    for c in o.to_dict()["commands"]:
        if c["type"] == "MOVE_TO" and cur is not None:
            total += math.dist(cur, c["end"][:2])
        if c.get("end"):
            cur = c["end"][:2]
    return total


def workpiece_rings():
    for n in (2_000, 20_000, 100_000):
        o = square_workpieces(n)
        t = time.perf_counter()
        o.optimize_travel(allow_flip=True)
        print(f"{n} square workpieces: {time.perf_counter() - t:.3f} s, travel {output_travel(o):.0f}")
    delays = (0.05, 0.3, 0.6)
    lag = [interrupted_after(square_workpieces(20_000), d) for d in delays]
    print(f"interrupt {', '.join(map(str, delays))} s into 20k square workpieces: " +
          ", ".join("finished first" if d is None else f"{d:.3f} s" for d in lag))


if __name__ == "__main__":
    workpiece_rings()
    nested_rings()
    compare()
    for n in (500, 5000):
        workpieces(n)
    scaling()
    stacked()
