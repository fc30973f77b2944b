"""The faces of a drawing on every core: the README's milling road on 1 and on 8 cores.

Two drawings, each planned with finishing and encoded for the mill as the README does:
- the 8-face part: eight 60 x 60 rooms, each with a round island of R 6 (tool r 1.5, step over 1.0);
- the 30-face sheet: 30 mixed pockets on a 1,220 x 2,440 sheet (rectangles with one or two
  islands, disks, rings, rounded rectangles and L shapes, 70 to 190 mm; tool r 3, step over 1.2).

Each runs in a child process bound to the 1 or 8 cores that were least busy just before it started
(the affinity is set before tolvik loads, so the worker pool sizes itself to it): the road's wall
time and the child's CPU time, once with the faces one after another (`plan_clearing` and
`run_intent` per face, the road before) and once together (the faces planned on a thread pool,
since planning lets go of the interpreter lock, and run by `run_intents`). Every program of a
drawing must be byte-identical. A face runs on one core start to end, so one core that another
process shares holds the whole job up: beside the load average each row gives `others`, the CPU
seconds that other processes took on the child's cores during the road (from /proc/stat, to about
0.01 s a core). Only rows with `others` near 0 show what idle cores give.

Goals: on 8 idle cores the 8-face part at least 5x and the sheet at least 4x faster in wall time
than on 1 core.

Usage: python bench/bench_faces.py [--only part|sheet] [--cores 1,8] [--repeats N]
"""
import argparse
import hashlib
import json
import math
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

MILL = {"preamble": ["G21", "G90", "G17", "G0 Z10"], "postscript": ["M2"], "modal_feedrate": True}


def rooms(n=8, side=60.0, gap=10.0, r=6.0, cols=4):
    w = cols * (side + gap) + gap
    h = math.ceil(n / cols) * (side + gap) + gap
    shapes = []
    for k in range(n):
        x, y = gap + (k % cols) * (side + gap), gap + (k // cols) * (side + gap)
        shapes.append(f'<rect x="{x}" y="{y}" width="{side}" height="{side}"/>'
                      f'<circle cx="{x + side / 2}" cy="{y + side / 2}" r="{r}"/>')
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}mm" height="{h}mm" viewBox="0 0 {w} {h}">' + \
        "".join(shapes) + "</svg>"


def sheet(w=1220.0, h=2440.0, cols=5, rows=6):
    """30 pockets of six kinds and varied sizes, one to a cell of the sheet."""
    cw, ch = w / cols, h / rows
    shapes = []
    for k in range(cols * rows):
        cx, cy = cw * (k % cols + 0.5), ch * (k // cols + 0.5)
        a = 70.0 + 120.0 * ((k * 7) % 11) / 10.0  # 70 to 190 mm
        b = 0.75 * a
        kind = k % 6
        if kind == 0:  # a rectangle with a round island
            shapes.append(f'<rect x="{cx - a / 2}" y="{cy - b / 2}" width="{a}" height="{b}"/>'
                          f'<circle cx="{cx}" cy="{cy}" r="{0.12 * b}"/>')
        elif kind == 1:  # a disk
            shapes.append(f'<circle cx="{cx}" cy="{cy}" r="{a / 2}"/>')
        elif kind == 2:  # a ring
            shapes.append(f'<circle cx="{cx}" cy="{cy}" r="{a / 2}"/><circle cx="{cx}" cy="{cy}" r="{a / 5}"/>')
        elif kind == 3:  # a rounded rectangle
            shapes.append(f'<rect x="{cx - a / 2}" y="{cy - b / 2}" width="{a}" height="{b}" rx="{0.2 * b}"/>')
        elif kind == 4:  # an L
            t = 0.4 * b
            pts = [(cx - a / 2, cy - b / 2), (cx + a / 2, cy - b / 2), (cx + a / 2, cy - b / 2 + t),
                   (cx - a / 2 + t, cy - b / 2 + t), (cx - a / 2 + t, cy + b / 2), (cx - a / 2, cy + b / 2)]
            shapes.append('<polygon points="' + " ".join(f"{x},{y}" for x, y in pts) + '"/>')
        else:  # a rectangle with two square islands
            s = 0.2 * b
            shapes.append(f'<rect x="{cx - a / 2}" y="{cy - b / 2}" width="{a}" height="{b}"/>'
                          f'<rect x="{cx - a / 4 - s / 2}" y="{cy - s / 2}" width="{s}" height="{s}"/>'
                          f'<rect x="{cx + a / 4 - s / 2}" y="{cy - s / 2}" width="{s}" height="{s}"/>')
    return f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}mm" height="{h}mm" viewBox="0 0 {w} {h}">' + \
        "".join(shapes) + "</svg>"


DRAWINGS = {
    "part": ("8-face part, eight 60 x 60 rooms with an R 6 island", rooms, 1.5, 1.0),
    "sheet": ("30-face sheet, 1220 x 2440, 30 mixed pockets", sheet, 3.0, 1.2),
}


