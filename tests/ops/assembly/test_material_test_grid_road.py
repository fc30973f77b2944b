"""The material test grid down the laser road, judged from the machine's side.

A grid is generated, written as G-code in a laser dialect (``M4 S{power}``, S1000 = full power) and replayed by
LinuxCNC's ``rs274``; everything below is read back from the interpreter's canonical moves alone and checked with
numpy/shapely against the layout a user is promised: each cell where the layout puts it, keeping its gap, burned
at the power (S) and feed (F) of its row and column, filled edge to edge (burned area rebuilt with the line
interval as the beam width) or outlined once per pass, burned fastest first; the labels at their own power and
feed, beside their row or column, readable (their filled outlines against FreeType's rendering of the expected
text), clear of every cell and of each other; nothing outside the area; travel rapid with the laser off.
"""

from __future__ import annotations

import math
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image, ImageDraw, ImageFont
from shapely.geometry import LineString, Polygon, box
from shapely.ops import unary_union

from tolvik.ops import Ops
from tolvik.ops.assembly.material_test_grid import generate_material_test_grid

from tests import rs274

pytestmark = pytest.mark.skipif(not rs274.installed(), reason="rs274 is not installed")

LASER, CONTEXT = rs274.laser_dialect(), rs274.LASER_CONTEXT
FULL_S = CONTEXT["heads"][0]["max_power"]
EPS = 2e-3  # the program's coordinates carry three decimals

DEFAULTS = dict(cols=5, rows=5, min_speed=100.0, max_speed=500.0, min_power=10.0, max_power=100.0, min_passes=1,
                max_passes=5, fixed_speed=1000.0, fixed_power=50.0, shape_size=10.0, spacing=2.0,
                line_interval_mm=0.1, mode="engrave", grid_mode="Power vs Speed", include_labels=True,
                label_power_percent=10.0, label_speed=1000.0, min_offset=-0.5, max_offset=0.5,
                speed_unit_label="mm/min", speed_label_factor=1.0, speed_label_precision=0)


# --- what the user is promised ---------------------------------------------------------------------------


def promised(size, **kw):
    """The cells as the layout describes them, in the output frame (y up, margin along the left and top)."""
    p = dict(DEFAULTS, **kw)
    w, h = size
    m = min(1.5 * p["shape_size"], 15.0)
    ext_x = m + p["cols"] * p["shape_size"] + (p["cols"] - 1) * p["spacing"]
    ext_y = m + p["rows"] * p["shape_size"] + (p["rows"] - 1) * p["spacing"]
    sx, sy = w / ext_x, h / ext_y
    cw, ch, gx, gy = p["shape_size"] * sx, p["shape_size"] * sy, p["spacing"] * sx, p["spacing"] * sy
    mode = p["grid_mode"]
    col_kind = "speed" if mode in ("Speed vs Passes", "Speed vs Offset") else "power"
    row_kind = {"Power vs Passes": "passes", "Speed vs Passes": "passes", "Speed vs Offset": "offset"}.get(mode,
                                                                                                         "speed")
    rng = {"speed": (p["min_speed"], p["max_speed"]), "power": (p["min_power"], p["max_power"]),
           "passes": (p["min_passes"], p["max_passes"]), "offset": (p["min_offset"], p["max_offset"])}

    def value(kind, i, n):
        lo, hi = rng[kind]
        return lo + i * ((hi - lo) / (n - 1) if n >= 2 else 0.0)

    cells = {}
    for r in range(p["rows"]):
        for c in range(p["cols"]):
            v = {"speed": p["fixed_speed"], "power": p["fixed_power"], "passes": 1, "offset": 0.0}
            v[col_kind] = value(col_kind, c, p["cols"])
            v[row_kind] = value(row_kind, r, p["rows"])
            if row_kind == "passes":
                v["passes"] = max(1, int(math.floor(v["passes"] + 0.5)))
            if mode == "Speed vs Offset" and p["min_speed"] > 1e-9:
                v["power"] = min(max(p["fixed_power"] * v["speed"] / p["min_speed"], 1.0), 100.0)
            x0 = m * sx + c * (cw + gx)
            yt = h - m * sy - r * (ch + gy)
            cells[r, c] = dict(v, rect=(x0, yt - ch, x0 + cw, yt))
    return dict(p=p, cells=cells, margin=(m * sx, m * sy), gap=(gx, gy), size=size)


