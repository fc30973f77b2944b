"""Text from the system fonts down the road to the machine, judged by tools that are not this one: the filled
outlines against FreeType's own rendering (Pillow), the counters of the letters as holes, and the cut path of a
part made of the letters as LinuxCNC's interpreter replays its program."""
import shutil
import subprocess

import numpy as np
import pytest
from PIL import Image, ImageDraw, ImageFont
from shapely.geometry import LineString, MultiLineString, Point, Polygon

from tolvik.geo import Bezier, Line, Matrix, Move
from tolvik.geo.shape.text import FontConfig, text_to_geometry
from tolvik.ops.assembly.contour import contour
from tolvik.ops.part import Part

from tests import rs274

LETTERS = "aBgO8&%@i"  # counters, a counter inside a counter (@), pieces apart (%, i)
ACCENTED = "éÅçñ ßøæ ΩπЖЯשל"
SCRIPT = "Dancing Script"  # cubic outlines whose strokes overlap (filled by the nonzero rule)


def font_file(family):
    """The installed file of the family; skips when the family is not installed."""
    if shutil.which("fc-match") is None:
        pytest.skip("fc-match is not installed")
    found, path = subprocess.check_output(["fc-match", "-f", "%{family}\n%{file}", family], text=True).split("\n")
    if family not in found.split(","):
        pytest.skip(f"the font {family} is not installed")
    return path


def rings_of(g, steps=48):
    """The closed rings of an outline, its cubic curves sampled finely here (not by the engine)."""
    rings, cur = [], None
    for c in g.data:
        if isinstance(c, Move):
            if cur:
                rings.append(np.array(cur))
            cur = [c.end[:2]]
        elif isinstance(c, Line):
            cur.append(c.end[:2])
        else:
            assert isinstance(c, Bezier)
            p = np.array([cur[-1], c.control1[:2], c.control2[:2], c.end[:2]])
            t = np.linspace(0, 1, steps + 1)[1:, None]
            cur.extend((1 - t) ** 3 * p[0] + 3 * (1 - t) ** 2 * t * p[1] + 3 * (1 - t) * t * t * p[2] + t ** 3 * p[3])
    if cur:
        rings.append(np.array(cur))
    return rings


def signed_area(r):
    x, y = r[:, 0], r[:, 1]
    return 0.5 * float(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y))


def winding(rings, px_per_mm, x0, y_top, shape):
    """Winding number of every pixel: each ring filled and added with the sign of its turn."""
    acc = np.zeros(shape, np.int32)
    for r in rings:
        pts = np.stack([(r[:, 0] - x0) * px_per_mm, (y_top - r[:, 1]) * px_per_mm], 1)
        (c0, r0), (c1, r1) = np.floor(pts.min(0)).astype(int), np.ceil(pts.max(0)).astype(int) + 1
        im = Image.new("1", (c1 - c0, r1 - r0), 0)  # the ring's own box
        ImageDraw.Draw(im).polygon([tuple(p) for p in pts - (c0, r0)], fill=1)
        acc[r0:r1, c0:c1] += int(np.sign(signed_area(r))) * np.array(im, np.int32)
    return acc


def filled(rings):
    """The area the rings enclose by the nonzero rule, as shapely reads it (depth parity of nested rings)."""
    polys = sorted((Polygon(r) for r in rings if abs(signed_area(r)) > 0), key=lambda p: -p.area)
    area = Polygon()
    for p in polys:  # outer rings before the rings they hold
        depth = sum(q.contains(p.representative_point()) and q.area > p.area for q in polys if q is not p)
        area = area.union(p.buffer(0)) if depth % 2 == 0 else area.difference(p.buffer(0))
    return area


@pytest.mark.parametrize("family, text", [("DejaVu Sans", LETTERS), ("DejaVu Sans", ACCENTED),
                                          ("DejaVu Serif", "Qg&ÿ€"), (SCRIPT, "aBgO8&")])
