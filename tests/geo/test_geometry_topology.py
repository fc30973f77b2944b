import math

import pytest

from tolvik.geo import Arc, Bezier, Geometry, Line, Move


def ring(g, pts):
    g.move_to(*pts[0])
    for p in pts[1:]:
        g.line_to(*p)
    return g.close_path()


def square(g=None, x0=0, y0=0, size=10, ccw=True):
    pts = [(x0, y0), (x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size)]
    return ring(g if g is not None else Geometry(), pts if ccw else pts[::-1])


def with_hole():
    return square(square(), 3, 3, 4, ccw=False)


def test_area_and_outward_normal():
    assert Geometry().area() == 0.0
    assert with_hole().area() == pytest.approx(84.0)
    unit = square(size=1)
    assert unit.area() == pytest.approx(1.0)
    assert unit.get_outward_normal_at(1, 0.5) == pytest.approx((0.0, -1.0))
    cw = square(size=1, ccw=False)
    # Drawn clockwise from (0, 1), the bottom edge is the third line.
    assert cw.get_outward_normal_at(3, 0.5) == pytest.approx((0.0, -1.0))
    assert Geometry().move_to(0, 0).line_to(1, 0).get_outward_normal_at(1, 0.5) is None
    assert unit.get_outward_normal_at(len(unit), 0.5) is None


def test_to_polygons():
    g = square(square(), 20, 0)
    polys = g.to_polygons()
    assert len(polys) == 2
    assert all(len(p[0]) == 2 for p in polys)
    assert min(x for x, _ in polys[1]) == pytest.approx(20.0)
    assert Geometry().move_to(0, 0).line_to(1, 0).to_polygons() == []
    circle = Geometry().move_to(1, 0).arc_to(1, 0, -1, 0, clockwise=False)
    (poly,) = circle.to_polygons(0.01)
    assert len(poly) > 20
    assert all(math.hypot(x, y) == pytest.approx(1.0, abs=1e-6) for x, y in poly)


@pytest.mark.parametrize("tol", [0.0, -1.0, float("nan"), float("inf")])
def test_tolerances_must_be_positive_and_finite(tol):
    circle = Geometry().move_to(1, 0).arc_to(1, 0, -1, 0)
    with pytest.raises(ValueError, match="tolerance"):
        circle.to_polygons(tol)
    with pytest.raises(ValueError, match="tolerance"):
        circle.linearize(tol)


def test_split_inner_and_outer():
    outers, islands = with_hole().split_inner_and_outer_polygons()
    assert len(outers) == 1 and len(islands) == 1
    assert max(x for x, _ in outers[0]) == pytest.approx(10.0)
    assert max(x for x, _ in islands[0]) == pytest.approx(7.0)
    nested = square(with_hole(), 4, 4, 2)
    outers, islands = nested.split_inner_and_outer_polygons()
    assert len(outers) == 2 and len(islands) == 1
    inner, outer = with_hole().split_inner_and_outer_contours()
    assert [c.rect() for c in inner] == [(3.0, 3.0, 7.0, 7.0)]
    assert [c.rect() for c in outer] == [(0.0, 0.0, 10.0, 10.0)]
    assert Geometry().split_inner_and_outer_polygons() == ([], [])


# Rings drawn against another ring: a notch sharing the plate's edge, a triangle with a corner on it, a tab
# outside sharing an edge, a part against its hole's wall, a hole with a corner on the edge and one outside it.
TOUCHING = {
    "notch": [[(0, 0), (60, 0), (60, 40), (0, 40)], [(20, 0), (30, 0), (30, 10), (20, 10)]],
    "corner on the edge": [[(0, 0), (60, 0), (60, 40), (0, 40)], [(30, 0), (40, 15), (20, 15)]],
    "tab outside": [[(0, 0), (60, 0), (60, 40), (0, 40)], [(60, 10), (70, 10), (70, 20), (60, 20)]],
    "part against its hole": [[(0, 0), (60, 0), (60, 40), (0, 40)], [(10, 10), (50, 10), (50, 30), (10, 30)],
                              [(10, 15), (20, 15), (20, 25), (10, 25)]],
    "diamond on the edge, inside and out": [[(0, 0), (60, 0), (60, 40), (0, 40)],
                                            [(20, 0), (25, 5), (20, 10), (15, 5)][::-1],
                                            [(40, 40), (45, 45), (40, 50), (35, 45)]],
}


