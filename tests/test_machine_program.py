"""The pocket programs of the README and of the demo, read the way a milling controller reads them.

Both roads start from the drawing of examples/pocket.svg (the README inlines it). The README's code block is run as it stands, so the
README cannot drift from what works; bench/bench_gcode_rs274.py replays the same two programs
through LinuxCNC's interpreter.
"""
import importlib.util
import math
import pathlib
import re
from typing import NamedTuple

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


def readme_namespace(svg=None):
    """What the README's road leaves behind; on another drawing when svg is given."""
    blocks = re.findall(r"```python\n(.*?)```", (ROOT / "README.md").read_text(), re.S)
    (block,) = [b for b in blocks if "plan_clearing" in b]
    if svg is not None:
        block, n = re.subn(r'^svg = """.*?"""$', lambda _: "svg = " + repr(svg), block, flags=re.S | re.M)
        assert n == 1, "the README's drawing is no longer one svg = \"\"\"...\"\"\" literal"
    ns = {}
    exec(compile(block, "README.md", "exec"), ns)
    return ns


def load_demo():
    spec = importlib.util.spec_from_file_location("demo", ROOT / "examples" / "demo.py")
    demo = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(demo)
    return demo


def readme_road():
    ns = readme_namespace()
    return ns["plans"][0], ns["pocket"], ns["program"]


def demo_road():
    demo = load_demo()
    plans, _, program = demo.pocket_program()
    pocket, _ = demo.svg_in_mm(demo.POCKET_SVG.read_text())
    return plans[""], pocket, program


@pytest.fixture(scope="module", params=[readme_road, demo_road], ids=["readme", "demo"])
def road(request):
    mp = pytest.MonkeyPatch()
    mp.chdir(ROOT)  # the demo reads examples/pocket.svg
    try:
        plan, pocket, program = request.param()
    finally:
        mp.undo()
    params = next(s.spec_params() for s in plan.steps if s.kind == "adaptive_clearing")
    return {"plan": plan, "pocket": pocket, "program": program, "lines": program.splitlines(),
            "moves": read_program(program), "tool_radius": params["tool_radius"], "target_z": params["target_z"]}


# --- a controller's reading ------------------------------------------------------------------------

WORD = re.compile(r"([A-Z])([-+]?(?:\d+\.?\d*|\.\d+))")


class Move(NamedTuple):
    line: int
    motion: int  # 0 rapid, 1 line, 2 and 3 arcs
    axes: str  # the axis letters the line names
    start: tuple
    end: tuple
    feed: float
    rpm: float  # 0 while the spindle stands
    units: int  # 20 inch, 21 mm; 0 when not set
    distance: int  # 90 absolute, 91 incremental; 0 when not set


def read_program(text):
    """One Move per motion line, with the modal state a controller holds at that line."""
    motion = None
    units = distance = 0
    feed = rpm = 0.0
    spindle = False
    ended = False
    pos = [math.nan] * 3
    moves = []
    for n, raw in enumerate(text.splitlines(), 1):
        line = re.sub(r"\(.*?\)|;.*", "", raw).replace(" ", "").upper()
        if not line:
            continue
        assert not ended, f"line {n} after the program end: {raw!r}"
        assert WORD.sub("", line) == "", f"line {n} is not words: {raw!r}"
        axes = {}
        for letter, text_value in WORD.findall(line):
            v = float(text_value)
            if letter == "G" and v in (0, 1, 2, 3):
                motion = int(v)
            elif letter == "G" and v in (20, 21):
                units = int(v)
            elif letter == "G" and v in (90, 91):
                distance = int(v)
            elif letter == "M":
                assert v != 4, f"line {n}: M4 turns a mill's spindle backwards (or is a laser word): {raw!r}"
                spindle = {3: True, 5: False}.get(v, spindle)
                ended = ended or v in (2, 30)
            elif letter == "F":
                feed = v
            elif letter == "S":
                rpm = v
            elif letter in "XYZ":
                axes[letter] = v
        if axes:
            assert motion is not None, f"line {n} moves without a motion mode: {raw!r}"
            start = tuple(pos)
            for k, letter in enumerate("XYZ"):
                pos[k] = axes.get(letter, pos[k])
            moves.append(Move(n, motion, "".join(sorted(axes)), start, tuple(pos), feed, rpm if spindle else 0.0,
                              units, distance))
    assert ended, "the program has no end (M2 or M30)"
    return moves


# --- the drawing, independently of the SVG reader ---------------------------------------------------

def quadratic(p0, c, p1, n=32):
    t = np.linspace(0.0, 1.0, n + 1)[1:, None]
    return list(map(tuple, (1 - t) ** 2 * np.array(p0) + 2 * (1 - t) * t * np.array(c) + t ** 2 * np.array(p1)))


def rounded_rect(x0, y0, x1, y1, r, n=16):
    ring = []
    for cx, cy, a0 in ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)):
        ring += [(cx + r * math.cos(math.radians(a0 + 90 * k / n)), cy + r * math.sin(math.radians(a0 + 90 * k / n)))
                 for k in range(n + 1)]
    return ring


# examples/pocket.svg in millimetres with y up: its page is 80 x 50 mm, its user units half millimetres with y
# down. The island on the right has its rounded corner at the bottom right, as drawn.
OUTLINE = rounded_rect(0, 0, 80, 50, 6)
ISLANDS = [
    [(22 + 8 * math.cos(a), 25 + 8 * math.sin(a)) for a in np.linspace(0, 2 * math.pi, 256, endpoint=False)],
    [(48, 36), (66, 36), (66, 26)] + quadratic((66, 26), (66, 14), (54, 14)) + [(48, 14)],
]


