import math

import numpy as np
import pytest

from tolvik.geo import Arc, Bezier, Line, Move
from tolvik.svg import parse_svg_path_data

from .svg_helpers import cmds, ends


def kinds(g):
    return [c[0] for c in cmds(g)]


@pytest.mark.parametrize("d, expected", [
    ("M 10 10 20 20", [[(10, 10), (20, 20)]]),
    ("m 10 10 20 20", [[(10, 10), (30, 30)]]),
    ("M 0 0 M 5 5", [[(0, 0)], [(5, 5)]]),
    ("M 0 0 L 10 0 L 10 10 Z L 20 20", [[(0, 0), (10, 0), (10, 10), (0, 0), (20, 20)]]),
    ("M0,0H5V5h-5v-5", [[(0, 0), (5, 0), (5, 5), (0, 5), (0, 0)]]),
    ("M 1 1 z m 2 2", [[(1, 1), (1, 1)], [(3, 3)]]),
    ("M 0 0 L 10 0 L", [[(0, 0), (10, 0)]]),
    ("M1-2.5.5.5", [[(1, -2.5), (0.5, 0.5)]]),
    ("  ", []),
    ("", []),
])
def test_lines_subpaths_and_broken_tails(d, expected):
    assert [ends(g) for g in parse_svg_path_data(d)] == expected


@pytest.mark.parametrize("d", ["L 10 10", "M 10", "X", "Z"])
def test_no_valid_command_raises(d):
    with pytest.raises(ValueError, match="^invalid SVG path data: no valid SVG path commands found$"):
        parse_svg_path_data(d)


def test_close_path_followed_by_number_stops_there():
    (g,) = parse_svg_path_data("M 0 0 L 1 0 Z 5 5")
    assert ends(g) == [(0, 0), (1, 0), (0, 0)]


def test_cubic_lines_and_smooth_reflects():
    # At a coarse tolerance each hump takes ceil(sqrt(0.75 * |P0 - 2 P1 + P2| / tolerance)) = 4 lines.
    (g,) = parse_svg_path_data("M 0 0 C 0 10 10 10 10 0 S 20 -10 20 0", tolerance=1.0)
    assert kinds(g) == ["M"] + ["L"] * 8
    assert ends(g)[4] == (10.0, 0.0)
    # The reflected control (10, -10) and (20, -10) make the second hump the mirror image.
    for (x1, y1), (x2, y2) in zip(ends(g)[1:5], ends(g)[5:9]):
        assert x2 == pytest.approx(x1 + 10) and y2 == pytest.approx(-y1)
    (h,) = parse_svg_path_data("M 0 0 L 10 0 S 20 0 20 0")
    assert all(y == pytest.approx(0.0) for _, y in ends(h))  # first control = current point


@pytest.mark.parametrize("line", ["L 20 0", "l 10 0", "H 20", "h 10", "V 0 L 20 0"])
def test_line_between_curves_clears_the_control_point(line):
    # S after a line takes the current point as its first control: straight here, not a 4.4 mm bulge.
    (g,) = parse_svg_path_data(f"M 0 0 C 0 10 10 10 10 0 {line} S 30 0 40 0", tolerance=1.0)
    tail = ends(g)[ends(g).index((20.0, 0.0)):]
    assert tail[-1] == (40.0, 0.0) and all(y == pytest.approx(0.0) for _, y in tail)


def test_smooth_quadratic_without_previous_is_straight():
    # A straight curve is one line, however unevenly its controls run it.
    (g,) = parse_svg_path_data("M 0 0 T 10 0")
    assert kinds(g) == ["M", "L"]
    assert all(y == 0.0 for _, y in ends(g)) and ends(g)[-1] == (10.0, 0.0)


def test_half_circle_is_one_native_arc():
    (g,) = parse_svg_path_data("M 0 0 A 5 5 0 0 1 10 0")
    assert cmds(g)[1] == ["A", 10.0, 0.0, 0.0, 5.0, 0.0, 0.0, 0.0, 0.0, 1.0]
    assert g.uniform_scalable is False
    assert cmds(parse_svg_path_data("M 0 0 A 5 5 0 0 0 10 0")[0])[1][-1] == -1.0
    assert cmds(parse_svg_path_data("M 0 0 A 5 5 0 0 1 10 0", scale_y=-1)[0])[1][-1] == -1.0
    # radii too small are scaled up to a half circle of radius 5
    assert cmds(parse_svg_path_data("M 0 0 A 1 1 0 0 1 10 0")[0])[1] == cmds(g)[1]


@pytest.mark.parametrize("d, n", [("M 0 0 A 10 10 0 1 1 10 0", 4), ("M 0 0 A 10 5 0 0 1 20 0", 2)])
def test_large_or_elliptic_arcs_become_beziers(d, n):
    (g,) = parse_svg_path_data(d)
    assert kinds(g) == ["M"] + ["B"] * n
    assert g.uniform_scalable is True
    end = cmds(g)[-1]
    assert end[1] == pytest.approx(float(d.split()[-2])) and end[2] == pytest.approx(0.0, abs=1e-12)


def test_300_degree_arc_points_lie_on_its_circle():
    (g,) = parse_svg_path_data("M 0 0 A 10 10 0 1 1 10 0")
    # centre of the large sweep-1 arc through (0, 0) and (10, 0) with r = 10
    cx, cy = 5.0, -5.0 * math.sqrt(3)
    for c in cmds(g)[1:]:
        assert math.hypot(c[1] - cx, c[2] - cy) == pytest.approx(10.0)