# A ring starting on another ring's edge was read as outside it whatever the rest of it did: the notch came
# out a solid when drawn from a corner on the edge, a hole when drawn from the other corners.
@pytest.mark.parametrize("name", list(TOUCHING))
def test_containment_does_not_depend_on_where_a_touching_ring_starts(name):
    shapely = pytest.importorskip("shapely")
    rings = TOUCHING[name]
    shapes = [shapely.Polygon(r) for r in rings]
    # The oracle: a ring is a hole when an odd number of the others cover it.
    holes = sorted(i for i, a in enumerate(shapes)
                   if sum(b.covers(a) for j, b in enumerate(shapes) if j != i) % 2 == 1)
    for i, r in enumerate(rings):
        for k in range(len(r)):
            drawn = [q if j != i else r[k:] + r[:k] for j, q in enumerate(rings)]
            g = Geometry()
            for q in drawn:
                ring(g, q)
            inner, _ = g.split_inner_and_outer_contours()
            found = sorted(next(j for j, a in enumerate(shapes) if a.equals(shapely.Polygon(c.to_polygons()[0])))
                           for c in inner)
            assert found == holes, (i, k)


def test_split_into_contours_and_valid_data():
    g = Geometry().move_to(0, 0).line_to(5, 0).line_to(5, 5)
    square(g, 20, 0)
    contours = g.split_into_contours()
    assert [len(c) for c in contours] == [3, 5]
    data = g.get_valid_contours_data()
    assert len(data) == 1
    d = data[0]
    assert list(d) == ["geo", "vertices", "is_closed", "original_index"]
    assert d["original_index"] == 1 and d["is_closed"] is True
    assert d["geo"] == contours[1]
    assert d["vertices"][0] == (20.0, 0.0)


def test_linearize_and_simplify():
    g = Geometry().move_to(1, 0).arc_to(-1, 0, -1, 0, clockwise=False).bezier_to(1, 0, -1, -1, 1, -1)
    g.last_move_to = (7, 7, 7)
    assert g.linearize(0.01) is g
    assert all(isinstance(c, (Move, Line)) for c in g.data)
    assert g.last_move_to == (7.0, 7.0, 7.0) and g.uniform_scalable is False
    n = len(g)
    assert len(g.simplify(0.1)) < n
    two = Geometry().move_to(0, 0).line_to(1, 0)
    assert two.simplify(10) == Geometry().move_to(0, 0).line_to(1, 0)
    line = Geometry().move_to(0, 0).line_to(1, 0.0001).line_to(2, 0).line_to(3, 0)
    assert len(line.simplify(0.01)) == 2


def ends(g):
    return [(type(c).__name__, c.end[:2]) for c in g.data]


def test_simplify_keeps_each_subpath_end():
    g = Geometry().move_to(0, 0).line_to(1, 0).line_to(2, 0).move_to(5, 0).line_to(6, 0).line_to(7, 0)
    assert ends(g.simplify(100)) == [("Move", (0.0, 0.0)), ("Line", (2.0, 0.0)), ("Move", (5.0, 0.0)), ("Line", (7.0, 0.0))]


@pytest.mark.parametrize(
    "g, kept",
    [
        # The arc starts at (2, 0) around (3, 0); dropping (2, 0) would start it at radius 3 and end it at radius 1.
        (
            Geometry().move_to(0, 0).line_to(1, 0).line_to(2, 0).arc_to(4, 0, i=1, j=0, clockwise=False),
            [("Move", (0.0, 0.0)), ("Line", (2.0, 0.0)), ("Arc", (4.0, 0.0))],
        ),
        (
            Geometry().move_to(0, 0).line_to(1, 0.0005).arc_to(3, 0.001, 1, 0, clockwise=False),
            [("Move", (0.0, 0.0)), ("Line", (1.0, 0.0005)), ("Arc", (3.0, 0.001))],
        ),
        # An arc that another arc starts from stays as well; an arc before a line may go.
        (
            Geometry().move_to(0, 0).arc_to(2, 0, 1, 0).arc_to(4, 0, 1, 0).line_to(5, 0).line_to(6, 0),
            [("Move", (0.0, 0.0)), ("Arc", (2.0, 0.0)), ("Line", (6.0, 0.0))],
        ),
    ],
)
def test_simplify_keeps_the_start_of_every_arc(g, kept):
    before = {c.end[:2]: c.center_offset for c in g.data if isinstance(c, Arc)}
    out = g.simplify(0.5)
    assert ends(out) == kept
    assert all(c.center_offset == before[c.end[:2]] for c in out.data if isinstance(c, Arc))


