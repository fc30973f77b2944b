"""Booleans, offsets, cleaning and normalisation through the Clipper2 gateway."""
import math
import sys

import numpy as np
import pytest

import tolvik.geo.shape.polygon as P

SQ = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
SQ_CW = SQ[::-1]
SQ_SHIFTED = [(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)]
FAR_SQ = [(5.0, 5.0), (6.0, 5.0), (6.0, 6.0), (5.0, 6.0)]


def bounds(ring):
    xs = [p[0] for p in ring]
    ys = [p[1] for p in ring]
    return (min(xs), min(ys), max(xs), max(ys))


def total_area(group):
    return sum(P.get_polygon_signed_area(r) for r in group)


EXPORTS = """
JoinStyle EndStyle CornerType apply_minimum_curvature clean_polygon find_entry_edges find_polygon_corners
does_path_sweep_intersect_polygon does_polygon_enclose_circle flip_polygon_numpy flip_polygon
flip_polygons_numpy flip_polygons get_polygon_area get_circle_polygon get_polygon_bounds
get_polygon_boundary_distance get_polygon_centroid get_polygon_closest_point get_polygon_from_points
get_polygon_vertex_centroid get_polygons_closest_point get_polyline_swept_polygon get_segment_swept_polygon
get_polygon_convex_hull get_polygon_edges get_polygon_group_bounds get_polygon_perimeter
get_polygon_signed_area get_polygons_difference get_polygons_group_difference
get_polygons_group_intersection get_polygons_intersection get_polygons_union get_signed_boundary_distance
is_almost_equal is_path_confined_to_boundary is_point_inside_polygon is_point_strictly_inside_polygon
is_polygon_clockwise is_polygon_convex get_miter_offset_intersection normalize_polygons_numpy
normalize_polygons offset_polygon offset_polyline point_in_polygon_numpy get_point_line_distance
polygon_area_numpy polygon_bounds_numpy polygon_group_bounds_numpy polygon_perimeter_numpy
polygons_intersect_numpy do_polygons_intersect resample_polygon get_polygon_heading_at
walk_polygon_from_point walk_polygon_vertices rotate_polygon_numpy rotate_polygon rotate_polygons_numpy
rotate_polygons scale_polygon to_clipper_numpy translate_bounds translate_polygon_numpy translate_polygon
translate_polygons_numpy translate_polygons transform_polygons
""".split()


def test_module_registration():
    assert sys.modules["tolvik.geo.shape.polygon"] is P
    assert P.__name__ == "polygon"
    assert P.__doc__ is None
    assert P.__all__ == EXPORTS
    for name in P.__all__:
        assert hasattr(P, name)


@pytest.mark.parametrize(
    "cls, names",
    [
        (P.JoinStyle, ["MITER", "ROUND", "SQUARE"]),
        (P.EndStyle, ["BUTT", "SQUARE", "ROUND"]),
        (P.CornerType, ["CONVEX", "CONCAVE"]),
    ],
)
def test_enumerations(cls, names):
    assert cls.__module__ == "tolvik.geo.shape.polygon"
    for value, name in enumerate(names):
        member = getattr(cls, name)
        assert member is getattr(cls, name)
        assert int(member) == value
        assert str(member) == repr(member) == f"{cls.__name__}.{name}"
        assert member != value
    with pytest.raises(TypeError):
        cls()


def test_enumeration_docstrings():
    assert P.JoinStyle.__doc__.startswith("Corner join style for polygon offset operations.")
    assert "Adds a circular arc at the corner." in P.JoinStyle.__doc__
    assert P.EndStyle.__doc__.startswith("End-cap style for open-path (polyline) offset operations.")
    assert "Ends capped with a semicircular arc (default)." in P.EndStyle.__doc__


