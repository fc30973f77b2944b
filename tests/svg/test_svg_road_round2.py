"""Drawings as laser, plotter and drawing programs write them, taken the README's way (svg_page_mapping, the
merged reader) and judged by resvg's rendering of the same text.

Stroked drawings are compared as a cutter takes them: every imported path lies on what the renderer strokes,
and everything it strokes lies on an imported path (hidden layers are not cut, visible ones all are). Filled
drawings are compared by area as in test_conformance. One laser drawing goes on through
``Part.from_geometry_multi_face`` and ``contour`` to G-code, which LinuxCNC's ``rs274`` replays: the beam runs
on the rendered outlines and on all of them.
"""
import io
import math
import warnings

import numpy as np
import pytest

resvg_py = pytest.importorskip("resvg_py")
Image = pytest.importorskip("PIL.Image")
shapely = pytest.importorskip("shapely")
from shapely.geometry import LineString, MultiLineString  # noqa: E402

from tests import rs274  # noqa: E402
from tests.svg.test_conformance import imported, raster  # noqa: E402
from tolvik.geo import Matrix  # noqa: E402
from tolvik.ops import Ops  # noqa: E402
from tolvik.ops.assembly.contour import contour  # noqa: E402
from tolvik.ops.part import Part  # noqa: E402
from tolvik.svg import svg_page_mapping, svg_string_to_geometry  # noqa: E402

PX = 0.2  # mm per pixel
UU = 25.4 / 96
INK_NS = ('xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
          'xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" '
          'xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"')

# Inkscape, a laser job: a locked cut layer moved by its transform, clones, a layer switched off, a group
# hidden by visibility with one child shown again, guides hidden by a class rule and by hand.
INKSCAPE_LASER = f"""<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- Created with Inkscape (http://www.inkscape.org/) -->
<svg width="120mm" height="80mm" viewBox="0 0 120 80" version="1.1" id="svg1" {INK_NS}>
  <sodipodi:namedview id="namedview1" inkscape:document-units="mm"/>
  <style id="style1">.guide {{ display: none }}</style>
  <defs id="defs1"><circle id="hole" cx="0" cy="0" r="4"
     style="fill:none;stroke:#ff0000;stroke-width:0.2"/></defs>
  <g inkscape:label="Cut" inkscape:groupmode="layer" id="layer1" sodipodi:insensitive="true"
     transform="translate(5,5)" style="display:inline;fill:none;stroke:#ff0000;stroke-width:0.2">
    <rect id="rect1" width="50" height="30" x="5" y="5" ry="3"/>
    <path id="path1" d="m 70,5 h 30 a5,5 0 0 1 5,5 v 20 a5 5 0 01-5 5 h-30 a5,5 0 0,1 -5,-5 V10 A5 5 0 0170 5 z"/>
    <use xlink:href="#hole" transform="translate(15,20)"/>
    <use href="#hole" x="45" y="20"/>
    <polygon points="10,45 50,45 30,65 10,65 30"/>
  </g>
  <g inkscape:label="Engrave" inkscape:groupmode="layer" id="layer2" style="display:none">
    <rect width="100" height="60" x="10" y="10" style="fill:none;stroke:#0000ff;stroke-width:0.2"/>
  </g>
  <g inkscape:label="Parts" inkscape:groupmode="layer" id="layer3" style="fill:none;stroke:#000000;stroke-width:0.3">
    <g style="visibility:hidden">
      <circle cx="90" cy="60" r="12"/>
      <circle cx="90" cy="60" r="6" style="visibility:visible"/>
    </g>
    <rect class="guide" x="0" y="0" width="120" height="80"/>
    <rect x="60" y="45" width="10" height="20" style="/* off for now */ display:none"/>
  </g>
</svg>
"""