def test_arc_conversions():
    half = Geometry().move_to(1, 0).arc_to(-1, 0, -1, 0, clockwise=False)
    assert half.convert_arcs_to_beziers() is None
    assert [type(c) for c in half.data] == [Move, Bezier, Bezier]
    assert half.uniform_scalable is True
    assert half.data[-1].end == pytest.approx((-1.0, 0.0, 0.0))
    empty = Geometry()
    empty.uniform_scalable = False
    empty.convert_arcs_to_beziers()
    assert empty.uniform_scalable is True
    empty.uniform_scalable = False
    assert empty.upgrade_to_scalable() is empty and empty.uniform_scalable is False
    g = Geometry().move_to(1, 0).arc_to(0, 1, -1, 0, clockwise=False)
    g.upgrade_to_scalable()
    assert g.uniform_scalable and not any(isinstance(c, Arc) for c in g.data)


def test_arc_to_as_bezier():
    g = Geometry().move_to(1, 0)
    g.uniform_scalable = False
    assert g.arc_to_as_bezier(-1, 0, -1, 0, clockwise=False) is g
    assert [type(c) for c in g.data] == [Move, Bezier, Bezier]
    assert g.uniform_scalable is False and g.last_move_to == (1.0, 0.0, 0.0)
    mid = g.get_point_at(1, 1.0)
    assert math.hypot(mid[0], mid[1]) == pytest.approx(1.0)
    # A degenerate arc still reaches its end point.
    h = Geometry().move_to(0, 0).arc_to_as_bezier(5, 0, 0, 0)
    assert h.get_last_point() == (5.0, 0.0, 0.0)


def test_degenerate_arc_conversion_keeps_the_path_connected():
    g = Geometry().move_to(0, 0).arc_to(3, 4, 0, 0).line_to(9, 9)
    g.convert_arcs_to_beziers()
    assert g.data[1].end == (3.0, 4.0, 0.0)


def test_intersection_and_enclosure():
    a = square()
    b = square(x0=5, y0=5)
    far = square(x0=50, y0=50)
    inner = square(x0=2, y0=2, size=3)
    assert a.intersects_with(b) and not a.intersects_with(far)
    assert not a.intersects_with(Geometry()) and not Geometry().intersects_with(a)
    assert a.encloses(inner) and not inner.encloses(a) and not a.encloses(b)
    bowtie = ring(Geometry(), [(0, 0), (10, 10), (10, 0), (0, 10)])
    assert bowtie.has_self_intersections() and not a.has_self_intersections()
    assert Geometry().has_self_intersections() is False
    with pytest.raises(TypeError):
        a.intersects_with([(0, 0)])



def hump_and_arc(reach, dy=0.0):
    """A cubic whose control points reach `reach` mm up (10^4 to 10^6 chords),
    then a 1000 mm half circle below (3 * 10^4 chords): every chord of one
    against every chord of the other took minutes."""
    return (Geometry().move_to(0, dy).line_to(10, dy).bezier_to(20, dy, 10, reach + dy, 20, reach + dy)
            .arc_to(2020, dy, 1000, 0, clockwise=False))


@pytest.mark.parametrize("reach", [3e3, 1e9])
def test_long_curves_meet_only_where_they_come_close(reach):
    assert not hump_and_arc(reach).line_to(2020, 5 * reach).has_self_intersections()
    # Back across the half circle, far from any joint.
    assert hump_and_arc(reach).line_to(1020, -1500).has_self_intersections()
    assert not hump_and_arc(reach).intersects_with(hump_and_arc(reach, dy=-1.0))
    assert hump_and_arc(reach).intersects_with(Geometry().move_to(1020, -1500).line_to(1020, -500))

