"""Tool motions are written in moves no shorter than the path tolerance where the curve allows.

A controller plans its feed a fixed number of moves ahead: the small loops of a toroidal
clear in a narrow passage, or a small bore, sampled by a fixed angle came out as moves of
0.01-0.03 mm. The written path is a subset of the sampled one and stays within a fifth of
the tolerance of it; only a turn too tight for a full move and the ends keep shorter ones.
"""
import math

import numpy as np
import pytest

from tolvik.cnc.execution.intent import create_intent, run_intent
from tolvik.cnc.plan.clearing import plan_clearing
from tolvik.geo.algo.trochoid import get_trochoid_along_3d, get_trochoid_along_3d_ramped
from tolvik.ops.assembly.helix import generate_helix
from tolvik.ops.assembly.spiral import generate_spiral
from tolvik.ops.assembly.toroid import generate_toroid, generate_toroidal_clear
from tolvik.ops.part import Part

TOL = 0.05  # the path tolerance
DEV = 0.01  # how far the written path may pass from the sampled one

# A passage of the kind the clearing plan gives its smallest loops: r 1, 0.05 mm per loop.
PASSAGE = [(0.0, 0.0), (3.0, 0.0)]
R, STEP = 1.0, 0.05


def written(result):
    return np.array([c["end"] for c in result.ops.to_dict()["commands"] if c["type"] in ("MOVE_TO", "LINE_TO")])


def trochoid(carrier, z0=None, z1=None):
    args = (2 * R, 30.0, STEP / (2 * R), max(0.3 * STEP, 0.05))
    if z0 is None:
        return get_trochoid_along_3d(carrier, *args, -3.0)
    return get_trochoid_along_3d_ramped(carrier, 2 * R, z0, z1, *args[1:])


def seg_dist(p, a, b):
    ab, ap = b - a, p - a
    t = np.clip(ap @ ab / ab.dot(ab), 0, 1) if ab.dot(ab) > 0 else np.zeros(len(p))
    return np.linalg.norm(ap - t[:, None] * ab, axis=1)


def subset_within(path, dense):
    """The dense index of each written point: the written path keeps dense points in order, and
    every dropped point lies within DEV of the move that replaced it."""
    dense = np.asarray(dense, float)
    idx, k = [], 0
    for p in path:
        while np.abs(dense[k] - p).max() > 1e-9:
            k += 1
        idx.append(k)
    for i, j in zip(idx, idx[1:]):
        assert seg_dist(dense[i + 1:j], dense[i], dense[j]).max(initial=0) <= DEV + 1e-9
    return idx


def short_moves(path):
    return list(np.nonzero(np.linalg.norm(np.diff(path, axis=0), axis=1) < TOL)[0])


def test_toroid_loops_of_a_narrow_passage():
    dense = trochoid(PASSAGE)
    path = written(generate_toroid(Part(), PASSAGE, R, STEP, -3.0))
    subset_within(path, dense)
    assert short_moves(path) == [] and len(path) < len(dense) / 4


def test_toroidal_clear_short_only_where_its_passes_meet():
    path = written(generate_toroidal_clear(Part(), PASSAGE, (0, 0, 2), -3.0, R, STEP, 45.0))
    # 45 degrees over 3 mm: two ramped passes, 2 to -1 and -1 to -3, then the flat one.
    passes = [trochoid(PASSAGE, 2.0, -1.0), trochoid(PASSAGE[::-1], -1.0, -3.0), trochoid(PASSAGE)]
    joins = np.cumsum([len(p) for p in passes])[:-1] - 1  # the last dense point of each pass but the final one
    # The far end of the second pass is the start: the final pass starts there without a return move.
    idx = subset_within(path, [q for p in passes for q in p])
    for k in short_moves(path):
        assert any(idx[k] - 1 <= j <= idx[k + 1] for j in joins), f"short move {k} away from a pass end"


@pytest.mark.parametrize("radius", [0.05, 0.216, 0.5])
def test_small_helix_and_spiral_of_the_entry_plan(radius):
    # The entry plan bores a passage too narrow for a spiral with radii down to 0.05 mm.
    path = written(generate_helix(Part(), (0, 0), radius, 2.0, -3.0, 1.0))
    assert np.allclose(np.hypot(path[:, 0], path[:, 1]), radius)
    step = np.abs(np.diff(np.unwrap(np.arctan2(path[:, 1], path[:, 0]))))
    assert radius * (1 - np.cos(step / 2)).max() <= DEV + 1e-9
    bottom = int(np.argmax(path[:, 2] <= -3.0))  # where the descent meets the flat turn
    assert set(short_moves(path)) <= {bottom - 1, bottom, len(path) - 2}
    path = written(generate_spiral(Part(), (0, 0), -3.0, radius, radius + 0.01, 1 / 120))
    assert set(short_moves(path)) <= {0, len(path) - 2}


def test_a_planned_narrow_passage_writes_no_micro_moves():
    # A passage 2.6 mm wide for a 2 mm tool: entered by a toroidal clear of 0.05 mm loops.
    part = Part.from_polygons([(0.0, 0.0), (20.0, 0.0), (20.0, 2.6), (0.0, 2.6)])
    plan = plan_clearing(part, "", tool_radius=1.0, step_over=1.2, target_z=-3.0, safe_z=2.0)
    assert "toroidal_clear" in [s.kind for s in plan.steps]
    cmds = [c for c in run_intent(create_intent(plan, part, 1)).to_dict()["commands"]
            if c["type"] in ("MOVE_TO", "LINE_TO")]
    ends = np.array([c["end"] for c in cmds])
    lengths = np.linalg.norm(np.diff(ends, axis=0), axis=1)
    feed = np.array([c["type"] == "LINE_TO" for c in cmds[1:]])
    assert int((feed & (lengths < TOL)).sum()) <= 2 and int(feed.sum()) > 200
    assert math.isclose(ends[:, 2].min(), -3.0)


def test_a_profile_round_finely_divided_walls():
    # Walls divided like the outlines of letters (0.03 mm apart): the walk's contours inherit the division.
    from shapely.geometry import LineString, Polygon

    from tolvik.ops.assembly.profile import profile_inner

    def circle(cx, cy, rad, n):
        return [(cx + rad * math.cos(2 * math.pi * k / n), cy + rad * math.sin(2 * math.pi * k / n))
                for k in range(n)]

    wall, island = circle(0, 0, 20, 4000), circle(6, 0, 4, 800)
    path = written(profile_inner(Part.from_polygons(wall, [island]), tool_radius=3.0, step_length=0.6,
                                 target_z=-2.0))
    cuts = [(a, b) for a, b in zip(path, path[1:]) if max(a[2], b[2]) < 0 and np.abs(b[:2] - a[:2]).max() > 0]
    short = [k for k, (a, b) in enumerate(cuts) if np.linalg.norm(b - a) < TOL]
    # Round the island, on the wall's side of the turns, a move may pass its points by a ten-thousandth of a
    # millimetre only: there a few come out a little short.
    assert len(short) < len(cuts) / 50 and len(cuts) > 2 * math.pi * (17 + 7) / 0.6 / 2
    # Merged across the wall's side of no corner: the tool keeps its radius.
    walls = Polygon(wall).boundary.union(Polygon(island).boundary)
    assert min(LineString([a[:2], b[:2]]).distance(walls) for a, b in cuts) > 3.0 - 0.0101
