"""Recorded outputs of the cutting loops: the inputs, and how each is run.

The narrow-passage search, the spiral trace over a mesh, the shrink-wrap hull, the profile walk,
adaptive clearing and the clearing planner are compared bit for bit against outputs stored beside this file (one JSON
file per function). After a deliberate change of behaviour, rewrite them with

    python tests/data/recorded/cases.py

and read the diff of the JSON files before committing it.
"""

import hashlib
import json
import math
import os
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent.parent
sys.path.insert(0, str(HERE.parent.parent / "ops" / "assembly" / "adaptive"))

from pocket_shapes import wavy  # noqa: E402

# Outputs whose canonical text is shorter than this are stored in full, longer ones as a digest and a summary.
FULL_LIMIT = 3000


def canonical(value):
    """The output as JSON text: floats by repr, so equal text means bitwise equal numbers."""
    return json.dumps(value, separators=(",", ":"), allow_nan=True)


def plain(value):
    """Tuples as lists, the way the JSON file stores them."""
    return json.loads(canonical(value))


def digest(value):
    return hashlib.sha256(canonical(value).encode()).hexdigest()


def plain_trace(trace):
    """A result's trace with its events as a list (the result hands them out one by one)."""
    return trace and {**trace, "events": list(trace["events"])}


def points(ring):
    return [tuple(p) for p in ring]


def rings(list_of_rings):
    return [points(r) for r in list_of_rings]


def failure(exc):
    return {"error": type(exc).__name__, "message": str(exc)}


# --- narrow passages -----------------------------------------------------------------------------------


def _rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def _rotated(ring, degrees, cx=0.0, cy=0.0):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in ring]


def _circle(cx, cy, r, n):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def narrow_cases():
    cases = []

    def add(name, polygon, holes, max_width):
        cases.append({"name": name, "input": plain({"polygon": polygon, "holes": holes, "max_width": max_width})})

    for w in (1.0, 2.5, 5.0, 9.0, 12.0):
        add(f"strip width 5, max {w}", _rect(0, 0, 60, 5), [], w)
    add("strip width 3.3 rotated 30", _rotated(_rect(0, 0, 40, 3.3), 30.0), [], 10.0)
    add("strip clockwise", _rect(0, 0, 40, 4)[::-1], [], 10.0)
    two_rooms = [(0, 0), (30, 0), (30, 12), (50, 12), (50, 0), (80, 0), (80, 30), (50, 30), (50, 18), (30, 18),
                 (30, 30), (0, 30)]
    for w in (4.0, 6.0, 7.0, 10.0):
        add(f"two rooms corridor 6, max {w}", two_rooms, [], w)
    for gap in (1.0, 3.0, 6.0, 9.5):
        add(f"island gap {gap} to the wall", _rect(0, 0, 50, 40), [_rect(10, gap, 40, 30)], 10.0)
    add("two islands close together", _rect(0, 0, 60, 40), [_rect(10, 10, 28, 30), _rect(32, 10, 50, 30)], 8.0)
    add("island touching nothing", _rect(0, 0, 60, 60), [_rect(25, 25, 35, 35)], 10.0)
    add("annulus of circles", _circle(0, 0, 20, 48), [_circle(0, 0, 16, 40)], 6.0)
    add("annulus off-centre", _circle(0, 0, 20, 64), [_circle(3, 1, 14, 33)], 8.0)
    comb = [(0, 0), (50, 0), (50, 20)]
    for k in range(5):
        x = 50 - 10 * k
        comb += [(x - 3, 20), (x - 3, 5), (x - 7, 5), (x - 7, 20)]
    comb += [(0, 20)]
    add("comb of slots", comb, [], 5.0)
    add("comb of slots wide max", comb, [], 9.0)
    add("L shape", [(0, 0), (40, 0), (40, 6), (6, 6), (6, 40), (0, 40)], [], 8.0)
    add("wedge", [(0, 0), (60, 4), (0, 8)], [], 5.0)
    add("triangle corners only", [(0, 0), (30, 0), (15, 25)], [], 4.0)
    add("square with diamond hole", _rect(0, 0, 30, 30), [[(15, 2), (28, 15), (15, 28), (2, 15)]], 6.0)
    add("zig-zag channel", [(0, 0), (10, 8), (20, 0), (30, 8), (40, 0), (40, 5), (30, 13), (20, 5), (10, 13),
                            (0, 5)], [], 7.0)
    # Integer vertices give edges with two equally near partners.
    add("integer star, equal partners", [(29, 0), (15, 4), (26, 5), (12, 9), (20, 9), (8, 11), (15, 17), (5, 25),
                                         (2, 10), (0, 12), (-2, 16), (-5, 19), (-15, 23), (-14, 9), (-15, 7),
                                         (-23, 11), (-28, 4), (-26, 5), (-14, 0), (-24, -4), (-24, -10), (-18, -8),
                                         (-16, -10), (-14, -9), (-5, -20), (-8, -26), (-4, -27), (0, -23), (2, -25),
                                         (7, -22), (5, -21), (18, -13), (22, -9), (12, -6), (15, -10), (11, -2)], [],
        2.0)
    add("tiny polygon tiny width", _rect(0, 0, 1, 0.3), [], 0.5)
    add("wide square", _rect(0, 0, 100, 100), [], 50.0)
    add("two vertices", [(0, 0), (1, 1)], [], 5.0)
    add("zero width", _rect(0, 0, 10, 2), [], 0.0)
    add("negative width", _rect(0, 0, 10, 2), [], -3.0)
    add("infinite width", _rect(0, 0, 10, 2), [], math.inf)
    add("non-finite vertex", [(0, 0), (10, 0), (math.nan, 2)], [], 3.0)
    return cases


