"""The preview road judged by LinuxCNC's interpreter.

Ops of the kinds a host previews (laser contours with power changes, arcs both ways and full circles, Béziers, Z
ramps and helices, an A axis, the laser off mid-path, dwells, two heads, raster scan lines) are compiled to the 3D
scene and encoded to G-code in millimetres and inches; ``rs274`` replays the program. Every scene vertex must lie on
the path the interpreter moved along (arcs tessellated within their chord tolerance), every stretch the interpreter
cut must be drawn, travel and cut must fall into the replay's traverse and feed classes, and each cut segment must
carry the S word in force. Raster scan lines are rebuilt per pixel with numpy from both sides.
"""
from __future__ import annotations

import math
import shutil

import numpy as np
import pytest

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec

from tests import rs274

pytestmark = pytest.mark.skipif(shutil.which("rs274") is None, reason="LinuxCNC's rs274 is not installed")

I4 = [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
MAX_S = 1000.0
LIFT = 0.01  # the scene draws travel and zero-power lines this far above the cuts


def context(scale=1.0, heads=("laser",)):
    return {"heads": [{"uid": h, "tool_number": k, "max_power": MAX_S} for k, h in enumerate(heads)],
            "default_head_uid": heads[0], "unit_scale": scale, "gcode_precision": 4}


def dialect(scale):
    return GcodeDialectSpec(preamble=["G20" if scale < 1 else "G21", "G90", "G17"], postscript=["M5", "M2"],
                            gcode_precision=4)


def replay(ops, scale=1.0, heads=("laser",)):
    """The interpreter's moves in millimetres: (kind, start, end, S in force or 0 with the laser off, arc or None),
    the arc as (centre x, centre y, turns), turns > 0 counter-clockwise."""
    res = rs274.replay(ops.to_gcode(dialect(scale), context(scale, heads))["text"], timeout=300)
    assert res.ended and not res.said, res.summary()
    k = 25.4 if scale < 1 else 1.0
    pos, out = np.zeros(3), []
    for name, v, on, s, _ in rs274.laser_calls(res.canon):
        if name in ("STRAIGHT_FEED", "STRAIGHT_TRAVERSE"):
            end = np.array(v[:3]) * k
            out.append((name, pos, end, s if on else 0.0, None, v[3]))
            pos = end
        elif name == "ARC_FEED":
            end = np.array([v[0] * k, v[1] * k, v[5] * k])
            out.append((name, pos, end, s if on else 0.0, (v[2] * k, v[3] * k, int(v[4])), v[6]))
            pos = end
    return out


def sample(move, n):
    """n + 1 points along a replayed move, ends included."""
    _, p0, p1, _, arc, _ = move
    t = np.linspace(0.0, 1.0, n + 1)
    if arc is None:
        return p0 + t[:, None] * (p1 - p0)
    cx, cy, turns = arc
    a0 = math.atan2(p0[1] - cy, p0[0] - cx)
    a1 = math.atan2(p1[1] - cy, p1[0] - cx)
    sweep = a1 - a0
    if turns > 0:
        sweep = sweep % (2 * math.pi) or 2 * math.pi
        sweep += 2 * math.pi * (turns - 1)
    else:
        sweep = -((-sweep) % (2 * math.pi) or 2 * math.pi)
        sweep -= 2 * math.pi * (-turns - 1)
    r0, r1 = math.hypot(p0[0] - cx, p0[1] - cy), math.hypot(p1[0] - cx, p1[1] - cy)
    r, ang = r0 + t * (r1 - r0), a0 + t * sweep
    return np.column_stack([cx + r * np.cos(ang), cy + r * np.sin(ang), p0[2] + t * (p1[2] - p0[2])])


def polylines(moves, n=400):
    """Every replayed move as a dense polyline (an arc closer than a micrometre to its chords)."""
    return [sample(m, 1 if m[4] is None else n) for m in moves]


def seg_dist(points, lines):
    """Distance in 3D from each point to the nearest segment of the polylines."""
    a = np.concatenate([p[:-1] for p in lines])
    b = np.concatenate([p[1:] for p in lines])
    d = b - a
    ll = np.maximum((d * d).sum(1), 1e-300)
    out = np.empty(len(points))
    for k, q in enumerate(points):
        t = np.clip(((q - a) * d).sum(1) / ll, 0.0, 1.0)
        out[k] = np.sqrt((((a + t[:, None] * d) - q) ** 2).sum(1)).min()
    return out


def segments(array, lift=0.0):
    v = array.to_numpy().reshape(-1, 2, 3).astype(np.float64)
    v[:, :, 2] -= lift
    return v


def bezier(p0, c1, c2, p3, n=2000):
    t = np.linspace(0.0, 1.0, n + 1)[:, None]
    p0, c1, c2, p3 = (np.asarray(v, float) for v in (p0, c1, c2, p3))
    return (1 - t) ** 3 * p0 + 3 * (1 - t) ** 2 * t * c1 + 3 * (1 - t) * t * t * c2 + t ** 3 * p3


def assert_on_path(segs, moves, tol, curves=(), curve_tol=0.1):
    """Scene segments (ends and midpoints) on the replayed moves; the moves covered by the segments. Both sides
    flatten Béziers each their own way: there the vertices and the moves are held to the true curve, within the
    scene's flattening tolerance."""
    if not moves:
        assert len(segs) == 0, f"{len(segs)} segments where the machine made no such move"
        return
    assert len(segs), "no segments drawn for the machine's moves"
    pts = np.concatenate([segs[:, 0], segs[:, 1], segs.mean(1)])
    off = seg_dist(pts, polylines(moves))
    # A chord's midpoint lies its sagitta inside the arc, r the smallest radius cut.
    radii = [math.hypot(m[1][0] - m[4][0], m[1][1] - m[4][1]) for m in moves if m[4]]
    bulge = 0.0
    if radii:
        length = np.linalg.norm(segs[:, 1] - segs[:, 0], axis=1)
        r = min(radii)
        sagitta = r - np.sqrt(np.maximum(r * r - length ** 2 / 4, 0.0))
        off[2 * len(segs):] -= np.minimum(sagitta, off[2 * len(segs):])
        bulge = sagitta.max()
    if curves:
        on_curve = seg_dist(pts, list(curves)) < curve_tol
        off = np.where(on_curve, np.minimum(off, tol / 2), off)
    assert off.max() < tol, f"a vertex {off.max():.4f} mm off the machine path at {pts[off.argmax()]}"
    # Every part of the machine's path shows in the drawing (a full circle drawn as nothing fails here).
    for m in moves:
        probe = sample(m, 64 if m[4] else 4)
        gap = seg_dist(probe, list(segs))
        if curves:
            gap = np.where((seg_dist(probe, list(curves)) < curve_tol) & (gap < curve_tol), 0.0, gap)
        assert gap.max() < tol + (bulge if m[4] else 0.0), f"the machine's {m[0]} to {m[2]} is not drawn ({gap.max():.3f} mm away)"


BEZIER = ((10, 15, 0), (15, 30, 0), (25, 0, 0), (30, 15, 0))


def contour_ops():
    """A laser contour with everything a vector job carries, in two heads."""
    o = Ops()
    o.job_start()
    o.set_head("laser")
    o.set_feed_rate(1200)
    o.set_power(0.3)
    o.move_to(10, 10)
    o.line_to(20, 10)
    o.set_power(0.7)
    o.line_to(20, 20)
    o.arc_to(10, 20, -5, 0, False)  # counter-clockwise half circle over the top
    o.arc_to(10, 20, 5, -3, True)  # a clockwise full circle
    o.set_power(0.0)
    o.line_to(10, 15)  # the laser off mid-path
    o.set_power(0.45)
    o.bezier_to(*BEZIER[1:])
    o.dwell(200)
    o.line_to(30, 15, -1.0)  # a Z ramp down on the spot
    o.line_to(35, 15, -1.5)
    o.arc_to(35, 15, 4, 0, True, -3.0)  # a full helical turn
    o.arc_to(43, 15, 4, 0, False, -3.5)  # a helical half turn the other way
    o.move_to(60, 60, 2.0)
    o.set_head("second")
    o.set_power(1.0)
    o.line_to(70, 60, 2.0)
    o.arc_to(60, 60, -5, 0, True, 2.0)  # clockwise half circle: below the line
    o.move_to(0, 0, 5.0)
    o.job_end()
    return o


def feeds(moves, lit):
    return [m for m in moves if m[0] != "STRAIGHT_TRAVERSE" and (m[3] > 0) == lit
            and np.linalg.norm(m[2] - m[1]) + (m[4] is not None) > 1e-9]


@pytest.mark.parametrize("scale", [1.0, 1 / 25.4], ids=["mm", "inch"])
def test_scene_draws_the_path_the_machine_moves(scale):
    ops = contour_ops()
    moves = replay(ops, scale, heads=("laser", "second"))
    scene = ops.compile_scene_3d(I4, {})
    (g,) = scene.groups
    tol = 2e-3 + (2.6e-3 if scale < 1 else 0.0)  # written to 4 decimals; the inch ones are 2.5 um apart
    powered = segments(g.powered_verts)
    assert_on_path(powered, feeds(moves, True), tol, curves=[bezier(*BEZIER)])
    assert_on_path(segments(g.zero_power_verts, LIFT), feeds(moves, False), tol)
    travel = [m for m in moves if m[0] == "STRAIGHT_TRAVERSE"][1:]  # the first rapid leaves the machine origin
    got = segments(g.travel_verts, LIFT)
    assert np.allclose(got, [[m[1], m[2]] for m in travel], atol=tol)
    # No vertex is lost to a non-finite value.
    assert np.isfinite(powered).all()
    # Each cut segment carries the S word the machine cut it with, and the head that cut it.
    attrib = g.powered_attrib.to_numpy().reshape(-1, 2, 4)
    lit = feeds(moves, True)
    lines = polylines(lit)
    for seg, at in zip(powered, attrib):
        mid = seg.mean(0)
        d = np.array([seg_dist(mid[None], [pl])[0] for pl in lines])
        near = {round(lit[k][3], 1) for k in np.flatnonzero(d < d.min() + tol)}
        assert round(at[0, 0] * MAX_S, 1) in near, (mid, at[0], near)
        assert (at[:, 1] == (1.0 if mid[2] > 1.0 else 0.0)).all()
    assert scene.laser_uid_order == ["laser", "second"]


def test_arc_direction_and_full_circles_are_kept():
    """Half circles both ways and full circles: the drawn chords bulge to the side the machine cut."""
    o = Ops()
    o.job_start()
    o.set_feed_rate(600)
    o.set_power(1.0)
    o.move_to(0, 0)
    o.arc_to(10, 0, 5, 0, True)  # clockwise from (0, 0) to (10, 0): over the top (y > 0)
    o.arc_to(0, 0, -5, 0, True)  # clockwise back: underneath (y < 0)
    o.arc_to(0, 0, 5, 0, False)  # full counter-clockwise circle
    o.arc_to(0, 0, 0.05, 0, True)  # a full circle smaller than one chord
    o.job_end()
    moves = replay(o)
    segs = segments(o.compile_scene_3d(I4, {}).groups[0].powered_verts)
    assert_on_path(segs, feeds(moves, True), 2e-3)


def raster_ops(image, ppm, y0=0.0):
    """One scan line per image row, bottom row first, every line from left to right."""
    o = Ops()
    o.job_start()
    o.set_feed_rate(3000)
    o.set_power(1.0)
    h, w = image.shape
    for r in range(h):
        y = y0 + (h - 1 - r + 0.5) / ppm
        o.move_to(0.0, y)
        o.scan_to(w / ppm, y, 0.0, bytes(image[r].tolist()))
    o.job_end()
    return o


def pixels(segs_bytes, shape, ppm, y0=0.0):
    """The byte drawn at each pixel centre by (x0, y, x1, byte) runs along the rows (row 0 at the top)."""
    h, w = shape
    out = np.zeros(shape, np.int32)
    for x0, y, x1, b in segs_bytes:
        lo, hi = sorted((x0 * ppm, x1 * ppm))
        cols = np.arange(math.ceil(lo - 0.5 + 1e-6), math.floor(hi - 0.5 - 1e-6) + 1)
        row = h - 1 - int(math.floor((y - y0) * ppm - 0.1))  # a line on a row's top edge burns that row
        out[row, cols] = np.maximum(out[row, cols], b)
    return out


@pytest.mark.parametrize("scale", [1.0, 1 / 25.4], ids=["mm", "inch"])
def test_scan_line_pixels_land_where_the_machine_burns_them(scale):
    rng = np.random.default_rng(7)
    image = rng.integers(0, 256, (9, 23)).astype(np.uint8)
    image[rng.random(image.shape) < 0.3] = 0
    image[4] = 0  # a row of nothing
    ppm = 4.0
    ops = raster_ops(image, ppm, y0=3.0)
    moves = replay(ops, scale)
    lit = [(m[1][0], m[1][1], m[2][0], round(m[3] / MAX_S * 255)) for m in feeds(moves, True)]
    machine = pixels(lit, image.shape, ppm, 3.0)
    g = ops.compile_scene_3d(I4, {}).groups[0]
    ov = g.overlay_positions.to_numpy().reshape(-1, 2, 3)
    b = np.rint(g.overlay_attrib.to_numpy().reshape(-1, 2, 4)[:, 0, 0] * 255).astype(int)
    drawn = pixels([(s[0, 0], s[0, 1], s[1, 0], v) for s, v in zip(ov, b)], image.shape, ppm, 3.0)
    # The first scan line of a program draws no overlay (the walk starts at the origin); so the bottom row is the
    # machine's alone.
    assert (machine == image).all()
    assert (drawn[:-1] == image[:-1]).all()
    zero = segments(g.zero_power_verts, LIFT)
    assert np.isfinite(zero).all() and np.abs(zero[:, :, 1] - 3.0).max() < 9 / ppm


def test_a_axis_is_the_drawn_y_and_the_machine_turns_it():
    o = Ops()
    o.job_start()
    o.set_feed_rate(600)
    o.set_power(0.5)
    o.move_to(0, 0, 0, extra={"A": 0.0})
    o.line_to(10, 0, 0, extra={"A": 90.0})
    o.line_to(20, 0, 0, extra={"A": 180.0})
    o.job_end()
    moves = replay(o)
    cut = feeds(moves, True)
    assert [m[5] for m in cut] == [90.0, 180.0]
    segs = segments(o.compile_scene_3d(I4, {}).groups[0].powered_verts)
    assert segs[:, :, 1].tolist() == [[0.0, 90.0], [90.0, 180.0]]
    assert segs[:, :, 0].tolist() == [[m[1][0], m[2][0]] for m in cut]


def test_empty_and_huge_ops():
    assert Ops().compile_scene_3d(I4, {}).groups == []
    o = Ops()
    o.set_power(1.0)
    n = 200_000
    xs = np.arange(n, dtype=np.float64) * 0.01
    o.move_to(0, 0)
    for x in xs[1:]:
        o.line_to(float(x), float(x % 3.0))
    g = o.compile_scene_3d(I4, {}).groups[0]
    v = segments(g.powered_verts)
    assert v.shape == (n - 1, 2, 3) and np.isfinite(v).all()
    assert np.allclose(v[-1, 1, :2], [xs[-1], xs[-1] % 3.0], atol=1e-3)  # the last segment is there


def test_arcs_of_huge_radius_share_one_chord_budget():
    """Each full circle of 100 m radius asks for a million chords; together they stay within one budget, and the
    arcs past it are still whole circles (coarser chords, every vertex on the circle)."""
    o = Ops()
    o.set_power(1.0)
    o.move_to(0, 0)
    arcs = 24
    for _ in range(arcs):
        o.arc_to(0, 0, 1e5, 0, True)
    v = segments(o.compile_scene_3d(I4, {}).groups[0].powered_verts)
    assert 2 ** 24 <= len(v) <= 2 ** 24 + 64 * arcs
    last = v[-64:].reshape(-1, 3)
    assert np.allclose(last[[0, -1], :2], 0.0, atol=1e-2)
    assert np.abs(np.hypot(last[:, 0] - 1e5, last[:, 1]) - 1e5).max() < 0.05
    assert last[:, 0].max() == pytest.approx(2e5, abs=1.0)


# --- the material fold beside the replay --------------------------------------

BEAM = dict(max_power_watts=10.0, spot_size_mm=(0.1, 0.1), scan_speed_mm_per_s=100.0)


def fluence(byte):
    """J/cm^2 of a power byte with BEAM: full power for the spot's own crossing time over its area."""
    f = np.minimum(1.0, byte / 255.0)
    return np.where(byte > 0, (f * 10.0 * (0.1 / 100.0)) / ((0.1 * 0.1) / 100.0), 0.0)


def fold_node(part, spec, stock, ppm):
    from tolvik.cnc.execution.specs import ComputePayload
    from tolvik.geo import Matrix
    from tolvik.ops.assembly import Assembler
    from tolvik.ops.material.spec import FoldEntry, GridBudget, MaterialFoldSpec
    from tolvik.pipeline.execute import execute_stages
    from tolvik.pipeline.request import NodeRequest
    from tolvik.pipeline.stage import StageSpec

    payload = ComputePayload(Assembler(spec), power=1.0, cut_speed=3000, **BEAM)
    fold = MaterialFoldSpec(stock, [FoldEntry("op", Matrix(), [])], GridBudget(ppm))
    done = {}
    execute_stages([NodeRequest("op", 0, StageSpec.Compute(part, payload)), NodeRequest("fold", 0, fold)],
                   lambda c: done.__setitem__(c.key, c))
    assert done["op"].error is None and done["fold"].error is None, (done["op"].error, done["fold"].error)
    return done["op"].output.ops, done["fold"].output


def laser_moves(ops):
    job = Ops()
    job.job_start()
    job.set_rapid_rate(6000)
    job.set_feed_rate(3000)
    job.extend(ops)
    job.job_end()
    return replay(job)


def test_burn_surface_map_is_what_the_replayed_scan_lines_burn():
    from tolvik.ops.assembly.raster import RasterSpec
    from tolvik.ops.material.spec import PrismaticStock
    from tolvik.ops.part import Part

    rng = np.random.default_rng(3)
    h, w, ppm = 12, 20, 10.0
    gray = rng.integers(0, 256, (h, w)).astype(np.uint8)
    gray[:, 7] = 255  # a column burned nowhere
    part = Part(size_mm=(w / ppm, h / ppm), pixels_per_mm=(ppm, ppm))
    part.image = gray
    spec = RasterSpec(line_interval_mm=1 / ppm, sample_interval_mm=1 / ppm, step_power=1.0, num_power_levels=256,
                      alpha=[255] * (h * w))
    stock = PrismaticStock([[(0, 0), (w / ppm, 0), (w / ppm, h / ppm), (0, h / ppm)]], 2.0)
    ops, state = fold_node(part, spec, stock, ppm)
    lit = [(m[1][0], m[1][1], m[2][0], round(m[3] / MAX_S * 255)) for m in feeds(laser_moves(ops), True)]
    burned = pixels(lit, (h, w), ppm)
    assert (burned == 255 - gray.astype(int)).all()
    assert state.grid.size_px == (w, h) and state.grid.origin_mm == (0.0, 0.0)
    surface = state.surface_map.to_numpy()[::-1]  # row 0 of the map is the lowest y
    assert np.allclose(surface, fluence(burned), rtol=1e-6, atol=1e-5)


def test_contour_fold_voids_and_burn_follow_the_lit_path():
    import shapely
    from shapely.geometry import LineString, Polygon

    from tolvik.geo import Geometry
    from tolvik.ops.assembly.contour import ContourSpec
    from tolvik.ops.material.spec import PrismaticStock
    from tolvik.ops.part import Part

    g = Geometry()
    g.move_to(2, 2)
    g.line_to(12, 2)
    g.arc_to(12, 10, 0, 4, False)  # a half circle bulging to +x
    g.line_to(2, 10)
    g.close_path()
    part = Part(g, size_mm=(20.0, 15.0))
    stock = PrismaticStock([[(0, 0), (20, 0), (20, 15), (0, 15)]], 2.0)
    ops, state = fold_node(part, ContourSpec(), stock, 20.0)
    lit = feeds(laser_moves(ops), True)
    path = np.concatenate(polylines(lit))[:, :2]
    # The void is the region the closed lit path encloses.
    want = Polygon(path).buffer(0)
    (void,) = state.void_polygons
    got = Polygon(void)
    assert got.symmetric_difference(want).area < 1e-3 * want.area
    # The burn: every pixel the lit path crosses is burned, and none farther than the stamp from it.
    surface = state.surface_map.to_numpy()
    p = state.grid.px_per_mm[0]
    ox, oy = state.grid.origin_mm
    rows, cols = np.nonzero(surface > 0)
    centres = shapely.points((cols + 0.5) / p + ox, (rows + 0.5) / p + oy)
    line = LineString(path)
    assert shapely.distance(centres, line).max() < 2.5 / p
    assert np.allclose(surface[surface > 0], 100.0)
    probe = line.interpolate(np.linspace(0, line.length, 2000))
    xy = shapely.get_coordinates(probe)
    c = np.clip(np.floor((xy[:, 0] - ox) * p).astype(int), 0, surface.shape[1] - 1)
    r = np.clip(np.floor((xy[:, 1] - oy) * p).astype(int), 0, surface.shape[0] - 1)
    # The fluence map's grid ends at the outline's bounds: on its top and right edges the pixel the path runs
    # through lies past the map, and only the stamp's inner neighbours burn.
    top_or_right = (np.abs(xy[:, 0] - path[:, 0].max()) < 1.5 / p) | (np.abs(xy[:, 1] - path[:, 1].max()) < 1.5 / p)
    miss = surface[r, c] == 0
    assert not (miss & ~top_or_right).any(), xy[miss & ~top_or_right][:5]
    below = np.clip(r - 1, 0, None), np.clip(c - 1, 0, None)
    assert (surface[below[0], c] + surface[r, below[1]] > 0)[miss].all()


def test_rotary_layer_wraps_the_replayed_a_moves_onto_the_cylinder():
    """X along the axis and A turning: the machine's moves, lerped in X and A, drawn on the cylinder's surface."""
    d = 20.0
    o = Ops()
    o.job_start()
    o.set_feed_rate(600)
    o.layer_start("rot")
    o.set_power(0.8)
    o.move_to(0, 0, 0, extra={"A": 0.0})
    o.line_to(10, 0, 0, extra={"A": 90.0})
    o.line_to(10, 0, 0, extra={"A": 300.0})
    o.set_power(0.4)
    o.line_to(25, 0, 0, extra={"A": 45.0})
    o.move_to(30, 0, 0, extra={"A": 180.0})
    o.line_to(40, 0, 0, extra={"A": 200.0})
    o.layer_end("rot")
    o.job_end()
    moves = replay(o)
    scene = o.compile_scene_3d(I4, {"rot": {"rotary_enabled": True, "rotary_diameter": d}})
    (g,) = scene.groups
    assert g.is_rotary
    rho = d / 2 + 0.05  # the radial offset lifts the lines off the surface

    curves, lit_s, a0 = [], set(), 0.0
    for m in moves:
        if m[0] == "STRAIGHT_FEED" and m[3] > 0:  # turns of A alone too
            t = np.linspace(0.0, 1.0, 721)
            a = np.radians(a0 + t * (m[5] - a0))
            x = m[1][0] + t * (m[2][0] - m[1][0])
            curves.append(np.column_stack([x, rho * np.sin(a), rho * np.cos(a)]))
            lit_s.add(m[3])
        a0 = m[5]
    segs = segments(g.powered_verts)
    ends = np.concatenate([segs[:, 0], segs[:, 1]])
    assert seg_dist(ends, curves).max() < 1e-3  # f32 coordinates about 10 mm from the axis
    gaps = seg_dist(np.concatenate(curves), list(segs))
    assert gaps.max() < 0.06  # chords within 0.05 mm of the surface
    attrib = g.powered_attrib.to_numpy().reshape(-1, 2, 4)[:, 0, 0]
    assert sorted(set(np.round(attrib * MAX_S, 1))) == sorted(lit_s)
