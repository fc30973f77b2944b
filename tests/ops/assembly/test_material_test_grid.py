import numpy as np
import pytest

from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.material_test_grid import (
    MaterialTestGridSpec,
    generate_material_test_grid,
    generate_material_test_grid_preview,
)

SIZE = (73.0, 73.0)


def blocks(result):
    """Commands per state block name, blocks in order."""
    out, name = [], None
    for c in result.ops.to_dict()["commands"]:
        if c["type"] == "STATE_BLOCK_START":
            name = c["name"]
            out.append((name, []))
        elif c["type"] == "STATE_BLOCK_END":
            name = None
        elif name is not None:
            out[-1][1].append(c)
    return out


def moves(cmds):
    return [(c["type"], c["end"][:2]) for c in cmds if c["type"] in ("MOVE_TO", "LINE_TO")]


def cells(result):
    return [(n, body) for n, body in blocks(result) if n.startswith("cell-")]


def test_defaults_layout_order_and_fill():
    r = generate_material_test_grid(SIZE, include_labels=False)
    cs = cells(r)
    assert len(cs) == 25
    # Fastest row (row 4, 500 mm/min) first, weakest power first; row 0 column 4 last.
    assert cs[0][0] == "cell-r4-c0" and cs[4][0] == "cell-r4-c4" and cs[-1][0] == "cell-r0-c4"
    for name, body in cs:
        r_, c_ = (int(v) for v in name[6:].split("-c"))
        assert body[0] == {"type": "SET_POWER", "power": pytest.approx((10 + 22.5 * c_) / 100)}
        assert body[1] == {"type": "SET_FEED_RATE", "speed": 100 + 100 * r_}
        m = moves(body)
        assert len(m) == 202  # 101 lines, each with its own move-to
        xs = sorted({x for _, (x, _) in m})
        ys = [y for t, (_, y) in m if t == "MOVE_TO"]
        assert xs == [pytest.approx(15 + 12 * c_), pytest.approx(25 + 12 * c_)]
        assert ys[0] == pytest.approx(48 - 12 * r_) and ys[-1] == pytest.approx(58 - 12 * r_)
        assert np.allclose(np.diff(ys), 0.1)
        # Lines alternate left-to-right and right-to-left.
        assert m[0][1][0] < m[1][1][0] and m[2][1][0] > m[3][1][0]


def test_engrave_sections_and_labels_block():
    r = generate_material_test_grid(SIZE)
    cmds = r.ops.to_dict()["commands"]
    starts = [c for c in cmds if c["type"] == "OPS_SECTION_START"]
    assert starts[0] == {"type": "OPS_SECTION_START", "section_type": "VECTOR_OUTLINE",
                         "workpiece_uid": "material_test_grid_labels"}
    assert len(starts) == 26 and all(
        s["section_type"] == "RASTER_FILL" and s["raster_mode"] == "CONSTANT_POWER" for s in starts[1:])
    assert starts[1]["workpiece_uid"] == "cell-r4-c0"
    labels = blocks(r)[0]
    assert labels[0] == "labels"
    assert labels[1][:2] == [{"type": "SET_POWER", "power": 0.1}, {"type": "SET_FEED_RATE", "speed": 1000}]
    # Labels, when a font exists, stay in the margin (left strip and top strip).
    for _, (x, y) in moves(labels[1]):
        assert x < 15.0 or y > 58.0


def test_cut_mode_single_section_and_passes():
    r = generate_material_test_grid(SIZE, mode="Cut", grid_mode="Power vs Passes", max_passes=3, rows=3,
                                    include_labels=False)
    cmds = r.ops.to_dict()["commands"]
    starts = [c for c in cmds if c["type"] == "OPS_SECTION_START"]
    assert starts == [{"type": "OPS_SECTION_START", "section_type": "VECTOR_OUTLINE",
                       "workpiece_uid": "material_test_grid"}]
    assert cmds[-1]["type"] == "OPS_SECTION_END"
    cs = cells(r)
    # Equal speed and power: most passes first.
    assert [n for n, _ in cs[:3]] == ["cell-r2-c0", "cell-r1-c0", "cell-r0-c0"]
    m = moves(cs[0][1])
    assert [t for t, _ in m] == (["MOVE_TO"] + ["LINE_TO"] * 4) * 3
    assert m[0][1] == m[4][1]


@pytest.mark.parametrize("mode,filled", [("engrave", True), ("ENGRAVE", True), ("Cut", False), ("", False)])
def test_mode_text(mode, filled):
    cs = cells(generate_material_test_grid(SIZE, mode=mode, include_labels=False, rows=1, cols=1))
    assert (len(moves(cs[0][1])) > 10) == filled