def test_filled_outline_matches_freetype_rendering(family, text):
    """The outline filled at 40 px/mm (1,000 px per em) against the font rasterised by FreeType at the pen
    positions of the layout: same scale, baseline at y = 0, y up, counters open, advances as the font's.
    What is left (0.8 to 1.1 %) is FreeType's hinting and whole-pixel placement."""
    path = font_file(family)
    size, res, margin = 72.0, 40.0, 3.0
    cfg = FontConfig(family, size)
    ascent, descent, _ = cfg.get_font_metrics()
    width = cfg.get_text_width(text)
    x0, y_top = -margin, ascent + margin
    shape = (int((ascent - descent + 2 * margin) * res), int((width + 2 * margin) * res))
    # Coverage of each pixel, from a fill at twice the resolution, against FreeType's antialiased coverage.
    fine = winding(rings_of(text_to_geometry(text, cfg)), 2 * res, x0, y_top, (2 * shape[0], 2 * shape[1])) != 0
    ours = fine.reshape(shape[0], 2, shape[1], 2).mean(axis=(1, 3))

    font = ImageFont.truetype(path, size=size * 25.4 / 72 * res, layout_engine=ImageFont.Layout.BASIC)
    im = Image.new("L", (shape[1], shape[0]), 0)
    draw = ImageDraw.Draw(im)
    for i, ch in enumerate(text):
        draw.text(((cfg.get_text_position(text, i) - x0) * res, y_top * res), ch, fill=255, font=font, anchor="ls")
    theirs = np.array(im) / 255.0
    assert np.minimum(ours, theirs).sum() / np.maximum(ours, theirs).sum() > 0.98

    # The pen moves by the font's advances (no kerning): FreeType's, within a pixel at 4,096 px per em.
    big = ImageFont.truetype(path, size=4096, layout_engine=ImageFont.Layout.BASIC)
    mm_per_px = size * 25.4 / 72 / 4096
    for ch in set(text):
        assert cfg.get_text_width(ch) / mm_per_px == pytest.approx(big.getlength(ch), abs=1.0)


@pytest.mark.parametrize("family", ["DejaVu Sans", "DejaVu Serif", SCRIPT])
def test_counters_turn_against_their_letters(family):
    font_file(family)
    rings = rings_of(text_to_geometry(LETTERS, FontConfig(family, 30.0)))
    polys = [Polygon(r) for r in rings]
    turn = {}
    for r, p in zip(rings, polys):
        depth = sum(q.contains(p.representative_point()) and q.area > p.area for q in polys if q is not p)
        turn.setdefault(depth % 2, set()).add(np.sign(signed_area(r)))
    # Solids all turn one way, counters (and a's bowl in the @) the other.
    assert len(turn[0]) == len(turn[1]) == 1 and turn[0] != turn[1]


def replayed_cuts(program):
    """The feed moves of the program as the interpreter replays them, arcs flattened finely."""
    return rs274.feed_paths(program)


def program_of(g):
    part = Part.from_geometry_multi_face(g, size_mm=(800.0, 400.0))
    return part, rs274.laser_program(contour(part, cut_side="centerline").ops)


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("family, text, size", [("DejaVu Sans", LETTERS, 30.0), ("DejaVu Serif", "Ωé" + LETTERS[:3], 20.0),
                                                (SCRIPT, "Bg8", 30.0), ("DejaVu Sans", "i8", 2.0),
                                                ("DejaVu Sans", "O&", 1000.0)])
def test_letters_cut_along_their_outlines(family, text, size):
    font_file(family)
    g = text_to_geometry(text, FontConfig(family, size))
    g.transform(Matrix.translation(10.0, 20.0))
    area = filled(rings_of(g, 96))
    part, program = program_of(g)
    # Each letter (and each piece of %, i) is one face; letters that ran into each other would merge.
    pieces = len(getattr(area, "geoms", [area]))
    assert len(part.face_ids) == pieces

    cuts = replayed_cuts(program)
    tol = 0.011 + 2e-6 * size  # the contour's flattening (0.01 mm), the program's 3 decimals, the fitted arcs
    outline = area.boundary
    points = np.concatenate([np.array(c) for c in cuts])
    assert max(outline.distance(Point(p)) for p in points[:: max(1, len(points) // 3000)]) < tol
    assert outline.hausdorff_distance(MultiLineString([LineString(c) for c in cuts])) < tol


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
@pytest.mark.parametrize("text", ["", " \n\t", "\U0010fffd", "A"])
def test_text_without_outlines_gives_a_program_without_cuts(text):
    font_file("DejaVu Sans")
    size = 10.0 if text != "A" else 0.0
    g = text_to_geometry(text, FontConfig("DejaVu Sans", size))
    assert len(g) == 0
    _, program = program_of(g)
    assert replayed_cuts(program) == []
