import math
import sys

import pytest

from tolvik.geo.shape import polygon as P
from tolvik.ops.part import StockRegion
from tolvik.ops.part.cleared_area import ClearedArea
from tolvik.ops.part.crescent import cut_area

from .part_shapes import group_area, square


def is_panic(exc):
    return isinstance(exc, BaseException) and not isinstance(exc, Exception)


@pytest.mark.parametrize("area", [ClearedArea(), ClearedArea(None), ClearedArea([[(0.0, 0.0), (1.0, 0.0)]])])
def test_empty_area(area):
    assert len(area) == 0 and area.is_empty()
    assert area.total_area() == 0.0
    assert area.fragments() == []
    assert repr(area) == "ClearedArea(0 fragments)"
    assert area.signed_boundary_distance(1.0, 2.0) == sys.float_info.max
    angle, a, depth = area.get_point_engagement((1.0, 2.0), 2.0)
    assert angle == pytest.approx(2 * math.pi) and a == pytest.approx(4 * math.pi) and depth == 0.0
    assert area.get_point_engagement((1.0, 2.0), 0.0) == (0.0, 0.0, 0.0)
    assert area.path_engagement([(0.0, 0.0), (5.0, 5.0)], 1.0) == [pytest.approx((2 * math.pi, math.pi, 0.0))] * 2
    assert area.path_engagement([], 1.0) == []
    assert area.get_angular_engagement((0.0, 0.0), 1.0) == pytest.approx(2 * math.pi)


def test_fragments_are_stored_copies_and_counted():
    ring = square(0, 0, 2)
    area = ClearedArea([ring])
    assert repr(area) == "ClearedArea(1 fragments)"
    frags = area.fragments()
    assert frags == [[(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 2.0)]]
    frags[0].clear()
    assert len(area.fragments()[0]) == 4
    assert area.total_area() == 4.0
    assert ClearedArea([square(0, 0, 2, cw=True)]).total_area() == 0.0


def test_boundary_engagement_and_distance():
    area = ClearedArea([square(-10, -10, 10)])  # covers x, y <= 0
    assert area.signed_boundary_distance(-1.0, -5.0) == pytest.approx(-1.0)
    assert area.signed_boundary_distance(2.0, -5.0) == pytest.approx(2.0)
    angle, a, depth = area.get_point_engagement((0.0, -5.0), 2.0)  # on the boundary
    assert angle == pytest.approx(math.pi) and a == pytest.approx(2 * math.pi) and depth == pytest.approx(2.0)
    assert area.get_point_engagement((-5.0, -5.0), 2.0) == (0.0, 0.0, 0.0)


def test_expand_step_with_equal_points_adds_one_disk():
    area = ClearedArea()
    area.expand_step((3.0, 4.0), (3.0, 4.0), 2.0)
    (ring,) = area.fragments()
    assert len(ring) == 64
    assert all(math.hypot(x - 3.0, y - 4.0) == pytest.approx(2.0) for x, y in ring)


@pytest.mark.parametrize("path, radius", [([(0.0, 0.0)], 1.0), ([(0.0, 0.0), (5.0, 0.0)], 1e-13)])
def test_expand_degenerate_changes_nothing(path, radius):
    area = ClearedArea()
    area.expand(path, radius)
    assert area.is_empty()


def test_expand_sweeps_every_segment():
    area = ClearedArea()
    path = [(0.0, 0.0), (10.0, 0.0), (10.0, 10.0)]
    area.expand(path, 1.0)
    assert area.total_area() == pytest.approx(group_area(P.get_polyline_swept_polygon(path, 1.0)), rel=1e-3)


def test_cut_and_cut_fast_return_only_fresh_material():
    area = ClearedArea()
    area.cut([])
    assert area.is_empty()
    first = area.cut_fast([square(0, 0, 4)])
    assert group_area(first) == pytest.approx(16.0)
    assert area.cut_fast([square(0, 0, 4)]) == []
    fresh = area.cut_fast([square(2, 0, 4)])
    assert group_area(fresh) == pytest.approx(8.0)
    assert area.total_area() == pytest.approx(24.0)
    area.cut([square(1, 1, 1)])
    assert area.total_area() == pytest.approx(24.0)