# --- what the machine does --------------------------------------------------------------------------------


def machine_moves(result):
    """The program's canonical moves as rs274 replays it: (rapid, start, end, lit, S, F)."""
    job = Ops()  # the host's frame around the grid: its preamble and program end
    job.job_start()
    job.extend(result.ops)
    job.job_end()
    program = job.to_gcode(LASER, CONTEXT)["text"]
    res = rs274.replay(program)
    assert res.ended, res.summary()
    moves, at = [], (0.0, 0.0)
    for name, a, on, s, f in rs274.laser_calls(res.canon):
        if name == "ARC_FEED":
            raise AssertionError("the grid writes no arcs")
        if name in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED"):
            end = (a[0], a[1])
            moves.append((name == "STRAIGHT_TRAVERSE", at, end, on and s > 0, s, f))
            at = end
    return moves


def burns(moves):
    """The lit moves that go somewhere."""
    return [m for m in moves if m[3] and math.dist(m[1], m[2]) > 1e-9]


def inside(pt, rect, pad_x=0.0):
    x0, y0, x1, y1 = rect
    return x0 - pad_x - EPS <= pt[0] <= x1 + pad_x + EPS and y0 - EPS <= pt[1] <= y1 + EPS


def split_cells(lay, lit):
    """The lit moves per cell (both ends in the cell's rectangle), in burning order, and the rest (labels)."""
    per, order, rest = {}, [], []

    def holds(k, mv):
        c = lay["cells"][k]
        return inside(mv[1], c["rect"], abs(c["offset"])) and inside(mv[2], c["rect"], abs(c["offset"]))

    for mv in lit:
        # A move on an edge two touching cells share belongs to the cell being burned.
        key = order[-1] if order and holds(order[-1], mv) else next((k for k in lay["cells"] if holds(k, mv)), None)
        if key is None:
            rest.append(mv)
            continue
        if key not in per:
            order.append(key)
        per.setdefault(key, []).append(mv)
    return per, order, rest


# --- the labels read back ----------------------------------------------------------------------------------


def rings(label_moves):
    """Closed outlines of the lit label moves (a ring ends where it started)."""
    out, cur = [], []
    for _, a, b, *_ in label_moves:
        if cur and math.dist(cur[-1], a) > EPS:
            out.append(cur)
            cur = []
        if not cur:
            cur = [a]
        cur.append(b)
        if len(cur) > 3 and math.dist(cur[0], cur[-1]) <= EPS:
            out.append(cur)
            cur = []
    if cur:
        out.append(cur)
    return out


def filled(rs):
    """The area the rings enclose by the nonzero rule, read with depth parity of nested rings."""
    polys = sorted((Polygon(r).buffer(0) for r in rs if len(r) >= 4), key=lambda q: -q.area)
    polys = [q for q in polys if q.area > 0]
    area = Polygon()
    for q in polys:
        depth = sum(o.contains(q.representative_point()) and o.area > q.area for o in polys if o is not q)
        area = area.union(q) if depth % 2 == 0 else area.difference(q)
    return area


def label_groups(rs, h):
    """The rings gathered into labels in writing order: consecutive pieces join when they lie within 0.55 h
    (h: the title's text height) of each other and run along the same line of text. Glyphs and words of one
    text do; neighbouring labels are farther apart or on another line. A glyph may write its rings in any
    order, so pieces are joined again once they have grown."""

    def joins(q, b):
        near = box(*q).distance(box(*b)) <= 0.55 * h
        y_share = min(q[3], b[3]) - max(q[1], b[1]) >= 0.4 * min(q[3] - q[1], b[3] - b[1])
        x_share = min(q[2], b[2]) - max(q[0], b[0]) >= 0.4 * min(q[2] - q[0], b[2] - b[0])
        return near and (y_share or x_share)

    def bounds(g):
        return unary_union([box(*LineString(o).bounds) for o in g]).bounds

    groups = [[r] for r in rs]
    merged = True
    while merged:
        merged, out = False, []
        for g in groups:
            if out and joins(bounds(out[-1]), bounds(g)):
                out[-1].extend(g)
                merged = True
            else:
                out.append(g)
        groups = out
    return groups


def sans(bold):
    if shutil.which("fc-match") is None:
        pytest.skip("fc-match is not installed")
    return subprocess.check_output(["fc-match", "-f", "%{file}", "sans-serif:bold" if bold else "sans-serif"],
                                   text=True)


