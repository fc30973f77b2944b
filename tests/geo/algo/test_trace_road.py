"""The image-tracing road a laser or knife user takes, judged by outside tools.

Drawn images (bold text, a disk with a hole, shapes on the image border, touching squares, an anti-aliased disk,
logos on a transparent ground) are thresholded and traced; OpenCV's findContours on the same mask and shapely
judge the outlines, holes and nesting. The traced rings then go on as millimetres with y up (pixel centres,
10 px/mm) through ``Part.from_geometry_multi_face``, ``contour`` and G-code, and LinuxCNC's ``rs274`` replays the
program, whose cuts must lie on the traced rings and within half a pixel's diagonal of the pixel region.
"""

from __future__ import annotations

import math
import time
import warnings
from collections import Counter

import numpy as np
import pytest
from PIL import Image, ImageDraw, ImageFont
from shapely.geometry import LineString, MultiLineString, box
from shapely.ops import unary_union

from tolvik.geo import Geometry
from tolvik.geo.algo.hull import get_concave_hull
from tolvik.geo.algo.trace import find_external_contours
from tolvik.image import convert, preprocess
from tolvik.ops.assembly.contour import contour
from tolvik.ops.assembly.shrinkwrap import shrinkwrap
from tolvik.ops.part import Part

from tests import rs274

PPMM = 10.0
BOLD = "DejaVuSans-Bold.ttf"  # looked up in the system font folders


def draw(w, h, *shapes, mode="L", ground=0):
    im = Image.new(mode, (w, h), ground)
    d = ImageDraw.Draw(im)
    for kind, *args in shapes:
        getattr(d, kind)(*args)
    return im


def mask_of(im, level=128):
    return (np.asarray(im) >= level).astype(np.uint8)


def bold_text():
    return mask_of(draw(300, 60, ("text", (4, 2), "Tolvik A8", 255, ImageFont.truetype(BOLD, 48))))


def disk_with_hole():
    return mask_of(draw(80, 80, ("ellipse", (5, 5, 74, 74), 255), ("ellipse", (25, 25, 54, 54), 0)))


def on_the_border():
    return mask_of(draw(30, 20, ("rectangle", (0, 0, 9, 19), 255), ("rectangle", (20, 0, 29, 8), 255),
                        ("rectangle", (12, 12, 29, 19), 255)))


def touching_squares():
    return mask_of(draw(30, 20, ("rectangle", (2, 2, 9, 9), 255), ("rectangle", (10, 2, 17, 9), 255),
                        ("rectangle", (18, 10, 25, 17), 255)))


def anti_aliased_disk():
    big = draw(400, 400, ("ellipse", (40, 40, 360, 360), 255), ("ellipse", (150, 150, 250, 250), 0))
    return mask_of(big.resize((50, 50), Image.LANCZOS))


def thin_right_wall():
    """A frame whose right-hand wall is one pixel wide, and a ring one pixel wide inside its hole."""
    return mask_of(draw(60, 50, ("rectangle", (5, 5, 54, 44), 255), ("rectangle", (10, 10, 53, 39), 0),
                        ("ellipse", (18, 14, 40, 35), None, 255, 1)))


DRAWINGS = [bold_text, disk_with_hole, on_the_border, touching_squares, anti_aliased_disk, thin_right_wall]


def signed_area(ring):
    return 0.5 * sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]))


def pixel_sets(rings):
    return sorted(sorted({(int(x), int(y)) for x, y in r}) for r in rings)


