import math

import pytest

from tolvik.geo import Geometry
from tolvik.geo.algo import offset as off
from tolvik.geo.algo import polylabel
from tolvik.geo.shape.polygon import JoinStyle, offset_polygon


def square(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def square_path(x0, y0, x1, y1, z=0.0, g=None):
    g = Geometry() if g is None else g
    g.move_to(x0, y0, z).line_to(x1, y0, z).line_to(x1, y1, z).line_to(x0, y1, z).line_to(x0, y0, z)
    return g


def box(ring):
    xs = [p[0] for p in ring]
    ys = [p[1] for p in ring]
    return (min(xs), min(ys), max(xs), max(ys))


def approx_box(b):
    return pytest.approx(b, abs=1e-6)


def signed_area(ring):
    return 0.5 * sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:] + ring[:1]))


def test_module_surface():
    assert off.__doc__ == (
        "Polygon offsetting operations for geometry data.\n\n"
        "Provides concentric inward offset generation for adaptive clearing\n"
        "and pocketing toolpath generation."
    )
    assert off.__all__ == ["concentric_offsets", "find_deepest_cores", "offset_contour_group", "compute_inset_region"]
    assert off.concentric_offsets.__doc__.splitlines()[0] == "concentric_offsets(geom, step, max_passes=10, min_area=1.0)"
    assert off.find_deepest_cores.__doc__.splitlines()[0] == "find_deepest_cores(regions, step_over)"
    assert off.offset_contour_group.__doc__.splitlines()[0] == "offset_contour_group(solid_path, hole_paths, offset, join_style=JoinStyle.MITER)"
    assert off.compute_inset_region.__doc__.splitlines()[0] == "compute_inset_region(boundary, radius, obstacles)"


# ---- concentric_offsets -----------------------------------------------------


@pytest.mark.parametrize(
    "size, step, kwargs, sides",
    [
        (100, 10, {}, [80, 60, 40, 20]),
        (10, 1, {"min_area": 1.0}, [8, 6, 4, 2]),
        (10, 1, {"min_area": 5.0}, [8, 6, 4]),
        (10, 1, {"min_area": 4.0}, [8, 6, 4, 2]),  # an area equal to min_area is kept
        (10, 1, {"max_passes": 2}, [8, 6]),
    ],
)
def test_concentric_insets_outermost_first(size, step, kwargs, sides):
    result = off.concentric_offsets(square_path(0, 0, size, size), step, **kwargs)
    assert all(isinstance(g, Geometry) for g in result)
    got = []
    for g in result:
        (seg,) = g.segments()
        assert len(seg) == 5 and seg[0] == seg[-1]  # one closed path of lines
        x0, y0, x1, y1 = box([p[:2] for p in seg])
        assert x1 - x0 == pytest.approx(y1 - y0)
        assert (x0 + x1) / 2 == pytest.approx(size / 2)
        got.append(x1 - x0)
    assert got == pytest.approx(sides)


@pytest.mark.parametrize(
    "geom, step, max_passes",
    [
        (square_path(0, 0, 10, 10), 0.0, 10),
        (square_path(0, 0, 10, 10), -1.0, 10),
        (square_path(0, 0, 10, 10), -math.inf, 10),
        (square_path(0, 0, 10, 10), 2.0, 0),
        (Geometry(), 1.0, 10),
        (Geometry().move_to(0, 0).line_to(10, 0).line_to(10, 10), 1.0, 10),  # open contour
    ],
)
def test_concentric_empty_results(geom, step, max_passes):
    assert off.concentric_offsets(geom, step, max_passes) == []


def test_concentric_keeps_holes_and_the_solid_height():
    g = square_path(0, 0, 20, 20, z=-2.0)
    square_path(8, 8, 12, 12, z=5.0, g=g)  # hole drawn at another height
    before = g.segments()
    first = off.concentric_offsets(g, 1.0, max_passes=1)
    assert g.segments() == before  # the caller's geometry is untouched
    (inset,) = first
    rings = inset.segments()
    assert {p[2] for ring in rings for p in ring} == {-2.0}
    assert sorted(box([p[:2] for p in r]) for r in rings) == [approx_box((1, 1, 19, 19)), approx_box((7, 7, 13, 13))]
    assert inset.area() == pytest.approx(18 * 18 - 6 * 6)


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"geom": [], "step": 1.0}, TypeError, "argument 'geom': 'list' object is not an instance of 'Geometry'"),
        ({"step": "1"}, TypeError, "argument 'step'"),
        ({"step": 1.0, "max_passes": 1.5}, TypeError, "argument 'max_passes'"),
        ({"step": 1.0, "max_passes": -1}, OverflowError, "negative"),
        ({"step": 1.0, "max_passes": 100_001}, ValueError, "max_passes exceeds the limit of 100000"),
        ({"step": math.nan}, ValueError, "step must be positive and finite"),
        ({"step": math.inf}, ValueError, "step must be positive and finite"),
    ],
)
def test_concentric_argument_errors(kwargs, exc, message):
    kwargs = {"geom": square_path(0, 0, 10, 10), **kwargs}
    with pytest.raises(exc, match=message):
        off.concentric_offsets(**kwargs)