@pytest.mark.parametrize(
    "points, expected",
    [
        ([(0, 0), (1, 0), (1, 1), (0, 1), (0, 0)], SQ),
        ([(0, 0), (0.5, 0), (1, 0), (1, 1), (0, 1)], SQ),
        ([(0.5, 0), (1, 0), (1, 1), (0, 1), (0, 0)], [(0.5, 0), (1, 0), (1, 1), (0, 1), (0, 0)]),
        ([(0, 0), (1, 0), (2, 0)], [(0, 0), (1, 0), (2, 0)]),
        ([(0, 0), (1, 0)], None),
        ([], None),
    ],
)
def test_clean_polygon(points, expected):
    out = P.clean_polygon(points)
    if expected is None:
        assert out is None
    else:
        assert out == [(float(x), float(y)) for x, y in expected]


def test_clean_polygon_tolerance_removes_near_collinear_point():
    ring = [(0, 0), (0.5, 0.01), (1, 0), (1, 1), (0, 1)]
    assert len(P.clean_polygon(ring)) == 5
    assert len(P.clean_polygon(ring, 0.1)) == 4


@pytest.mark.parametrize("ring", [SQ, SQ_CW])
def test_offset_polygon_grows_either_orientation(ring):
    out = P.offset_polygon(ring, 1.0, P.JoinStyle.MITER)
    assert len(out) == 1
    assert bounds(out[0]) == (-1.0, -1.0, 2.0, 2.0)


@pytest.mark.parametrize(
    "ring, offset, expected",
    [
        (SQ_CW, 0.0, [SQ_CW]),
        (SQ, 5e-10, [SQ]),
        (SQ, -0.6, []),
        (SQ[:2], 1.0, []),
        ([], 1.0, []),
    ],
)
def test_offset_polygon_degenerate(ring, offset, expected):
    assert P.offset_polygon(ring, offset) == expected


def test_offset_polygon_round_and_neck():
    circle_like = P.offset_polygon(SQ, 1.0, P.JoinStyle.ROUND)[0]
    assert P.get_polygon_area(circle_like) == pytest.approx(1 + 4 + math.pi, rel=3e-3)
    # Two squares joined by a thin bridge split into two rings when shrunk.
    dumbbell = [(0, 0), (4, 0), (4, 1.8), (6, 1.8), (6, 0), (10, 0), (10, 4), (6, 4), (6, 2.2), (4, 2.2), (4, 4), (0, 4)]
    assert len(P.offset_polygon(dumbbell, -0.5)) == 2