def run_narrow(inp):
    from tolvik.geo.algo.narrow import find_narrow_passages

    try:
        return find_narrow_passages(points(inp["polygon"]), rings(inp["holes"]), inp["max_width"])
    except (RuntimeError, ValueError) as exc:
        return failure(exc)


# --- spiral trace over a mesh ----------------------------------------------------------------------------


MESHES = {
    "square": ([(0, 0), (10, 0), (10, 10), (0, 10)], []),
    "square island": ([(0, 0), (10, 0), (10, 10), (0, 10)], [[(4, 4), (6, 4), (6, 6), (4, 6)]]),
    "L two holes": ([(0, 0), (30, 0), (30, 10), (10, 10), (10, 30), (0, 30)],
                    [[(3, 3), (6, 3), (6, 6), (3, 6)], [(20, 4), (24, 4), (24, 7), (20, 7)]]),
    "disc hole": (_circle(0, 0, 12, 24), [_circle(2, 0, 3, 10)]),
}


def spiral_cases():
    cases = []

    def add(name, mesh, field, step_over, start=None, tool_radius=0.0):
        cases.append({"name": name, "input": plain({"mesh": mesh, "tool_radius": tool_radius, "field": field,
                                                    "step_over": step_over, "start": start})})

    for step in (0.5, 1.0, 2.5, 6.0):
        add(f"island laplace step {step}", "square island", "laplace", step)
    for start in ((3.0, 3.5), (3.5, 3.0), (3.0, 3.0), (2.5, 5.0), (4.0, 5.0), (3.3, 3.6), (4.0, 4.0), (6.0, 5.0),
                  (8.0, 8.0), (0.0, 0.0), (10.0, 5.0)):
        add(f"island start {start}", "square island", "laplace", 1.0, start)
    add("island tool radius 0.5", "square island", "laplace", 1.0, None, 0.5)
    add("L two holes", "L two holes", "laplace", 1.5)
    add("L two holes start", "L two holes", "laplace", 0.8, (15.0, 5.0))
    add("disc hole", "disc hole", "laplace", 1.0)
    add("disc hole start", "disc hole", "laplace", 2.0, (-6.0, 1.0))
    add("square zero field", "square", "zero", 1.0)
    add("square linear field", "square", "linear", 1.0, (5.3, 5.2))
    add("square radial field", "square", "radial", 0.7)
    add("square radial field start", "square", "radial", 0.7, (1.0, 9.0))
    add("high field", "square", "high", 1.0, (5.3, 5.2))
    add("step zero", "square island", "laplace", 0.0)
    add("start outside", "square island", "laplace", 1.0, (20.0, 20.0))
    add("short field", "square island", "short", 1.0)
    return cases