def reads_as(shape, text, vertical=False, bold=False, res=24.0):
    """Overlap (IoU) of a burned label with FreeType's rendering of `text`, both scaled onto the label's box."""
    x0, y0, x1, y1 = shape.bounds
    w, h = x1 - x0, y1 - y0
    if vertical:  # the row title runs from bottom to top
        w, h = h, w
    k = res / h
    W, Hh = max(1, int(round(w * k))), int(res)
    ours = Image.new("L", (W, Hh), 0)
    d = ImageDraw.Draw(ours)
    geoms = getattr(shape, "geoms", [shape])
    for g in geoms:
        for ring, fill in [(g.exterior, 255)] + [(i, 0) for i in g.interiors]:
            pts = np.asarray(ring.coords)
            if vertical:
                u, v = (pts[:, 1] - y0) * k, (pts[:, 0] - x0) * k
            else:
                u, v = (pts[:, 0] - x0) * k, (y1 - pts[:, 1]) * k
            d.polygon([tuple(q) for q in np.stack([u, v], 1)], fill=fill)
    font = ImageFont.truetype(sans(bold), size=200)
    l, t, r, b = font.getbbox(text)
    big = Image.new("L", (r - l + 4, b - t + 4), 0)
    ImageDraw.Draw(big).text((2 - l, 2 - t), text, font=font, fill=255)
    big = big.crop(big.getbbox()).resize((W, Hh), Image.BILINEAR)
    a, bb = np.asarray(ours) > 127, np.asarray(big) > 127
    return (a & bb).sum() / max(1, (a | bb).sum())


# --- the road ---------------------------------------------------------------------------------------------

CASES = [
    dict(size=(73.0, 73.0)),
    dict(size=(73.0, 73.0), mode="cut"),
    dict(size=(120.0, 60.0), cols=6, rows=3, min_power=90.0, max_power=20.0, min_speed=3000.0,
         max_speed=600.0),  # descending ranges, a stretched grid
    dict(size=(40.0, 40.0), cols=1, rows=1, line_interval_mm=0.2),
    dict(size=(150.0, 30.0), cols=8, rows=1, shape_size=5.0, spacing=1.0, line_interval_mm=0.15),
    dict(size=(30.0, 150.0), cols=1, rows=7, line_interval_mm=0.25, mode="cut"),
    dict(size=(90.0, 90.0), grid_mode="Power vs Passes", rows=4, max_passes=5, mode="cut", max_power=80.0),
    dict(size=(90.0, 90.0), grid_mode="Speed vs Passes", cols=4, rows=3, min_speed=500.0, max_speed=2000.0,
         max_passes=3, line_interval_mm=0.3),
    dict(size=(100.0, 80.0), grid_mode="Speed vs Offset", cols=4, rows=4, min_speed=200.0, max_speed=800.0,
         fixed_power=20.0, line_interval_mm=0.25),
    dict(size=(100.0, 100.0), min_speed=60.0, max_speed=600.0, speed_unit_label="mm/s", speed_label_factor=60.0,
         speed_label_precision=1, line_interval_mm=0.2),
    dict(size=(400.0, 400.0), cols=12, rows=10, shape_size=25.0, spacing=6.0, line_interval_mm=1.0,
         label_power_percent=25.0, label_speed=3000.0),
    dict(size=(12.0, 12.0), cols=2, rows=2, shape_size=3.0, spacing=0.5, line_interval_mm=0.05),
    dict(size=(73.0, 73.0), include_labels=False, spacing=0.0, line_interval_mm=0.2),
    dict(size=(73.0, 73.0), grid_mode="Speed vs Passes", min_speed=1000.0, max_speed=5000.0,
         speed_label_precision=2, mode="cut"),  # column values wider than their column
    dict(size=(200.0, 160.0), cols=20, rows=15, line_interval_mm=0.5),
    dict(size=(60.0, 60.0), grid_mode="Speed vs Offset", cols=3, rows=5, min_offset=0.3, max_offset=-0.3,
         min_speed=1000.0, max_speed=3000.0, line_interval_mm=0.2),
    dict(size=(120.0, 80.0), grid_mode="Power vs Passes", cols=6, rows=4, fixed_speed=1500.0,
         speed_unit_label="mm/s", speed_label_factor=60.0, speed_label_precision=2, mode="Cut"),
]


def case_id(c):
    return "-".join(f"{k}={v}" for k, v in c.items() if k != "size") or "defaults"


