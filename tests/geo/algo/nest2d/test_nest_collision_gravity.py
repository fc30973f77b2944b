import math
import random
import time

import numpy as np
import pytest

from tolvik.geo.algo.nest2d import collision, gravity
from tolvik.geo.algo.spatial_grid2d import SpatialGrid

from tests.test_interrupts import ctrl_c_after


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def arr(ring):
    return np.array(ring, dtype=float)


SHEET = box(0, 0, 100, 100)


@pytest.mark.parametrize(
    "inner, outer, expected",
    [
        ([], box(0, 0, 10, 10), False),
        ([box(1, 1, 2, 2)], [(0, 0), (10, 0)], False),
        ([box(0, 0, 10, 5)], box(0, 0, 10, 10), True),
        ([box(0, 0, 10 + 2e-6, 5)], box(0, 0, 10, 10), False),
        ([[(1, 1), (2, 2)]], box(0, 0, 10, 10), True),
        ([[]], box(0, 0, 10, 10), True),
        ([[]], box(5, 5, 10, 10), False),
    ],
)
def test_is_contained(inner, outer, expected):
    assert collision.is_contained(inner, outer) is expected


def test_does_any_overlap_thresholds():
    a = box(0, 0, 1, 1)
    assert collision.does_any_overlap(a, [box(1, 0, 2, 1)], 0) is False
    half = box(0.5, 0.5, 1.5, 1.5)
    assert collision.does_any_overlap(a, [half], 10) is True
    assert collision.does_any_overlap(a, [half], 1e14) is False
    assert collision.does_any_overlap([(0, 0), (1, 1)], [half], 0) is False
    assert collision.does_any_overlap(a, [[(0, 0), (1, 1)]], 0) is False


def test_hierarchical_levels_and_grid():
    cand = [arr(box(0, 0, 2, 2))]
    placed = [[arr(box(1, 1, 3, 3))], [arr(box(10, 10, 11, 11))]]
    hulls = [[arr(box(1, 1, 3, 3))], [arr(box(10, 10, 11, 11))]]
    assert collision.does_any_overlap_hierarchical(cand, cand, placed, hulls, 10.0) is True
    assert collision.does_any_overlap_hierarchical(cand, [], placed, [], 10.0) is True
    # A placed part with an empty hull list never overlaps while hulls are used.
    assert collision.does_any_overlap_hierarchical(cand, cand, placed, [[], []], 10.0) is False
    # Placed parts of rowless arrays never overlap.
    assert collision.does_any_overlap_hierarchical(cand, [], [[np.zeros((0, 2))]], [], 10.0) is False

    grid = SpatialGrid(50.0)
    grid.insert(0, [1, 1, 3, 3])
    grid.insert(7, [1, 1, 3, 3])  # beyond the placed list: ignored
    assert collision.does_any_overlap_hierarchical_grid(cand, cand, placed, hulls, grid, (0.0, 0.0, 2.0, 2.0), 10.0)
    assert collision.does_any_overlap_hierarchical_grid(cand, cand, placed, hulls, grid, (math.nan, 0, 0, 0), 10.0)
    assert not collision.does_any_overlap_hierarchical_grid([], cand, placed, hulls, grid, (0.0, 0.0, 2.0, 2.0), 10.0)
    assert "Hierarchical overlap with spatial grid: bbox" in collision.does_any_overlap_hierarchical_grid.__doc__


def test_missing_hull_entry_and_narrow_array_fail():
    cand = [arr(box(0, 0, 2, 2))]
    with pytest.raises(IndexError):
        collision.does_any_overlap_hierarchical(
            cand, cand, [[arr(box(5, 5, 6, 6))], [arr(box(1, 1, 3, 3))]], [[arr(box(5, 5, 6, 6))]], 10.0
        )
    with pytest.raises(ValueError):
        collision.does_any_overlap_hierarchical([np.zeros((3, 1))], [], [], [], 10.0)
    with pytest.raises(TypeError, match="argument 'candidate_polys'"):
        collision.does_any_overlap_hierarchical([box(0, 0, 1, 1)], [], [], [], 10.0)
    with pytest.raises(TypeError, match="argument 'spatial_grid'"):
        collision.does_any_overlap_hierarchical_grid(cand, [], [], [], None, (0.0, 0.0, 1.0, 1.0), 1.0)