def spiral_inputs(inp):
    from tolvik.mesh.build import build_triangle_mesh
    from tolvik.mesh.laplace import solve_laplace

    outer, holes = MESHES[inp["mesh"]]
    mesh = build_triangle_mesh(outer, holes, inp["tool_radius"])
    field = inp["field"]
    if field == "laplace":
        u = solve_laplace(mesh)
    elif field == "zero":
        u = [0.0] * len(mesh.vertices)
    elif field == "linear":
        u = [0.02 * x + 0.03 * y for x, y in mesh.vertices]
    elif field == "radial":
        u = [min(1.0, math.hypot(x - 5, y - 5) / 7) for x, y in mesh.vertices]
    elif field == "high":
        u = [0.995 + 0.0001 * x for x, y in mesh.vertices]
    else:
        u = [0.5]
    return mesh, u


def run_spiral(inp):
    from tolvik.mesh.pde import trace_spiral

    mesh, u = spiral_inputs(inp)
    try:
        return trace_spiral(mesh, u, inp["step_over"], tuple(inp["start"]) if inp["start"] else None)
    except (RuntimeError, ValueError) as exc:
        return failure(exc)


def spiral_upstream(inp):
    """What the mesh builder and the solver handed over: a change there is not a change of the trace."""
    mesh, u = spiral_inputs(inp)
    return digest([mesh.vertices, mesh.triangles, mesh.adjacency, mesh.boundary_tags, u])


# --- shrink-wrap hull ---------------------------------------------------------------------------------------


def _image(rows, cols, fill):
    return [[1 if fill(r, c) else 0 for c in range(cols)] for r in range(rows)]


def _blobs(seed, rows, cols, count):
    import random

    rng = random.Random(seed)
    centres = [(rng.uniform(4, rows - 4), rng.uniform(4, cols - 4), rng.uniform(2, 6)) for _ in range(count)]
    return _image(rows, cols, lambda r, c: any((r - y) ** 2 + (c - x) ** 2 <= s * s for y, x, s in centres))


def hull_images():
    squares = _image(40, 60, lambda r, c: (3 <= r < 18 and 3 <= c < 18) or (20 <= r < 36 and 30 <= c < 56))
    images = {
        "two squares": squares,
        "rectangle": _image(12, 16, lambda r, c: 2 <= r < 10 and 3 <= c < 13),
        "L": _image(40, 40, lambda r, c: 4 <= c < 12 and 4 <= r < 36 or 4 <= c < 36 and 28 <= r < 36),
        "C": _image(44, 44, lambda r, c: 4 <= r < 40 and 4 <= c < 40 and not (12 <= r < 32 and 12 <= c < 44)),
        "ring": _image(40, 40, lambda r, c: 100 <= (r - 20) ** 2 + (c - 20) ** 2 <= 256),
        "dots": _image(30, 50, lambda r, c: r % 9 in (3, 4, 5) and c % 11 in (4, 5, 6)),
        "blobs 1": _blobs(1, 50, 70, 6),
        "blobs 2": _blobs(2, 60, 60, 9),
        "comb": _image(40, 60, lambda r, c: 5 <= r < 10 and 5 <= c < 55 or 10 <= r < 35 and c % 10 in (5, 6, 7)),
        "far apart": _image(30, 80, lambda r, c: (5 <= r < 12 and 5 <= c < 12) or (18 <= r < 26 and 66 <= c < 75)),
    }
    return images