@pytest.mark.parametrize("first", [None, square(0, 0, 4)])
def test_cut_of_a_clockwise_piece_fills_like_a_counter_clockwise_one(pocket, first):
    # Rings of opposite direction cancel where they overlap in a union by winding.
    area = ClearedArea([first] if first else None)
    area.cut([square(2, 0, 4)[::-1]])
    assert area.total_area() == pytest.approx(24.0 if first else 16.0)
    assert group_area(area.frontier(pocket, 0.01)) == pytest.approx(24.0 if first else 16.0)


def test_cut_fast_far_piece_is_appended_without_union():
    area = ClearedArea([square(0, 0, 2)])
    fresh = area.cut_fast([square(100, 100, 3)])
    assert group_area(fresh) == pytest.approx(9.0)
    assert area.fragments() == [square(0.0, 0.0, 2.0)] + fresh


def test_cut_fast_consolidates_beyond_512_points():
    area = ClearedArea()
    for i in range(12):
        area.cut_fast([P.get_circle_polygon((i * 1.5, 0.0), 1.0, 64)])
    frags = area.fragments()
    assert len(frags) == 1  # the overlapping disks united into one ring
    assert P.get_polygons_union(frags) == frags


def test_batch_is_invisible_until_commit():
    area = ClearedArea()
    area.begin_batch()
    area.begin_batch()
    area.expand_batched((0.0, 0.0), (5.0, 0.0), 0.0)  # ignored
    area.expand_batched((0.0, 0.0), (10.0, 0.0), 1.0)
    area.expand_batched((99.0, 99.0), (10.0, 10.0), 5.0)  # its start and radius are not used
    assert area.is_empty() and area.total_area() == 0.0
    assert area.cut_area((0.0, 0.0), (5.0, 0.0), 1.0) == pytest.approx(math.pi, rel=1e-8)
    area.commit_batch()
    swept = P.get_polyline_swept_polygon([(0.0, 0.0), (10.0, 0.0), (10.0, 10.0)], 1.0)
    assert area.total_area() == pytest.approx(group_area(swept), rel=1e-9)
    before = area.fragments()
    area.commit_batch()  # the batch is closed: nothing queued, nothing changes
    assert area.fragments() == before
    with pytest.raises(BaseException, match="expand_batched called without begin_batch") as e:
        area.expand_batched((0.0, 0.0), (1.0, 0.0), 1.0)
    assert is_panic(e.value)


def test_commit_batch_local_matches_full_commit():
    def run(local):
        area = ClearedArea([square(-3, -3, 4)])
        area.begin_batch()
        for x in range(1, 8):
            area.expand_batched((x - 1.0, 0.0), (float(x), 0.0), 1.0)
        area.commit_batch_local() if local else area.commit_batch()
        return area.total_area()

    assert run(True) == pytest.approx(run(False), rel=1e-9)
    # The union behind cut_fast and frontier includes what the local commit added.
    area = ClearedArea()
    area.begin_batch()
    area.expand_batched((0.0, 0.0), (6.0, 0.0), 1.0)
    area.commit_batch_local()
    assert area.cut_fast([square(1, -0.5, 1)]) == []
    assert group_area(area.frontier(StockRegion([]), 0.001)) == pytest.approx(area.total_area(), rel=1e-3)
    area = ClearedArea()
    area.commit_batch_local()
    area.begin_batch()
    area.commit_batch_local()
    assert area.is_empty()
    with pytest.raises(BaseException, match="without begin_batch"):
        area.expand_batched((0.0, 0.0), (1.0, 0.0), 1.0)


def test_remaining_area_cache_has_no_region_key(pocket):
    area = ClearedArea([square(0, 0, 10)])
    assert area.remaining_area(pocket) == pytest.approx(9900.0)
    small = StockRegion(square(0, 0, 20))
    assert area.remaining_area(small) == pytest.approx(9900.0)
    area.cut([square(50, 50, 1)])  # a change drops the cache
    assert area.remaining_area(small) == pytest.approx(300.0)