@pytest.mark.parametrize("min_passes,expected", [(1, [1, 2, 4, 5]), (0, [1, 2, 3, 5])])
def test_passes_rows(min_passes, expected):
    r = generate_material_test_grid(SIZE, mode="cut", grid_mode="Power vs Passes", rows=4, cols=1,
                                    min_passes=min_passes, include_labels=False)
    by_row = {n: len(moves(b)) // 5 for n, b in cells(r)}
    got = [by_row[f"cell-r{i}-c0"] for i in range(4)]
    assert got == expected  # row values 0 (burned once), 1.67, 3.33, 5


def test_speed_vs_offset_power_and_shifted_odd_lines():
    r = generate_material_test_grid(SIZE, grid_mode="Speed vs Offset", rows=5, cols=5, include_labels=False)
    cs = dict(cells(r))
    assert cs["cell-r0-c4"][0] == {"type": "SET_POWER", "power": 1.0}  # 50 * 500 / 100 clamped to 100
    assert cs["cell-r0-c0"][0] == {"type": "SET_POWER", "power": 0.5}
    m = moves(cs["cell-r0-c0"])  # offset -0.5: odd lines run from x1 - 0.5 to x0 - 0.5
    assert m[2][1][0] == pytest.approx(24.5) and m[3][1][0] == pytest.approx(14.5)
    assert m[0][1][0] == pytest.approx(15.0)


def test_unrecognised_grid_mode_behaves_as_power_vs_speed():
    a = generate_material_test_grid(SIZE, grid_mode="power vs speed", include_labels=False)
    b = generate_material_test_grid(SIZE, include_labels=False)
    assert a.ops.to_dict()["commands"] == b.ops.to_dict()["commands"]


def test_single_cell_events_and_poses():
    r = generate_material_test_grid(SIZE, rows=1, cols=1, include_labels=False)
    ev = r.trace["events"]
    assert ev[0]["kind"] == "init" and ev[0]["meta"] == {"total_cells": 1}
    assert ev[-1]["kind"] == "exit"
    x0, yb = ev[0]["tool"]["pos_x"], ev[0]["tool"]["pos_y"]
    assert tuple(r.start.pos) == (x0, yb, 0.0)
    assert tuple(r.end.pos) == (ev[-1]["tool"]["pos_x"], ev[-1]["tool"]["pos_y"], 0.0)
    assert (ev[-1]["tool"]["prev_x"], ev[-1]["tool"]["prev_y"]) == (x0, yb)
    assert cells(r)[0][1][0]["power"] == 0.1  # the minimum of both ranges
    assert cells(r)[0][1][1]["speed"] == 100


def test_events_of_default_grid():
    r = generate_material_test_grid(SIZE)
    ev = r.trace["events"]
    kinds = [e["kind"] for e in ev]
    i = kinds.index("init")
    assert kinds[-1] == "exit" and kinds.count("init") == 1
    assert ev[i]["meta"] == {"total_cells": 25}
    cell_moves = ev[i + 1:-1]
    assert len(cell_moves) == 5050 and all(e["kind"] == "move" for e in cell_moves)
    assert [e["move_kind"] for e in cell_moves[:2]] == ["travel", "cut"]
    assert cell_moves[1]["meta"] == {"cell_idx": 0, "col": 0, "row": 4, "speed": 500.0, "power": 10.0, "passes": 1}
    assert cell_moves[0]["meta"] == {}
    steps = [e["progress"]["step_idx"] for e in ev[:i] + cell_moves]
    assert steps == list(range(len(steps)))
    assert r.trace["attrs"]["label_speed"] == 1000 and r.trace["attrs"]["label_power"] == 0.1


@pytest.mark.parametrize("interval,lines", [(40.0, 1), (-1.0, 1), (float("nan"), 1)])
def test_thin_cell_gets_one_middle_line(interval, lines):
    # One cell fitted to the area is 29.2 mm high.
    m = moves(cells(generate_material_test_grid(SIZE, rows=1, cols=1, line_interval_mm=interval,
                                                include_labels=False))[0][1])
    assert len(m) == 2 * lines and m[0][1][1] == m[1][1][1]


def test_flat_cell_gets_no_lines():
    r = generate_material_test_grid((73.0, 0.0), rows=1, cols=1, include_labels=False)
    (name, body), = cells(r)
    assert moves(body) == [] and [c["type"] for c in body] == ["SET_POWER", "SET_FEED_RATE"]


def test_no_cells():
    r = generate_material_test_grid(SIZE, rows=0, include_labels=False)
    assert cells(r) == []
    ev = r.trace["events"]
    assert [e["kind"] for e in ev] == ["init", "exit"] and ev[0]["meta"] == {"total_cells": 0}
    assert tuple(r.start.pos) == (0.0, 0.0, 0.0) == tuple(r.end.pos)


@pytest.mark.parametrize(
    "kwargs,text",
    [
        ({"line_interval_mm": 0.0}, "fill lines per cell exceeds the limit of 1000000"),
        ({"line_interval_mm": 1e-9}, "fill lines per cell exceeds the limit of 1000000"),
        ({"rows": 20000}, "rows exceeds the limit of 10000"),
        ({"cols": 2**32 - 1}, "cols exceeds the limit of 10000"),
        ({"grid_mode": "Speed vs Passes", "max_passes": 4_000_000_000, "mode": "cut"},
         "passes exceeds the limit of 10000"),
        ({"rows": 10000, "cols": 10000}, "grid commands exceeds the limit of 50000000"),
        ({"speed_label_precision": 2**32 - 1}, "speed_label_precision exceeds the limit of 20"),
    ],
)
def test_caller_sized_work_is_bounded(kwargs, text):
    with pytest.raises(ValueError, match=f"^{text}$"):
        generate_material_test_grid(SIZE, **kwargs)
    with pytest.raises(ValueError, match=f"^{text}$"):
        generate_material_test_grid_preview(SIZE, **kwargs)


def test_unused_precision_and_passes_are_not_refused():
    generate_material_test_grid(SIZE, speed_label_precision=1000, include_labels=False)
    generate_material_test_grid(SIZE, grid_mode="Power vs Speed", max_passes=4_000_000_000, include_labels=False)


def test_spec_fields_and_equality():
    s = MaterialTestGridSpec(SIZE)
    assert s.size_mm == SIZE and s.cols == 5 and s.min_offset == -0.5 and s.label_power_percent == 10.0
    assert s.label_speed == 1000.0 and s.grid_mode == "Power vs Speed" and s.speed_label_precision == 0
    assert s == MaterialTestGridSpec(SIZE) and not s != MaterialTestGridSpec(SIZE)
    assert s != MaterialTestGridSpec(SIZE, cols=4)
    nan = MaterialTestGridSpec(SIZE, spacing=float("nan"))
    assert nan != nan
    assert s.__eq__(1) is NotImplemented
    with pytest.raises(TypeError):
        s < MaterialTestGridSpec(SIZE)
    with pytest.raises(AttributeError):
        s.cols = 3
    assert repr(Assembler(s)) == "Assembler(MaterialTestGridSpec)"


@pytest.mark.parametrize(
    "kwargs,exc,name",
    [
        ({"size_mm": [73.0, 73.0]}, TypeError, "size_mm"),
        ({"size_mm": SIZE, "cols": 2.0}, TypeError, "cols"),
        ({"size_mm": SIZE, "mode": None}, TypeError, "mode"),
        ({"size_mm": SIZE, "include_labels": 1}, TypeError, "include_labels"),
        ({"size_mm": SIZE, "rows": -1}, OverflowError, "u32"),
        ({"size_mm": SIZE, "speed_label_precision": 2**32}, OverflowError, "u32"),
    ],
)
def test_argument_errors(kwargs, exc, name):
    for fn in (MaterialTestGridSpec, generate_material_test_grid):
        with pytest.raises(exc, match=name):
            fn(**kwargs)


def test_preview_shape_and_read_only():
    img = generate_material_test_grid_preview(SIZE)
    assert img.shape == (276, 276, 4) and img.dtype == np.uint8
    with pytest.raises(ValueError, match="read-only"):
        img[0, 0, 0] = 1
    assert np.array_equal(img, generate_material_test_grid_preview(SIZE))
    # The cells are solid dark blocks; the top margin carries no cell.
    ppm = 96 / 25.4
    cx, cy = int(20 * ppm), int((73 - 53) * ppm)
    assert img[cy, cx, 0] < 128 and img[int(5 * ppm), int(45 * ppm), 0] > 0
    assert generate_material_test_grid_preview((25.4, 25.4)).shape == (96, 96, 4)


@pytest.mark.parametrize("size", [(0.0, 73.0), (73.0, 0.0)])
def test_preview_of_nothing(size):
    img = generate_material_test_grid_preview(size)
    assert img.shape == (0, 0, 4) and img.dtype == np.uint8


def test_preview_cut_single_cell_outline():
    img = generate_material_test_grid_preview(SIZE, mode="cut", rows=1, cols=1, include_labels=False)
    dark = img[..., 0] < 128
    ys, xs = np.nonzero(dark)
    ppm = 96 / 25.4
    # One cell fitted to the area: scale 73 / 25, so it spans x 43.8 .. 73.
    assert xs.min() == pytest.approx(43.8 * ppm, abs=1.5) and xs.max() == pytest.approx(73 * ppm, abs=1.5)
    assert not dark[img.shape[0] // 2 + 20, img.shape[1] // 2 + 20]  # hollow
    assert np.all(img[..., 3] == 255)


@pytest.mark.parametrize("size,kwargs", [
    ((40.0, 40.0), dict(cols=1, rows=1)),  # the column title is wider than the one column
    ((150.0, 30.0), dict(cols=8, rows=1, shape_size=5.0, spacing=1.0)),  # the row title longer than the row
    ((30.0, 150.0), dict(cols=1, rows=7, grid_mode="Speed vs Passes")),
    ((12.0, 12.0), dict(cols=2, rows=2, shape_size=3.0, spacing=0.5)),
    ((80.0, 20.0), dict(cols=6, rows=1, grid_mode="Power vs Passes")),
])
def test_labels_stay_inside_the_area(size, kwargs):
    """A title over a grid narrower than the text is shrunk about its anchor, not burned past the workpiece."""
    labels = blocks(generate_material_test_grid(size, **kwargs))[0]
    assert labels[0] == "labels"
    pts = np.array([e for _, e in moves(labels[1])])
    assert len(pts) > 100
    w, h = size
    assert pts[:, 0].min() >= -1e-9 and pts[:, 0].max() <= w + 1e-9
    assert pts[:, 1].min() >= -1e-9 and pts[:, 1].max() <= h + 1e-9


def test_labels_that_fit_are_placed_as_before():
    """Only a label that would leave the area is shrunk: the default grid's labels keep their size."""
    labels = blocks(generate_material_test_grid(SIZE))[0][1]
    pts = np.array([e for _, e in moves(labels)])
    # The row title "Speed (mm/min)" in the 3.75 mm bold title font runs 33.77 mm up the left margin, as it
    # did before labels were bounded.
    left = pts[pts[:, 0] < 6.0]
    assert left[:, 1].max() - left[:, 1].min() == pytest.approx(33.774, abs=1e-3)


def test_column_values_wider_than_their_column_are_narrowed():
    """Speeds printed with two decimals ("1000.00" is 13.2 mm in the value font) over a 12 mm column pitch ran
    into each other; such a label is narrowed to the pitch less 0.15 of the label area, about its centre."""
    r = generate_material_test_grid(SIZE, grid_mode="Speed vs Passes", min_speed=1000.0, max_speed=5000.0,
                                    speed_label_precision=2, mode="cut")
    pts = np.array([e for _, e in moves(blocks(r)[0][1])])
    band = pts[(pts[:, 1] > 73 - 11.25 - 0.5) & (pts[:, 1] < 66.0) & (pts[:, 0] > 15.0)]  # the column values
    centres = 20.0 + 12.0 * np.arange(5)
    near = np.abs(band[:, :1] - centres).min(axis=1)
    # Half of 12 - 0.15 * 15, plus the shift of centring on the ink box from the pen origin.
    assert near.max() <= (12.0 - 2.25) / 2 + 0.4
    assert near.max() > (12.0 - 2.25) / 2 - 0.4  # narrowed to that width, not further


@pytest.mark.parametrize("kwargs,power,speed", [
    (dict(min_power=150.0, max_power=150.0), 1.5, 100),  # out of range: passed on, the encoder judges it
    (dict(min_power=-10.0, max_power=-10.0), -0.1, 100),
    (dict(min_speed=float("nan"), max_speed=float("nan")), 0.1, 0),  # NaN speeds are feed 0
    (dict(min_speed=3e9, max_speed=3e9), 0.1, 2147483647),  # saturated
])
def test_odd_values_give_their_stated_cells(kwargs, power, speed):
    """Nothing is validated: unusual values come out as the cells they describe, never as an error."""
    r = generate_material_test_grid(SIZE, cols=1, rows=1, include_labels=False, **kwargs)
    body = cells(r)[0][1]
    assert body[0]["power"] == pytest.approx(power) and body[1] == {"type": "SET_FEED_RATE", "speed": speed}


def test_descending_ranges_burn_fastest_first_from_the_weakest():
    r = generate_material_test_grid(SIZE, cols=3, rows=3, min_speed=900.0, max_speed=300.0, min_power=90.0,
                                    max_power=30.0, include_labels=False)
    order = [(b[1]["speed"], b[0]["power"]) for _, b in cells(r)]
    assert order[0] == (900, pytest.approx(0.3)) and order[-1] == (300, pytest.approx(0.9))
    assert [n for n, _ in cells(r)][:3] == ["cell-r0-c2", "cell-r0-c1", "cell-r0-c0"]