def hull_cases():
    # The images are made here, not stored: the file names them.
    cases = []
    for name in hull_images():
        for gravity in (0.3, 0.7, 1.0):
            for allow in (False, True):
                cases.append({"name": f"{name} gravity {gravity} allow {allow}",
                              "input": {"image": name, "gravity": gravity, "allow": allow}})
    cases.append({"name": "two squares small gravity", "input": {"image": "two squares", "gravity": 0.05,
                                                                   "allow": False}})
    for name in ("two squares", "dots", "blobs 2", "far apart"):
        cases.append({"name": f"{name} trace", "input": {"image": name, "gravity": 0.7, "allow": False,
                                                           "trace": True}})
    return cases


def _strip_times(text):
    # The pass lines end with their wall-clock time.
    return [line.split(" time=")[0] for line in text.splitlines()]


def run_hull(inp):
    import numpy as np

    from tolvik.geo.algo import hull

    image = np.array(hull_images()[inp["image"]], dtype=bool)
    if not inp.get("trace"):
        g = hull.get_concave_hull(image, inp["gravity"], inp["allow"])
        return None if g is None else g.segments()
    # The trace goes to the process's standard error: catch it at the file descriptor.
    with tempfile.TemporaryFile() as sink:
        sys.stderr.flush()
        saved = os.dup(2)
        os.environ["TOLVIK_HULL_TRACE"] = ""
        try:
            os.dup2(sink.fileno(), 2)
            g = hull.get_concave_hull(image, inp["gravity"], inp["allow"])
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            del os.environ["TOLVIK_HULL_TRACE"]
        sink.seek(0)
        lines = _strip_times(sink.read().decode())
    return {"segments": None if g is None else g.segments(), "trace": lines}


# --- profile walk ----------------------------------------------------------------------------------------


def profile_cases():
    rect = _rect(0, 0, 100, 60)
    cases = []

    def add(name, kind, boundary, islands=(), initial=(), **kw):
        cases.append({"name": name, "input": plain({"kind": kind, "boundary": boundary, "islands": list(islands),
                                                    "initial": list(initial), "args": kw})})

    add("pocket 16 step 1", "inner", _rect(0, 0, 16, 16), step_length=1.0, target_z=-1.0)
    for step in (3.0, 2.5, 0.9):
        add(f"square 20 step {step}", "inner", _rect(0, 0, 20, 20), step_length=step, target_z=-1.0)
    add("rect defaults", "inner", rect, step_length=2.0)
    add("rect one island", "inner", rect, [_rect(45, 25, 55, 35)], step_length=2.0)
    add("rect island merged with the wall", "inner", rect, [_rect(2, 26, 10, 34)], step_length=2.0)
    add("rect three islands", "inner", rect, [_rect(77, 27, 83, 33), _rect(17, 27, 23, 33), _rect(47, 27, 53, 33)],
        step_length=2.0, tool_radius=2.0)
    add("circle pocket", "inner", _circle(0, 0, 15, 40), step_length=1.3, tool_radius=2.5, wall_margin=0.4)
    add("L pocket", "inner", [(0, 0), (40, 0), (40, 15), (15, 15), (15, 40), (0, 40)], step_length=1.7)
    add("too narrow", "inner", _rect(0, 0, 5, 5))
    speck = [(100.0, 100.0), (101.0, 100.0), (101.0, 101.0)]
    add("hop after a far speck", "inner", _rect(0, 0, 16, 16), initial=[speck], step_length=1.0, target_z=-1.0,
        stock_to_leave=0.5)
    add("island with stock left", "inner", rect, [_rect(40, 20, 60, 40)], step_length=1.5, wall_margin=0.5,
        stock_to_leave=0.25)
    half = _rect(0, 0, 50, 60)
    add("half cleared, reduced feed", "inner", rect, initial=[half], step_length=1.2, stock_to_leave=0.3)
    add("half cleared, angle threshold", "inner", rect, initial=[half], step_length=1.2, stock_to_leave=0.3,
        engagement_angle_threshold=2.0)
    add("half cleared, area threshold", "inner", rect, initial=[half], step_length=1.2, stock_to_leave=0.3,
        engagement_area_threshold=1.5, cut_feed_rate=777)
    add("cleared centre strip", "inner", _rect(0, 0, 40, 30), initial=[_rect(8, 8, 32, 22)], step_length=0.8,
        stock_to_leave=0.2, tool_radius=2.0)
    add("cleared disc", "inner", _circle(0, 0, 20, 36), initial=[_circle(5, 0, 9, 20)], step_length=1.1,
        stock_to_leave=0.4)
    add("zero feed", "inner", _rect(0, 0, 30, 30), initial=[_rect(0, 0, 15, 30)], step_length=1.0,
        stock_to_leave=0.5, cut_feed_rate=0)
    add("step longer than the walk", "inner", _rect(0, 0, 12, 12), step_length=50.0)
    add("bad step", "inner", _rect(0, 0, 16, 16), step_length=0.0)
    add("outer square with hole", "outer", _rect(0, 0, 20, 20), [_rect(8, 8, 12, 12)],
        args=dict(tool_radius=3.0, step_over=1.5, step_length=1.0, target_z=-2.0, safe_z=5.0, wall_margin=1.0,
                  cut_feed_rate=800, cut_power=0.3))
    add("outer triangle", "outer", [(0, 0), (30, 0), (10, 20)],
        args=dict(tool_radius=2.0, step_over=1.5, step_length=0.7, target_z=-3.0, safe_z=2.0, wall_margin=0.0,
                  cut_feed_rate=1200, cut_power=0.0, stock_to_leave=0.2))
    return cases


