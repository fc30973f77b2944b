import math

import numpy as np
import pytest

from tolvik.geo.algo import nest2d
from tolvik.geo.algo.nest2d import placement
from tolvik.geo.algo.spatial_grid2d import SpatialGrid


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


SHEET = box(0, 0, 100, 100)


def test_package_surface():
    assert nest2d.__doc__ == "2D Nesting algorithms (NFP, IFP, placement)."
    assert nest2d.__all__ == ["nfp", "ifp", "placement", "gravity", "genetic", "collision"]
    assert placement.__name__ == "placement" and placement.__doc__.endswith("\n")
    assert placement.place_parts.__doc__.startswith("place_parts(part_polys, part_hulls, sheet_polys")


def test_candidate_generators():
    assert placement.generate_bottom_left_candidates((0.0, 0.0, 100.0, 50.0), (0.0, 0.0, 30.0, 20.0), 10) == [
        (0, 0), (40, 0), (0, 30), (40, 30)
    ]
    assert placement.generate_bottom_left_candidates((0.0, 0.0, 10.0, 50.0), (0.0, 0.0, 30.0, 20.0), 10) == []
    grid = [(0, 0), (10, 0), (20, 0), (0, 10), (10, 10), (20, 10)]
    assert placement.generate_grid_candidates((0.0, 0.0, 20.0, 10.0), (0.0, 0.0, 1.0, 1.0), 10) == grid
    assert len(placement.generate_grid_candidates((0.0, 0.0, 2.0, 0.0), (0.0, 0.0, 1.0, 1.0), 0.5)) == 3
    assert placement.generate_grid_candidates((1.0, 0.0, 0.0, 0.0), (0.0, 0.0, 1.0, 1.0), 1) == []
    assert placement.generate_perimeter_candidates([[box(0, 0, 10, 10)], []], (0.0, 0.0, 4.0, 2.0), 1) == [
        (11, 0), (11, 8), (-5, 0), (-5, 8), (0, 11), (6, 11), (0, -3), (6, -3)
    ]
    f = placement.filter_candidates_multi_resolution
    assert f([(0, 0), (0.5, 0), (3, 0), (4, 0)], (0.0, 0.0, 1.0, 1.0), 1) == [(0, 0), (3, 0), (4, 0)]
    assert f([(0.05, 0.05), (0.95, 0.95), (-0.5, 0.05)], (0.0, 0.0, 1.0, 1.0), 1) == [
        (0.05, 0.05), (0.95, 0.95), (-0.5, 0.05)
    ]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: placement.generate_bottom_left_candidates((0.0, 0.0, 1.0, 1.0), (0.0, 0.0, 0.0, 0.0), 0), "spacing"),
        (lambda: placement.generate_bottom_left_candidates((0.0, 0.0, 1.0, 1.0), (0.0,) * 4, math.nan), "spacing"),
        (lambda: placement.generate_bottom_left_candidates((0.0, 0.0, math.inf, 1.0), (0.0,) * 4, 1), "finite"),
        (lambda: placement.generate_grid_candidates((0.0, 0.0, math.inf, 1.0), (0.0,) * 4, 1), "finite"),
        (lambda: placement.generate_grid_candidates((0.0, 0.0, 1e6, 1e6), (0.0,) * 4, 1), "limit of 4000000"),
        (lambda: placement.generate_bottom_left_candidates((0.0, 0.0, 1e6, 1e6), (0.0,) * 4, 1e-3), "limit"),
    ],
)
def test_generators_refuse_runaway_steps_and_boxes(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize(
    "kwargs, exc, match",
    [
        (dict(sheet_offsets=[[0, 0]]), TypeError, "argument 'sheet_offsets'"),
        (dict(flips_h=[0]), TypeError, "argument 'flips_h'"),
        (dict(sheet_offsets=[(0.0, 0.0, 0.0)]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        (dict(rotations="0"), TypeError, "argument 'rotations'"),
    ],
)
def test_place_parts_argument_errors(kwargs, exc, match):
    args = dict(part_polys=[[box(0, 0, 1, 1)]], part_hulls=[[]], sheet_polys=[SHEET], sheet_offsets=[(0.0, 0.0)],
                rotations=[0.0], flips_h=[False], flips_v=[False])
    args.update(kwargs)
    with pytest.raises(exc, match=match):
        placement.place_parts(**args)


@pytest.mark.parametrize(
    "order, expected",
    [
        (None, [2, 0, 1]),  # largest first, equal areas by index
        ([], [2, 0, 1]),
        ([1, 0, 2], [1, 0, 2]),
        ([1], [1, 2, 0]),  # the parts left out follow, largest first
    ],
)
def test_place_parts_honours_the_given_order(order, expected):
    parts = [[box(0, 0, 10, 10)], [box(0, 0, 10, 10)], [box(0, 0, 20, 20)]]
    [sheet] = placement.place_parts(parts, [[]] * 3, [SHEET], [(0.0, 0.0)], [], [], [], spacing=0.0, order=order)
    assert [p["part_index"] for p in sheet["placements"]] == expected
    # The first part placed takes the lower-left corner.
    assert sheet["placements"][0]["position"] == (0.0, 0.0)


@pytest.mark.parametrize(
    "order, exc, match",
    [
        ([0, 0], ValueError, "^order lists part 0 twice$"),
        ([1, 5], ValueError, "^order lists part 5 of 2 parts$"),
        ("01", TypeError, "argument 'order'"),
        ([-1], ValueError, "^order lists part -1 of 2 parts$"),
        ([0, 2**64], ValueError, f"^order lists part {2**64} of 2 parts$"),
        ([0.0], TypeError, "argument 'order'"),
    ],
)
def test_place_parts_refuses_a_bad_order(order, exc, match):
    with pytest.raises(exc, match=match):
        placement.place_parts([[box(0, 0, 1, 1)]] * 2, [[]] * 2, [SHEET], [(0.0, 0.0)], [], [], [], order=order)


def test_place_parts_square_at_lower_left_and_record_shape():
    # The default spacing of 1 is kept to the sheet's edges too.
    [sheet] = placement.place_parts([[box(5, 5, 15, 25)]], [[]], [SHEET], [(0.0, 0.0)], [], [], [])
    assert list(sheet) == ["placements", "sheet_index", "unused_part_indices", "fitness"]
    [p] = sheet["placements"]
    assert list(p) == ["part_index", "rotation_index", "position", "polygons", "hulls"]
    assert p["position"] == (1.0, 1.0) and p["rotation_index"] == 0
    assert p["polygons"] == [box(1, 1, 11, 21)]
    assert sheet["unused_part_indices"] == [] and math.isfinite(sheet["fitness"])


def test_place_parts_empty_inputs():
    assert placement.place_parts([], [], [SHEET], [(0.0, 0.0)], [], [], []) == []
    assert placement.place_parts([[box(0, 0, 1, 1)]], [[]], [], [], [], [], []) == []


@pytest.mark.parametrize(
    "hulls, sheets, offsets, message",
    [
        # Paired up to the shorter list, a part without its hull group was silently left out.
        ([], [SHEET], [(0.0, 0.0)],
         "part_hulls must hold one group per part (an empty one for a part without hulls), got 0 for 2 part_polys"),
        ([[], [], []], [SHEET], [(0.0, 0.0)],
         "part_hulls must hold one group per part (an empty one for a part without hulls), got 3 for 2 part_polys"),
        ([[], []], [SHEET, SHEET], [(0.0, 0.0)], "sheet_offsets must hold one offset per sheet, got 1 for 2 sheet_polys"),
        ([[], []], [], [(0.0, 0.0)], "sheet_offsets must hold one offset per sheet, got 1 for 0 sheet_polys"),
    ],
)
def test_place_parts_refuses_lists_of_different_lengths(hulls, sheets, offsets, message):
    parts = [[box(0, 0, 1, 1)], [box(0, 0, 2, 2)]]
    with pytest.raises(ValueError) as e:
        placement.place_parts(parts, hulls, sheets, offsets, [], [], [])
    assert e.value.args == (message,)


def test_parts_spread_over_sheets_and_oversized_parts_stay_unused():
    parts = [[box(0, 0, 10, 10)], [box(0, 0, 10, 10)], [box(0, 0, 500, 5)]]
    res = placement.place_parts(parts, [[], [], []], [SHEET, SHEET], [(0.0, 0.0), (200.0, 0.0)], [], [], [])
    assert [r["sheet_index"] for r in res] == [0, 1]
    assert [[p["part_index"] for p in r["placements"]] for r in res] == [[0], [1]]
    assert res[0]["placements"][0]["position"] == (1.0, 1.0)
    assert res[1]["placements"][0]["position"] == (201.0, 1.0)
    assert all(r["unused_part_indices"] == [2] for r in res)
    empty = placement.place_parts([[box(0, 0, 10, 10)]], [[]], [SHEET, SHEET], [(0.0, 0.0), (200.0, 0.0)], [], [], [])
    assert empty[1]["placements"] == [] and empty[1]["fitness"] == math.inf


def test_placed_parts_do_not_overlap_and_rotation_is_applied():
    parts = [[box(0, 0, 30, 20)] for _ in range(6)]
    res = placement.place_parts(parts, [[]] * 6, [SHEET], [(0.0, 0.0)], [90.0] * 6, [], [])
    placed = res[0]["placements"]
    assert len(placed) == 6
    boxes = []
    for p in placed:
        xs = [q[0] for q in p["polygons"][0]]
        ys = [q[1] for q in p["polygons"][0]]
        assert max(xs) - min(xs) == pytest.approx(20) and max(ys) - min(ys) == pytest.approx(30)
        boxes.append((min(xs), min(ys), max(xs), max(ys)))
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            assert a[2] <= b[0] + 1e-6 or b[2] <= a[0] + 1e-6 or a[3] <= b[1] + 1e-6 or b[3] <= a[1] + 1e-6


def test_flip_mirrors_the_part_before_rotation():
    l_part = [(0, 0), (30, 0), (30, 10), (10, 10), (10, 40), (0, 40)]
    [plain] = placement.place_parts([[l_part]], [[]], [SHEET], [(0.0, 0.0)], [], [], [], spacing=0.0)
    [flipped] = placement.place_parts([[l_part]], [[]], [SHEET], [(0.0, 0.0)], [], [True], [], spacing=0.0)
    ring = flipped["placements"][0]["polygons"][0]
    assert ring == [(30 - x, y) for x, y in l_part]
    assert plain["placements"][0]["polygons"][0] == [(float(x), float(y)) for x, y in l_part]


def test_vertical_flip_comes_before_the_rotation():
    l_part = [(0, 0), (30, 0), (30, 10), (10, 10), (10, 40), (0, 40)]
    [sheet] = placement.place_parts([[l_part]], [[]], [SHEET], [(0.0, 0.0)], [90.0], [], [True], spacing=0.0)
    # Mirrored in y about the box centre (y -> 40 - y), then turned by 90 degrees
    # about the origin, (x, y) -> (-y, x), then moved to start at (0, 0).
    turned = [(-(40 - y), x) for x, y in l_part]
    x0, y0 = min(p[0] for p in turned), min(p[1] for p in turned)
    expected = [(x - x0, y - y0) for x, y in turned]
    assert sheet["placements"][0]["polygons"][0] == [pytest.approx(p, abs=1e-9) for p in expected]


def test_find_valid_position_searches():
    grid = SpatialGrid(50.0)
    region = [box(0, 0, 90, 90)]
    part = [box(0, 0, 10, 10)]
    assert placement.find_valid_position_scored(region, part, [], [], [], grid, (0.0, 0.0)) == (0.0, 0.0)
    assert placement.find_valid_position_nfp(region, part, [], [], [], grid, (0.0, 0.0)) is None
    grid.insert(0, [0, 0, 10, 10])
    placed = [[box(0, 0, 10, 10)]]
    # Touching the placed part is allowed.
    assert placement.find_valid_position(region, part, [], placed, [], grid, (0.0, 0.0), spacing=0.0) == (10.0, 0.0)
    pos = placement.find_valid_position_nfp(region, part, [], placed, [], grid, (0.0, 0.0), spacing=0.0)
    assert pos == pytest.approx((10.0, 0.0))


def test_nfp_search_keeps_region_rings_apart():
    # A region of two separate rings: a joined ring would cross between them.
    grid = SpatialGrid(50.0)
    grid.insert(0, [0, 0, 10, 10])
    region = [box(0, 0, 20, 5), box(50, 0, 70, 5)]
    pos = placement.find_valid_position_nfp(region, [box(0, 0, 10, 10)], [], [[box(0, 0, 10, 10)]], [], grid,
                                            (0.0, 0.0), spacing=0.0)
    assert pos == pytest.approx((10.0, 0.0))


@pytest.mark.parametrize(
    "groups, rotations, sheets, num_parts, expected",
    [
        ([], [], [], 5, math.inf),
        ([[np.array([[0.0, 0.0], [1.0, 1.0]])]], [], [], 1, math.inf),
        ([[box(0, 0, 1, 1)]], [0.0], [0], 1, 1.11),
        ([[box(0, 0, 1, 1)]], [0.0], [0], 3, 2001.11),
        ([[box(0, 0, 1, 1)]], [30.0], [0], 1, 1.1266666666666667),
        ([[box(0, 0, 1, 1)]], [-30.0], [0], 1, 1.1266666666666667),
        ([[box(0, 0, 1, 1)]], [90.0], [0], 1, 1.11),
        ([[box(10, 20, 12, 22)]], [], [], 1, 1.125),
        ([[box(0, 0, 1, 1)], [box(3, 0, 4, 1)]], [], [0], 2, 2.10112),
        ([[box(0, 0, 1, 1)], [box(3, 0, 4, 1)]], [], [0, 2], 2, 1.15768),
        ([[box(0, 0, 1, 1)], [box(3, 0, 4, 1)]], [], [0, 2**62], 2, 1.15768),
    ],
)
def test_calculate_fitness(groups, rotations, sheets, num_parts, expected):
    groups = [[np.asarray(p, dtype=float) for p in g] for g in groups]
    assert placement.calculate_fitness(groups, rotations, sheets, num_parts) == pytest.approx(expected, abs=1e-5)


def test_calculate_fitness_array_forms():
    sq = np.array([[0, 0, 9], [1, 0, 9], [1, 1, 9], [0, 1, 9]], dtype=float)
    assert placement.calculate_fitness([[sq, np.zeros((0, 2))]], [0.0], [0]) == pytest.approx(1.11)
    with pytest.raises(ValueError):
        placement.calculate_fitness([[np.zeros((3, 1))]], [], [])
    with pytest.raises(TypeError, match="argument 'polygon_groups'"):
        placement.calculate_fitness([[box(0, 0, 1, 1)]], [], [])
    with pytest.raises(OverflowError):
        placement.calculate_fitness([[sq]], [], [-1])