def test_degenerate_arcs():
    assert ends(parse_svg_path_data("M 0 0 A 0 5 0 0 1 10 0 L 10 10")[0]) == [(0, 0), (10, 0), (10, 10)]
    assert kinds(parse_svg_path_data("M 0 0 A 5 5 0 0 1 0 0")[0]) == ["M"]


@pytest.mark.parametrize("r", ["1e100", "1e154", "1e200", "1e308", "1e999"])
def test_an_arc_of_huge_radius_stays_on_its_chord(r):
    # The squares of such radii overflow: the centre once fell on the chord's
    # midpoint, and the nearly straight arc came back as a half circle.
    (g,) = parse_svg_path_data(f"M 0 0 A {r} {r} 0 0 1 10 10")
    assert kinds(g) == ["M", "L"] and ends(g) == [(0, 0), (10, 10)]


def test_transform_and_scale():
    t = [[1, 0, 100], [0, 1, 0], [0, 0, 1]]
    (g,) = parse_svg_path_data("M 10 10", t, scale_x=2)
    assert cmds(g)[0] == ["M", 55.0, 10.0, 0.0]
    assert g.last_move_to == (55.0, 10.0, 0.0)
    assert ends(parse_svg_path_data("M 0 0 L 1 1", np.array([[1, 0, 5], [0, 1, 7], [0, 0, 1.0]]))[0]) == [(5, 7), (6, 8)]
    # four elements: m00 = 2, m10 = 0, m20 = 0, m01 = 3; the rest from the identity
    assert ends(parse_svg_path_data("M 1 1", [[2, 0], [0, 3]])[0]) == [(2.0, 4.0)]


@pytest.mark.parametrize("name, value", [("scale_x", 0), ("scale_y", 0.0), ("scale_x", float("nan")),
                                         ("scale_y", float("inf"))])
def test_unusable_scale_is_refused(name, value):
    with pytest.raises(ValueError, match=name):
        parse_svg_path_data("M 1 1", **{name: value})


def test_argument_errors():
    with pytest.raises(TypeError, match="^argument 'path_data': "):
        parse_svg_path_data(b"M 0 0")
    with pytest.raises(TypeError, match="^argument 'scale_x': "):
        parse_svg_path_data("M 0 0", None, "2")
    assert ends(parse_svg_path_data("M 1 1", scale_x=2)[0]) == [(0.5, 1.0)]


def test_commands_are_geometry_commands():
    (g,) = parse_svg_path_data("M 0 0 L 1 0 A 1 1 0 0 1 3 0 A 2 1 0 0 1 7 0")
    assert [type(c) for c in g.data] == [Move, Line, Arc, Bezier, Bezier]


@pytest.mark.parametrize("transform, sx, sy", [(None, 2.0, 1.0), ([[2, 0, 0], [0, 1, 0], [0, 0, 1]], 1, 1),
                                               ([[1, 1, 0], [0, 1, 0], [0, 0, 1]], 1, 1)])
def test_arcs_under_a_non_uniform_map_become_beziers(transform, sx, sy):
    (g,) = parse_svg_path_data("M 0 0 A 5 5 0 0 1 10 0", transform, sx, sy)
    assert kinds(g) == ["M", "B", "B"] and g.uniform_scalable is True
    m = np.array(transform if transform else np.eye(3), dtype=float)
    for c in cmds(g)[1:]:
        # map back into path coordinates: every end point lies on the circle of radius 5 about (5, 0)
        x, y, _ = np.linalg.solve(m, [c[1] * sx, c[2] * sy, 1.0])
        assert math.hypot(x - 5, y) == pytest.approx(5.0)


def test_arcs_under_rotation_and_mirror_stay_native():
    (g,) = parse_svg_path_data("M 0 0 A 5 5 0 0 1 10 0", [[0, -2, 0], [2, 0, 0], [0, 0, 1]], -3, 3)
    assert kinds(g) == ["M", "A"]


@pytest.mark.parametrize("d, transform, centre, axes", [
    # a 960 x 600 mm ellipse, and a circle of R 250 under a skew, in mm
    ("M 20 400 A 480 300 0 1 1 980 400 A 480 300 0 1 1 20 400 Z", None, (500, 400), [[480, 0], [0, 300]]),
    ("M 50 300 A 250 250 0 1 1 550 300 A 250 250 0 1 1 50 300 Z", [[1, 0.5, 0], [0, 1, 0], [0, 0, 1]],
     (450, 300), [[250, 125], [0, 250]]),
])
def test_arcs_drawn_as_cubics_keep_to_the_tolerance(d, transform, centre, axes):
    shapely = pytest.importorskip("shapely")
    (g,) = parse_svg_path_data(d, transform)
    t = np.linspace(0.0, 2.0 * math.pi, 40001)
    exact = shapely.LineString(np.array(centre) + np.stack([np.cos(t), np.sin(t)], 1) @ np.array(axes).T)
    s = np.linspace(0.0, 1.0, 33)[:, None]
    worst, p0 = 0.0, np.array(cmds(g)[0][1:3])
    for c in cmds(g)[1:]:
        p3, p1, p2 = np.array(c[1:3]), np.array(c[4:6]), np.array(c[7:9])
        if c[0] == "B":
            pts = (1 - s) ** 3 * p0 + 3 * (1 - s) ** 2 * s * p1 + 3 * (1 - s) * s ** 2 * p2 + s ** 3 * p3
            worst = max(worst, max(exact.distance(shapely.Point(q)) for q in pts))
        p0 = p3
    assert worst <= 0.01