def test_remaining(pocket):
    tiny = [(5.0, 5.0), (5.05, 5.0), (5.05, 5.05)]
    region = StockRegion(square(0, 0, 10), [tiny])
    stock = ClearedArea().remaining(region)
    assert sorted(len(r) for r in stock) == [3, 4]  # the stock, its tiny hole included
    assert [len(r) for r in ClearedArea([square(50, 50, 1)]).remaining(region)] == [4]
    area = ClearedArea([square(0, 0, 5)])
    assert group_area(area.remaining(pocket)) == pytest.approx(9975.0)
    assert area.remaining(StockRegion([(0.0, 0.0), (1.0, 1.0)])) == []
    assert ClearedArea().remaining_area(StockRegion(square(0, 0, 10, cw=True))) == 0.0


def test_frontier_clips_to_stock_unless_boundary_is_short(pocket):
    area = ClearedArea([square(-5, -5, 10)])
    assert group_area(area.frontier(pocket, 0.01)) == pytest.approx(25.0)
    assert group_area(area.frontier(StockRegion([]), 0.01)) == pytest.approx(100.0)


@pytest.mark.parametrize("change", [
    lambda a: a.cut([square(6, 0, 4)]),
    lambda a: a.expand([(8.0, 2.0), (12.0, 2.0)], 1.0),
    lambda a: (a.begin_batch(), a.expand_batched((8.0, 2.0), (12.0, 2.0), 1.0), a.commit_batch_local()),
])
def test_frontier_follows_each_change_and_tolerance(pocket, change):
    circle = [(5 + 4 * math.cos(t / 50 * math.pi), 5 + 4 * math.sin(t / 50 * math.pi)) for t in range(100)]
    area = ClearedArea([circle])
    fine, coarse = area.frontier(pocket, 0.001), area.frontier(pocket, 0.5)
    assert len(coarse[0]) < len(fine[0]) and area.frontier(pocket, 0.001) == fine
    assert group_area(area.frontier(StockRegion(square(0, 0, 5)), 0.001)) == pytest.approx(group_area(fine) / 4,
                                                                                            rel=1e-3)
    change(area)
    assert group_area(area.frontier(pocket, 0.001)) > group_area(fine) + 1.0
    assert group_area(area.frontier(pocket, 0.5)) > group_area(coarse) + 1.0


def test_bites_and_envelope(pocket):
    assert ClearedArea().bites(pocket, 2.0, 3.0, 0.01) == []
    env = ClearedArea().envelope(pocket, 3.0)
    assert group_area(env) == pytest.approx(94.0 * 94.0)
    area = ClearedArea([square(40, 40, 20)])
    bites = area.bites(pocket, 2.0, 3.0, 0.01)
    # A ring 2 mm wide around the 20 x 20 square, round corners.
    assert group_area(bites) == pytest.approx(24 * 24 - 400 - (16 - 4 * math.pi), rel=1e-3)


def test_actionable_remaining(pocket):
    area = ClearedArea([square(0, 0, 50)])
    zone = 90.0 * 90.0
    assert area.actionable_remaining(pocket, 5.0) == pytest.approx(zone - 45.0 * 45.0, rel=1e-6)
    assert area.actionable_remaining(pocket, 5.0 + 1e-10) == pytest.approx(zone - 45.0 * 45.0, rel=1e-6)
    area.cut([square(50, 50, 10)])
    assert area.actionable_remaining(pocket, 5.0) == pytest.approx(zone - 45.0 * 45.0 - 100.0, rel=1e-6)


def test_compaction(pocket):
    def make():
        area = ClearedArea()
        for i in range(3):
            area.cut_fast([P.get_circle_polygon((i * 30.0 - 1.0, 50.0), 4.0, 40)])
        return area

    a, b = make(), make()
    a.compact_if_needed(pocket, 0.01)
    b.compact_if_needed_threshold(pocket, 0.01, 75)
    assert a.fragments() == b.fragments()
    # The disk at x = -1 pokes out of the stock; compaction drops that part.
    assert a.total_area() < make().total_area()
    c = make()
    c.compact_if_needed_threshold(pocket, 0.01, 10_000)
    assert c.fragments() == make().fragments()
    empty = ClearedArea()
    empty.compact_if_needed_threshold(pocket, 0.01, 0)
    assert empty.is_empty()


