import os
import subprocess
import sys

import numpy as np
import pytest

from tolvik.geo.algo import hull


def squares():
    im = np.zeros((40, 60), dtype=bool)
    im[3:18, 3:18] = True
    im[20:36, 30:56] = True
    return im


def ring(geom):
    (seg,) = geom.segments()
    assert seg[0] == seg[-1]
    assert all(p[2] == 0.0 for p in seg)
    return [(x, y) for x, y, _ in seg[:-1]]


def area(pts):
    n = len(pts)
    return 0.5 * sum(pts[i][0] * pts[(i + 1) % n][1] - pts[(i + 1) % n][0] * pts[i][1] for i in range(n))


def test_module_surface():
    assert hull.__all__ == ["get_enclosing_hull", "get_hulls_from_image", "get_concave_hull"]
    assert hull.__doc__.startswith("Hull computation from binary images.\n\n")


@pytest.mark.parametrize(
    "im",
    [np.zeros((5, 5), bool), np.zeros((0, 0), bool), np.pad(np.ones((1, 1), bool), 2),
     np.pad(np.ones((1, 6), bool), 2)],
    ids=["empty", "no-rows", "single-pixel", "line"],
)
def test_no_hull(im):
    assert hull.get_enclosing_hull(im) is None
    assert hull.get_hulls_from_image(im) == []


def test_empty_concave_is_none():
    assert hull.get_concave_hull(np.zeros((5, 5), bool), 0.5) is None
    assert hull.get_concave_hull(np.pad(np.ones((1, 1), bool), 2), 0.5) is None


def test_enclosing_and_per_component():
    pts = ring(hull.get_enclosing_hull(squares()))
    assert pts[0] == (3.0, 3.0)
    assert set(pts) == {(3, 3), (17, 3), (55, 20), (55, 35), (30, 35), (3, 17)}
    assert area(pts) > 0
    parts = [ring(g) for g in hull.get_hulls_from_image(squares())]
    assert [set(p) for p in parts] == [{(3, 3), (17, 3), (17, 17), (3, 17)}, {(30, 20), (55, 20), (55, 35), (30, 35)}]


def test_l_shape_hull_covers_notch():
    im = np.zeros((20, 20), bool)
    im[2:18, 2:6] = True
    im[14:18, 2:18] = True
    assert set(ring(hull.get_enclosing_hull(im))) == {(2, 2), (5, 2), (17, 14), (17, 17), (2, 17)}


def test_uint8_and_list_input_match_bool():
    im = squares()
    ref = ring(hull.get_enclosing_hull(im))
    assert ring(hull.get_enclosing_hull(im.astype(np.uint8) * 255)) == ref
    assert ring(hull.get_enclosing_hull(im.tolist())) == ref
    # 0.5 converts to 0 under numpy's uint8 cast.
    assert hull.get_enclosing_hull(np.full((4, 4), 0.5)) is None


@pytest.mark.parametrize("fn", [hull.get_enclosing_hull, hull.get_hulls_from_image, hull.get_concave_hull])
def test_three_dimensional_array_rejected(fn):
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        fn(np.zeros((2, 2, 2)))


@pytest.mark.parametrize("gravity", [0.0, -1.0, 0.0004])
def test_small_gravity_is_convex(gravity):
    im = squares()
    assert ring(hull.get_concave_hull(im, gravity)) == ring(hull.get_enclosing_hull(im))


def test_nan_gravity_rejected():
    with pytest.raises(ValueError, match="gravity"):
        hull.get_concave_hull(squares(), float("nan"))


def test_gravity_above_one_clamps():
    im = squares()
    assert ring(hull.get_concave_hull(im, 1.5)) == ring(hull.get_concave_hull(im, 1.0))


def test_filled_rectangle_outline():
    im = np.zeros((12, 16), bool)
    im[2:10, 3:13] = True
    pts = ring(hull.get_concave_hull(im, gravity=0.5))
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    assert (min(xs), max(xs), min(ys), max(ys)) == (3, 12, 2, 9)
    n = len(pts)
    assert max(np.hypot(pts[i][0] - pts[(i + 1) % n][0], pts[i][1] - pts[(i + 1) % n][1]) for i in range(n)) <= 1.0 + 1e-9


def test_concave_hull_pulls_into_gap():
    allow = False
    im = squares()
    convex = area(ring(hull.get_enclosing_hull(im)))
    weak = area(ring(hull.get_concave_hull(im, 0.2, allow)))
    strong = area(ring(hull.get_concave_hull(im, gravity=1.0, allow_self_intersections=allow)))
    assert 0 < strong < weak <= convex
    # the content stays inside the outline
    assert strong >= 15 * 15 + 26 * 16 - 200