# vpype: plotter layers of lines, polylines and paths in px user units on an A5 page.
VPYPE = ('<?xml version="1.0" encoding="utf-8" ?>\n<svg xmlns="http://www.w3.org/2000/svg" '
         'xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" baseProfile="tiny" height="14.8cm" '
         'version="1.2" viewBox="0 0 793.7007874015749 559.3700787401575" width="21.0cm"><defs/>'
         '<g fill="none" id="layer1" inkscape:groupmode="layer" inkscape:label="1" stroke="#0000ff" '
         'style="display:inline">'
         + "".join(f'<line x1="{40 + 7 * k}" x2="{300 - 5 * k}" y1="{50 + 3 * k}" y2="{400 - 4 * k}"/>'
                   for k in range(40))
         + '<polyline points="400,50 500,80 450,200 600,250 550,400"/></g><g fill="none" id="layer2" '
           'inkscape:groupmode="layer" inkscape:label="2" stroke="#ff0000" style="display:inline">'
           '<path d="M420 420C480 360 560 360 620 420S740 480 760 420"/><path d="M100 450l50 0 0 50-50 0z"/></g>'
           '</svg>')

# LightBurn: one group per cut colour in mm user units, hairline strokes.
LIGHTBURN = """<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="120mm" height="80mm" viewBox="0 0 120 80">
<g id="C00" stroke="#000000" fill="none" stroke-width="0.1">
<path d="M10,10 L110,10 L110,70 L10,70 Z"/>
<path d="M60,40 m-15,0 a15,15 0 1,0 30,0 a15,15 0 1,0 -30,0"/>
</g>
<g id="C01" stroke="#0000FF" fill="none" stroke-width="0.1">
<polyline points="20,20 30,25 40,20 50,25"/>
<line x1="20" y1="60" x2="100" y2="60"/>
</g>
</svg>
"""

STROKED = {"Inkscape laser job": INKSCAPE_LASER, "vpype plot": VPYPE, "LightBurn export": LIGHTBURN}


def strokes(svg):
    """What resvg strokes, any coverage counted (hairlines included)."""
    png = resvg_py.svg_to_bytes(svg_string=svg, dpi=96.0, zoom=UU / PX)
    return np.asarray(Image.open(io.BytesIO(bytes(png))).convert("RGBA"))[:, :, 3] > 0


def grown(mask, n):
    out = mask.copy()
    for _ in range(n):
        g = out.copy()
        g[1:] |= out[:-1]
        g[:-1] |= out[1:]
        g[:, 1:] |= out[:, :-1]
        g[:, :-1] |= out[:, 1:]
        out = g
    return out


def dense(lines, step=PX / 2):
    pts = []
    for ln in lines:
        ls = LineString(ln)
        n = max(2, int(ls.length / step) + 1)
        pts.append(np.array([ls.interpolate(t, normalized=True).coords[0] for t in np.linspace(0, 1, n)]))
    return np.concatenate(pts)


def on_mask(mask, pts, page_h):
    rows, cols = mask.shape
    i = np.clip((pts[:, 0] / PX).astype(int), 0, cols - 1)
    j = np.clip(((page_h - pts[:, 1]) / PX).astype(int), 0, rows - 1)
    return mask[j, i]


def drawn_points(mask, page_h):
    j, i = np.nonzero(mask)
    return shapely.points((i + 0.5) * PX, page_h - (j + 0.5) * PX)


@pytest.mark.parametrize("svg", STROKED.values(), ids=STROKED.keys())
def test_stroked_drawing_imports_the_paths_a_renderer_strokes(svg):
    sx, sy, offset, (w, h) = svg_page_mapping(svg)
    g = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy).transform(Matrix.translation(*offset))
    lines = [np.array(s)[:, :2] for s in g.linearize(0.01).segments() if len(s) >= 2]
    drawn = strokes(svg)
    # (resvg rounds up a size a float rounding above whole pixels: 601 columns for 120 mm)
    assert drawn.shape[1] * PX == pytest.approx(w, abs=PX * 1.001)
    assert drawn.shape[0] * PX == pytest.approx(h, abs=PX * 1.001)
    # Every imported path is stroked (a pixel's slack), so nothing hidden is cut ...
    assert on_mask(grown(drawn, 1), dense(lines), h).all()
    # ... and every stroke lies on an imported path, so nothing visible is lost.
    near = shapely.dwithin(MultiLineString(lines), drawn_points(drawn, h), 0.3 + 2 * PX)
    assert near.all(), f"{np.count_nonzero(~near)} stroked pixels far from any imported path"


NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'