@pytest.mark.parametrize("tol", [0.1, 0.5])
def test_compaction_never_claims_what_was_not_cut(pocket, tol):
    shapely = pytest.importorskip("shapely")
    from shapely.geometry import Polygon

    def shape(frags):
        rings = [(Polygon(f), P.get_polygon_signed_area(f)) for f in frags if len(f) >= 3]
        solid = shapely.union_all([p for p, a in rings if a > 0])
        return solid.difference(shapely.union_all([p for p, a in rings if a < 0]))

    area = ClearedArea()
    # Rows of disks leave cusps between them; a ring of disks leaves an uncut hole inside.
    for k in range(4):
        for i in range(10):
            area.cut([P.get_circle_polygon((10 + i * 6.0, 10 + k * 5.0), 3.0, 64)])
    for t in range(20):
        a = 2 * math.pi * t / 20
        area.cut([P.get_circle_polygon((60 + 12 * math.cos(a), 70 + 12 * math.sin(a)), 3.0, 64)])
    before = shape(area.fragments())
    points = sum(map(len, area.fragments()))
    area.compact_if_needed_threshold(pocket, tol, 0)
    after = shape(area.fragments())
    assert after.difference(before.buffer(0.006)).area < 1e-9
    assert before.difference(after).area < before.length * tol  # it only forgets a band along the outline
    assert sum(map(len, area.fragments())) < points


@pytest.mark.parametrize("commit", ["commit_batch", "commit_batch_local"])
@pytest.mark.parametrize("radius", [3.0, 24.5])
def test_a_batch_of_short_turning_steps_claims_only_what_its_disks_swept(commit, radius):
    # Steps of 0.6 mm that turn by 20 to 90 degrees: a mitred inner corner of the batch's outline lies far
    # outside every disk of the path when the steps are shorter than the miter.
    shapely = pytest.importorskip("shapely")
    from shapely.geometry import LineString, Polygon

    path, heading = [(0.0, 0.0)], 0.0
    for turn in [20, -45, 90, -90, 30, 60, -20, 90, 0, -60]:
        heading += math.radians(turn)
        x, y = path[-1]
        path.append((x + 0.6 * math.cos(heading), y + 0.6 * math.sin(heading)))
    area = ClearedArea()
    area.begin_batch()
    for a, b in zip(path, path[1:]):
        area.expand_batched(a, b, radius)
    getattr(area, commit)()
    rings = [(shapely.make_valid(Polygon(f)), P.get_polygon_signed_area(f)) for f in area.fragments() if len(f) >= 3]
    got = shapely.union_all([p for p, a in rings if a > 0]).difference(
        shapely.union_all([p for p, a in rings if a < 0]))
    swept = LineString(path).buffer(radius, quad_segs=64)
    assert got.difference(swept.buffer(0.005)).area < 1e-6
    assert got.area > 0.998 * swept.area


def test_cut_area_sees_only_fragments_near_c1():
    area = ClearedArea([square(20, -2, 4)])  # covers the disk at c2 only
    c1, c2 = (5.0, 0.0), (22.0, 0.0)
    assert area.cut_area(c1, c2, 1.0) == pytest.approx(math.pi, rel=1e-8)
    assert cut_area(c1, c2, 1.0, area.fragments(), [])[0] == 0.0
    near = ClearedArea([square(-2, -2, 4)])
    assert near.cut_area((0.0, 0.0), (1.0, 0.0), 1.0) == pytest.approx(
        cut_area((0.0, 0.0), (1.0, 0.0), 1.0, near.fragments(), [])[0]
    )


def test_query_window_is_cell_resolution_without_duplicates():
    far_box = square(7, 7, 1)  # in cell (0, 0) but outside the window
    wide = [(-15.0, 1.0), (15.0, 1.0), (15.0, 2.0), (-15.0, 2.0)]  # spans three cells
    area = ClearedArea([far_box, wide, square(50, 50, 1)])
    got = area.query_window((1.0, 1.0, 2.0, 2.0))
    assert sorted(got) == sorted([far_box, wide])
    assert len(area.query_window((-12.0, 0.0, 12.0, 3.0))) == 2