def _profile_part(inp):
    from tolvik.ops.part import Part

    return Part.from_polygons(points(inp["boundary"]), rings(inp["islands"]) or None,
                              initial=rings(inp["initial"]) or None)


def run_profile(inp):
    from tolvik.ops.assembly.profile import profile_inner, profile_outer

    part = _profile_part(inp)
    args = dict(inp["args"])
    try:
        if inp["kind"] == "inner":
            r = profile_inner(part, **args)
        else:
            r = profile_outer(part, **args.pop("args"))
    except (RuntimeError, ValueError) as exc:
        return failure(exc)
    return {"commands": r.ops.to_dict()["commands"], "trace": plain_trace(r.trace), "start": [r.start.pos, r.start.heading],
            "end": [r.end.pos, r.end.heading], "cleared": part.cleared.fragments()}


# --- adaptive clearing ----------------------------------------------------------------------------------


# Two 30 x 30 rooms joined by a passage 4 mm wide, too narrow for a 6 mm tool.
_ROOMS = [(0, 0), (30, 0), (30, 13), (40, 13), (40, 0), (70, 0), (70, 30), (40, 30), (40, 17), (30, 17), (30, 30),
          (0, 30)]


def _island_field(w, h, k, r, keep_clear, gap=2.0, seed=7):
    """k round islands (clockwise) of radius r at seeded random places, none within gap of the walls, of each
    other or of the circle keep_clear (cx, cy, radius)."""
    import random

    rng, centres = random.Random(seed), []
    cx, cy, cr = keep_clear
    while len(centres) < k:
        c = (rng.uniform(r + gap, w - r - gap), rng.uniform(r + gap, h - r - gap))
        if math.dist(c, (cx, cy)) >= r + gap + cr and all(math.dist(c, q) >= 2 * r + gap for q in centres):
            centres.append(c)
    return [_circle(x, y, r, 32)[::-1] for x, y in centres]


