import math

import numpy as np
import pytest

from tolvik.geo import Arc, Geometry, Line, Matrix


def square(ccw=True):
    pts = [(0, 0), (1, 0), (1, 1), (0, 1)] if ccw else [(0, 0), (0, 1), (1, 1), (1, 0)]
    g = Geometry().move_to(*pts[0])
    for p in pts[1:]:
        g.line_to(*p)
    return g.close_path()


def test_rect_and_distance():
    assert Geometry().rect() == (0.0, 0.0, 0.0, 0.0)
    assert Geometry().move_to(3, 4).rect() == (3.0, 4.0, 3.0, 4.0)
    g = square().move_to(10, -2)
    assert g.rect() == (0.0, -2.0, 10.0, 1.0)
    # A half circle above the x axis widens the box to its top.
    arc = Geometry().move_to(1, 0).arc_to(-1, 0, -1, 0, clockwise=False)
    assert arc.rect() == pytest.approx((-1.0, 0.0, 1.0, 1.0))
    # A Bezier whose control points pull above its ends.
    b = Geometry().bezier_to(1, 0, 0, 1, 1, 1)
    assert b.rect() == pytest.approx((0.0, 0.0, 1.0, 0.75))
    assert square().distance() == pytest.approx(4.0)
    assert arc.distance() == pytest.approx(math.pi)


@pytest.mark.parametrize(
    "g, expected",
    [
        (Geometry().move_to(1, 1), False),
        (square(), True),
        (Geometry().line_to(1, 0).line_to(1, 1).line_to(0, 0), False),
    ],
)
def test_is_closed(g, expected):
    assert g.is_closed() is expected


def test_is_closed_tolerance_zero_never_closed():
    assert square().is_closed(0.0) is False
    assert Geometry().move_to(0, 0).line_to(1, 0).line_to(0.001, 0).is_closed(0.01) is True


def test_segment_queries():
    g = Geometry().move_to(0, 0).line_to(2, 0).line_to(2, 3)
    assert g.segment_bounds(0) is None
    assert g.segment_bounds(2) == (2.0, 0.0, 2.0, 3.0)
    assert g.segment_bounds(3) is None
    assert g.get_point_at(1, 0.5) == (1.0, 0.0, 0.0)
    assert g.get_point_at(3, 0.5) is None and g.get_point_at(0, 0.5) is None
    assert g.get_tangent_at(2, 0.1) == pytest.approx((0.0, 1.0))
    with pytest.raises(TypeError):
        g.get_point_at(-1, 0.5)
    assert g.segments() == [[(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 3.0, 0.0)]]


def test_segments_in_frame_order_and_touching():
    g = Geometry().move_to(0, 0).line_to(1, 0).move_to(5, 5).line_to(6, 5)
    assert g.segments_in_frame(0, 0, 1, 1) == [1]
    assert g.segments_in_frame(6, 6, -1, -1) == [1, 3]
    assert g.segments_in_frame(1, 0, 2, 2) == [1]  # touches at x = 1


def test_find_closest_point():
    assert Geometry().find_closest_point(0, 0) is None
    g = Geometry().move_to(0, 0).line_to(10, 0).line_to(10, 10)
    idx, t, p = g.find_closest_point(4, 3)
    assert (idx, t, p) == (1, pytest.approx(0.4), pytest.approx((4.0, 0.0)))
    # Equal distance to both lines: the earlier one wins.
    assert g.find_closest_point(11, -1)[0] == 1


def test_positions_at_distances():
    line = Geometry().move_to(0, 0).line_to(10, 0)
    got = line.get_positions_at_distances([-5, 0, 2.5, 10, 15])
    assert [(i, t) for i, t, _ in got] == [(1, 0.0), (1, 0.0), (1, 0.25), (1, 1.0), (1, 1.0)]
    assert [p for _, _, p in got] == [(0.0, 0.0), (0.0, 0.0), (2.5, 0.0), (10.0, 0.0), (10.0, 0.0)]
    two = Geometry().move_to(0, 0).line_to(10, 0).line_to(20, 0)
    assert two.get_positions_at_distances([15, 5]) == [(2, 0.5, (15.0, 0.0)), (2, 0.0, (10.0, 0.0))]
    moves = Geometry().move_to(1, 1).move_to(2, 2)
    assert moves.get_positions_at_distances([3]) == [(1, 1.0, (2.0, 2.0))]
    assert line.get_positions_at_distances(np.array([5.0]))[0][1] == 0.5
    with pytest.raises(TypeError, match="argument 'distances'"):
        line.get_positions_at_distances("12")