@pytest.mark.parametrize("drawing", DRAWINGS)
def test_outlines_and_holes_match_opencv(drawing):
    cv2 = pytest.importorskip("cv2")
    mask = drawing()
    traced = find_external_contours(mask)
    outer = [r for r in traced if signed_area(r) > 0]
    holes = [r for r in traced if signed_area(r) < 0]
    assert len(outer) + len(holes) == len(traced)
    found, tree = cv2.findContours(mask, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
    cv_outer = [c[:, 0].tolist() for c, t in zip(found, tree[0]) if t[3] < 0]
    cv_holes = [c[:, 0].tolist() for c, t in zip(found, tree[0]) if t[3] >= 0]
    # Same boundary pixels, outline by outline; outlines clockwise on screen, holes counter-clockwise.
    assert pixel_sets(outer) == pixel_sets(cv_outer)
    assert pixel_sets(holes) == pixel_sets(cv_holes)
    # Holes and outlines nest as OpenCV nests them, and lie on the image (no shift, no flip).
    assert nesting(mask, traced) == opencv_nesting(mask)
    h_px, w_px = mask.shape
    for x, y in (p for r in traced for p in r):
        assert 0 <= x < w_px and 0 <= y < h_px and mask[int(y), int(x)]


def to_mm(ring, height):
    """Pixel centres to millimetres with y up."""
    return [((x + 0.5) / PPMM, (height - y - 0.5) / PPMM) for x, y in ring]


def replayed_feeds(program):
    feeds = rs274.feed_paths(program)
    assert all(len(f) == 2 for f in feeds)  # lines in, lines out
    return feeds


def traced_part(traced, shape):
    h_px, w_px = shape
    g = Geometry()
    for ring in traced:
        pts = to_mm(ring[:-1], h_px)
        g.move_to(*pts[0])
        for p in pts[1:]:
            g.line_to(*p)
        g.close_path()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return Part.from_geometry_multi_face(g, size_mm=(w_px / PPMM, h_px / PPMM))


def laser_program(part):
    return rs274.laser_program(contour(part, cut_side="centerline").ops)


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("drawing", [bold_text, disk_with_hole, on_the_border])
def test_traced_drawing_is_cut_where_its_pixels_are(drawing):
    mask = drawing()
    h_px, w_px = mask.shape
    traced = find_external_contours(mask)
    part = traced_part(traced, mask.shape)
    outer = [r for r in traced if signed_area(r) > 0]
    holes = [r for r in traced if signed_area(r) < 0]
    faces = [part.face(i).stock_region for i in part.face_ids]
    assert len(faces) == len(outer) and sum(len(f.islands) for f in faces) == len(holes)
    cut = MultiLineString(replayed_feeds(laser_program(part)))
    rings = MultiLineString([to_mm(r, h_px) for r in traced])
    assert cut.hausdorff_distance(rings) < 1e-3
    assert cut.length == pytest.approx(rings.length, abs=1e-3)
    # The cut runs through the boundary pixels' centres: inside the pixel region, and nowhere further than half
    # a pixel's diagonal from its edge (a flipped y, a shifted or mis-scaled drawing would be far off).
    ys, xs = np.nonzero(mask)
    pixels = unary_union([box(x / PPMM, (h_px - y - 1) / PPMM, (x + 1) / PPMM, (h_px - y) / PPMM)
                          for x, y in zip(xs, ys)])
    assert pixels.buffer(1e-6).contains(cut)
    assert pixels.boundary.hausdorff_distance(cut) <= math.sqrt(0.5) / PPMM + 1e-6


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
def test_hole_behind_a_wall_one_pixel_wide_is_cut():
    mask = frame("right")
    h_px = mask.shape[0]
    outline, ring = find_external_contours(mask)
    assert signed_area(outline) > 0 > signed_area(ring)
    cut = MultiLineString(replayed_feeds(laser_program(traced_part([outline, ring], mask.shape))))
    outline, ring = LineString(to_mm(outline, h_px)), LineString(to_mm(ring, h_px))
    assert cut.difference(outline.union(ring).buffer(1e-6)).length < 1e-6
    # The hole's ring is cut but where it runs through the wall's pixels with the outline: between the two
    # runs lies no area (a stroke one pixel wide), and neither is cut there.
    wall = LineString(to_mm([(22, 6), (22, 15)], h_px))  # the hole's rows
    assert ring.difference(cut.buffer(1e-6)).hausdorff_distance(wall) < 1e-5
    assert outline.difference(cut.buffer(1e-6)).hausdorff_distance(wall) < 1e-5


def premultiplied_bgra(rgba):
    a = rgba[..., 3:].astype(np.uint32)
    rgb = (rgba[..., :3].astype(np.uint32) * a + 127) // 255
    return np.concatenate([rgb[..., ::-1], a], axis=-1).astype(np.uint8).reshape(-1)


def logo_on_clear_ground(colour):
    """An anti-aliased ring and bar in one colour on a fully transparent ground, as a host hands it over."""
    big = draw(240, 160, ("ellipse", (20, 20, 140, 140), colour + (255,)), ("ellipse", (50, 50, 110, 110), colour + (0,)),
               ("rectangle", (160, 30, 220, 130), colour + (255,)), mode="RGBA", ground=colour + (0,))
    return premultiplied_bgra(np.asarray(big.resize((60, 40), Image.LANCZOS)))


def test_a_light_logo_on_a_clear_ground_traces_as_a_dark_one():
    black, white = logo_on_clear_ground((0, 0, 0)), logo_on_clear_ground((255, 255, 255))
    dark = convert.rgba_to_binary(black, 60, 40, 60)
    light = convert.rgba_to_binary(white, 60, 40, 60, invert=True)
    assert dark.sum() > 0 and find_external_contours(light) == find_external_contours(dark)
    # The faint edge of the light logo is light, not a dark ring to burn.
    assert not convert.rgba_to_binary(white, 60, 40, 60).any()


@pytest.mark.parametrize("image", [
    np.zeros((0, 0), np.uint8), np.zeros((0, 7), np.uint8), np.zeros((7, 0), np.uint8), np.zeros((1, 1), np.uint8),
    np.full((1, 1), 255, np.uint8), np.zeros((64, 64), np.uint8), np.full((64, 64), 255, np.uint8),
])
def test_degenerate_images_give_empty_or_whole_results(image):
    t0 = time.process_time()
    binary = preprocess.grayscale_to_binary(image, auto_threshold=False, invert=True)
    contours = find_external_contours(binary)
    hull = get_concave_hull(binary)
    h, w = image.shape
    if binary.any() and h * w > 1:
        # The whole image: one outline through its border pixels, and a hull around it.
        assert len(contours) == 1 and {(0.0, 0.0), (w - 1.0, h - 1.0)} <= set(contours[0]) and hull is not None
    else:
        assert contours == [] and hull is None
    assert preprocess.get_component_areas(binary) == ([h * w] if binary.any() else [])
    assert time.process_time() - t0 < 5.0


def gamma(n):
    """A one-pixel line down the left and one along the top, meeting at a corner pixel left out."""
    img = np.zeros((n + 3, n + 3), np.uint8)
    img[1, 2:n + 2] = 1
    img[2:n + 2, 1] = 1
    return img


def lines(w, h, *segments, width=1):
    return mask_of(draw(w, h, *(("line", xy, 255, width) for xy in segments)))


def thin_text():
    return mask_of(draw(130, 20, ("text", (2, 2), "Tolvik laser 8&@", 255, ImageFont.truetype("DejaVuSans.ttf", 11))))


def noise(p):
    return (np.random.default_rng(int(p * 10)).random((40, 50)) < p).astype(np.uint8)


@pytest.mark.parametrize("image", [np.array([[0, 1, 0], [1, 0, 1]], np.uint8), gamma(40), gamma(1600),
                                   lines(40, 40, (5, 5, 35, 5), (5, 5, 5, 35), (5, 5, 35, 35)),
                                   lines(40, 40, (5, 5, 35, 5), *((x, 5, x, 30) for x in range(5, 36, 5)))],
                         ids=["vee", "gamma", "long gamma", "star", "comb"])
def test_one_pixel_strokes_trace_as_one_outline(image):
    t0 = time.process_time()
    contours = find_external_contours(image)
    pixels = {(x, y) for y, x in zip(*np.nonzero(image))}
    assert len(contours) == 1
    assert {(int(x), int(y)) for x, y in contours[0]} == pixels
    # Out along each stroke and back: about twice the pixels, however the strokes hang from the start.
    assert len(contours[0]) <= 2 * len(pixels)
    assert time.process_time() - t0 < 1.0


def nesting(image, loops):
    """Each loop as (its pixels, whether it rings a hole) with the same of the loop it lies in, or None.

    A hole's loop lies in the outline of the region round it; an outline lies in the loop round the hole its
    region sits in. Regions (8-connected) and holes (4-connected background) are read off the image by OpenCV;
    a hole loop starts right of a pixel of its hole.
    """
    import cv2

    pad = np.pad(image, 1)
    _, region = cv2.connectedComponents(pad, connectivity=8)
    _, ground = cv2.connectedComponents((pad == 0).astype(np.uint8), connectivity=4)
    keys = [(frozenset((int(x), int(y)) for x, y in r), signed_area(r) < 0) for r in loops]
    outline_of, ring_of = {}, {}
    for k, r in zip(keys, loops):
        regions = {region[y + 1, x + 1] for x, y in k[0]}
        assert len(regions) == 1  # a loop keeps to one region
        (outline_of if not k[1] else ring_of).setdefault(
            regions.pop() if not k[1] else ground[int(r[0][1]) + 1, int(r[0][0])], []).append(k)
    assert all(len(v) == 1 for v in outline_of.values()) and all(len(v) == 1 for v in ring_of.values())
    assert ground[0, 0] not in ring_of  # the ground round the image is no hole
    out = []
    for k, r in zip(keys, loops):
        x0, y0 = int(r[0][0]), int(r[0][1])
        if k[1]:
            out.append((k, outline_of[region[y0 + 1, x0 + 1]][0]))
        else:
            out.append((k, ring_of.get(ground[y0 + 1, x0], [None])[0]))
    return Counter(out)


def opencv_nesting(image):
    import cv2

    found, tree = cv2.findContours(image, cv2.RETR_TREE, cv2.CHAIN_APPROX_NONE)
    if tree is None:
        return Counter()
    tree = tree[0]

    def key(i):
        depth, p = 0, tree[i][3]
        while p >= 0:
            depth, p = depth + 1, tree[p][3]
        return frozenset(map(tuple, found[i][:, 0].tolist())), depth % 2 == 1

    # A lone pixel is no loop.
    return Counter((key(i), key(tree[i][3]) if tree[i][3] >= 0 else None)
                   for i in range(len(found)) if len(found[i]) > 1)


def frame(*thin):
    """A 20 x 16 frame round a 12 x 8 hole, with walls one pixel wide on the named sides and three elsewhere."""
    img = np.zeros((22, 26), np.uint8)
    img[3:19, 3:23] = 1
    top, bottom, left, right = (1 if side in thin else 3 for side in ("top", "bottom", "left", "right"))
    img[3 + top:19 - bottom, 3 + left:23 - right] = 0
    return img


def checkerboard(cell, n=24):
    yy, xx = np.mgrid[0:n, 0:n]
    return (((yy // cell) + (xx // cell)) % 2).astype(np.uint8)


def small_text(size, font="DejaVuSans.ttf"):
    return mask_of(draw(size * 12, size * 2, ("text", (2, 1), "Tolvik 8&@ B0gQ%", 255, ImageFont.truetype(font, size))))


def nested_rings(width):
    return mask_of(draw(80, 80, *(("ellipse", (3 + 6 * i, 3 + 6 * i, 76 - 6 * i, 76 - 6 * i), None, 255, width)
                                  for i in range(6))))


def random_masks(count=300):
    rng = np.random.default_rng(3)
    return [(rng.random(rng.integers(2, 16, 2)) < rng.uniform(0.2, 0.85)).astype(np.uint8) for _ in range(count)]


BORDERS = {
    "L": lines(60, 60, (5, 50, 5, 5), (5, 50, 50, 50)),
    "V": lines(60, 60, (5, 5, 30, 50), (30, 50, 55, 5)),
    "cross": lines(60, 60, (5, 30, 55, 30), (30, 5, 30, 55)),
    "comb": lines(60, 40, (5, 35, 55, 35), *((x, 5, x, 35) for x in range(5, 56, 6))),
    "diagonals": lines(60, 60, (5, 5, 55, 55), (5, 55, 20, 40), (40, 20, 55, 5)),
    "ring 1": mask_of(draw(60, 60, ("ellipse", (5, 5, 55, 55), None, 255, 1))),
    "ring 2": mask_of(draw(60, 60, ("ellipse", (5, 5, 55, 55), None, 255, 2))),
    **{f"frame thin {side}": frame(side) for side in ("top", "bottom", "left", "right")},
    "frame thin all round": frame("top", "bottom", "left", "right"),
    "nested rings 1": nested_rings(1), "nested rings 2": nested_rings(2),
    "nested squares 1": mask_of(draw(80, 80, *(("rectangle", (3 + 5 * i, 3 + 5 * i, 76 - 5 * i, 76 - 5 * i), None,
                                                255, 1) for i in range(7)))),
    **{f"checkerboard {c}": checkerboard(c) for c in (1, 2, 3)},
    "thin text": thin_text(), **{f"text {s}": small_text(s) for s in (6, 8, 10)},
    "bold text 7": small_text(7, BOLD), "serif text 9": small_text(9, "DejaVuSerif.ttf"),
    **{f"noise {p}": noise(p) for p in (0.2, 0.5, 0.7)},
}


@pytest.mark.parametrize("image", BORDERS.values(), ids=BORDERS.keys())
def test_borders_and_nesting_match_opencv(image):
    pytest.importorskip("cv2")
    # Every border OpenCV finds, outline or hole, is traced once, along the same pixels, and lies in the same
    # loop; a hole behind a wall one pixel wide (whose pixels lie on another border too) is no exception.
    assert nesting(image, find_external_contours(image)) == opencv_nesting(image)


def test_borders_and_nesting_of_random_masks_match_opencv():
    pytest.importorskip("cv2")
    for image in random_masks():
        assert nesting(image, find_external_contours(image)) == opencv_nesting(image), image.tolist()


def test_shrinkwrap_outline_is_centred_on_its_content():
    img = np.zeros((20, 40), np.uint8)
    img[5:15, 10:30] = 255  # pixel squares x 10..30, y 5..15 (mm, y up) at 1 px/mm
    part = Part(size_mm=(40.0, 20.0))
    part.image = img
    ops = shrinkwrap(part, gravity=0.0).ops
    pts = [ops.endpoint(i) for i in range(len(ops)) if ops.command_type(i).name in ("MOVE_TO", "LINE_TO")]
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    inset = (min(xs) - 10, 30 - max(xs), min(ys) - 5, 15 - max(ys))  # left, right, bottom, top
    # Through the centres of the content's border pixels, half a pixel in on every side.
    assert inset == pytest.approx((0.5,) * 4)