# Illustrator: namespace entities in the DOCTYPE, class rules in CDATA, a hidden layer by class, a symbol
# placed through a mirroring matrix, a compound path drawn with shorthand curves.
ILLUSTRATOR = """<?xml version="1.0" encoding="utf-8"?>
<!-- Generator: Adobe Illustrator 27.0.0, SVG Export Plug-In . SVG Version: 6.00 Build 0)  -->
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [
\t<!ENTITY ns_extend "http://ns.adobe.com/Extensibility/1.0/">
\t<!ENTITY ns_ai "http://ns.adobe.com/AdobeIllustrator/10.0/">
\t<!ENTITY ns_svg "http://www.w3.org/2000/svg">
\t<!ENTITY ns_xlink "http://www.w3.org/1999/xlink">
]>
<svg version="1.1" id="Layer_1" xmlns:x="&ns_extend;" xmlns:i="&ns_ai;" xmlns="&ns_svg;" xmlns:xlink="&ns_xlink;"
\t x="0px" y="0px" width="283.46px" height="226.77px" viewBox="0 0 283.46 226.77"
\t style="enable-background:new 0 0 283.46 226.77;" xml:space="preserve">
<style type="text/css">
<![CDATA[
\t.st0{fill:#FF0000;}
\t.st2{display:none;}
\t.st3{fill:#1D1D1B;}
]]>
</style>
<symbol  id="star" viewBox="-25 -25 50 50">
\t<polygon class="st3" points="0,-25 7,-8 24,-8 10,3 15,20 0,10 -15,20 -10,3 -24,-8 -7,-8 "/>
</symbol>
<g id="Cut">
\t<rect x="20.5" y="20.5" class="st0" width="100" height="60"/>
\t<circle class="st0" cx="200" cy="50.5" r="30.2"/>
\t<path class="st3" d="M30,120c0-11,9-20,20-20s20,9,20,20s-9,20-20,20S30,131,30,120z M40,120c0,5.5,4.5,10,10,10
\t\ts10-4.5,10-10s-4.5-10-10-10S40,114.5,40,120z"/>
\t<use xlink:href="#star"  width="50" height="50" x="-25" y="-25" transform="matrix(1.2 0 0 -1.2 200 150)"
\t\t style="overflow:visible;"/>
</g>
<g id="Hidden" class="st2">
\t<rect x="0" y="0" class="st3" width="283.46" height="226.77"/>
</g>
</svg>
"""

