"""Drawings of kinds users bring (rings, channels, corridors), planned and run end
to end and judged move by move by the shapely oracle of tests/cnc."""
import math
import pathlib
import sys

import pytest

pytest.importorskip("shapely")
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "cnc"))
import pocket_oracle as O  # noqa: E402


def annulus(outer=40.0, inner=15.0, page=100.0):
    """Two <circle>s of one centre read with the y flip: the ring between them is the pocket."""
    c = page / 2
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{page:g}mm" height="{page:g}mm" '
           f'viewBox="0 0 {page:g} {page:g}"><circle cx="{c:g}" cy="{c:g}" r="{outer:g}"/>'
           f'<circle cx="{c:g}" cy="{c:g}" r="{inner:g}"/></svg>')
    return O.Pocket(f"annulus{outer:g}-{inner:g}", O.ccw(O.circle(c, -c, outer, 256)),
                    (O.cw(O.circle(c, -c, inner, 256)),), svg)


# The resume search walked only the ring beside the tool: with the tool stopped at the inner wall, the stock
# left along the outer wall was never found ("all resume strategies failed").
@pytest.mark.parametrize("case", [
    O.Case(annulus(), 4.0, 1.2),
    O.Case(annulus(), 5.0, 2.0),
    O.Case(annulus(), 6.0, 1.2, True),
    O.Case(annulus(), 7.0, 2.0),
], ids=lambda c: c.id)
def test_ring_is_cut(case):
    rep = O.check(O.run_case(case))
    assert rep.failures() == {}, rep.summary()


def spiral_channel(width=12.0, wall=4.0, turns=4, r0=12.0, centre=(80.0, 80.0)):
    """An Archimedean channel: centre line r0 + pitch * turn, pitch = width + wall."""
    import numpy as np
    from shapely.geometry import LineString
    from shapely.geometry.polygon import orient

    th = np.linspace(0.0, turns * 2 * math.pi, turns * 360)
    rr = r0 + (width + wall) * th / (2 * math.pi)
    line = LineString(np.c_[centre[0] + rr * np.cos(th), centre[1] + rr * np.sin(th)])
    poly = orient(line.buffer(width / 2, quad_segs=32))
    return O.Pocket("spiral-channel", tuple(poly.exterior.coords[:-1])), line


# Tools a hundredth of a millimetre under the width of a curved channel, and a ring barely wider than the
# tool: the slot's carrier and the slot out of a seed were straight chords across the curved strip of tool
# centres (0.10 and 0.65 mm into the walls).
@pytest.mark.parametrize("case", [
    O.Case(spiral_channel()[0], 5.99, 2.0, True),
    O.Case(annulus(), 12.49, 2.0, True),
], ids=lambda c: c.id)
def test_tool_that_barely_fits_keeps_off_curved_walls(case):
    rep = O.check(O.run_case(case))
    assert rep.failures() == {}, rep.summary()


def maze(n=3, corridor=12.0, wall=4.0):
    """Corridors in a serpentine through an n x n grid of cells."""
    import shapely
    from shapely.geometry import LineString, Point
    from shapely.geometry.polygon import orient

    cell, half = corridor + wall, corridor / 2
    centres = [(wall + half + i * cell, wall + half + (j if i % 2 == 0 else n - 1 - j) * cell)
               for i in range(n) for j in range(n)]
    poly = shapely.union_all([LineString(centres).buffer(half, cap_style=3, join_style=2)]
                             + [Point(c).buffer(half, cap_style=3) for c in centres])
    return orient(poly.simplify(1e-3)), centres[0]


@pytest.mark.parametrize("clockwise", [False, True])
def test_no_step_out_of_a_seed_cuts_more_than_a_full_slot(clockwise):
    """Seeded with a plunge disk, every cut removes at most a full slot (2 r per mm), whichever way the seed
    ring runs: from a clockwise ring the run went down on the ring with half the disk in stock and its first
    move cut five full slots."""
    import shapely
    from shapely.geometry import LineString, Point
    from shapely.geometry.polygon import orient

    from tolvik.ops.assembly.adaptive import adaptive_clearing
    from tolvik.ops.part import Part

    r = 3.0
    poly, start = maze()
    seed = orient(Point(start).buffer(r, 32), -1.0 if clockwise else 1.0)
    part = Part.from_polygons(list(poly.exterior.coords[:-1]), initial=[list(seed.exterior.coords[:-1])])
    ops = adaptive_clearing(part, tool_radius=r, step_over=1.2, target_z=-3.0).ops
    moves = [tuple(ops.endpoint(i)) for i in range(len(ops))]
    cuts = [(a, b) for i, (a, b) in enumerate(zip(moves, moves[1:])) if not ops.is_travel(i + 1) and b[2] < 0]
    assert len(cuts) > 100
    swept = [Point(start).buffer(r * math.cos(math.pi / 32), 32)]
    for a, b in cuts[:400]:  # the start and the first runs out of the seed
        length = math.dist(a[:2], b[:2])
        sweep = LineString([a[:2], b[:2]]).buffer(r, 32)
        if length > 1e-6:
            fresh = sweep.difference(shapely.union_all(swept[-60:] + swept[:1])).area
            assert fresh <= 2 * r * length * 1.05 + 0.2, (a, b, fresh / length)
        swept.append(sweep)


def test_small_loops_are_not_written_as_micro_moves():
    """A bold letter 15 mm high with r 1: the toroidal loops were written at 0.01-0.03 mm per move (nineteen
    of twenty feed moves shorter than 0.05 mm), which starves a controller's look-ahead."""
    import numpy as np

    from tolvik.geo import Matrix
    from tolvik.geo.shape.text import FontConfig, text_to_geometry
    from tolvik.ops.part import Part

    g = text_to_geometry("l", FontConfig(family="DejaVu Sans", size=72, bold=True))
    pts = np.concatenate([np.asarray(p) for p in g.to_polygons()])
    k = 15.0 / np.ptp(pts[:, 1])
    g.transform(Matrix.translation(-pts[:, 0].min(), -pts[:, 1].min()))
    g.transform(Matrix.scale(k, k))
    pocket = O.Pocket("bold-l", tuple(map(tuple, O.ccw(g.to_polygons()[0]))))
    run = O.run_case(O.Case(pocket, 1.0, 1.2))
    assert "toroidal_clear" in run.kinds
    rep = O.check(run)
    assert rep.failures() == {}, rep.summary()
    mv = rep.moves
    length = np.linalg.norm(mv.p1 - mv.p0, axis=1)
    feed = mv.feed & (length > 1e-9)
    assert (feed & (length < 0.05)).sum() <= 0.01 * feed.sum()