def adaptive_cases():
    cases = []

    def add(name, boundary, islands=(), initial=(), via="function", **kw):
        cases.append({"name": name, "input": plain({"via": via, "boundary": boundary, "islands": list(islands),
                                                    "initial": list(initial), "args": kw})})

    rect = _rect(0, 0, 40, 30)
    seed = _circle(20, 15, 4, 32)
    add("rectangle", rect, initial=[seed])
    add("rectangle clockwise", rect, initial=[seed], cut_direction="cw", cut_feed_rate=900, cut_power=0.5)
    add("rectangle round islands", _rect(0, 0, 60, 40), [_circle(20, 20, 5, 40)[::-1], _circle(42, 18, 4, 40)[::-1]],
        [_circle(8, 8, 3.5, 32)])
    add("L shape clockwise", [(0, 0), (40, 0), (40, 15), (15, 15), (15, 40), (0, 40)], initial=[_circle(7, 7, 3.5, 32)],
        cut_direction="cw", step_over=1.0)
    add("wavy outline", wavy(40, 25, 200), initial=[_circle(20, 12.5, 4, 32)], step_over=1.2)
    add("narrow corridor", [(0, 0), (20, 0), (20, 8), (45, 8), (45, 0), (65, 0), (65, 20), (45, 20), (45, 15),
                            (20, 15), (20, 20), (0, 20)], initial=[_circle(10, 10, 4, 32)])
    add("start pose given", _rect(0, 0, 30, 30), initial=[_circle(15, 15, 5, 32)], start_pos=(14.0, 15.0),
        start_heading=1.0)
    add("start point clockwise", _rect(0, 0, 30, 30), initial=[_circle(15, 15, 5, 32)], start_pos=(16.0, 14.0),
        cut_direction="cw")
    add("seed smaller than the tool", _rect(0, 0, 30, 20), initial=[_circle(15, 10, 1.5, 16)])
    add("seed the tool's size", _rect(0, 0, 30, 20), initial=[_circle(15, 10, 2.5, 32)], tool_radius=2.5)
    add("short steps, batch of one", _rect(0, 0, 25, 20), initial=[_circle(12, 10, 4, 32)], step_length=0.4,
        expansion_batch_size=1, max_deflection_deg=20.0)
    add("annulus", _circle(0, 0, 20, 64), [_circle(0, 0, 8, 40)[::-1]], [_circle(13, 0, 3.5, 32)], tool_radius=2.0,
        area_tolerance=0.5)
    add("unreachable second room", _ROOMS, initial=[_circle(15, 15, 3.75, 32)])
    add("too small for the tool", _rect(0, 0, 5, 5), initial=[_circle(2.5, 2.5, 1, 16)])
    add("no seed", rect)
    add("assembler seeds the pocket", rect, via="assembler")
    add("assembler falls back to the rooms", _ROOMS, initial=[_circle(35, 15, 1.5, 16)], via="assembler")
    add("assembler region failures", _ROOMS, [_circle(15, 15, 8, 40)[::-1], _circle(55, 15, 8, 40)[::-1]],
        via="assembler")
    # Many small islands: the resume search walks the stock left round each of them again and again.
    add("field of small islands", _rect(0, 0, 45, 35), _island_field(45, 35, 7, 2.5, (22.5, 17.5, 5)),
        [_circle(22.5, 17.5, 4, 32)], tool_radius=2.0, step_over=1.0)
    return cases


def _adaptive_function(part, args):
    import warnings

    from tolvik.ops.assembly.adaptive import adaptive_clearing

    args = dict(args)
    if args.get("start_pos") is not None:
        args["start_pos"] = tuple(args["start_pos"])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        try:
            r = adaptive_clearing(part, **args)
        except RuntimeError as exc:
            out = failure(exc)
        else:
            out = {"commands": r.ops.to_dict()["commands"], "attrs": r.trace and r.trace["attrs"],
                   "events": r.trace and list(r.trace["events"]), "start": [r.start.pos, r.start.heading],
                   "end": [r.end.pos, r.end.heading]}
    out["warnings"] = [str(w.message) for w in caught]
    out["cleared"] = part.cleared.fragments()
    return out


def _adaptive_assembler(part, args):
    from tolvik.cnc.execution.specs import ComputePayload
    from tolvik.ops.assembly import Assembler
    from tolvik.ops.assembly.adaptive import AdaptiveClearingSpec
    from tolvik.pipeline.execute import execute_stages
    from tolvik.pipeline.request import NodeRequest
    from tolvik.pipeline.stage import StageSpec

    payload = ComputePayload(Assembler(AdaptiveClearingSpec(**args)), cut_speed=1000)
    done = []
    execute_stages([NodeRequest("adaptive", 0, StageSpec.Compute(part, payload))], done.append)
    node = done[0]
    if node.output is None:
        return {"error": node.error}
    return {"commands": node.output.ops.to_dict()["commands"],
            "warnings": [[str(w.kind), w.detail, w.region, w.face_id] for w in node.output.warnings]}