# CorelDRAW: 1/100 mm user units, class rules, the compound path's hole drawn the same way round (evenodd).
CORELDRAW = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<!-- Creator: CorelDRAW 2021 (64-Bit) -->
<svg xmlns="http://www.w3.org/2000/svg" xml:space="preserve" width="100mm" height="80mm" version="1.1"
 style="shape-rendering:geometricPrecision; fill-rule:evenodd; clip-rule:evenodd" viewBox="0 0 10000 8000"
 xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:xodm="http://www.corel.com/coreldraw/odm/2003">
 <defs><style type="text/css"><![CDATA[
    .fil0 {fill:#2B2A29}
    .fil1 {fill:#E31E24;fill-rule:nonzero}
 ]]></style></defs>
 <g id="Layer_x0020_1">
  <metadata id="CorelCorpID_0Corel-Layer"/>
  <path class="fil0" d="M1000 1000l3000 0 0 2000 -3000 0 0 -2000zm500 500l0 1000 2000 0 0 -1000 -2000 0z"/>
  <polygon class="fil1" points="6000,1000 9000,1000 7500,4000 "/>
  <ellipse class="fil0" cx="3000" cy="6000" rx="1500" ry="1000"/>
 </g>
</svg>
"""

# Affinity Designer: a page of 100% size (its viewBox in px), nested matrices, rgb() fills in style.
AFFINITY = """<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<svg width="100%" height="100%" viewBox="0 0 189 113" version="1.1" xmlns="http://www.w3.org/2000/svg"
 xmlns:xlink="http://www.w3.org/1999/xlink" xml:space="preserve" xmlns:serif="http://www.serif.com/"
 style="fill-rule:evenodd;clip-rule:evenodd;stroke-linejoin:round;stroke-miterlimit:2;">
    <g id="Layer1" serif:id="Layer 1" transform="matrix(1,0,0,1,-10,-20)">
        <rect x="20" y="30" width="60" height="40" style="fill:rgb(235,235,235);"/>
        <g transform="matrix(0.5,0,0,0.5,100,30)"><circle cx="60" cy="60" r="50" style="fill:rgb(255,0,0);"/></g>
        <path d="M150,30L190,30L170,70Z" style="fill:rgb(0,0,255);"/>
    </g>
</svg>
"""

# Path data as editors and hand-written files pack it: arc flags without separators, exponents, implicit
# repeats of every command, negative and zero radii, odd coordinate counts, transform lists.
PACKED = (f'<svg {NS} width="100mm" height="100mm" viewBox="0 0 100 100">'
          '<path d="M10 10h20a10 10 0 00-10 10a5 5 0 1110 0l0 20a10 10 0 01-.5.5z"/>'
          '<path d="M5e1 1e1l2e1 0 0 2.5e+1-2e1-0.0e0z M75.5.5h1e1v1E1h-10z"/>'
          '<path d="M10 60 30 60 30 70 10 70z m0 15 h10 10 v10 10 h-20z"/>'
          '<path d="M50 60 A -10 -10 0 0 1 70 60 Z M75 60 H95 A0 10 0 0 1 95 80 H75 Z"/>'
          '<polygon points="50,85 70,85 70,95 60"/>'
          '<rect x="80" y="85" width="10" height="10" transform="rotate(45 85 90) skewX(10),scale(.8)"/></svg>')

FILLED = {"Illustrator export": ILLUSTRATOR, "CorelDRAW export": CORELDRAW, "Affinity export": AFFINITY,
          "packed path data": PACKED}


@pytest.mark.parametrize("svg", FILLED.values(), ids=FILLED.keys())
def test_filled_drawing_imports_as_rendered(svg):
    ours, (w, h) = imported(svg)
    png = resvg_py.svg_to_bytes(svg_string=svg, dpi=96.0, zoom=UU / PX)
    theirs = np.asarray(Image.open(io.BytesIO(bytes(png))).convert("RGBA"))[:, :, 3] >= 128
    rows, cols = theirs.shape
    assert cols * PX == pytest.approx(w, abs=PX) and rows * PX == pytest.approx(h, abs=PX)
    diff = np.count_nonzero(raster(ours, cols, rows, h) != theirs) * PX * PX
    assert diff <= 0.5 * PX * ours.length + 1.0, f"{diff:.1f} mm2 differ"


KERF = 0.1
LASER, CONTEXT = rs274.laser_dialect(), rs274.LASER_CONTEXT


@pytest.mark.skipif(not rs274.installed(), reason="LinuxCNC's rs274 is not installed")
def test_laser_job_from_inkscape_cuts_every_visible_outline_and_nothing_hidden():
    from tests.ops.test_laser_road import rs274_runs

    svg = INKSCAPE_LASER
    sx, sy, offset, size = svg_page_mapping(svg)
    g = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy).transform(Matrix.translation(*offset))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        part = Part.from_geometry_multi_face(g, size_mm=size)
    job = Ops()
    job.job_start()
    job.set_power(0.8)
    job.set_feed_rate(1500)
    job.extend(contour(part, offset_mm=KERF, cut_side="outside").ops)
    job.job_end()
    job.optimize_travel()
    runs = rs274_runs(job.to_gcode(LASER, CONTEXT)["text"])
    lit = dense([r for r in runs if len(r) >= 2])
    drawn = strokes(svg)
    h = size[1]
    # The beam runs on the rendered strokes, a kerf and a pixel beside them at most ...
    assert on_mask(grown(drawn, math.ceil(KERF / PX) + 1), lit, h).all()
    # ... and along all of them: the hidden layer, group and guides give no cut, no outline is missed.
    near = shapely.dwithin(MultiLineString([LineString(r) for r in runs if len(r) >= 2]), drawn_points(drawn, h),
                           0.15 + KERF + 2 * PX)
    assert near.all(), f"{np.count_nonzero(~near)} stroked pixels not cut"