def _rotated(ring, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [(x * c - y * s, x * s + y * c) for x, y in ring]


INSET_RINGS = {
    "sliver at 30 degrees": _rotated([(0, 0), (100, 0), (100, 1), (0, 1)], 30),
    "sliver at 5 degrees, clockwise": _rotated([(0, 0), (0, 0.3), (40, 0.3), (40, 0)], 5),
    "64-gon": [(10 * math.cos(k * math.pi / 32), 10 * math.sin(k * math.pi / 32)) for k in range(64)],
    "star": [((10 if k % 2 else 4) * math.cos(k * math.pi / 5), (10 if k % 2 else 4) * math.sin(k * math.pi / 5))
             for k in range(10)],
    "C shape": [(0, 0), (10, 0), (10, 1), (1, 1), (1, 9), (10, 9), (10, 10), (0, 10)],
    "triangle": [(0, 0), (30, 0), (2, 3)],
}


@pytest.mark.parametrize("name", sorted(INSET_RINGS))
def test_offset_polygon_shrinks_to_nothing_only_past_the_inscribed_circle(name):
    shapely = pytest.importorskip("shapely")
    ring = INSET_RINGS[name]
    radius = shapely.maximum_inscribed_circle(shapely.Polygon(ring), 1e-9).length
    assert P.offset_polygon(ring, -0.98 * radius, P.JoinStyle.ROUND) != []
    kept = P.offset_polygon(ring, -0.9 * radius, P.JoinStyle.ROUND)
    expected = shapely.Polygon(ring).buffer(-0.9 * radius, quad_segs=64).area
    assert sum(P.get_polygon_area(r) for r in kept) == pytest.approx(expected, rel=0.05)
    for join in (P.JoinStyle.MITER, P.JoinStyle.ROUND, P.JoinStyle.SQUARE):
        assert P.offset_polygon(ring, -1.02 * radius, join) == []
        assert P.offset_polygon(ring[::-1], -1.02 * radius, join) == []


def _noisy_outline(n, slit=False, seed=5):
    """A blob of about 20 mm with every vertex moved radially by up to 0.02 mm,
    as an outline traced from an image is; with a slit 0.03 mm wide cut into it."""
    rng = np.random.default_rng(seed)
    t = np.linspace(0.0, 2 * math.pi, n, endpoint=False)
    r = 20.0 * (1 + 0.2 * np.sin(3 * t)) + rng.uniform(-0.02, 0.02, n)
    ring = list(zip((r * np.cos(t)).tolist(), (r * np.sin(t)).tolist()))
    if slit:  # in along y = -0.015 to x = 5, out along y = 0.015, walls as noisy as the rim
        k = int(np.argmin(np.abs(t - 0.0)))
        xs = np.linspace(ring[k][0], 5.0, 400)
        wall = rng.uniform(-0.005, 0.005, (2, 400))
        inward = list(zip(xs.tolist(), (-0.015 + wall[0]).tolist()))
        outward = list(zip(xs[::-1].tolist(), (0.015 + wall[1]).tolist()))
        ring = ring[k + 1:] + ring[:k] + inward + outward
    return ring


@pytest.mark.parametrize(
    "slit, offset, clockwise",
    [(False, -3.0, False), (False, 3.0, True), (True, -3.0, True), (True, 3.0, False)],
    ids=["blob shrunk", "clockwise blob grown", "clockwise slit shrunk", "slit grown"],
)
def test_round_offset_of_a_dense_noisy_ring_stays_within_the_arc_tolerance(slit, offset, clockwise):
    shapely = pytest.importorskip("shapely")
    ring = _noisy_outline(6000, slit)
    if clockwise:
        ring = ring[::-1]
    out = P.offset_polygon(ring, offset, P.JoinStyle.ROUND)
    # Every point of the result's boundary lies at the offset from the ring, up
    # to the chord error of the round joins (0.002 of the offset).
    boundary = np.concatenate([shapely.get_coordinates(shapely.LinearRing(r).segmentize(0.02)) for r in out])
    distance = shapely.distance(shapely.points(boundary), shapely.LinearRing(ring))
    assert np.all(np.abs(distance - abs(offset)) <= 0.002 * abs(offset) + 1e-6)
    # And nothing is missing: the same pieces and area as GEOS's buffer.
    turn = math.copysign(1.0, P.get_polygon_signed_area(ring))  # the rings keep the input's orientation
    outers = [shapely.Polygon(r) for r in out if turn * P.get_polygon_signed_area(r) > 0]
    holes = [shapely.Polygon(r) for r in out if turn * P.get_polygon_signed_area(r) < 0]
    ours = shapely.union_all(outers).difference(shapely.union_all(holes))
    theirs = shapely.Polygon(ring).buffer(offset, quad_segs=32)
    assert len(shapely.get_parts(ours)) == len(shapely.get_parts(theirs))
    assert ours.area == pytest.approx(theirs.area, rel=1e-3)
    assert ours.symmetric_difference(theirs).area < 0.05 * ours.length


def _zigzag(n=2000, radius=500.0, depth=20.0):
    """A circle's outline with deep narrow teeth: every other vertex pulled in by depth."""
    t = np.linspace(0.0, 2 * math.pi, n, endpoint=False)
    r = np.where(np.arange(n) % 2 == 0, radius, radius - depth)
    return list(zip((r * np.cos(t)).tolist(), (r * np.sin(t)).tolist()))


def _toothed_c():
    """The zigzag cut open by a slot 1.8 mm wide down to a smooth inner circle of
    radius 470: grown by 1, the slot closes over a hole."""
    half = 0.0018
    t = half + (2 * math.pi - 2 * half) * np.arange(2001) / 2000
    r = np.where(np.arange(2001) % 2 == 0, 500.0, 480.0)
    u = half + (2 * math.pi - 2 * half) * np.arange(400, -1, -1) / 400
    return list(zip((r * np.cos(t)).tolist(), (r * np.sin(t)).tolist())) + list(
        zip((470 * np.cos(u)).tolist(), (470 * np.sin(u)).tolist()))


@pytest.mark.parametrize(
    "shape, offset, clockwise, holes",
    [("zigzag", -1.0, False, 0), ("zigzag", 2.0, True, 0), ("zigzag", -3.0, True, 0), ("zigzag", 0.5, False, 0),
     ("toothed C", 1.0, False, 1), ("toothed C", 1.0, True, 1), ("toothed C", -1.0, False, 0)],
)
def test_round_offset_of_a_long_toothed_ring_is_the_exact_offset(shape, offset, clockwise, holes):
    # Long rings whose raw round offset crosses itself a few times only, at the
    # teeth, are resolved without Clipper2's union: the same rings.
    shapely = pytest.importorskip("shapely")
    ring = _zigzag() if shape == "zigzag" else _toothed_c()
    if clockwise:
        ring = ring[::-1]
    out = P.offset_polygon(ring, offset, P.JoinStyle.ROUND)
    turn = math.copysign(1.0, P.get_polygon_signed_area(ring))
    outers = [r for r in out if turn * P.get_polygon_signed_area(r) > 0]
    inners = [r for r in out if turn * P.get_polygon_signed_area(r) < 0]
    assert (len(outers), len(inners)) == (1, holes)
    assert all(shapely.LinearRing(r).is_simple for r in out)
    # Vertices and chord midpoints (where a chord of an arc sags most) lie at
    # the offset from the ring, up to the arc tolerance.
    vertices = np.concatenate([np.asarray(r) for r in out])
    midpoints = np.concatenate([(np.asarray(r) + np.roll(np.asarray(r), -1, axis=0)) / 2 for r in out])
    distance = shapely.distance(shapely.points(np.concatenate([vertices, midpoints])), shapely.LinearRing(ring))
    assert np.all(np.abs(distance - abs(offset)) <= 0.002 * abs(offset) + 1e-6)
    ours = shapely.Polygon(outers[0], inners)
    theirs = shapely.Polygon(ring).buffer(offset, quad_segs=64)
    assert len(theirs.interiors) == holes
    assert ours.symmetric_difference(theirs).area < 0.002 * abs(offset) * ours.length


def test_offset_polygon_of_a_flat_ring_grows_whatever_the_sign():
    # Clipper2 takes a ring of no area for a path and grows it by |offset|.
    out = P.offset_polygon([(0, 0), (1, 1), (2, 2), (1, 1)], -1.0, P.JoinStyle.MITER)
    assert len(out) == 1 and P.get_polygon_area(out[0]) > 5.0


def test_offset_polygon_sharp_apex_is_squared_off():
    half = math.radians(5)
    h = 10.0
    apex = (0.0, h)
    tri = [(-h * math.tan(half), 0.0), (h * math.tan(half), 0.0), apex]
    ring = P.offset_polygon(tri, 1.0, P.JoinStyle.MITER)[0]
    # A full miter would reach about 11.5 offsets above the apex; squared off,
    # two points cap it.
    top = max(p[1] for p in ring)
    assert top < h + 2.0
    assert sum(1 for p in ring if p[1] == pytest.approx(top)) == 2
    # The base corners keep their miters: one point each, at y = -1.
    assert sum(1 for p in ring if p[1] == pytest.approx(-1.0)) == 2
    assert len(ring) == 4


@pytest.mark.parametrize(
    "end, offset, expected",
    [
        (P.EndStyle.BUTT, 1.0, (0.0, -1.0, 10.0, 1.0)),
        (P.EndStyle.SQUARE, 1.0, (-1.0, -1.0, 11.0, 1.0)),
        (P.EndStyle.BUTT, -1.0, (0.0, -1.0, 10.0, 1.0)),
        (P.EndStyle.ROUND, 1.0, (-1.0, -1.0, 11.0, 1.0)),
    ],
)
def test_offset_polyline(end, offset, expected):
    out = P.offset_polyline([(0, 0), (10, 0)], offset, end_style=end)
    assert len(out) == 1
    assert bounds(out[0]) == pytest.approx(expected, abs=2e-3)


def test_offset_polyline_defaults_and_degenerate():
    assert P.offset_polyline([(0, 0), (10, 0)], 1.0) == P.offset_polyline(
        [(0, 0), (10, 0)], 1.0, P.JoinStyle.MITER, P.EndStyle.ROUND
    )
    assert P.offset_polyline([(0, 0)], 1.0) == []
    assert P.offset_polyline([(0, 0), (1, 0)], 0.0) == [[(0.0, 0.0), (1.0, 0.0)]]


@pytest.mark.parametrize(
    "group, rings, area",
    [
        ([], 0, 0.0),
        ([SQ, SQ_SHIFTED], 1, 1.75),
        ([SQ, FAR_SQ], 2, 2.0),
        ([[(0, 0), (1, 1)]], 0, 0.0),
    ],
)
def test_union(group, rings, area):
    out = P.get_polygons_union(group)
    assert len(out) == rings
    assert abs(total_area(out)) == pytest.approx(area)


def test_union_of_a_large_group_is_the_whole_region():
    # 2000 circles of 32 points (many batches, united in pairs), against shapely.
    from shapely.geometry import Polygon
    from shapely.ops import unary_union

    rng = np.random.default_rng(5)
    group = []
    for cx, cy, r in zip(rng.uniform(0, 300, 2000), rng.uniform(0, 300, 2000), rng.uniform(1, 8, 2000)):
        group.append([(cx + r * math.cos(k * math.pi / 16), cy + r * math.sin(k * math.pi / 16)) for k in range(32)])
    out = P.get_polygons_union(group)
    expected = unary_union([Polygon(r) for r in group])
    rings = 0 if expected.is_empty else sum(1 + len(g.interiors) for g in getattr(expected, "geoms", [expected]))
    assert len(out) == rings
    assert total_area(out) == pytest.approx(expected.area, rel=1e-9)
    assert [P.get_polygon_signed_area(r) > 0 for r in out].count(True) == len(getattr(expected, "geoms", [expected]))


@pytest.mark.parametrize("op", ["difference", "intersection"])
def test_boolean_of_two_large_groups_is_the_whole_region(op):
    # Two groups of 1000 crossing 32-gons each (united in a cascade first), against shapely.
    from shapely.geometry import Polygon
    from shapely.ops import unary_union

    rng = np.random.default_rng(9)
    groups = []
    for _ in range(2):
        group = []
        for cx, cy, r in zip(rng.uniform(0, 300, 1000), rng.uniform(0, 300, 1000), rng.uniform(1, 8, 1000)):
            group.append([(cx + r * math.cos(k * math.pi / 16), cy + r * math.sin(k * math.pi / 16)) for k in range(32)])
        groups.append(group)
    out = getattr(P, f"get_polygons_group_{op}")(*groups)
    a, b = (unary_union([Polygon(r) for r in g]) for g in groups)
    expected = getattr(a, op)(b)
    assert total_area(out) == pytest.approx(expected.area, rel=1e-9)


def test_union_of_one_clockwise_ring_is_reversed_copy():
    assert P.get_polygons_union([SQ_CW]) == [SQ]
    bowtie = [(0, 0), (1, 1), (1, 0), (0, 1)]  # not resolved without Clipper2
    assert len(P.get_polygons_union([bowtie])[0]) == 4


def test_difference_and_intersection():
    diff = P.get_polygons_difference(SQ, SQ_SHIFTED)
    assert total_area(diff) == pytest.approx(0.75)
    inter = P.get_polygons_intersection(SQ, SQ_SHIFTED)
    assert len(inter) == 1 and bounds(inter[0]) == (0.5, 0.5, 1.0, 1.0)
    assert P.get_polygons_difference(SQ, [(0, 0), (1, 1)]) == [SQ]
    assert P.get_polygons_difference([(0, 0), (1, 1)], SQ) == []
    assert P.get_polygons_intersection(SQ, [(0, 0), (1, 1)]) == []
    assert P.get_polygons_intersection(SQ, FAR_SQ) == []


def test_group_booleans():
    merged = P.get_polygons_group_difference([SQ, SQ_SHIFTED], [])
    assert len(merged) == 1 and total_area(merged) == pytest.approx(1.75)
    assert P.get_polygons_group_difference([], [SQ]) == []
    assert P.get_polygons_group_intersection([SQ], []) == []
    hole = [(0.25, 0.25), (0.25, 0.75), (0.75, 0.75), (0.75, 0.25)]  # clockwise: cuts a hole
    out = P.get_polygons_group_intersection([SQ, hole], [SQ_SHIFTED])
    assert abs(total_area(out)) == pytest.approx(0.25 - 0.0625)


@pytest.mark.parametrize(
    "min_area, expected",
    [(0.0, True), (1.0, True), (1e14, False), (2e13, True), (float("nan"), False), (-5.0, True)],
)
def test_do_polygons_intersect(min_area, expected):
    assert P.do_polygons_intersect(SQ, SQ_SHIFTED, min_area) is expected
    a = np.array(SQ)
    b = np.array(SQ_SHIFTED)
    assert P.polygons_intersect_numpy(a, b, min_area) is expected


def test_do_polygons_intersect_degenerate():
    assert P.do_polygons_intersect(SQ, FAR_SQ) is False
    assert P.do_polygons_intersect(SQ, SQ[:2]) is False


@pytest.mark.parametrize(
    "group, expected",
    [
        ([[(5, 7), (6, 7), (6, 8)], [(10, 3)]], ([[(0.0, 4.0), (1.0, 4.0), (1.0, 5.0)], [(5.0, 0.0)]], 5.0, 3.0)),
        ([[], []], ([[], []], 0.0, 0.0)),
        ([], ([], 0.0, 0.0)),
    ],
)
def test_normalize_polygons(group, expected):
    assert P.normalize_polygons(group) == expected
    arrays, mx, my = P.normalize_polygons_numpy([np.array(g, dtype=float).reshape(-1, 2) for g in group])
    assert (mx, my) == expected[1:]
    for arr, ring in zip(arrays, expected[0]):
        assert arr.shape == ((len(ring), 2) if ring else (0, 0))
        assert [tuple(r) for r in arr.tolist()] == ring


def test_gateway_rounds_to_the_grid_half_away_from_zero():
    # 2.7e-7 scales to 2.7 and comes back as 3e-7; to_clipper_numpy truncates instead.
    out = P.clean_polygon([(2.7e-7, -2.7e-7), (1, 0), (1, 1), (0, 1)])
    assert out[0] == (3e-7, -3e-7)


def test_to_clipper_numpy_truncates():
    assert P.to_clipper_numpy([np.array([[2.7e-7, -2.7e-7]])]) == [[(2, -2)]]
    out = P.to_clipper_numpy([np.array([[np.nan, 1e300], [-1e300, 1.0]]), np.zeros((0, 2))])
    assert out == [[(0, 2**63 - 1), (-(2**63), 10_000_000)], []]


GATEWAY_CALLS = [
    lambda r: P.clean_polygon(r),
    lambda r: P.offset_polygon(r, 1.0),
    lambda r: P.offset_polyline(r, 1.0),
    lambda r: P.get_polygons_union([r, SQ]),
    lambda r: P.get_polygons_difference(SQ, r),
    lambda r: P.get_polygons_intersection(r, SQ),
    lambda r: P.get_polygons_group_difference([SQ], [r]),
    lambda r: P.get_polygons_group_intersection([r], [SQ]),
    lambda r: P.do_polygons_intersect(SQ, r),
]


@pytest.mark.parametrize(
    "bad, message",
    [
        (float("nan"), "finite"),
        (float("inf"), "finite"),
        (-float("inf"), "finite"),
        # Saturated grid points overflow Clipper2's differences; they are refused before it.
        (1e300, r"polygon coordinates must lie within ±1e\+11 mm, got \(1e\+300, 0\) at point 1"),
        (-1.0000001e11, "polygon coordinates must lie within"),
    ],
)
@pytest.mark.parametrize("call", GATEWAY_CALLS)
def test_unrepresentable_coordinates_are_refused_at_the_gateway(call, bad, message):
    ring = [(0.0, 0.0), (bad, 0.0), (1.0, 1.0), (0.0, 1.0)]
    with pytest.raises(ValueError, match=message):
        call(ring)


def test_coordinates_up_to_the_grid_limit_are_accepted():
    big = [(0.0, 0.0), (1e11, 0.0), (1e11, 1.0), (0.0, 1.0)]
    (ring,) = P.get_polygons_union([big, SQ])
    assert max(x for x, _ in ring) == 1e11


@pytest.mark.parametrize(
    "offset, message",
    [
        (float("nan"), "offset must be finite"),
        (float("inf"), "offset must be finite"),
        (1e300, r"offset must lie within ±1e\+11 mm, got 1e\+300"),
        (-2e11, r"offset must lie within ±1e\+11 mm, got -2e\+11"),
    ],
)
def test_unrepresentable_offset_is_refused(offset, message):
    with pytest.raises(ValueError, match=message):
        P.offset_polygon(SQ, offset, P.JoinStyle.ROUND)
    with pytest.raises(ValueError, match=message):
        P.offset_polyline([(0, 0), (1, 0)], offset)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: P.offset_polygon(SQ, 1.0, 1), "join_style"),
        (lambda: P.offset_polygon(SQ, 1.0, None), "join_style"),
        (lambda: P.offset_polyline(SQ, 1.0, end_style=P.JoinStyle.ROUND), "end_style"),
        (lambda: P.offset_polygon(SQ, "1"), "offset"),
        (lambda: P.clean_polygon(SQ, "x"), "tolerance"),
        (lambda: P.do_polygons_intersect(SQ, SQ, "x"), "min_area"),
        (lambda: P.get_polygons_difference(5, SQ), "poly1"),
        (lambda: P.polygons_intersect_numpy(SQ, np.array(SQ)), "poly1"),
        (lambda: P.polygons_intersect_numpy(np.array(SQ), np.array(SQ, dtype=np.float32)), "poly2"),
        (lambda: P.normalize_polygons_numpy("ab"), "polygons"),
        (lambda: P.to_clipper_numpy([SQ]), "polygon"),
    ],
)
def test_argument_errors_name_the_parameter(call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call()


def test_group_errors_pass_unchanged():
    with pytest.raises(TypeError) as info:
        P.get_polygons_union(5)
    assert not str(info.value).startswith("argument")
    with pytest.raises(TypeError):
        P.clean_polygon()
    with pytest.raises(TypeError):
        P.clean_polygon(SQ, tol=1.0)


def test_signatures():
    assert P.offset_polyline.__doc__.startswith("offset_polyline(polyline, offset, join_style=JoinStyle.MITER, end_style=EndStyle.ROUND)")
    assert P.clean_polygon.__doc__.startswith("clean_polygon(polygon, tolerance=None)")