def run_adaptive(inp):
    """The Python function (ops, trace, poses, warnings and the part's cleared area after the run), or the
    assembler in a compute node, which also falls back to one run per region (ops and warnings)."""
    from tolvik.ops.part import Part

    part = Part.from_polygons(points(inp["boundary"]), rings(inp["islands"]) or None,
                              initial=rings(inp["initial"]) or None)
    run = _adaptive_function if inp["via"] == "function" else _adaptive_assembler
    return run(part, inp["args"])


# --- clearing plans -----------------------------------------------------------------------------------


def _plan_faces():
    """The pockets and drawings of the acceptance tables by name, with the case each table runs."""
    if str(ROOT) not in sys.path:
        sys.path.insert(0, str(ROOT))
    from tests.cnc import test_acceptance, test_drawings

    faces = {}
    for table, key in ((test_acceptance.DEFAULT, "pocket"), (test_drawings.DEFAULT, "drawing")):
        for case, _ in table:
            face = getattr(case, key)
            name = f"{key} {face.name}"
            assert faces.get(name, (face,))[0] == face, f"two faces named {name}"
            faces.setdefault(name, (face, []))[1].append(case)
    return faces


# Plans over a grid of tools: ones that fit loosely, ones that fit only the wide parts or nothing, and
# step-overs up to above what the clearing can hold; and each table case run to G-code. The annulus's true
# circles make each of its plans take seconds: only its table case is planned. The slow runs are left out.
PLAN_RADII = (1.0, 3.0, 5.0, 12.0)
PLAN_STEPS = ((0.5, False), (1.2, True), (2.0, False), (2.0, True))
GRID_SKIP = {"drawing annulus40-15"}
SLOW_RUNS = {("pocket rect80x50+3", 5.0, 0.5, True), ("pocket rect80x50+3", 5.0, 2.0, True),
             ("pocket rect80x50+4", 5.0, 2.0, True), ("pocket rect60x40+6", 1.5, 2.0, True),
             ("pocket dumbbell8-30x40", 3.0, 0.5, False), ("pocket svg-dumbbell8", 3.0, 2.0, False),
             ("drawing ring-nest", 3.0, 2.0, False), ("drawing islands-touch", 3.0, 2.0, False),
             ("drawing annulus40-15", 5.0, 1.2, False), ("drawing bar-band", 3.0, 2.0, False),
             ("drawing slits4", 3.0, 1.2, True)}


def plan_cases(slow=False):
    cases = []

    def add(face, r, so, fin, run=False):
        name = f"{face} r{r:g} so{so:g}" + (" fin" if fin else "") + (" run" if run else "")
        cases.append({"name": name, "input": {"face": face, "tool_radius": r, "step_over": so, "finishing": fin,
                                              "run": run}})

    for face, (_, runs) in _plan_faces().items():
        grid = {(c.tool_radius, c.step_over, c.finishing) for c in runs}
        if face not in GRID_SKIP:
            grid |= {(r, so, fin) for r in PLAN_RADII for so, fin in PLAN_STEPS}
        for r, so, fin in sorted(grid):
            add(face, r, so, fin)
        for c in runs:
            if slow or (face, c.tool_radius, c.step_over, c.finishing) not in SLOW_RUNS:
                add(face, c.tool_radius, c.step_over, c.finishing, run=True)
    return cases


def _plan_part(face):
    from tolvik.ops.part import Part
    from tests.cnc import drawing_oracle

    if hasattr(face, "outline"):  # a pocket, made as the pocket oracle makes it
        w, h = (max(p[i] for p in face.outline) - min(p[i] for p in face.outline) for i in (0, 1))
        if face.svg:
            from tolvik.svg import svg_string_to_geometry

            return Part.from_geometry_multi_face(svg_string_to_geometry(face.svg, 1, -1), size_mm=(w, h))
        return Part.from_polygons(list(face.outline), islands=[list(i) for i in face.islands], size_mm=(w, h))
    return drawing_oracle.part_of(face)