# ---- find_deepest_cores -----------------------------------------------------


@pytest.mark.parametrize(
    "regions, step_over",
    [([], 1.0), ([square(0, 0, 10, 10)], 0.0), ([square(0, 0, 10, 10)], -1.0), ([[(0, 0), (1, 1)]], 1.0),
     ([[(0, 0), (5, 0), (10, 0)]], 1.0)],
)
def test_deepest_cores_empty(regions, step_over):
    assert off.find_deepest_cores(regions, step_over) == []


@pytest.mark.parametrize(
    "regions, centre",
    [
        ([square(0, 0, 10, 4)], (5, 2)),
        # disjoint polygons: one point, in the one whose deepest inset is largest
        ([square(0, 0, 4, 4), square(10, 0, 30, 10), square(40, 0, 44, 4)], (20, 5)),
    ],
)
def test_deepest_core_by_offset(regions, centre):
    (p,) = off.find_deepest_cores(regions, 1.0)
    assert p == pytest.approx(centre, abs=1e-3)


def test_deepest_core_around_a_nested_polygon():
    outer, inner = square(0, 0, 20, 10), square(2, 2, 6, 8)
    (p,) = off.find_deepest_cores([outer, inner], 0.5)
    assert p == polylabel.get_polylabel(outer, [inner], 0.5)
    assert p[0] > 6  # pushed out of the hole, towards the open side


# ---- compute_inset_region ---------------------------------------------------


@pytest.mark.parametrize(
    "boundary, radius, obstacles, boxes, area",
    [
        (square(0, 0, 10, 10), 1.0, [], [(1, 1, 9, 9)], 64.0),
        (square(0, 0, 10, 10), 1.0, [square(50, 50, 60, 60)], [(1, 1, 9, 9)], 64.0),
        (square(0, 0, 10, 10), 0.0, [], [(0, 0, 10, 10)], 100.0),
        (square(0, 0, 10, 10)[::-1], 0.0, [], [(0, 0, 10, 10)], -100.0),  # signed area of the ring
        (square(0, 0, 10, 10), 5.0, [], [], 0.0),
        (square(0, 0, 10, 10), 6.0, [square(4, 4, 6, 6)], [], 0.0),
        ([(0, 0), (1, 1)], 1.0, [], [], 0.0),
    ],
)
def test_inset_region(boundary, radius, obstacles, boxes, area):
    region, total = off.compute_inset_region(boundary, radius, obstacles)
    assert sorted(box(r) for r in region) == [approx_box(b) for b in boxes]
    assert total == pytest.approx(area)


def test_inset_region_cuts_grown_obstacles_out():
    region, total = off.compute_inset_region(square(0, 0, 20, 20), 1.0, [square(8, 8, 12, 12)])
    assert len(region) == 2
    hole = min(region, key=lambda r: abs(signed_area(r)))
    assert signed_area(hole) < 0
    assert box(hole) == approx_box((7, 7, 13, 13))  # the obstacle grown by the radius
    assert total == pytest.approx(sum(signed_area(r) for r in region))
    assert 18 * 18 - 36 < total < 18 * 18 - 32  # round corners on the grown obstacle


@pytest.mark.parametrize(
    "boundary, radius, obstacles",
    [
        # A notch whose inner corners the region's edge rounds at the radius.
        ([(0, 0), (200, 0), (200, 200), (110, 200), (100, 120), (90, 200), (0, 200)], 40.0, []),
        # An obstacle whose corners the grown ring rounds at the radius.
        (square(0, 0, 200, 120), 30.0, [square(95, 55, 105, 65)]),
    ],
)
def test_inset_region_keeps_the_radius_round_large_corners(boundary, radius, obstacles):
    # The region is where a tool centre may stand: no point of its edges may
    # come nearer the walls than the radius, beyond a hundredth of a millimetre
    # of chord error (the polygon library's own arcs deviate by 1/500 of the
    # radius, 0.08 mm here).
    from shapely.geometry import LineString, Polygon

    region, _ = off.compute_inset_region(boundary, radius, obstacles)
    walls = Polygon(boundary, [o[::-1] for o in obstacles]).boundary
    nearest = min(LineString(ring + ring[:1]).distance(walls) for ring in region)
    assert radius - 0.0101 <= nearest <= radius + 1e-6