def test_filter():
    g = Geometry().move_to(1, 1).line_to(2, 2).line_to(3, 3)
    g.last_move_to = (9, 9, 9)
    f = g.filter({1, 0, 99})
    assert len(f) == 2 and f.data[1].end == (2.0, 2.0, 0.0)
    assert f.last_move_to == (0.0, 0.0, 0.0) and f.uniform_scalable
    assert len(g.filter(frozenset())) == 0
    with pytest.raises(TypeError, match="argument 'indices'"):
        g.filter([0])


def test_transform_with_matrix_and_lists():
    g = Geometry().move_to(1, 0, 2).arc_to(-1, 0, -1, 0).bezier_to(3, 0, 1, 1, 2, 1)
    g.transform(Matrix.translation(5, 0))
    assert g.data[0].end == (6.0, 0.0, 2.0) and g.last_move_to == (6.0, 0.0, 2.0)
    assert g.data[1].center_offset == (-1.0, 0.0, 0.0)
    assert g.data[2].control1 == (6.0, 1.0, 0.0)
    stretch = [(2, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)]
    h = Geometry().move_to(1, 0).arc_to(-1, 0, -1, 0).transform(stretch)
    assert all(isinstance(c, Line) for c in h.data[1:]) and len(h) > 10
    assert h.data[-1].end == pytest.approx((-2.0, 0.0, 0.0))
    assert h.uniform_scalable is False
    with pytest.raises(ValueError, match="expected a 4x4 matrix"):
        g.transform([[1, 0, 0], [0, 1, 0], [0, 0, 1]])
    with pytest.raises(TypeError, match="expected a Matrix or a 4x4 list of lists"):
        g.transform("abcd")
    assert Geometry().transform(np.eye(4) * 2) == Geometry()


def test_transform_mirror_keeps_arcs_and_reverses_them():
    g = Geometry().move_to(1, 0).arc_to(-1, 0, -1, 0, clockwise=True)
    g.transform(Matrix.scale(-1, 1))
    arc = g.data[1]
    assert isinstance(arc, Arc) and arc.clockwise is False
    assert arc.center_offset == (1.0, 0.0, 0.0)


def test_transform_shear_of_equal_columns_does_not_keep_circles():
    # Columns (1, 0) and (1, 1)/sqrt(2)*sqrt(2)... equal lengths, not orthogonal.
    s = math.sqrt(0.5)
    shear = [(1, s, 0, 0), (0, s, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)]
    g = Geometry().move_to(1, 0).arc_to(-1, 0, -1, 0, clockwise=False).transform(shear)
    assert all(isinstance(c, Line) for c in g.data[1:])
    # Every point lies on the true image of the unit circle.
    for c in g.data[1:]:
        x, y, _ = c.end
        u = y / s
        assert (x - u * s) ** 2 + u ** 2 == pytest.approx(1.0, abs=1e-9)


def test_translation_keeps_arc_out_of_xy_plane():
    g = Geometry().move_to(1, 0, 0)
    g.from_dict  # noqa: B018 (the class method is reachable from instances)
    g = Geometry.from_dict({"commands": [["M", 1, 0, 0], ["A", 0, 0, 1, -1, 0, 0, 0, -1, 0]]})
    g.transform(Matrix.translation(2, 3))
    arc = g.data[1]
    assert arc.center_offset == (-1.0, 0.0, 0.0) and arc.normal == (0.0, -1.0, 0.0)
    assert arc.end == (2.0, 3.0, 1.0)


def test_flip_twice_is_identity_and_reverses_arcs():
    g = Geometry().move_to(1, 2).arc_to(-1, 2, -1, 0, clockwise=True).bezier_to(3, 0, 1, 1, 2, 1)
    g.last_move_to = (4, 5, 6)
    orig = g.copy()
    assert g.flip_x() is g
    assert g.data[1].clockwise is False and g.last_move_to == (-4.0, 5.0, 6.0)
    assert g.flip_x() == orig
    assert g.flip_y().flip_y() == orig


def test_map_to_frame():
    rect = Geometry().move_to(0, 0).line_to(10, 0).line_to(10, 5).line_to(0, 5).close_path()
    m = rect.copy().map_to_frame((100, 100), (120, 100), (100, 110))
    assert [c.end[:2] for c in m.data] == [(100, 100), (120, 100), (120, 110), (100, 110), (100, 100)]
    half = rect.copy().map_to_frame((100, 100), (120, 100), (100, 110), stable_src_width=20)
    assert half.rect() == pytest.approx((100, 100, 110, 110))
    with pytest.raises(TypeError, match="argument 'origin'"):
        rect.copy().map_to_frame([100, 100], (120, 100), (100, 110))
    assert len(Geometry().map_to_frame((0, 0), (1, 0), (0, 1))) == 0


def test_map_to_frame_keeps_a_straight_horizontal_path():
    line = Geometry().move_to(0, 2).line_to(10, 2)
    m = line.map_to_frame((0, 0), (100, 0), (0, 50))
    assert len(m) == 2
    assert m.data[1].end[0] == pytest.approx(100.0)