def road(name, together):
    """The README's road for one drawing; returns (faces, commands, the program's sha256)."""
    # Imported before the clock starts in child(): the example module's own imports are no part of the road.
    from demo import svg_in_mm

    from tolvik.cnc.execution.intent import create_intent, run_intent, run_intents
    from tolvik.cnc.plan.clearing import plan_clearing
    from tolvik.ops import Ops
    from tolvik.ops.convert import GcodeDialectSpec
    from tolvik.ops.part import Part

    _, make, r, step_over = DRAWINGS[name]
    drawing, size = svg_in_mm(make())
    part = Part.from_geometry_multi_face(drawing, size_mm=size)
    job = Ops()
    job.job_start()
    job.set_spindle_rpm(12000)
    job.set_feed_rate(1200)
    def face_intent(face_id):
        plan = plan_clearing(part, face_id, tool_radius=r, step_over=step_over, target_z=-3.0, finishing=True)
        return create_intent(plan, part, 1)

    if together:
        with ThreadPoolExecutor() as pool:
            runs = run_intents(list(pool.map(face_intent, part.face_ids)))
    else:
        runs = [run_intent(face_intent(f)) for f in part.face_ids]
    for ops in runs:
        job.extend(ops)
    job.job_end()
    text = job.to_gcode(GcodeDialectSpec(**MILL), {})["text"]
    return len(part.face_ids), len(job), hashlib.sha256(text.encode()).hexdigest()


def busy_ticks(cores):
    """Clock ticks the given cores spent busy so far (all but idle and iowait), from /proc/stat."""
    busy = 0
    with open("/proc/stat") as f:
        for line in f:
            if line.startswith("cpu") and line[3].isdigit():
                fields = line.split()
                if int(fields[0][3:]) in cores:
                    ticks = [int(t) for t in fields[1:9]]
                    busy += sum(ticks) - ticks[3] - ticks[4]
    return busy


def least_busy(count, allowed, window=0.3):
    """The `count` allowed cores with the least busy time over a short window."""
    before = {c: busy_ticks({c}) for c in allowed}
    time.sleep(window)
    return sorted(sorted(allowed, key=lambda c: busy_ticks({c}) - before[c])[:count])


def child(name, cores, together):
    cores = [int(c) for c in cores.split(",")]
    os.sched_setaffinity(0, cores)
    import tolvik  # noqa: F401  (the pool sizes itself at first use, after the affinity is set)
    import demo  # noqa: F401  (its imports take tens of ms, the same on every number of cores)
    import tolvik.cnc.execution.intent, tolvik.cnc.plan.clearing, tolvik.ops.convert, tolvik.ops.part  # noqa: F401,E401

    ticks, hz = busy_ticks(set(cores)), os.sysconf("SC_CLK_TCK")
    wall, cpu = time.perf_counter(), time.process_time()
    faces, commands, sha = road(name, together)
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    others = max(0.0, (busy_ticks(set(cores)) - ticks) / hz - cpu)
    print(json.dumps({"faces": faces, "commands": commands, "sha": sha, "wall": wall, "cpu": cpu,
                      "others": others, "cores": len(os.sched_getaffinity(0))}))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", choices=sorted(DRAWINGS))
    ap.add_argument("--cores", default="1,8")
    ap.add_argument("--repeats", type=int, default=1, help="runs of each row; the fastest is shown")
    ap.add_argument("--child", nargs=3, metavar=("DRAWING", "CORE_LIST", "TOGETHER"))
    args = ap.parse_args()
    if args.child:
        child(args.child[0], args.child[1], args.child[2] == "1")
        return
    cores = [int(c) for c in args.cores.split(",")]
    allowed = sorted(os.sched_getaffinity(0))
    print(f"Faces on the worker pool ({os.cpu_count()} cores here); wall and CPU s of the whole road "
          "(plan, run, encode) in a child bound to the least busy cores; others = CPU s of other processes "
          "on those cores meanwhile; speed-up = wall on 1 core / wall")
    print(f"{'drawing':>52} {'faces run':>9} {'cores':>5} {'load':>5} {'others':>6} {'wall s':>7} {'CPU s':>7} "
          f"{'CPU/wall':>8} {'speed-up':>8}")
    for name in ([args.only] if args.only else DRAWINGS):
        title = DRAWINGS[name][0]
        shas, base = set(), None
        for together in (False, True):
            for n in cores:
                load, r = os.getloadavg()[0], None
                for _ in range(args.repeats):  # the fastest of the runs: the one least held up by other work
                    bound = ",".join(str(c) for c in least_busy(n, allowed))
                    run = subprocess.run([sys.executable, __file__, "--child", name, bound, "1" if together else "0"],
                                         capture_output=True, text=True)
                    if run.returncode != 0:
                        print("  child failed:", (run.stderr.strip().splitlines() or [run.returncode])[-1])
                        break
                    got = json.loads(run.stdout)
                    if r is None or got["wall"] < r["wall"]:
                        r = got
                if r is None:
                    continue
                shas.add(r["sha"])
                if n == 1 and not together:
                    base = r["wall"]
                speed = f"{base / r['wall']:.2f}" if base else "-"
                how = "together" if together else "in turn"
                print(f"{title:>52} {how:>9} {r['cores']:5d} {load:5.1f} {r['others']:6.2f} {r['wall']:7.2f} {r['cpu']:7.2f} "
                      f"{r['cpu'] / r['wall']:8.2f} {speed:>8}")
                sys.stdout.flush()
        print(f"{'':>52} {'programs byte-identical' if len(shas) == 1 else 'PROGRAMS DIFFER'} "
              f"({r['faces']} faces, {r['commands']} commands)")


if __name__ == "__main__":
    main()
