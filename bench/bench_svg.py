"""SVG import of a large generated document beside svgelements, and beside
resvg's parse and render of the same text.

Run: PYTHONPATH=<build>/python python bench/bench_svg.py [scale]
svgelements is installed into the running interpreter on first use, for the
comparison only. Then a document of two million small curves in one path, read
by each reader in a process of its own (time, peak memory, Ctrl-C latency). Both parsers must agree on the geometry before timing.
resvg-py (from scripts/setup) is timed when present: its parse plus a render
at 96 dpi of the document's 100 x 100 px default page.
"""
import io
import math
import random
import subprocess
import sys
import time

from tolvik.svg import svg_string_to_geometries

TOL = 1e-6
# A basic shape's arc centre comes from its end points through a square root,
# which turns rounding of the radius test into ~1e-8 relative shifts; points
# of such arcs that are not our vertices are checked against this bound.
ON_CURVE_TOL = 1e-5
COMMAND_BYTES = 80  # one core path command: a kind and nine doubles


def peer():
    try:
        import svgelements
    except ImportError:
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--disable-pip-version-check", "svgelements"],
                       check=True)
        import svgelements
    return svgelements


def num(r, lo, hi):
    return f"{r.uniform(lo, hi):.3f}"


def long_path(r, segments):
    """Path data of `segments` segments: lines, curves, quadratics and arcs, absolute and relative."""
    out = [f"M {num(r, 0, 100)} {num(r, 0, 100)}"]
    for i in range(segments):
        k = r.random()
        if k < 0.30:
            out.append(f"l {num(r, -5, 5)} {num(r, -5, 5)}")
        elif k < 0.40:
            out.append(f"h {num(r, 0.5, 5)}" if r.random() < 0.5 else f"v {num(r, -5, -0.5)}")
        elif k < 0.55:
            out.append(f"c {num(r, -5, 5)} {num(r, -5, 5)} {num(r, -5, 5)} {num(r, -5, 5)} {num(r, 1, 5)} {num(r, 1, 5)}")
        elif k < 0.62:
            out.append(f"s {num(r, -5, 5)} {num(r, -5, 5)} {num(r, 1, 5)} {num(r, -5, -1)}")
        elif k < 0.70:
            out.append(f"q {num(r, -5, 5)} {num(r, -5, 5)} {num(r, 1, 5)} {num(r, 1, 5)}")
        elif k < 0.75:
            out.append(f"t {num(r, 1, 5)} {num(r, -5, -1)}")
        elif k < 0.95:
            rx = r.uniform(1, 6)
            ry = rx if r.random() < 0.5 else r.uniform(1, 6)
            out.append(f"a {rx:.3f} {ry:.3f} {num(r, 0, 90)} {r.randint(0, 1)} {r.randint(0, 1)} "
                       f"{num(r, 1, 8)} {num(r, 1, 8)}")
        else:
            out.append(f"L {num(r, 0, 100)} {num(r, 0, 100)}")
        if i % 2500 == 2499:
            out.append(f"z M {num(r, 0, 100)} {num(r, 0, 100)}")
    return " ".join(out)


def transform(r):
    k = r.random()
    if k < 0.4:
        return f' transform="translate({num(r, -50, 50)} {num(r, -50, 50)})"'
    if k < 0.6:
        return f' transform="rotate({num(r, -180, 180)} {num(r, 0, 50)} {num(r, 0, 50)})"'
    if k < 0.8:
        return f' transform="scale({num(r, 0.5, 2)} {num(r, 0.5, 2)}) translate({num(r, -9, 9)},{num(r, -9, 9)})"'
    return ""


def leaf(r, n_defs):
    k = r.randrange(8)
    if k == 0:
        return (f'<rect x="{num(r, 0, 90)}" y="{num(r, 0, 90)}" width="{num(r, 1, 10)}" height="{num(r, 1, 10)}"'
                + (f' rx="{num(r, 0.1, 0.5)}"' if r.random() < 0.5 else "") + "/>")
    if k == 1:
        return f'<circle cx="{num(r, 0, 90)}" cy="{num(r, 0, 90)}" r="{num(r, 0.5, 6)}"/>'
    if k == 2:
        # Radii within 0.1 % of each other are imported as a circle by design; keep clear of that band.
        rx, ry = r.uniform(0.5, 6), r.uniform(0.5, 6)
        if abs(rx - ry) < 0.01 * max(rx, ry):
            ry = rx
        return f'<ellipse cx="{num(r, 0, 90)}" cy="{num(r, 0, 90)}" rx="{rx:.3f}" ry="{ry:.3f}"/>'
    if k == 3:
        pts = " ".join(f"{num(r, 0, 90)},{num(r, 0, 90)}" for _ in range(r.randint(3, 12)))
        return f'<{"polyline" if r.random() < 0.5 else "polygon"} points="{pts}"/>'
    if k == 4:
        return f'<line x1="{num(r, 0, 90)}" y1="{num(r, 0, 90)}" x2="{num(r, 0, 90)}" y2="{num(r, 0, 90)}"/>'
    if k == 5:
        return f'<use xlink:href="#d{r.randrange(n_defs)}" x="{num(r, -20, 20)}" y="{num(r, -20, 20)}"/>'
    return f'<path d="{long_path(r, r.randint(2, 8))}"{transform(r)}/>'