@pytest.mark.parametrize(
    "groups, spacing, expected",
    [
        ([], 0.0, []),
        ([[box(0, 50, 10, 60)]], 0.0, [(0.0, 0.0)]),
        ([[box(0, 0, 10, 10)], [box(0, 50, 10, 60)]], 0.0, [(0, 0), (0, -39.84375)]),
        ([[box(0, 0, 10, 10)], [box(30, 50, 40, 60)]], 0.0, [(0, 0), (-19.921875, -50)]),
        ([[box(0, 0, 10, 10)], [box(30, 50, 40, 60)]], 5.0, [(0, 0), (-19.921875, -45)]),
        (
            [[box(0, 0, 10, 10)], [box(0, 10, 50, 20)], [box(30, 50, 40, 60)]],
            0.0,
            [(0, 0), (0, 0), (-19.921875, -50)],
        ),
    ],
)
def test_apply_gravity(groups, spacing, expected):
    got = gravity.apply_gravity(groups, SHEET, spacing)
    assert [v for p in got for v in p] == pytest.approx([v for p in expected for v in p])


def test_find_max_slide():
    bounds = (0.0, 0.0, 100.0, 100.0)
    assert gravity.find_max_slide([box(0, 0.05, 5, 5)], [], bounds, SHEET, "y", 0.0) == 0.0
    assert gravity.find_max_slide([box(0, 20, 5, 25)], [], bounds, SHEET, "y", 5.0) == 15.0
    # Only exactly "x" selects the x axis.
    assert gravity.find_max_slide([box(20, 20, 25, 25)], [], bounds, SHEET, "X", 0.0) == 20.0
    assert gravity.find_max_slide([box(20, 30, 25, 35)], [], bounds, SHEET, "x", 0.0) == 20.0
    with pytest.raises(ValueError, match="expected tuple of length 4, but got tuple of length 3"):
        gravity.find_max_slide([box(0, 0, 1, 1)], [], (0.0, 0.0, 1.0), SHEET, "y", 0.0)


def test_find_max_slide_ends_where_doubles_are_coarser_than_its_steps():
    # Far from the sheet's edge a 0.1 step no longer moves a double: the
    # search must end there, not retry the same trial for ever.
    y = 1e300
    bounds = (0.0, 0.0, 100.0, 2 * y)
    assert gravity.find_max_slide([box(0, y, 5, y + 5)], [], bounds, box(0, 0, 100, 2 * y), "y", 0.0) == y


def test_apply_gravity_is_the_slides_of_find_max_slide():
    # Every group slides down, then left, in order of its lower (left) bound,
    # against all the other groups as they stand.
    rng = random.Random(5)
    groups = [[box(x, y, x + rng.uniform(5, 15), y + rng.uniform(5, 15))]
              for x in range(0, 100, 20) for y in range(10, 110, 25)]
    sheet = box(0, 0, 120, 130)
    work = [[list(r) for r in g] for g in groups]
    want = [[0.0, 0.0] for _ in groups]
    for _ in range(10):
        moved = False
        for axis in ("y", "x"):
            k = 1 if axis == "y" else 0
            order = sorted(range(len(work)), key=lambda i: min(p[k] for p in work[i][0]))
            for i in order:
                others = [work[j] for j in range(len(work)) if j != i]
                s = gravity.find_max_slide(work[i], others, (0.0, 0.0, 120.0, 130.0), sheet, axis, 1.0)
                if s > 0.01:
                    work[i] = [[(x - s, y) if axis == "x" else (x, y - s) for x, y in r] for r in work[i]]
                    want[i][k] -= s
                    moved = True
        if not moved:
            break
    got = gravity.apply_gravity(groups, sheet, 1.0)
    assert [c for d in got for c in d] == pytest.approx([c for d in want for c in d], abs=1e-12)


def test_ctrl_c_stops_apply_gravity():
    # 960 rings of 120 vertices, each a little above its neighbours: seconds of
    # slides uninterrupted.
    def circle(cx, cy, r, n=120):
        return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]

    groups = [[circle(20 + 25 * i + (j % 2) * 12, 40 + 25 * j, 10)] for i in range(24) for j in range(40)]

    start = time.perf_counter()
    with ctrl_c_after(0.2), pytest.raises(KeyboardInterrupt):
        gravity.apply_gravity(groups, box(0, 0, 700, 1200), 0.0)
    assert time.perf_counter() - start < 0.2 + 0.5