def area_centroid(ring):
    p = np.asarray(ring, float)
    q = np.roll(p, -1, axis=0)
    cross = p[:, 0] * q[:, 1] - q[:, 0] * p[:, 1]
    a = cross.sum() / 2
    return abs(a), ((p + q) * cross[:, None]).sum(axis=0) / (6 * a)


def depth_inside(points, ring):
    """Distance of each point to the ring's edges, positive inside the ring and negative outside."""
    a = np.asarray(ring, float)
    b = np.roll(a, -1, axis=0)
    x, y = points[:, :1], points[:, 1:]
    with np.errstate(divide="ignore", invalid="ignore"):
        crossing = ((a[:, 1] > y) != (b[:, 1] > y)) & (x < (b[:, 0] - a[:, 0]) * (y - a[:, 1]) / (b[:, 1] - a[:, 1])
                                                       + a[:, 0])
    inside = crossing.sum(axis=1) % 2 == 1
    ab = b - a
    t = np.clip(((points[:, None, :] - a) * ab).sum(axis=2) / (ab * ab).sum(axis=1), 0.0, 1.0)
    d = np.linalg.norm(points[:, None, :] - (a + t[..., None] * ab), axis=2).min(axis=1)
    return np.where(inside, d, -d)


# --- the checks ------------------------------------------------------------------------------------

def test_units_and_mode_at_the_start_and_m2_at_the_end(road):
    lines, moves = road["lines"], road["moves"]
    assert lines[0] in ("G21", "G20"), "the program starts with its units"
    assert (moves[0].units, moves[0].distance) == (21, 90), "millimetres and absolute coordinates before any move"
    assert lines[-1] == "M2"
    assert "M5" in lines[moves[-1].line:], "the spindle stops after the last move"


def test_every_feed_move_has_a_feed(road):
    cuts = [m for m in road["moves"] if m.motion in (1, 2, 3)]
    assert cuts
    slow = [m for m in cuts if not m.feed > 0]
    assert not slow, f"{len(slow)} feed moves without a feed, first at line {slow[0].line}"


def test_spindle_runs_whenever_the_tool_is_below_the_stock_top(road):
    below = [m for m in road["moves"] if min(m.start[2], m.end[2]) < 0]
    assert below and min(m.end[2] for m in below) == pytest.approx(road["target_z"])
    assert below[0].motion in (1, 2, 3), "the tool enters the stock at feed"
    standing = [m for m in below if not m.rpm > 0]
    assert not standing, f"the tool is in the stock with the spindle standing at line {standing[0].line}"


def test_first_motion_line_names_every_axis(road):
    # Before the first sideways move only a retract: Z alone, at least at the plan's safe height.
    moves = road["moves"]
    first = next(k for k, m in enumerate(moves) if set(m.axes) & {"X", "Y"})
    for m in moves[:first]:
        assert m.axes == "Z" and m.end[2] >= road["plan"].safe_z, f"line {m.line}: {road['lines'][m.line - 1]}"
    assert moves[first].axes == "XYZ", road["lines"][moves[first].line - 1]


def test_pocket_is_mapped_as_drawn(road):
    rings = road["pocket"].to_polygons(0.01)
    assert len(rings) == 1 + len(ISLANDS)
    found = [area_centroid(r) for r in rings]
    for ring in [OUTLINE] + ISLANDS:
        area, centre = area_centroid(ring)
        got_area, got_centre = min(found, key=lambda f: np.linalg.norm(f[1] - centre))
        # The rounded corner moves the island's centroid by 0.6 mm; mirrored it would move the other way.
        assert np.linalg.norm(got_centre - centre) < 0.02 and got_area == pytest.approx(area, rel=2e-3)


def test_toolpath_at_depth_follows_the_drawing(road):
    r = road["tool_radius"]
    centres = np.array([m.end[:2] for m in road["moves"] if m.motion in (1, 2, 3) and m.end[2] < 0])
    # At the document's scale: the finishing pass runs a tool radius from the walls.
    x0, y0 = centres.min(axis=0)
    x1, y1 = centres.max(axis=0)
    assert (x0, y0, x1, y1) == pytest.approx((r, r, 80 - r, 50 - r), abs=0.1)
    assert depth_inside(centres, OUTLINE).min() >= r - 0.1
    # Not mirrored: a mirrored path rounds the island's sharp corner and cuts 1.9 mm into it.
    for island in ISLANDS:
        assert -depth_inside(centres, island).max() >= r - 0.1


@pytest.mark.parametrize("road_of", [lambda svg: readme_namespace(svg)["program"],
                                     lambda svg: load_demo().pocket_program(svg)[2]], ids=["readme", "demo"])
def test_every_shape_of_a_drawing_is_machined(road_of):
    # Two separate rectangles on one page: both are cut to depth, in one program.
    svg = (ROOT / "tests" / "data" / "drawings" / "two_rectangles.svg").read_text()
    deep = [m.end[:2] for m in read_program(road_of(svg)) if m.motion in (1, 2, 3) and m.end[2] < -2.9]
    for x0, x1 in [(10, 50), (70, 110)]:
        assert any(x0 < x < x1 and 10 < y < 40 for x, y in deep)