def document(scale=1.0, seed=7):
    """About 15 MB at scale 1: 10^5 elements in nested groups, 30 paths of 10^4 segments."""
    r = random.Random(seed)
    n_defs = 50
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><defs>']
    parts += [f'<path id="d{i}" d="{long_path(r, 6)}"{transform(r)}/>' for i in range(n_defs)]
    parts.append("</defs>")
    for _ in range(max(1, int(30 * scale))):
        parts.append(f'<path d="{long_path(r, 10000)}"{transform(r)}/>')
    elements = 0
    while elements < 100000 * scale:
        depth = r.randint(1, 4)
        parts += [f"<g{transform(r)}>" for _ in range(depth)]
        for _ in range(r.randint(5, 40)):
            parts.append(leaf(r, n_defs))
            elements += 1
        parts += ["</g>"] * depth
        elements += depth
    parts.append("</svg>")
    return "\n".join(parts)


def ours_subpaths(text):
    return [[(c[1], c[2]) for c in g.to_dict()["commands"]] for g in svg_string_to_geometries(text)], None


def their_subpaths(se, text):
    out = []
    for e in se.SVG.parse(io.StringIO(text)).elements():
        if not isinstance(e, se.Shape):
            continue
        sub = None
        for seg in abs(se.Path(e)):
            if isinstance(seg, se.Move):
                sub = [(seg.end.x, seg.end.y)]
                out.append(sub)
            elif sub is not None:
                sub.append((seg.end.x, seg.end.y))
    return out


def check_same(se, text):
    """Every subpath agrees: each of the peer's segment end points is one of our
    vertices within TOL or lies on our path within ON_CURVE_TOL (basic shapes may start
    elsewhere). Returns the subpath count, the point count and how many needed the second test."""
    ours = svg_string_to_geometries(text)
    theirs = their_subpaths(se, text)
    assert len(ours) == len(theirs), f"{len(ours)} subpaths against {len(theirs)}"
    loose = 0
    for g, pts in zip(ours, theirs):
        verts = [(c[1], c[2]) for c in g.to_dict()["commands"]]
        grid = {}
        for v in verts:
            grid.setdefault((math.floor(v[0] / TOL), math.floor(v[1] / TOL)), []).append(v)
        for p in pts:
            kx, ky = math.floor(p[0] / TOL), math.floor(p[1] / TOL)
            near = any(math.dist(p, v) <= TOL for dx in (-1, 0, 1) for dy in (-1, 0, 1)
                       for v in grid.get((kx + dx, ky + dy), ()))
            if not near:
                _, _, q = g.find_closest_point(*p)
                assert math.dist(p, q) <= ON_CURVE_TOL, (p, q)
                loose += math.dist(p, q) > TOL
    return len(ours), sum(len(p) for p in theirs), loose


def peak_rss_of_import(path):
    """Peak resident memory added by one import, measured in a fresh interpreter
    (Linux: the high-water mark is reset just before the call)."""
    code = """
import sys
from tolvik.svg import svg_string_to_geometries as f
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1]) * 1024
t = open(sys.argv[1]).read()
open("/proc/self/clear_refs", "w").write("5")
r0 = status("VmRSS:")
g = f(t)
print(r0, status("VmHWM:"), sum(len(x) for x in g))
"""
    out = subprocess.run([sys.executable, "-c", code, path], check=True, capture_output=True, text=True).stdout
    r0, r1, n = map(int, out.split())
    return r1 - r0, n


