"""Layouts of place_parts checked with shapely: every placed part inside its
sheet, the spacing kept between parts and to the sheet's edges, every part
either placed once or listed as unused."""
import math
import random

import pytest
from shapely.geometry import Polygon as Shape

from tolvik.geo.algo.nest2d import ifp, placement
from tolvik.geo.shape import polygon as P

T_PART = [(32.5, 0), (67.5, 0), (67.5, 65), (100, 65), (100, 100), (0, 100), (0, 65), (32.5, 65)]
PLUS = [(35, 0), (65, 0), (65, 35), (100, 35), (100, 65), (65, 65), (65, 100), (35, 100), (35, 65), (0, 65),
        (0, 35), (35, 35)]
L_SHEET = [(0, 0), (300, 0), (300, 120), (120, 120), (120, 300), (0, 300)]


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def l_shape(s):
    return [(0, 0), (s, 0), (s, s * 0.4), (s * 0.4, s * 0.4), (s * 0.4, s), (0, s)]


def u_shape(s):
    a = s * 0.3
    return [(0, 0), (s, 0), (s, s), (s - a, s), (s - a, a), (a, a), (a, s), (0, s)]


def gear(s, teeth=6):
    n = teeth * 4
    return [((s / 2 if (i // 2) % 2 else s * 0.4) * math.cos(2 * math.pi * i / n) + s / 2,
             (s / 2 if (i // 2) % 2 else s * 0.4) * math.sin(2 * math.pi * i / n) + s / 2) for i in range(n)]


def mixed(count, seed):
    rng = random.Random(seed)
    makers = [l_shape, u_shape, gear, lambda s: box(0, 0, s, s * 0.6)]
    return [[makers[i % 4](rng.uniform(30.0, 70.0))] for i in range(count)]


def layout_faults(result, part_polys, sheets, offsets, spacing, tol=0.01):
    """What is wrong with a layout, as a list of texts (empty when sound)."""
    faults = []
    if not result:
        return ["no result"]
    unused = result[0]["unused_part_indices"]
    placed = [p["part_index"] for sheet in result for p in sheet["placements"]]
    if sorted(placed + unused) != list(range(len(part_polys))):
        faults.append(f"placed {sorted(placed)} and unused {unused} do not cover every part once")
    for sheet in result:
        j = sheet["sheet_index"]
        ox, oy = offsets[j]
        outline = Shape([(x + ox, y + oy) for x, y in sheets[j]])
        shapes = [Shape(p["polygons"][0]) for p in sheet["placements"]]
        for p, shape in zip(sheet["placements"], shapes):
            if not outline.buffer(1e-4).contains(shape):
                faults.append(f"part {p['part_index']} lies off sheet {j}")
            elif outline.exterior.distance(shape) < spacing - tol:
                faults.append(f"part {p['part_index']} is {outline.exterior.distance(shape):.4f} from the edge")
        for a in range(len(shapes)):
            for b in range(a + 1, len(shapes)):
                d = shapes[a].distance(shapes[b])
                if d < spacing - tol:
                    faults.append(f"parts {sheet['placements'][a]['part_index']} and "
                                  f"{sheet['placements'][b]['part_index']} are {d:.4f} apart")
    return faults


def nest(part_polys, sheets, offsets, spacing, rotations=(), hulls=True, order=None):
    part_hulls = [[P.get_polygon_convex_hull(g[0])] if hulls else [] for g in part_polys]
    result = placement.place_parts(part_polys, part_hulls, sheets, offsets, list(rotations), [], [], spacing=spacing,
                                   order=order)
    return result, layout_faults(result, part_polys, sheets, offsets, spacing)


@pytest.mark.parametrize("part", [T_PART, PLUS], ids=["T", "plus"])
@pytest.mark.parametrize("sheet", [box(0, 0, 100, 100), box(0, 0, 250, 180), L_SHEET], ids=["tight", "box", "L"])
def test_inner_fit_region_keeps_the_part_on_the_sheet(part, sheet):
    outline = Shape(sheet).buffer(1e-4)
    for ring in ifp.inner_fit_polygon(sheet, part):
        for x, y in ring:
            assert outline.contains(Shape([(px + x, py + y) for px, py in part])), (x, y)


@pytest.mark.parametrize(
    "part_polys, sheets, offsets, spacing, rotations",
    [
        # A full sheet: the parts that do not fit are unused, never placed off it.
        ([[T_PART]] * 2, [box(0, 0, 100, 100)], [(0.0, 0.0)], 1.0, ()),
        ([[T_PART]] * 5, [box(0, 0, 200, 200)], [(0.0, 0.0)], 1.0, ()),
        ([[T_PART]] * 10, [box(0, 0, 300, 300)], [(0.0, 0.0)], 1.0, ()),
        ([[PLUS]] * 8, [L_SHEET], [(10.0, -5.0)], 2.0, [90.0 * i for i in range(8)]),
        # Sheets drawn clockwise.
        ([[PLUS]] * 8, [L_SHEET[::-1]], [(10.0, -5.0)], 2.0, [90.0 * i for i in range(8)]),
        (mixed(12, 1), [box(0, 0, 400, 300)[::-1]], [(0.0, 0.0)], 2.0, [90.0 * i for i in range(12)]),
        # Room to spare, several sheets, rotations, with and without a gap.
        (mixed(12, 1), [box(0, 0, 400, 300)], [(0.0, 0.0)], 2.0, [90.0 * i for i in range(12)]),
        (mixed(12, 2), [box(0, 0, 400, 300)], [(5.0, -3.0)], 0.0, [90.0 * i for i in range(12)]),
        (mixed(24, 3), [box(0, 0, 160, 140), box(0, 0, 150, 120)], [(0.0, 0.0), (300.0, 10.0)], 1.0,
         [90.0 * i for i in range(24)]),
        ([[box(0, 0, 41.3, 26.7)] if i % 2 else [l_shape(43.1)] for i in range(16)], [box(0, 0, 200, 160)],
         [(0.0, 0.0)], 0.0, [90.0 * i for i in range(16)]),
    ],
)
def test_layout_is_sound(part_polys, sheets, offsets, spacing, rotations):
    result, faults = nest(part_polys, sheets, offsets, spacing, rotations)
    assert faults == []
    # The tight sheet holds no T once the gap is kept; the others hold some.
    assert sum(len(s["placements"]) for s in result) >= (0 if sheets[0] == box(0, 0, 100, 100) else 2)


PANEL = box(0, 0, 1220, 2440)


@pytest.mark.parametrize(
    "part_polys, sheet, spacing, rotations, placed",
    [
        # Strips as wide as the sheet, and a hair narrower: all 24 stack up.
        ([[box(0, 0, 1220, 100)]] * 24, PANEL, 0.0, (), 24),
        ([[box(0, 0, 1219.999, 100)]] * 24, PANEL, 0.0, (), 24),
        # Turned into the sheet's width.
        ([[box(0, 0, 100, 1220)]] * 24, PANEL, 0.0, [90.0] * 24, 24),
        ([[box(0, 0, 100, 1220)]] * 24, PANEL, 0.0, [270.0] * 24, 24),
        # As wide as the room the spacing leaves (1220 - 2 x 5).
        ([[box(0, 0, 1210, 100)]] * 22, PANEL, 5.0, (), 22),
        ([[box(0, 0, 100, 1210)]] * 22, PANEL, 5.0, [90.0] * 22, 22),
        ([[box(0, 0, 1210.001, 100)]] * 2, PANEL, 5.0, (), 0),
        # The whole sheet (the room a single point), with and without a gap.
        ([[PANEL]], PANEL, 0.0, (), 1),
        ([[box(0, 0, 1214, 2434)]], PANEL, 3.0, (), 1),
        ([[box(0, 0, 2434, 1214)]], PANEL, 3.0, [90.0], 1),
        # A sheet of any outline: each arm of the L exactly filled.
        ([[box(0, 0, 300, 120)], [box(0, 0, 120, 180)]], L_SHEET, 0.0, (), 2),
        ([[box(0, 0, 296, 116)], [box(0, 0, 116, 172)]], L_SHEET, 2.0, (), 2),
    ],
)
def test_a_part_that_fits_exactly_is_placed(part_polys, sheet, spacing, rotations, placed):
    result, faults = nest(part_polys, [sheet], [(0.0, 0.0)], spacing, rotations)
    assert faults == []
    assert len(result[0]["placements"]) == placed


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_layouts_in_any_order_are_sound(seed):
    # A host's search over the order: small parts first, shuffled copies.
    polys = mixed(24, seed)
    order = random.Random(seed).sample(range(24), 24)
    result, faults = nest(polys, [box(0, 0, 160, 140), box(0, 0, 150, 120)], [(0.0, 0.0), (300.0, 10.0)], 1.5,
                          [90.0 * i for i in range(24)], order=order)
    assert faults == []
    # Each sheet lists its parts in the order they were placed, the given one.
    for sheet in result:
        ranks = [order.index(p["part_index"]) for p in sheet["placements"]]
        assert ranks == sorted(ranks)
    assert sum(len(s["placements"]) for s in result) >= 12


def test_spacing_is_kept_between_parts_and_to_the_edges():
    result, faults = nest([[box(0, 0, 100, 100)]] * 2, [box(0, 0, 1000, 1000)], [(0.0, 0.0)], 3.0)
    assert faults == []
    assert [p["position"] for p in result[0]["placements"]] == [(3.0, 3.0), (106.0, 3.0)]


def test_placement_is_the_prepared_part_moved_to_its_position():
    polys = mixed(8, 4)
    rotations = [30.0 * i for i in range(8)]
    result, faults = nest(polys, [box(0, 0, 300, 300)], [(7.0, 11.0)], 1.5, rotations)
    assert faults == []
    for p in result[0]["placements"]:
        turned = P.rotate_polygons(polys[p["part_index"]], rotations[p["part_index"]])
        x0, y0, _, _ = P.get_polygon_group_bounds(turned)
        px, py = p["position"]
        want = [[(x - x0 + px, y - y0 + py) for x, y in r] for r in turned]
        for got_ring, want_ring in zip(p["polygons"], want, strict=True):
            assert [c for pt in got_ring for c in pt] == pytest.approx([c for pt in want_ring for c in pt], abs=1e-9)


@pytest.mark.parametrize(
    "where",
    ["part", "hull", "sheet", "offset", "rotation", "spacing"],
)
@pytest.mark.parametrize("bad", [math.inf, -math.inf, math.nan])
def test_non_finite_input_is_refused(where, bad):
    part = [[(0.0, 0.0), (10.0, 0.0), (10.0, bad if where == "part" else 10.0), (0.0, 10.0)]]
    hulls = [[[(0.0, 0.0), (bad, 0.0), (10.0, 10.0)]]] if where == "hull" else [[]]
    sheet = [box(0, 0, 100, bad if where == "sheet" else 100)]
    offsets = [(bad if where == "offset" else 0.0, 0.0)]
    rotations = [bad] if where == "rotation" else [0.0]
    spacing = bad if where == "spacing" else 1.0
    with pytest.raises(ValueError):
        placement.place_parts([part], hulls, sheet, offsets, rotations, [], [], spacing=spacing)


@pytest.mark.parametrize("spacing", [80.0, 1e12, 1e300])
def test_a_spacing_no_sheet_has_room_for_leaves_every_part_unused(spacing):
    [layout] = placement.place_parts([[box(0, 0, 10, 10)]] * 2, [[]] * 2, [box(0, 0, 100, 100)], [(0.0, 0.0)], [], [],
                                     [], spacing=spacing)
    assert layout["placements"] == [] and layout["unused_part_indices"] == [0, 1]


def test_the_layout_does_not_depend_on_earlier_calls_or_the_thread():
    import threading

    def job(seed, count):
        polys = mixed(count, seed)
        hulls = [[P.get_polygon_convex_hull(g[0])] for g in polys]
        sheets = [box(0, 0, 300, 220), box(0, 0, 200, 200)]
        return placement.place_parts(polys, hulls, sheets, [(0.0, 0.0), (400.0, 0.0)], [7.5 * i for i in range(count)],
                                     [i % 2 == 0 for i in range(count)], [], spacing=1.5)

    fresh = {}
    for seed in (1, 2):
        t = threading.Thread(target=lambda s=seed: fresh.__setitem__(s, job(s, 30)))
        t.start()
        t.join()
    for seed in (2, 1):
        job(seed + 10, 60)
        assert job(seed, 30) == fresh[seed]


def test_negative_spacing_is_refused():
    with pytest.raises(ValueError, match="spacing"):
        placement.place_parts([[box(0, 0, 1, 1)]], [[]], [box(0, 0, 10, 10)], [(0.0, 0.0)], [], [], [], spacing=-1.0)


@pytest.mark.parametrize("factor", [25.4, 0.001, 1000.0])
def test_the_layout_does_not_depend_on_the_units(factor):
    polys = mixed(20, 5)
    sheets, offsets, rotations = [box(0, 0, 260, 200)], [(3.0, 4.0)], [90.0 * i for i in range(20)]
    base, faults = nest(polys, sheets, offsets, 2.0, rotations)
    assert faults == []
    scaled = [[[(x * factor, y * factor) for x, y in r] for r in g] for g in polys]
    got, faults = nest(scaled, [[(x * factor, y * factor) for x, y in sheets[0]]],
                       [(3.0 * factor, 4.0 * factor)], 2.0 * factor, rotations)
    assert faults == []
    assert [p["part_index"] for p in got[0]["placements"]] == [p["part_index"] for p in base[0]["placements"]]
    for a, b in zip(got[0]["placements"], base[0]["placements"]):
        assert a["position"] == pytest.approx((b["position"][0] * factor, b["position"][1] * factor), rel=1e-9)


@pytest.mark.parametrize("drawn, offset", [((0.0, 0.0), (0.1, 0.1)), ((0.0, 0.0), (1e6, -1e6)),
                                           ((1e6, 1e6), (0.0, 0.0)), ((-3e5, 7.25), (2e5, 0.5))])
def test_the_layout_does_not_depend_on_where_the_sheet_lies(drawn, offset):
    polys = mixed(30, 2)
    rotations = [7.5 * i for i in range(30)]
    base, faults = nest(polys, [box(0, 0, 400, 300)], [(0.0, 0.0)], 2.0, rotations)
    assert faults == []
    dx, dy = drawn[0] + offset[0], drawn[1] + offset[1]
    got, faults = nest(polys, [box(drawn[0], drawn[1], drawn[0] + 400, drawn[1] + 300)], [offset], 2.0, rotations)
    assert faults == []
    assert [p["part_index"] for p in got[0]["placements"]] == [p["part_index"] for p in base[0]["placements"]]
    for a, b in zip(got[0]["placements"], base[0]["placements"]):
        assert a["position"] == pytest.approx((b["position"][0] + dx, b["position"][1] + dy), abs=1e-6)


def test_a_sheet_too_far_out_for_its_parts_is_refused():
    # At 1e15 doubles step by 0.125: no gap of 1-unit parts could be kept.
    with pytest.raises(ValueError, match="sheet 0 reaches 1e\\+15 from the origin"):
        placement.place_parts([[box(0, 0, 1, 1)]], [[]], [box(1e15, 1e15, 1e15 + 10, 1e15 + 10)], [(0.0, 0.0)],
                              [], [], [])


def test_many_copies_of_one_outline_fill_the_sheet_soundly():
    # Copies start their search where the last copy was placed.
    part = [(0, 0), (30, 0), (30, 12), (12, 12), (12, 30), (0, 30)]
    result, faults = nest([[part]] * 60, [box(0, 0, 200, 150)], [(0.0, 0.0)], 1.0,
                          [90.0 * (i % 4) for i in range(60)])
    assert faults == []
    assert 30 <= sum(len(s["placements"]) for s in result) < 60


BOWTIE = [(0, 0), (40, 40), (40, 0), (0, 40)]


def filled(group):
    """A part's region as the overlap test fills it: every ring filled (a
    ring that crosses itself is made valid, all its lobes kept)."""
    from shapely.ops import unary_union
    from shapely.validation import make_valid

    return unary_union([make_valid(Shape(r)) for r in group if len(r) >= 3])


def gaps_kept(result, sheets, spacing):
    """Pairs closer than the spacing and parts off or nearer the edge, on the
    filled regions of every ring of every placed part."""
    from shapely.geometry import LineString

    faults = []
    for sheet in result:
        ring = sheets[sheet["sheet_index"]]
        outline = filled([ring])
        edge = LineString(list(ring) + [ring[0]])
        shapes = [filled(p["polygons"]) for p in sheet["placements"]]
        for p, shape in zip(sheet["placements"], shapes):
            if not outline.buffer(1e-6).contains(shape):
                faults.append(f"part {p['part_index']} off the sheet")
            elif edge.distance(shape) < spacing * (1 - 1e-6):
                faults.append(f"part {p['part_index']} {edge.distance(shape):.4f} from the edge")
        for a in range(len(shapes)):
            for b in range(a + 1, len(shapes)):
                if shapes[a].distance(shapes[b]) < spacing * (1 - 1e-6) or shapes[a].intersection(shapes[b]).area > 1e-9:
                    faults.append(f"parts {sheet['placements'][a]['part_index']} and "
                                  f"{sheet['placements'][b]['part_index']} are {shapes[a].distance(shapes[b]):.4f} apart")
    return faults


@pytest.mark.parametrize(
    "degenerate, placed",
    [
        # Nothing to cut: never placed, so never on top of another part.
        ([[(0, 0), (10, 0), (20, 0)]], False),
        ([[(5, 5), (5, 5), (5, 5)]], False),
        ([[(0, 0), (10, 10)]], False),
        ([[]], False),
        ([box(0, 0, 30, 20), [(0, 0), (10, 0)]], False),
        # A ring that crosses itself fills both its lobes, and both keep the gap.
        ([BOWTIE], True),
        ([box(0, 0, 30, 20), box(10, 0, 40, 20)], True),
    ],
    ids=["collinear", "point", "two-points", "empty-ring", "with-two-point-ring", "bow-tie", "overlapping-rings"],
)
@pytest.mark.parametrize("spacing", [0.0, 2.0])
def test_degenerate_parts_are_placed_soundly_or_unused(degenerate, placed, spacing):
    parts = [degenerate, [box(0, 0, 50, 50)], degenerate, [box(0, 0, 50, 50)]]
    hulls = [[P.get_polygon_convex_hull([p for r in g for p in r])] if sum(map(len, g)) >= 3 else [] for g in parts]
    sheets = [box(0, 0, 300, 300)]
    [layout] = placement.place_parts(parts, hulls, sheets, [(0.0, 0.0)], [], [], [], spacing=spacing)
    assert layout["unused_part_indices"] == ([] if placed else [0, 2])
    assert gaps_kept([layout], sheets, spacing) == []


@pytest.mark.parametrize(
    "sheet",
    [
        [(0, 0), (300, 300), (300, 0), (0, 300)],
        # An offcut with a defect cut out through a slit: the slit and the hole are edges too.
        [(0, 0), (500, 0), (500, 400), (250, 400), (250, 250), (300, 250), (300, 150), (200, 150), (200, 250),
         (250, 250), (250, 400), (0, 400)],
    ],
    ids=["bow-tie", "keyhole"],
)
@pytest.mark.parametrize("spacing", [0.0, 3.0])
def test_sheets_that_touch_or_cross_themselves_keep_parts_on_them(sheet, spacing):
    parts = [[box(0, 0, 50, 50)]] * 6 + [[box(0, 0, 20, 20)]] * 40
    result = placement.place_parts(parts, [[]] * len(parts), [sheet], [(0.0, 0.0)], [], [], [], spacing=spacing)
    assert gaps_kept(result, [sheet], spacing) == []
    assert len(result[0]["placements"]) >= 10


@pytest.mark.parametrize(
    "sheet, lobes",
    [
        # Two lobes that touch at one corner.
        ([(0, 0), (100, 0), (100, 100), (200, 100), (200, 200), (100, 200), (100, 100), (0, 100)],
         [box(0, 0, 100, 100), box(100, 100, 200, 200)]),
        # Two lobes joined by a neck narrower than the spacing.
        ([(0, 0), (100, 0), (100, 40), (160, 40), (160, 0), (260, 0), (260, 100), (160, 100), (160, 43), (100, 43),
          (100, 100), (0, 100)],
         [box(0, 0, 100, 100), box(160, 0, 260, 100)]),
    ],
    ids=["corner", "neck"],
)
def test_a_sheet_the_spacing_splits_keeps_every_piece(sheet, lobes):
    # Each lobe holds four 40 x 40 squares with the 4 mm gap; the lobes as
    # separate sheets hold eight.
    parts = [[box(0, 0, 40, 40)]] * 10
    [layout] = placement.place_parts(parts, [[]] * 10, [sheet], [(0.0, 0.0)], [], [], [], spacing=4.0)
    assert gaps_kept([layout], [sheet], 4.0) == []
    split = placement.place_parts(parts, [[]] * 10, lobes, [(0.0, 0.0)] * 2, [], [], [], spacing=4.0)
    assert len(layout["placements"]) == sum(len(s["placements"]) for s in split) == 8


@pytest.mark.parametrize("spacing", [0.0, 2.0])
def test_overlapping_cut_outs_drawn_into_one_sheet_stay_empty(spacing):
    # Two square cut-outs reached by slits from the left edge, drawn clockwise
    # and overlapping, so the ring crosses itself: where one cut-out alone
    # lies the winding is 0, no sheet (their overlap, winding -1, is sheet
    # by the non-zero rule the rings are filled by).
    def cut(x0, y0, x1, y1, ya):
        return [(x0, ya), (x0, y1), (x1, y1), (x1, y0), (x0, y0), (x0, ya)]

    sheet = ([(0, 0), (400, 0), (400, 400), (0, 400), (0, 200)] + cut(150, 150, 250, 250, 200) + [(0, 200), (0, 150)]
             + cut(100, 100, 200, 200, 150) + [(0, 150)])
    a, b = Shape(box(100, 100, 200, 200)), Shape(box(150, 150, 250, 250))
    empty = a.symmetric_difference(b)
    [layout] = placement.place_parts([[box(0, 0, 20, 20)]] * 200, [[]] * 200, [sheet], [(0.0, 0.0)], [], [], [],
                                     spacing=spacing)
    assert len(layout["placements"]) >= 150
    for p in layout["placements"]:
        part = Shape(p["polygons"][0])
        assert part.intersection(empty).area < 1e-9 and part.distance(empty) >= spacing - 1e-6, p["position"]


def test_tiny_parts_beside_a_large_one_on_a_large_sheet():
    # The median part is 1 x 1, the sheet 5,000 units a side: the placed
    # parts' grid must not need a cell per unit.
    parts = [[box(0, 0, 1, 1)]] * 50 + [[box(0, 0, 1000, 1000)]]
    result, faults = nest(parts, [box(0, 0, 5000, 5000)], [(0.0, 0.0)], 0.5)
    assert faults == []
    assert result[0]["unused_part_indices"] == []


def circle(r, n=48, cx=0.0, cy=0.0):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


# A frame and a washer with their holes drawn either way round, an L with two
# holes, a frame with an island in its window, a U with an island in its gap
# (inside the U's bounds, not inside the U), and squares small enough to go
# into any hole. Each with the rings that bound it (its holes and what lies in
# them do not).
HOLED = [
    ([box(0, 0, 100, 100), box(20, 20, 80, 80)[::-1]], [0]),
    ([box(0, 0, 100, 100), box(20, 20, 80, 80)], [0]),
    ([circle(50), circle(30)[::-1]], [0]),
    ([l_shape(90), box(5, 5, 25, 25)[::-1], box(5, 50, 25, 70)[::-1]], [0]),
    ([box(20, 20, 60, 60)[::-1], box(0, 0, 80, 80), box(30, 30, 50, 50)], [1]),
    ([u_shape(80), box(30, 40, 50, 70)], [0, 1]),
]


@pytest.mark.parametrize("sheet", [box(0, 0, 300, 300), L_SHEET], ids=["box", "L"])
@pytest.mark.parametrize("spacing", [0.5, 3.0])
def test_parts_with_holes_keep_them_and_hold_no_other_part(sheet, spacing):
    parts = [g for g, _ in HOLED] + [[box(0, 0, 12, 12)]] * 12
    bounding = [[g[k] for k in kept] for g, kept in HOLED] + parts[len(HOLED):]
    rotations = [0.0, 90.0, 33.0, 180.0, 270.0, 45.0] + [0.0] * 12
    hulls = [[P.get_polygon_convex_hull([p for r in g for p in r])] for g in parts]
    result = placement.place_parts(parts, hulls, [sheet], [(0.0, 0.0)], rotations, [], [], spacing=spacing)
    assert gaps_kept(result, [sheet], spacing) == []
    placed = {p["part_index"]: p for p in result[0]["placements"]}
    assert sorted(list(placed) + result[0]["unused_part_indices"]) == list(range(len(parts)))
    for i, p in placed.items():
        # Every ring placed, each the part's own ring turned, in its own turn.
        assert len(p["polygons"]) == len(parts[i])
        for ring, given in zip(p["polygons"], parts[i]):
            assert P.get_polygon_signed_area(ring) == pytest.approx(P.get_polygon_signed_area(given))
    # A hole adds nothing to the search: in the same order, the bounding rings
    # alone land where the holed parts land.
    order = [p["part_index"] for p in result[0]["placements"]]
    [outlines] = placement.place_parts(bounding, hulls, [sheet], [(0.0, 0.0)], rotations, [], [],
                                       spacing=spacing, order=order + result[0]["unused_part_indices"])
    assert [(p["part_index"], p["position"]) for p in outlines["placements"]] == \
        [(p["part_index"], pytest.approx(p["position"], abs=1e-6)) for p in result[0]["placements"]]


@pytest.mark.parametrize("spacing, fits, too_wide, too_high", [
    (0.0, box(0, 0, 39.9, 59.9), box(0, 0, 40.5, 20), box(0, 0, 20, 60.5)),
    (1.0, box(0, 0, 37.9, 57.9), box(0, 0, 38.5, 20), box(0, 0, 20, 58.5)),
])
def test_the_room_a_full_sheet_leaves_takes_what_fits_and_nothing_else(spacing, fits, too_wide, too_high):
    # A plate fills the sheet but for a pocket 40 wide and 60 deep in its top;
    # of the smaller parts only the one that fits the pocket is placed.
    plate = [(0, 0), (200, 0), (200, 100), (120, 100), (120, 40), (80, 40), (80, 100), (0, 100)]
    sheet = box(-spacing, -spacing, 200 + spacing, 100 + spacing)
    result, faults = nest([[plate], [fits], [too_wide], [too_high]], [sheet], [(0.0, 0.0)], spacing)
    assert faults == []
    assert sorted(p["part_index"] for p in result[0]["placements"]) == [0, 1]
    assert result[0]["unused_part_indices"] == [2, 3]


def test_box_parts_nested_sheet_by_sheet_are_sound():
    # Finger-jointed panels with slots and round holes, as a host nests them:
    # one sheet a call, the parts left over going to the next.
    from tests.geo.algo.nest2d.box_parts import box_parts

    parts = box_parts(3)[:24]
    rots = [90.0 * (i % 2) for i in range(len(parts))]
    sheet = box(0, 0, 300, 250)
    left, done = list(range(len(parts))), []
    while left:
        [lay] = placement.place_parts([parts[i] for i in left], [[P.get_polygon_convex_hull(parts[i][0])] for i in left],
                                      [sheet], [(0.0, 0.0)], [rots[i] for i in left], [], [], spacing=2.0)
        assert lay["placements"], "a part that fits an empty sheet was left over"
        shapes = [Shape(p["polygons"][0], p["polygons"][1:]) for p in lay["placements"]]
        assert layout_faults([lay], [parts[i] for i in left], [sheet], [(0.0, 0.0)], 2.0) == []
        # Holes kept with their part.
        assert [len(p["polygons"]) for p in lay["placements"]] == [len(parts[left[p["part_index"]]]) for p in
                                                                  lay["placements"]]
        assert all(s.is_valid for s in shapes)
        done += [left[p["part_index"]] for p in lay["placements"]]
        left = [left[k] for k in lay["unused_part_indices"]]
    assert sorted(done) == list(range(len(parts)))
