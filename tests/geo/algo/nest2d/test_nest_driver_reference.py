"""place_parts against the same steps driven from Python through the public
building blocks. The driver uses its own index of covered cells and cached
bounds to reject positions early; the layouts must still be identical."""
import math
import random

import numpy as np
import pytest

from tolvik.geo.algo.nest2d import gravity, ifp, placement
from tolvik.geo.algo.spatial_grid2d import SpatialGrid
from tolvik.geo.shape import polygon as P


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


def parts(count, tiles):
    if tiles:
        return [[box(0, 0, 41.3, 26.7)] if i % 2 else [l_shape(43.1)] for i in range(count)]
    rng = random.Random(count)
    makers = [l_shape, u_shape, gear, lambda s: box(0, 0, s, s * 0.6)]
    return [[makers[i % 4](rng.uniform(30.0, 70.0))] for i in range(count)]


def reference(part_polys, part_hulls, sheets, offsets, rotations, spacing):
    """The placement steps, one public call per step."""
    n = len(part_polys)
    area = [sum(P.get_polygon_area(r) for r in g) for g in part_polys]
    order = sorted(range(n), key=lambda i: -area[i])
    states = [([], [], SpatialGrid(50.0)) for _ in sheets]
    placements, unplaced = [], list(range(n))
    for i in order:
        polys = P.rotate_polygons(part_polys[i], rotations[i])
        hulls = P.rotate_polygons(part_hulls[i], rotations[i])
        x0, y0, x1, y1 = P.get_polygon_group_bounds(polys)
        polys = [[(x - x0, y - y0) for x, y in r] for r in polys]
        hulls = [[(x - x0, y - y0) for x, y in r] for r in hulls]
        best, best_score = None, math.inf
        for j, (sheet, (ox, oy)) in enumerate(zip(sheets, offsets)):
            sx0, sy0, sx1, sy1 = P.get_polygon_bounds(sheet)
            if sx1 - sx0 < x1 - x0 or sy1 - sy0 < y1 - y0:
                continue
            [poly] = polys
            placed, placed_hulls, grid = states[j]
            for ring in ifp.inner_fit_polygon(sheet, poly):
                pos = placement.find_valid_position([ring], polys, hulls, placed, placed_hulls, grid, (ox, oy),
                                                    spacing, 1.0, 0.5)
                if pos is not None and (pos[1] - oy) * 100 + (pos[0] - ox) < best_score:
                    best, best_score = (pos, j), (pos[1] - oy) * 100 + (pos[0] - ox)
        if best is None:
            continue
        (px, py), j = best
        moved = [[(x + px, y + py) for x, y in r] for r in polys]
        moved_hulls = [[(x + px, y + py) for x, y in r] for r in hulls]
        placed, placed_hulls, grid = states[j]
        placed.append(moved)
        placed_hulls.append(moved_hulls)
        grid.insert(len(placed) - 1, list(P.get_polygon_group_bounds(moved)))
        placements.append([j, i, (px, py), moved, moved_hulls])
        unplaced.remove(i)
    for j, (sheet, (ox, oy)) in enumerate(zip(sheets, offsets)):
        on = [p for p in placements if p[0] == j]
        if len(on) < 2:
            continue
        adjust = gravity.apply_gravity([p[3] for p in on], [(x + ox, y + oy) for x, y in sheet], spacing)
        for p, (dx, dy) in zip(on, adjust):
            for d, axis in ((dx, 0), (dy, 1)):
                if abs(d) > 0.01:
                    pos = list(p[2])
                    pos[axis] += d
                    p[2] = tuple(pos)
                    shift = (d, 0.0) if axis == 0 else (0.0, d)
                    p[3] = [[(x + shift[0], y + shift[1]) for x, y in r] for r in p[3]]
                    p[4] = [[(x + shift[0], y + shift[1]) for x, y in r] for r in p[4]]
    out = []
    for j in range(len(sheets)):
        on = [p for p in placements if p[0] == j]
        groups = [[np.array(r, dtype=float) for r in p[3]] for p in on]
        out.append({
            "placements": [{"part_index": p[1], "rotation_index": 0, "position": p[2], "polygons": p[3],
                            "hulls": p[4]} for p in on],
            "sheet_index": j,
            "unused_part_indices": sorted(unplaced),
            "fitness": placement.calculate_fitness(groups, [0.0] * len(on), [j] * len(on), n),
        })
    return out


@pytest.mark.parametrize(
    "count, tiles, with_hulls, sheets, offsets, spacing",
    [
        # Room to spare: every part is placed by the scored search.
        (12, False, True, [box(0, 0, 400, 300)], [(0.0, 0.0)], 2.0),
        (12, False, False, [box(0, 0, 400, 300)], [(5.0, -3.0)], 0.0),
        # Over-full sheets: later parts reach the no-fit-polygon search.
        (24, False, True, [box(0, 0, 160, 140), box(0, 0, 150, 120)], [(0.0, 0.0), (300.0, 10.0)], 1.0),
        # Shapes that come to rest touching each other.
        (16, True, False, [box(0, 0, 200, 160)], [(0.0, 0.0)], 0.0),
    ],
)
def test_place_parts_matches_the_step_by_step_driver(count, tiles, with_hulls, sheets, offsets, spacing):
    polys = parts(count, tiles)
    hulls = [[P.get_polygon_convex_hull(g[0])] if with_hulls else [] for g in polys]
    rotations = [(i % 4) * 90.0 for i in range(count)]
    got = placement.place_parts(polys, hulls, sheets, offsets, rotations, [], [], spacing=spacing)
    assert got == reference(polys, hulls, sheets, offsets, rotations, spacing)
    assert sum(len(s["placements"]) for s in got) > 2