@pytest.fixture(scope="module", params=CASES, ids=[case_id(c) for c in CASES])
def road(request):
    kw = dict(request.param)
    size = kw.pop("size")
    lay = promised(size, **kw)
    result = generate_material_test_grid(size, **kw)
    moves = machine_moves(result)
    lit = burns(moves)
    per, order, rest = split_cells(lay, lit)
    return lay, moves, lit, per, order, rest


def test_travel_is_rapid_with_the_laser_off(road):
    _, moves, *_ = road
    for rapid, a, b, lit, s, f in moves:
        if rapid:
            assert not lit, f"a rapid from {a} to {b} with the laser on"
        elif math.dist(a, b) > 1e-9:
            assert lit, f"a feed move from {a} to {b} with the laser off"


def test_nothing_outside_the_area(road):
    lay, moves, *_ = road
    w, h = lay["size"]
    pad = max(abs(lay["p"]["min_offset"]), abs(lay["p"]["max_offset"])) \
        if lay["p"]["grid_mode"] == "Speed vs Offset" else 0.0
    pts = np.array([m[2] for m in moves])
    assert pts[:, 0].min() >= -pad - EPS and pts[:, 0].max() <= w + pad + EPS
    assert pts[:, 1].min() >= -EPS and pts[:, 1].max() <= h + EPS


def test_every_cell_burned_where_the_layout_says_at_its_power_and_feed(road):
    lay, _, _, per, _, _ = road
    assert set(per) == set(lay["cells"])
    boxes = {}
    for key, mv in per.items():
        c = lay["cells"][key]
        assert np.allclose([m[4] for m in mv], c["power"] / 100 * FULL_S, atol=1e-3, rtol=0), key
        assert {m[5] for m in mv} == {float(int(c["speed"]))}, key
        pts = np.array([p for m in mv for p in (m[1], m[2])])
        x0, y0, x1, y1 = c["rect"]
        lo, hi = pts.min(0), pts.max(0)
        off = c["offset"]
        assert lo[1] == pytest.approx(y0, abs=EPS) and hi[1] == pytest.approx(y1, abs=EPS), key
        assert lo[0] == pytest.approx(x0 + min(0.0, off), abs=EPS), key
        assert hi[0] == pytest.approx(x1 + max(0.0, off), abs=EPS), key
        boxes[key] = box(x0, y0, x1, y1)
    gx, gy = lay["gap"]
    for (r, c), b in boxes.items():
        for (r2, c2), g in ((((r, c + 1), gx)), (((r + 1, c), gy))):
            if (r2, c2) in boxes:
                assert b.distance(boxes[r2, c2]) == pytest.approx(g, abs=EPS), ((r, c), (r2, c2))
        others = unary_union([o for k, o in boxes.items() if k != (r, c)])
        assert b.intersection(others).area <= EPS * b.length, (r, c)


def test_each_cell_is_filled_edge_to_edge_or_outlined_once_per_pass(road):
    lay, _, _, per, _, _ = road
    p = lay["p"]
    for key, mv in per.items():
        c = lay["cells"][key]
        cell = box(*c["rect"])
        if p["mode"].lower() == "engrave":
            # Lines burned right to left are shifted by the scan offset; the strip it leaves is the machine's lag.
            x0, y0, x1, y1 = c["rect"]
            cell = box(x0 + max(0.0, c["offset"]), y0, x1 + min(0.0, c["offset"]), y1)
            width = p["line_interval_mm"]
            burned = unary_union([LineString([a, b]).buffer(width / 2, cap_style="flat") for _, a, b, *_ in mv])
            # The line count is the whole number of intervals the height holds, so the lines may stand up to one
            # interval in n farther apart than the beam is wide.
            n = int((y1 - y0) / width)
            assert burned.intersection(cell).area >= (1 - 1 / max(n, 1)) * cell.area - 1e-9, key
            rows = {round(a[1], 3) for _, a, *_ in mv}
            assert len(mv) == c["passes"] * len(rows)
        else:
            length = sum(math.dist(a, b) for _, a, b, *_ in mv)
            assert length == pytest.approx(c["passes"] * cell.length, abs=10 * EPS), key
            outline = unary_union([LineString([a, b]) for _, a, b, *_ in mv])
            assert outline.hausdorff_distance(cell.exterior) <= EPS, key