def thin_lines(size, *polylines):
    from PIL import Image, ImageDraw

    im = Image.new("L", (size, size), 0)
    for pts in polylines:
        ImageDraw.Draw(im).line(pts, fill=255, width=1)
    return np.asarray(im) > 0


def farthest_outside(pts, im):
    """How far the set pixels that the ring leaves outside (winding number 0) lie from it."""
    from shapely.geometry import LineString, Point

    ys, xs = np.nonzero(im)
    a = np.array(pts + pts[:1])
    wn = np.zeros(len(xs), int)
    for (x0, y0), (x1, y1) in zip(a[:-1], a[1:]):
        side = (x1 - x0) * (ys - y0) - (xs - x0) * (y1 - y0)
        wn += ((y0 <= ys) & (y1 > ys) & (side > 0)).astype(int) - ((y0 > ys) & (y1 <= ys) & (side < 0)).astype(int)
    line = LineString(pts + pts[:1])
    return max((line.distance(Point(x, y)) for x, y, w in zip(xs, ys, wn) if w == 0), default=0.0)


STAR = [[(50, 50), (50 + 45 * np.cos(a), 50 + 45 * np.sin(a))] for a in np.arange(8) * np.pi / 4]
SPIRAL = [[(50 + t * 1.4 * np.cos(t), 50 + t * 1.4 * np.sin(t)) for t in np.linspace(0.5, 30, 400)]]
SCRIBBLE = [[(20, 30), (70, 140), (140, 20), (30, 90), (120, 130), (90, 40)]]


@pytest.mark.parametrize("art", [thin_lines(100, *STAR), thin_lines(100, [(5, 5), (50, 95), (95, 5)]),
                                 thin_lines(100, *SPIRAL), thin_lines(160, *SCRIBBLE)],
                         ids=["star", "vee", "spiral", "scribble"])
@pytest.mark.parametrize("gravity", [0.5, 1.0])
def test_concave_hull_keeps_one_pixel_lines_inside(art, gravity):
    # The band must not slip through the corner gaps of slanted lines or off the ends of strokes; only the
    # final spike clean-up may shave a stroke's end pixel.
    assert farthest_outside(ring(hull.get_concave_hull(art, gravity)), art) <= 1.6


def _run(env_extra, tmp_path, gravity):
    code = (
        "import numpy as np\n"
        "from tolvik.geo.algo import hull\n"
        "im = np.zeros((40, 60), bool); im[3:18, 3:18] = True; im[20:36, 30:56] = True\n"
        f"g = hull.get_concave_hull(im, {gravity})\n"
        "print(g is None)\n"
    )
    env = {k: v for k, v in os.environ.items() if not k.startswith("TOLVIK_HULL")}
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    env.update(env_extra)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, cwd=tmp_path, check=True)


def test_trace_lines(tmp_path):
    res = _run({"TOLVIK_HULL_TRACE": ""}, tmp_path, 0.1)
    lines = res.stderr.splitlines()
    assert all(line.startswith("[hull] ") for line in lines)
    assert lines[0] == "[hull] image=60x40 gravity=0.1 allow_self_intersections=false"
    assert lines[1] == "[hull] contours=2 effective_gravity=0.060"
    assert lines[2].startswith("[hull] initial band points=")
    assert sum(line.startswith("[hull] pass=") for line in lines) <= 2
    assert lines[-2].startswith("[hull] done: passes=")
    assert lines[-1].startswith("[hull] smooth_aligned_sections: ")
    assert _run({}, tmp_path, 0.1).stderr == ""


def test_dump_files(tmp_path):
    path = tmp_path / "img.pgm"
    res = _run({"TOLVIK_HULL_DUMP": str(path)}, tmp_path, 0.5)
    data = path.read_bytes()
    assert data.startswith(b"P5\n60 40\n255\n")
    pix = np.frombuffer(data[len(b"P5\n60 40\n255\n"):], np.uint8).reshape(40, 60)
    assert np.array_equal(pix, squares().astype(np.uint8) * 255)
    band = (tmp_path / "img.pgm.band.txt").read_text().splitlines()
    assert band and all(len(line.split()) == 2 for line in band)
    assert res.stderr.splitlines() == [f"[hull] dumped image to {path}", f"[hull] dumped band to {path}.band.txt"]


def test_dump_into_missing_directory_is_silent(tmp_path):
    res = _run({"TOLVIK_HULL_DUMP": str(tmp_path / "nope" / "x.pgm")}, tmp_path, 0.5)
    assert res.stderr == "" and res.stdout.strip() == "False"