def best_of(fn, repeat=3):
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    scale = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
    se = peer()
    n, m, loose = check_same(se, document(0.02, seed=3))
    print(f"  same geometry on a small document: {n} subpaths, {m} peer end points ({loose} on-curve within "
          f"{ON_CURVE_TOL}, the rest within {TOL})")
    text = document(scale)
    size = len(text.encode())
    print(f"  document: {size / 1e6:.1f} MB")
    n, m, loose = check_same(se, text)
    print(f"  same geometry: {n} subpaths, {m} peer end points ({loose} on-curve within {ON_CURVE_TOL}, "
          f"the rest within {TOL})")
    ours = best_of(lambda: svg_string_to_geometries(text))
    t0 = time.perf_counter()
    their_subpaths(se, text)
    theirs = time.perf_counter() - t0
    print(f"  {'svg_string_to_geometries':<40} {ours * 1e3:10.1f} ms   svgelements {theirs * 1e3:10.1f} ms   "
          f"speed-up {theirs / ours:6.1f}x")
    try:
        import resvg_py
    except ImportError:
        resvg_py = None
    if resvg_py is not None:
        rendered = best_of(lambda: resvg_py.svg_to_bytes(svg_string=text), repeat=1)
        print(f"  {'resvg parse + render':<40} {rendered * 1e3:10.1f} ms   ({rendered / ours:.1f}x our import)")
    # The layer and colour readers walk the same document (here as one layer).
    from tolvik.svg import filter_svg_by_color, svg_string_to_geometries_by_color, svg_string_to_geometries_by_layer
    layered = text.replace("</defs>", '</defs><g id="all">', 1).replace("</svg>", "</g></svg>")
    for name, fn in (("svg_string_to_geometries_by_layer", lambda: svg_string_to_geometries_by_layer(layered)),
                     ("svg_string_to_geometries_by_color", lambda: svg_string_to_geometries_by_color(text)),
                     ("svg_string_to_geometries tolerance=0.1", lambda: svg_string_to_geometries(text, tolerance=0.1)),
                     ("filter_svg_by_color", lambda: filter_svg_by_color(text, "_no_color"))):
        print(f"  {name:<40} {best_of(fn) * 1e3:10.1f} ms")
    import os
    import tempfile
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
        f.write(text)
    try:
        peak, commands = peak_rss_of_import(f.name)
    finally:
        os.unlink(f.name)
    result = commands * COMMAND_BYTES
    print(f"  peak memory of one import {peak / 1e6:.1f} MB ({peak / size:.2f}x the document); "
          f"its result holds {commands} commands ({result / 1e6:.1f} MB); "
          f"beyond the result {(peak - result) / size:.2f}x the document")


LARGE = """
import json, os, signal, sys, time
import tolvik.svg as S
WAVE = "c 0.15 0.05 0.35 0.05 0.5 0 c 0.15 -0.05 0.35 -0.05 0.5 0 "
text = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000000 10"><g id="layer1"><path d="M 0 5 '
        + WAVE * 1_000_000 + '"/></g></svg>')
reader = getattr(S, sys.argv[1])
# Ctrl-C raises KeyboardInterrupt even when this runs in the background, where it starts ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
open("/proc/self/clear_refs", "w").write("5")
base = hwm()
if sys.argv[2] == "run":
    t0, c0 = time.perf_counter(), time.process_time()
    r = reader(text)
    print(json.dumps([len(text), time.perf_counter() - t0, time.process_time() - c0, hwm() - base]))
else:
    print("ready", flush=True)
    try:
        reader(text)
        print(json.dumps(None))
    except KeyboardInterrupt:
        print(json.dumps(time.clock_gettime(time.CLOCK_MONOTONIC)))
"""

READERS = ("svg_string_to_geometries", "svg_string_to_geometry", "svg_string_to_geometries_by_layer",
           "svg_string_to_geometry_by_layer", "svg_string_to_geometries_by_color", "svg_string_to_geometry_by_color")


def large_curves():
    """Two million 0.5 mm cubics in one path (56 MB): time and peak memory of each reader, and how
    soon each stops after Ctrl-C sent 0.3 s into its run."""
    import json
    import signal

    print("  two million 0.5 mm cubics in one path:")
    for name in READERS:
        out = subprocess.run([sys.executable, "-c", LARGE, name, "run"], check=True, capture_output=True,
                             text=True).stdout
        size, wall, cpu, peak = json.loads(out)
        p = subprocess.Popen([sys.executable, "-c", LARGE, name, "sigint"], stdout=subprocess.PIPE, text=True)
        assert p.stdout.readline().strip() == "ready"
        time.sleep(0.3)
        sent = time.clock_gettime(time.CLOCK_MONOTONIC)
        p.send_signal(signal.SIGINT)
        caught = json.loads(p.communicate()[0])
        late = "did not stop" if caught is None else f"stopped {(caught - sent) * 1e3:6.1f} ms after Ctrl-C"
        print(f"    {name:<36} {size / 1e6:.0f} MB: {wall:6.2f} s ({cpu:6.2f} s CPU), peak {peak / 1e9:5.2f} GB; {late}")


if __name__ == "__main__":
    main()
    large_curves()