def test_re_entrant_use_is_refused():
    area = ClearedArea()

    class Reader:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            if i == 0:
                area.total_area()
                return square(0, 0, 1)
            raise IndexError

    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        area.cut(Reader())

    class Radius:
        def __float__(self):
            area.cut([square(0, 0, 1)])
            return 1.0

    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        area.cut_area((0.0, 0.0), (1.0, 0.0), Radius())
    assert area.is_empty()


@pytest.mark.parametrize(
    "call, exc, text",
    [
        (lambda a: a.cut([[[0.0, 0.0], [1.0, None], [1.0, 1.0]]]), TypeError, "argument 'polygons'"),
        (lambda a: a.cut("abc"), TypeError, "argument 'polygons'"),
        (lambda a: a.expand_step([0.0, 0.0], (1.0, 0.0), 1.0), TypeError, "argument 'prev'"),
        (lambda a: a.expand_step((0.0, 0.0), (1.0, 0.0, 2.0), 1.0), TypeError, "argument 'next'"),
        (lambda a: a.query_window((0.0, 0.0, 1.0)), TypeError, "argument 'bbox'"),
        (lambda a: a.frontier([(0.0, 0.0)], 0.1), TypeError, "argument 'region'"),
        (lambda a: a.compact_if_needed_threshold(StockRegion([]), 0.1, -1), OverflowError, None),
        (lambda a: a.compact_if_needed_threshold(StockRegion([]), 0.1, 1.5), TypeError, "argument 'threshold'"),
        (lambda a: a.cut_area((0.0, 0.0), (1.0, 0.0)), TypeError, None),
    ],
)
def test_bad_arguments(call, exc, text):
    area = ClearedArea([square(0, 0, 1)])
    with pytest.raises(exc, match=text):
        call(area)
    assert area.fragments() == [square(0.0, 0.0, 1.0)]


def test_keywords():
    area = ClearedArea(initial=[square(0, 0, 1)])
    area.expand_step(prev=(5.0, 5.0), next=(6.0, 5.0), radius=0.5)
    assert len(area) == 2


@pytest.mark.parametrize("islands", [[], [square(38, 22, 12, cw=True), square(-5, 50, 10, cw=True)]])
def test_remaining_area_follows_a_growing_record(islands):
    """Kept across changes, the answer stays the stock's area less its cleared part, as shapely measures them."""
    shapely = pytest.importorskip("shapely")
    from shapely.geometry import Polygon

    wavy = [(x, 0.4 * math.sin(x)) for x in range(0, 100, 3)]
    boundary = wavy + [(100.0, 0.0), (100.0, 60.0), (-3.5, 60.0), (-3.5, 20.0)]
    region = StockRegion(boundary, islands)
    stock = Polygon(boundary).buffer(0)
    for isl in islands:
        stock = stock.difference(Polygon(isl))
    area = ClearedArea([square(40, 20, 20), square(47, 27, 6, cw=True), square(80, 40, 30)])
    path = [(50 + (4 + 0.5 * t) * math.cos(0.4 * t), 30 + (4 + 0.5 * t) * math.sin(0.4 * t) * 0.6) for t in range(90)]
    for k in range(0, len(path) - 1, 6):
        area.begin_batch()
        for a, b in zip(path[k:k + 6], path[k + 1:k + 7]):
            area.expand_batched(a, b, 3.0)
        area.commit_batch_local()
        if k % 18 == 0:
            area.compact_if_needed_threshold(region, 0.1, 0)
        filled = shapely.union_all([Polygon(r).buffer(0) for r in area.fragments() if P.get_polygon_signed_area(r) > 0])
        holes = [Polygon(r).buffer(0) for r in area.fragments() if P.get_polygon_signed_area(r) < 0]
        cleared = filled.difference(shapely.union_all(holes)) if holes else filled
        assert area.remaining_area(region) == pytest.approx(stock.difference(cleared).area, abs=1e-5)
