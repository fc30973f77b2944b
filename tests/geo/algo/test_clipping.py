import numpy as np
import pytest

from tolvik.geo.algo import clipping as c

SQUARE = [(0, 0), (2, 0), (2, 2), (0, 2)]


def test_module_surface():
    assert c.__doc__.startswith("Line and polygon clipping operations.")
    assert c.__all__ == [
        "clip_line_segment_with_rect",
        "clip_line_segment_with_polygons",
        "subtract_polygons_from_line_segment",
        "clip_line_segment_with_rect_2d",
        "clip_line_segment_with_polygons_2d",
        "subtract_polygons_from_line_segment_2d",
        "to_clipper",
        "from_clipper",
    ]


@pytest.mark.parametrize(
    "p1, p2, regions, inside, outside",
    [
        # Crossing a square.
        ((-1, 1), (3, 1), [SQUARE], [((0, 1), (2, 1))], [((-1, 1), (0, 1)), ((2, 1), (3, 1))]),
        # No regions: nothing is inside, the whole segment outside.
        ((-1, 1), (3, 1), [], [], [((-1, 1), (3, 1))]),
        # Wholly inside, wholly outside.
        ((0.5, 0.5), (1.5, 1.5), [SQUARE], [((0.5, 0.5), (1.5, 1.5))], []),
        ((5, 5), (6, 6), [SQUARE], [], [((5, 5), (6, 6))]),
        # Direction is kept.
        ((3, 1), (-1, 1), [SQUARE], [((2, 1), (0, 1))], [((3, 1), (2, 1)), ((0, 1), (-1, 1))]),
        # Two squares sharing the edge x = 2: touching pieces stay separate.
        (
            (1, 1),
            (3, 1),
            [SQUARE, [(2, 0), (4, 0), (4, 2), (2, 2)]],
            [((1, 1), (2, 1)), ((2, 1), (3, 1))],
            [],
        ),
        # A nested ring is a region too: three inside pieces.
        (
            (-2, 2),
            (6, 2),
            [[(0, 0), (4, 0), (4, 4), (0, 4)], [(1, 1), (3, 1), (3, 3), (1, 3)]],
            [((0, 2), (1, 2)), ((1, 2), (3, 2)), ((3, 2), (4, 2))],
            [((-2, 2), (0, 2)), ((4, 2), (6, 2))],
        ),
        # Along an edge: its midpoint is on the boundary, so it is inside.
        ((0, 0), (2, 0), [SQUARE], [((0, 0), (2, 0))], []),
        # A zero-length segment survives whole or not at all.
        ((1, 1), (1, 1), [SQUARE], [((1, 1), (1, 1))], []),
    ],
)
def test_clip_and_subtract_2d(p1, p2, regions, inside, outside):
    assert c.clip_line_segment_with_polygons_2d(p1, p2, regions) == inside
    assert c.subtract_polygons_from_line_segment_2d(p1, p2, regions) == outside


def test_clip_and_subtract_3d_interpolate_z():
    assert c.clip_line_segment_with_polygons((-1, 1, 0), (3, 1, 8), [SQUARE]) == [((0, 1, 2), (2, 1, 6))]
    assert c.subtract_polygons_from_line_segment((-1, 1, 0), (3, 1, 8), [SQUARE]) == [
        ((-1, 1, 0), (0, 1, 2)),
        ((2, 1, 6), (3, 1, 8)),
    ]


def test_regions_accept_numpy_and_report_polygon_errors():
    ring = np.array(SQUARE, dtype=np.float64)
    assert c.clip_line_segment_with_polygons_2d((-1, 1), (3, 1), [ring]) == [((0, 1), (2, 1))]
    with pytest.raises(TypeError, match=r"^polygon elements must be \(x, y\) tuples or numpy array"):
        c.clip_line_segment_with_polygons_2d((-1, 1), (3, 1), [[(0, 0), "ab", (1, 1)]])


@pytest.mark.parametrize(
    "p1, p2, expected",
    [
        # Inside, boundary included: unchanged.
        ((0, 0), (2, 2), ((0, 0), (2, 2))),
        ((0.5, 1), (1.5, 1), ((0.5, 1), (1.5, 1))),
        # Both ends beyond the same side.
        ((-1, -1), (-2, 3), None),
        ((3, 0), (5, 2), None),
        # Crossing the whole rectangle, either direction.
        ((-1, 1), (3, 1), ((0, 1), (2, 1))),
        ((1, 3), (1, -1), ((1, 2), (1, 0))),
        ((-1, -1), (3, 3), ((0, 0), (2, 2))),
        # Touching only a corner gives a zero-length segment there.
        ((1, 3), (3, 1), ((2, 2), (2, 2))),
        # Missing the rectangle past a corner although no side is shared.
        ((1, 4), (4, 1), None),
    ],
)
def test_clip_rect_2d(p1, p2, expected):
    assert c.clip_line_segment_with_rect_2d(p1, p2, (0, 0, 2, 2)) == expected


@pytest.mark.parametrize(
    "p1, p2, rect, expected",
    [
        ((-1, 0, 0), (3, 0, 4), (0, -1, 2, 1), ((0, 0, 1), (2, 0, 3))),
        ((5, 5, 0), (6, 6, 1), (0, -1, 2, 1), None),
        # A vertical segment keeps z of its first end at both ends.
        ((1, 0, 2), (1, 0, 7), (0, -1, 2, 1), ((1, 0, 2), (1, 0, 2))),
    ],
)
def test_clip_rect_3d(p1, p2, rect, expected):
    assert c.clip_line_segment_with_rect(p1, p2, rect) == expected


def test_clipper_conversion_truncates_and_saturates():
    assert c.to_clipper([(0.5, -0.5), (2.5e-7, 0), (-2.9e-7, 0.99999999)]) == [
        (5000000, -5000000),
        (2, 0),
        (-2, 9999999),
    ]
    big = 2**63
    assert c.to_clipper([(1e300, -1e300), (float("nan"), 0)]) == [(big - 1, -big), (0, 0)]
    assert c.to_clipper(np.array([[0.5, 1.5, 9.0]])) == [(5000000, 15000000)]
    assert c.from_clipper([(5000000, -5000000), (1, 0)]) == [(0.5, -0.5), (1e-7, 0.0)]
    assert c.from_clipper([]) == []


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda: c.clip_line_segment_with_rect_2d([0, 0], (1, 1), (0, 0, 1, 1)), "p1"),
        (lambda: c.clip_line_segment_with_rect_2d((0, 0), (1, 1, 1), (0, 0, 1, 1)), "p2"),
        (lambda: c.clip_line_segment_with_rect((0, 0, 0), (1, 1, 1), (0, 0, 1)), "rect"),
        (lambda: c.clip_line_segment_with_polygons((0, 0), (1, 1, 1), []), "p1"),
        (lambda: c.subtract_polygons_from_line_segment_2d((0, 0), ("a", 1), []), "p2"),
    ],
)
def test_strict_point_arguments(call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        call()


def test_from_clipper_refuses_non_integers():
    with pytest.raises(TypeError):
        c.from_clipper([(0.5, 1)])