def plan_upstream(inp):
    """The face itself, as the tables build it: a change there is not a change of the planner."""
    face = _plan_faces()[inp["face"]][0]
    if hasattr(face, "outline"):
        return digest([face.outline, face.islands, face.svg])
    return digest(face.svg)


def run_plan(inp):
    """Per face of the part: each step's kind, face and spec parameters (or what the planner raised), and with
    "run" the commands of the plan run by run_intent and the G-code text of the job."""
    import warnings

    from tolvik.cnc.execution.intent import create_intent, run_intent
    from tolvik.cnc.plan.clearing import plan_clearing
    from tolvik.ops import Ops
    from tolvik.ops.convert import GcodeDialectSpec
    from tests.cnc import drawing_oracle

    part = _plan_part(_plan_faces()[inp["face"]][0])
    out = {}
    job = Ops()
    for fid in part.face_ids:
        try:
            plan = plan_clearing(part, fid, tool_radius=inp["tool_radius"], step_over=inp["step_over"],
                                 target_z=-3.0, safe_z=2.0, finishing=inp["finishing"])
        except ValueError as exc:
            out[fid] = failure(exc)
            continue
        face = {"safe_z": plan.safe_z, "steps": [[s.kind, s.face_id, s.spec_params()] for s in plan.steps]}
        if inp["run"]:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", RuntimeWarning)
                try:
                    ops = run_intent(create_intent(plan, part, 1))
                except RuntimeError as exc:
                    face["run"] = failure(exc)
                else:
                    face["commands"] = ops.to_dict()["commands"]
                    job.extend(ops)
            face["warnings"] = [str(w.message) for w in caught]
        out[fid] = face
    if inp["run"]:
        out["gcode"] = job.to_gcode(GcodeDialectSpec(**drawing_oracle.MILL), {})["text"].splitlines()
    return out


# --- files ----------------------------------------------------------------------------------------------------

FUNCTIONS = {
    "narrow_passages": (narrow_cases, run_narrow, None),
    "trace_spiral": (spiral_cases, run_spiral, spiral_upstream),
    "concave_hull": (hull_cases, run_hull, lambda inp: digest(hull_images()[inp["image"]])),
    "profile": (profile_cases, run_profile, None),
    "adaptive_clearing": (adaptive_cases, run_adaptive, None),
    "plan_clearing": (plan_cases, run_plan, plan_upstream),
}


def summary(output):
    """A few readable facts beside the digest of a long output."""

    def brief(v):
        if len(canonical(v)) <= 120 or not isinstance(v, (list, dict)):
            return v
        return {"len": len(v)}

    if isinstance(output, dict):
        return {k: brief(v) for k, v in output.items()}
    if isinstance(output, list):
        return {"len": len(output), "first": brief(output[0]) if output else None,
                "last": brief(output[-1]) if output else None}
    return output


def record_case(case, run, upstream):
    out = plain(run(case["input"]))
    entry = {"name": case["name"], "input": case["input"]}
    if upstream:
        entry["upstream"] = upstream(case["input"])
    if len(canonical(out)) < FULL_LIMIT:
        entry["output"] = out
    else:
        entry["digest"] = digest(out)
        entry["summary"] = summary(out)
    return entry


def path_of(function):
    return HERE / f"{function}.json"


def record(function):
    make, run, upstream = FUNCTIONS[function]
    entries = [record_case(c, run, upstream) for c in make()]
    # One case a line: a re-recording shows in the diff as the lines of the cases it changed.
    lines = ",\n".join(json.dumps(e, separators=(",", ":"), allow_nan=True) for e in entries)
    path_of(function).write_text("[\n" + lines + "\n]\n")
    return len(entries)


if __name__ == "__main__":
    for name in sys.argv[1:] or FUNCTIONS:
        print(name, record(name))