def test_fastest_cells_burn_first(road):
    lay, _, _, _, order, _ = road
    cells = lay["cells"]
    keys = [(-cells[k]["speed"], cells[k]["power"], -cells[k]["passes"]) for k in order]
    assert keys == sorted(keys)


def test_labels_are_readable_beside_their_rows_and_columns_and_clear_of_the_cells(road):
    lay, _, _, _, _, rest = road
    p = lay["p"]
    if not p["include_labels"]:
        assert rest == []
        return
    assert np.allclose([m[4] for m in rest], p["label_power_percent"] / 100 * FULL_S, atol=1e-3, rtol=0)
    assert {m[5] for m in rest} == {float(int(p["label_speed"]))}
    groups = label_groups(rings(rest), 0.25 * min(lay["margin"]))
    shapes = [filled(g) for g in groups]
    texts = expected_labels(p)
    assert len(shapes) == len(texts), [s.bounds for s in shapes]
    cells = unary_union([box(*c["rect"]) for c in lay["cells"].values()])
    mx, my = lay["margin"]
    w, h = lay["size"]
    pts = np.array([p for m in rest for p in (m[1], m[2])])
    assert pts.min() >= -EPS and pts[:, 0].max() <= w + EPS and pts[:, 1].max() <= h + EPS
    for shape, (text, where, index) in zip(shapes, texts):
        assert shape.intersection(cells).area == 0.0, text
        assert reads_as(shape, text, vertical=where == "row title", bold="title" in where) > 0.6, text
        x0, y0, x1, y1 = shape.bounds
        if where == "column":
            c = lay["cells"][0, index]["rect"]
            # Centred on the text's advance box, so the ink sits off by about its side bearings.
            assert (x0 + x1) / 2 == pytest.approx((c[0] + c[2]) / 2, abs=0.25 * (y1 - y0)), text
            assert y0 >= h - my - EPS
        elif where == "row":
            c = lay["cells"][index, 0]["rect"]
            # Its baseline on the row's middle line.
            assert x1 <= mx + EPS and c[1] - EPS <= y0 <= (c[1] + c[3]) / 2 + EPS, text
        else:
            assert x1 <= mx + EPS or y0 >= h - my - EPS, text
    for i, a in enumerate(shapes):
        for b in shapes[i + 1:]:
            assert a.intersection(b).area == 0.0, (texts[shapes.index(a)][0], texts[shapes.index(b)][0])


def expected_labels(p):
    """(text, where, index) of every label in writing order."""
    lay = promised((1.0, 1.0), **p)
    mode = p["grid_mode"]

    def speed(v):
        d = v / max(p["speed_label_factor"], 1e-9)
        prec = p["speed_label_precision"]
        return str(int(math.floor(d + 0.5))) if prec == 0 else f"{d:.{prec}f}"

    out = []
    for c in range(p["cols"]):
        cell = lay["cells"][0, c]
        v = cell["speed"] if mode in ("Speed vs Passes", "Speed vs Offset") else cell["power"]
        out.append((speed(v) if mode in ("Speed vs Passes", "Speed vs Offset") else str(int(v)), "column", c))
    lo, hi = {"Power vs Passes": (p["min_passes"], p["max_passes"]), "Speed vs Passes": (p["min_passes"],
                                                                                         p["max_passes"]),
              "Speed vs Offset": (p["min_offset"], p["max_offset"])}.get(mode, (p["min_speed"], p["max_speed"]))
    for r in range(p["rows"]):
        v = lo + r * ((hi - lo) / (p["rows"] - 1) if p["rows"] >= 2 else 0.0)
        text = f"{v:.2f}" if mode == "Speed vs Offset" else speed(v) if mode == "Power vs Speed" else \
            str(int(math.floor(v + 0.5)))
        out.append((text, "row", r))
    unit = f"Speed ({p['speed_unit_label']})"
    out.append((unit if mode in ("Speed vs Passes", "Speed vs Offset") else "Power (%)", "column title", 0))
    out.append(({"Power vs Passes": "Passes", "Speed vs Passes": "Passes", "Speed vs Offset": "Offset (mm)"}.get(
        mode, unit), "row title", 0))
    if mode == "Power vs Passes":
        out.append((f"Speed: {speed(p['fixed_speed'])} {p['speed_unit_label']}", "info", 0))
    elif mode == "Speed vs Passes":
        out.append((f"Power: {p['fixed_power']:g}%", "info", 0))
    return out