def test_inset_region_needs_obstacles():
    with pytest.raises(TypeError):
        off.compute_inset_region(square(0, 0, 10, 10), 1.0)


# ---- offset_contour_group ---------------------------------------------------


@pytest.mark.parametrize(
    "delta, boxes",
    [
        (1.0, [(-1, -1, 11, 11)]),  # the hole vanishes under the opposite offset
        (-1.0, [(1, 1, 9, 9), (3, 3, 7, 7)]),
    ],
)
def test_contour_group_moves_holes_the_other_way(delta, boxes):
    rings = off.offset_contour_group(square(0, 0, 10, 10), [square(4, 4, 6, 6)], delta)
    assert sorted(box(r) for r in rings) == [approx_box(b) for b in boxes]
    if delta < 0:
        assert sorted(signed_area(r) for r in rings) == pytest.approx([-16, 64])


# Two holes that overlap once grown, in every pair of orientations: the
# overlap is cut out once, whichever way each hole runs (opposite windings
# must not cancel in the difference).
@pytest.mark.parametrize("a_cw, b_cw", [(True, True), (True, False), (False, True), (False, False)])
def test_contour_group_cuts_overlapping_holes_of_either_orientation(a_cw, b_cw):
    def hole(x0, x1, cw):
        ring = square(x0, 5, x1, 15)
        return ring[::-1] if cw else ring
    rings = off.offset_contour_group(square(0, 0, 30, 20), [hole(5, 14, a_cw), hole(16, 25, b_cw)], -1.5)
    # the solid shrunk to 27 x 17, less the grown holes' union of 23 x 13
    assert abs(sum(signed_area(r) for r in rings)) == pytest.approx(27 * 17 - 23 * 13)


def test_inset_region_cuts_overlapping_obstacles_of_either_orientation():
    left, right = square(5, 5, 9, 15), square(11, 5, 15, 15)  # 2 apart: grown by 1.5 they overlap
    _, mixed = off.compute_inset_region(square(0, 0, 30, 20), 1.5, [left[::-1], right])
    _, alike = off.compute_inset_region(square(0, 0, 30, 20), 1.5, [left, right])
    assert mixed == pytest.approx(alike, abs=1e-4)


@pytest.mark.parametrize("join", [JoinStyle.MITER, JoinStyle.ROUND, JoinStyle.SQUARE])
def test_contour_group_without_holes_is_the_plain_offset(join):
    solid = square(0, 0, 10, 10)
    assert off.offset_contour_group(solid, [], 2.0, join) == offset_polygon(solid, 2.0, join)


@pytest.mark.parametrize(
    "solid",
    [
        [[0, 0], [10, 0], [10, 10], [0, 10]],  # lists of numbers are fine for the solid
        [(0, 0, 7), (10, 0, 7), (10, 10, 7), (0, 10, 7)],
    ],
)
def test_contour_group_solid_takes_flexible_points(solid):
    assert off.offset_contour_group(solid, [], 1.0) == offset_polygon(square(0, 0, 10, 10), 1.0)


def test_contour_group_of_two_points_is_empty():
    assert off.offset_contour_group([(0, 0), (10, 0)], [square(1, 1, 2, 2)], 1.0) == []


@pytest.mark.parametrize(
    "args, message",
    [
        ((square(0, 0, 10, 10), [[[4, 4], [6, None], [6, 6]]], 1.0), "argument 'hole_paths'"),
        ((square(0, 0, 10, 10), "abc", 1.0), "argument 'hole_paths'"),
        ((square(0, 0, 10, 10), [], 1.0, 0), "argument 'join_style': 'int' object is not an instance of 'JoinStyle'"),
        (([(0, 0)], [], None), "argument 'offset'"),
    ],
)
def test_contour_group_argument_errors(args, message):
    with pytest.raises(TypeError, match=message):
        off.offset_contour_group(*args)


@pytest.mark.parametrize(
    "call",
    [
        lambda: off.find_deepest_cores([[[0, 0], [1, None], [1, 1]]], 1.0),
        lambda: off.compute_inset_region([(0, 0), (1, 0, 0), (1, 1)], 1.0, []),
        lambda: off.compute_inset_region(square(0, 0, 1, 1), 1.0, [[(0, 0), [1, None], (1, 1)]]),
    ],
)
def test_points_must_be_pairs(call):
    with pytest.raises(TypeError, match="argument '"):
        call()