def test_fit_curves_refits_a_linearised_circle():
    circle = Geometry().move_to(10, 0).arc_to(10, 0, -10, 0, clockwise=False)
    lines = circle.copy().linearize(0.001)
    calls = []

    def progress(current, total):
        calls.append((current, total))
        raise RuntimeError("ignored")

    fitted = lines.copy().fit_curves(0.01, on_progress=progress)
    assert len(fitted) < len(lines) / 10
    assert fitted.rect() == pytest.approx((-10, -10, 10, 10), abs=0.02)
    assert [c for c, _ in calls] == sorted(c for c, _ in calls)
    assert calls[-1] == (len(lines), len(lines))
    arcs_only = lines.copy().fit_arcs(0.01)
    assert not any(isinstance(c, Bezier) for c in arcs_only.data)
    with pytest.raises(ValueError, match="tolerance"):
        lines.copy().fit_curves(0.0)


def test_cleanup_and_gap_closing():
    dup = Geometry().move_to(0, 0).line_to(5, 0).line_to(0, 0).line_to(5, 0)
    assert len(dup.copy().cleanup(1e-6)) < len(dup)
    gap = Geometry().move_to(0, 0).line_to(5, 0).move_to(5.3, 0).line_to(9, 0)
    assert len(gap.copy().close_gaps()) == len(gap.copy().close_gaps(None)) == len(gap.copy().close_gaps(0.5))
    assert sum(1 for c in gap.copy().close_gaps().data if isinstance(c, Move)) == 1
    assert sum(1 for c in gap.copy().close_gaps(0.1).data if isinstance(c, Move)) == 2


def test_reverse_contour_reverses_each_subpath():
    g = Geometry().move_to(0, 0).line_to(10, 0).line_to(10, 10).line_to(0, 0)
    g.move_to(20, 0).line_to(30, 0).line_to(30, 10).line_to(20, 0)
    assert ends(g.reverse_contour()) == [
        ("Move", (0.0, 0.0)), ("Line", (10.0, 10.0)), ("Line", (10.0, 0.0)), ("Line", (0.0, 0.0)),
        ("Move", (20.0, 0.0)), ("Line", (30.0, 10.0)), ("Line", (30.0, 0.0)), ("Line", (20.0, 0.0)),
    ]


def test_contour_operations():
    cw = square(ccw=False)
    assert cw.area() == pytest.approx(100.0)
    ccw = cw.copy().reverse_contour()
    assert ccw.get_outward_normal_at(1, 0.5) is not None
    assert [c.end for c in ccw.data][0] == cw.data[-1].end
    opened = Geometry().move_to(0, 0).line_to(5, 0).line_to(5, 5)
    assert opened.close_all_contours().is_closed()
    g = square(square(ccw=False), 3, 3, 4, ccw=True)
    g.last_move_to = (8, 8, 8)
    n = g.normalize_winding_orders()
    assert n.last_move_to == (0.0, 0.0, 0.0)
    outer, hole = n.split_into_contours()
    assert outer.area() == pytest.approx(100.0) and hole.area() == pytest.approx(16.0)
    ext = square(square(), 3, 3, 4, ccw=False).filter_to_external_contours()
    assert ext.rect() == (0.0, 0.0, 10.0, 10.0) and len(ext.split_into_contours()) == 1
    parts = square(square(), 20, 0).split_into_components()
    assert len(parts) == 2


@pytest.mark.parametrize("far", [1e5, 1e9])
def test_grow_refuses_a_path_that_linearises_too_far(far):
    g = Geometry().move_to(0, 0).line_to(72, -27).bezier_to(71.4, 0, far, 8.36, 0, 0).line_to(0, -34).close_path()
    with pytest.raises(ValueError, match="^grow vertex count exceeds the limit of 1000000$"):
        g.grow(14.06)
    assert len(g) == 5


def test_grow_and_shrink():
    g = with_hole()
    assert g.grow(1.0) is g
    outers, islands = g.split_inner_and_outer_polygons()
    assert len(outers) == 1 and len(islands) == 1
    assert max(x for x, _ in outers[0]) == pytest.approx(11.0)
    assert max(x for x, _ in islands[0]) == pytest.approx(6.0)
    assert len(square(size=1).grow(-2.0)) == 0
