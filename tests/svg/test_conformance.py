"""Drawings as drawing programs write them, imported on the README's road (svg_page_mapping, the
merged reader, Part.from_geometry_multi_face) and compared, as filled area in millimetres with y up,
with resvg's rendering of the same text: the area where one is filled and the other not must stay
under half a pixel (0.1 mm) along the outline's length plus 1 mm2. Where the resvg build at hand
does not read a feature (rem, ch, viewport units and Q, CSS transform), the expected area is
written out from the lengths by hand and compared the same way."""
import io
import math
import warnings

import numpy as np
import pytest

resvg_py = pytest.importorskip("resvg_py")
Image = pytest.importorskip("PIL.Image")
shapely = pytest.importorskip("shapely")
from shapely import affinity  # noqa: E402
from shapely.geometry import Point, Polygon, box  # noqa: E402

from tolvik.geo import Matrix  # noqa: E402
from tolvik.ops.part import Part  # noqa: E402
from tolvik.svg import svg_page_mapping, svg_string_to_geometry  # noqa: E402

PX = 0.2  # mm per pixel of the comparison
NS = 'xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
MM100 = 'width="100mm" height="100mm" viewBox="0 0 100 100"'
DOCTYPE = ('<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" '
           '"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">\n')


def page(body, root=MM100, head=""):
    return f"{head}<svg {NS} {root}>{body}</svg>"


def layers(second_attrs, head=""):
    """Two layers as a drawing program writes them, the second one hidden by `second_attrs`."""
    return page('<g id="layer1"><rect x="10" y="10" width="30" height="20"/></g>'
                f'<g id="layer2" {second_attrs}><rect x="10" y="50" width="80" height="20"/></g>', head=head)


# Expected areas written out by hand (mm, y up, 100 mm pages of 1 mm user units: y_up = 100 - y).
def rect_up(x, y, w, h, page_h=100.0):
    return box(x, page_h - y - h, x + w, page_h - y)


UU = 25.4 / 96  # mm per px; 100 mm = 377.95 px

INKSCAPE = """<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- Created with Inkscape (http://www.inkscape.org/) -->
<svg width="120mm" height="80mm" viewBox="0 0 120 80" version="1.1" id="svg5"
   inkscape:version="1.2.2 (b0a8486541, 2022-12-01)" sodipodi:docname="drawing.svg"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns:xlink="http://www.w3.org/1999/xlink" xmlns="http://www.w3.org/2000/svg" xmlns:svg="http://www.w3.org/2000/svg">
  <sodipodi:namedview id="namedview7" pagecolor="#ffffff" inkscape:document-units="mm" inkscape:current-layer="layer1"/>
  <defs id="defs2">
    <linearGradient inkscape:collect="always" id="linearGradient1">
      <stop style="stop-color:#ff0000;stop-opacity:1;" offset="0" id="stop1"/>
      <stop style="stop-color:#0000ff;stop-opacity:1;" offset="1" id="stop2"/>
    </linearGradient>
    <linearGradient inkscape:collect="always" xlink:href="#linearGradient1" id="linearGradient3" x1="60" y1="10"
       x2="100" y2="30" gradientUnits="userSpaceOnUse"/>
  </defs>
  <g inkscape:label="Cut outline" inkscape:groupmode="layer" id="layer1" transform="translate(-10.5,-20.25)">
    <rect
       style="fill:#000000;fill-opacity:1;stroke:none;stroke-width:0.264583;stroke-linejoin:round;paint-order:stroke"
       id="rect111" width="40" height="25" x="15.5" y="25.25" ry="4.5"/>
    <path style="fill:#000000;stroke:none;stroke-width:0.264583" id="path222" sodipodi:type="arc"
       sodipodi:cx="80.5" sodipodi:cy="40.25" sodipodi:rx="12" sodipodi:ry="12" sodipodi:start="0"
       sodipodi:end="6.2831853" sodipodi:open="true" sodipodi:arc-type="arc"
       d="M 92.5,40.25 A 12,12 0 0 1 80.5,52.25 12,12 0 0 1 68.5,40.25 12,12 0 0 1 80.5,28.25
          12,12 0 0 1 92.5,40.25 Z"/>
    <path style="fill:url(#linearGradient3);fill-opacity:1;stroke:none" d="m 20.5,70.25 h 30 l -15,20 z" id="path333"
       sodipodi:nodetypes="cccc"/>
  </g>
  <g inkscape:groupmode="layer" id="layer2" inkscape:label="Clones">
    <use x="0" y="0" xlink:href="#rect111" id="use444" transform="translate(60,30)" width="100%" height="100%"/>
    <use href="#path333" transform="translate(70,-40)"/>
  </g>
  <g inkscape:groupmode="layer" id="layer3" inkscape:label="Guides" style="display:none">
    <rect x="0" y="0" width="120" height="80" style="fill:#00ff00"/>
  </g>
</svg>
"""

# LibreOffice Draw: every shape beside an invisible bounding box (fill and stroke none).
LIBREOFFICE = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">
<svg version="1.2" width="210mm" height="148mm" viewBox="0 0 21000 14800" preserveAspectRatio="xMidYMid"
 fill-rule="evenodd" stroke-width="28.222" stroke-linejoin="round" xmlns="http://www.w3.org/2000/svg"
 xmlns:ooo="http://xml.openoffice.org/svg/export" xmlns:xlink="http://www.w3.org/1999/xlink" xml:space="preserve">
 <defs class="ClipPathGroup">
  <clipPath id="presentation_clip_path" clipPathUnits="userSpaceOnUse">
   <rect x="0" y="0" width="21000" height="14800"/>
  </clipPath>
 </defs>
 <g class="SlideGroup"><g><g id="container-id1"><g id="id1" class="Slide" clip-path="url(#presentation_clip_path)">
  <g class="Page">
   <g class="com.sun.star.drawing.PolyPolygonShape"><g id="id3">
    <rect class="BoundingBox" stroke="none" fill="none" x="1999" y="1999" width="8003" height="6003"/>
    <path fill="rgb(114,159,207)" stroke="none"
     d="M 2000,2000 L 10000,2000 10000,8000 6000,6000 2000,8000 2000,2000 Z"/>
   </g></g>
   <g class="com.sun.star.drawing.EllipseShape"><g id="id4">
    <rect class="BoundingBox" stroke="none" fill="none" x="11999" y="8999" width="6003" height="6003"/>
    <path fill="rgb(114,159,207)" stroke="none" d="M 15000,9000 C 13343,9000 12000,10343 12000,12000
     12000,13657 13343,15000 15000,15000 16657,15000 18000,13657 18000,12000 18000,10343 16657,9000 15000,9000 Z
     M 15000,10000 L 16000,12000 14000,12000 15000,10000 Z"/>
   </g></g>
  </g>
 </g></g></g></g>
</svg>
"""

CASES = [
    ("shapes", page('<rect x="5" y="5" width="30" height="20"/><rect x="40" y="5" width="30" height="20" rx="6"/>'
                    '<circle cx="20" cy="50" r="12"/><ellipse cx="55" cy="50" rx="15" ry="8"/>'
                    '<polygon points="75,40 95,40 85,60"/><line x1="0" y1="99" x2="100" y2="99" stroke="none"/>'
                    '<polyline points="10,70 30,70 30,90"/>'), None),
    ("path commands", page('<path d="M 10 10 C 30 0 50 20 70 10 S 90 30 90 50 Q 70 70 50 60 T 10 50 Z"/>'
                           '<path d="m 10 70 h 30 v 20 a 10 10 0 0 1 -30 0 z"/>'
                           '<path d="M 60 70 A 20 10 30 1 0 90 90 L 60 90 Z"/>'), None),
    ("transforms", page('<g transform="translate(50 50) rotate(30)"><rect x="-20" y="-10" width="40" height="20"/>'
                        '<g transform="scale(0.5) skewX(20)"><rect x="-20" y="30" width="40" height="20"/></g></g>'
                        '<rect x="5" y="5" width="10" height="10" transform="matrix(1 0.3 -0.2 1 0 0)"/>'), None),
    ("fill rules", page('<path fill-rule="evenodd" d="M 10 10 H 60 V 60 H 10 Z M 20 20 H 50 V 50 H 20 Z"/>'
                        '<path d="M 65 10 H 95 V 40 H 65 Z M 75 20 V 30 H 85 V 20 Z"/>'), None),
    ("use and defs", page('<defs><path id="p" d="M 0 0 H 20 V 10 H 0 Z"/></defs>'
                          '<use href="#p" x="10" y="10"/><use xlink:href="#p" x="5" y="20" transform="scale(2)"/>'
                          '<g display="none"><rect id="r" width="15" height="15"/></g><use href="#r" x="70" y="70"/>'),
     None),
    ("symbol with viewBox", page('<symbol id="s" viewBox="0 0 10 10"><circle cx="5" cy="5" r="4"/></symbol>'
                                 '<use href="#s" x="10" y="10" width="40" height="20"/>'
                                 '<use href="#s" x="60" y="60" width="30" height="30"/>'), None),
    ("use of an svg", page('<defs><svg id="v" viewBox="0 0 4 4" width="8" height="8"><rect width="2" height="4"/>'
                           '</svg></defs><use href="#v" x="10" y="10"/><use href="#v" x="50" y="50" width="40" '
                           'height="40"/>'), None),
    ("nested svg", page('<svg x="10" y="10" width="40" height="40" viewBox="0 0 10 10"><rect width="10" height="10"/>'
                        '</svg><svg x="60" y="10" width="30" height="60" viewBox="0 0 10 10" '
                        'preserveAspectRatio="xMaxYMax meet"><circle cx="5" cy="5" r="5"/></svg>'
                        '<svg x="10" y="60" width="40" height="30"><rect width="50%" height="50%"/></svg>'), None),
    ("nested svg without viewBox", page('<svg x="20" y="30"><rect width="10" height="10"/></svg>'), None),
    ("hidden layer by style", layers('style="display:none"'), None),
    ("hidden layer by attribute", layers('display="none"'), None),
    ("hidden layer by visibility", layers('style="visibility:hidden"'), None),
    ("visible child of a hidden group", page('<g visibility="hidden"><rect width="50" height="50"/>'
                                             '<rect x="60" width="20" height="20" visibility="visible"/></g>'), None),
    ("hidden by a class rule", page('<style>.h{display:none}</style><g id="l1"><rect x="10" y="10" width="30" '
                                    'height="20"/></g><g id="l2" class="h"><rect x="10" y="50" width="80" '
                                    'height="20"/></g>'), None),
    ("hidden by id and type rules", page('<style type="text/css"><![CDATA[ #gone { visibility: hidden } '
                                         'circle { display: none } g > .keep { display: inline } ]]></style>'
                                         '<rect id="gone" width="40" height="40"/><circle cx="70" cy="70" r="20"/>'
                                         '<g><rect class="keep" x="50" y="5" width="20" height="20"/></g>'), None),
    ("style over attribute and rules", page('<style>rect { display: none } #shown { display: inline }</style>'
                                            '<rect width="20" height="20"/><rect id="shown" x="30" width="20" '
                                            'height="20" display="none" style="display:inline"/>'), None),
    ("clipPath, mask and marker content", page('<clipPath id="c"><rect width="90" height="90"/></clipPath>'
                                               '<mask id="m"><rect width="90" height="90"/></mask>'
                                               '<marker id="k"><rect width="9" height="9"/></marker>'
                                               '<rect x="40" y="40" width="20" height="20"/>'), None),
    ("metadata, title and desc content", page('<title><rect width="40" height="40"/></title><metadata><rdf:RDF '
                                              'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rect x="50" '
                                              'width="40" height="40"/></rdf:RDF></metadata><desc><circle cx="20" '
                                              'cy="70" r="15"/></desc><rect x="60" y="60" width="20" height="20"/>'),
     None),
    ("DOCTYPE header", layers('style="display:none"', head=DOCTYPE), None),
    ("viewBox only, an icon", page('<path d="M12 2 L22 20 H2 Z M12 8 L7 17 H17 Z"/>', 'viewBox="0 0 24 24"'), None),
    ("size in inches, no viewBox", page('<rect x="10" y="10" width="50" height="30"/>', 'width="2in" height="1in"'),
     None),
    ("size in points and cm", page('<rect x="0" y="0" width="5" height="2"/>',
                                   'width="144pt" height="3cm" viewBox="0 0 10 4"'), None),
    ("width only", page('<circle cx="50" cy="25" r="20"/>', 'width="50mm" viewBox="0 0 100 50"'), None),
    ("neither size nor viewBox", page('<circle cx="50" cy="50" r="40"/>', ""), None),
    ("aspect differs, default meet", page('<circle cx="50" cy="50" r="40"/>',
                                          'width="100mm" height="50mm" viewBox="0 0 100 100"'), None),
    *[(f"preserveAspectRatio {par}", page('<circle cx="50" cy="50" r="30"/><rect x="0" y="0" width="10" height="10"/>',
                                          f'width="100mm" height="50mm" viewBox="0 0 100 100" '
                                          f'preserveAspectRatio="{par}"'), None)
      for par in ("xMinYMin meet", "xMaxYMax meet", "xMidYMin", "none")],
    ("preserveAspectRatio slice", page('<circle cx="50" cy="50" r="20"/>',
                                       'width="50mm" height="100mm" viewBox="0 0 100 100" '
                                       'preserveAspectRatio="xMidYMid slice"'), None),
    ("units em, ex, %, mm", page('<g font-size="20px"><rect x="1em" y="0.5em" width="2em" height="2ex"/></g>'
                                 '<rect x="50%" y="50%" width="25%" height="10%"/><rect x="5mm" y="80" width="10mm" '
                                 'height="1in" transform="scale(0.2)"/>'), None),
    ("ellipse without ry", page('<ellipse cx="50" cy="50" rx="30"/>'), None),
    ("open subpath of a filled path", page('<path d="M10 10 H50 V40 H10 Z M70 10 H110 V40 H70"/>',
                                           'width="120mm" height="50mm" viewBox="0 0 120 50"'), None),
    ("open polyline filled", page('<polyline points="10,10 90,10 90,90"/>'), None),
    ("Inkscape flowed text, an unknown element", page('<flowRoot xml:space="preserve"><flowRegion><rect x="10" '
                                                      'y="10" width="80" height="40"/></flowRegion><flowPara>Cut'
                                                      '</flowPara></flowRoot><frame><rect width="50" height="50"/>'
                                                      '</frame><rect x="20" y="60" width="30" height="20"/>'), None),
    ("open subpaths of a transparent fill", page('<path fill="transparent" stroke="none" d="M 10 10 H 90 V 90"/>'
                                                 '<rect x="20" y="20" width="20" height="20"/>'), None),
    ("Inkscape file: layers, clones, gradient, arc path", INKSCAPE, None),
    ("LibreOffice Draw page, 1/100 mm, bounding boxes", LIBREOFFICE, None),
    ("rect radius taken over from the other axis", page('<rect x="10" y="10" width="30" height="60" rx="25"/>'
                                                       '<rect x="50" y="10" width="40" height="20" ry="15"/>'),
     None),
    ("drawing on after a closepath", page('<path d="M10 10 H40 V40 z L 10 90 H 40 z m 50 0 h 30 v 30 z l 30 80 '
                                          'v -30"/>'), None),
    *[(f"symbol and nested svg, preserveAspectRatio {par}",
       page(f'<symbol id="s" viewBox="0 0 10 10" preserveAspectRatio="{par}"><rect x="1" y="1" width="8" height="8"/>'
            '</symbol><use href="#s" x="10" y="10" width="40" height="20"/><use href="#s" x="60" y="30" width="20" '
            f'height="60"/><svg x="10" y="50" width="40" height="20" viewBox="5 5 10 10" preserveAspectRatio="{par}">'
            '<circle cx="10" cy="10" r="4"/></svg>'), None)
      for par in ("none", "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid", "xMaxYMid", "xMinYMax", "xMidYMax",
                  "xMaxYMax meet", " xMinYMax  meet ")],
    ("use chains, a use of itself", page('<defs><rect id="r" width="10" height="10"/></defs><use id="u1" href="#r" '
                                         'x="5"/><use id="u2" href="#u1" y="20"/><use id="u3" href="#u2" x="30" '
                                         'transform="scale(2)"/><use id="self" href="#self" x="50"/>'), None),
    ("cascade in the style attribute", page('<style>.n { display: none !important }</style>'
                                            '<rect width="20" height="20" style="display:none !important"/>'
                                            '<rect x="30" width="20" height="20" style="display:none; display:inline"/>'
                                            '<rect x="60" width="20" height="20" class="n" style="display:inline"/>'
                                            '<rect y="30" width="20" height="20" style="visibility:hidden!important;'
                                            ' visibility:visible"/>'), None),
    ("comments in the style attribute", page('<rect width="20" height="20" style="/* hidden */ display : none"/>'
                                             '<rect x="30" width="20" height="20" style="display:/*x*/none/*;*/"/>'
                                             '<rect x="60" width="20" height="20" style="fill:red;/*display:none*/"/>'
                                             '<rect y="30" width="20" height="20" style="display:none /* ! */ '
                                             '!important; display:inline"/>'), None),
    # The resvg build at hand does not read these: the area is written out by hand.
    ("units rem, ch, viewport, Q", page('<rect x="1rem" y="10" width="2ch" height="10vw"/>'
                                        '<rect x="60" y="60" width="40Q" height="10vmin" style="font-size:8px"/>'),
     lambda: shapely.union_all([rect_up(16, 10, 16, 37.795), rect_up(60, 60, 10 / UU, 37.795)])),
    ("CSS transform and transform-origin", page('<rect x="20" y="20" width="40" height="20" '
                                                'style="transform: rotate(90deg); transform-origin: 40px 30px"/>'),
     lambda: rect_up(30, 10, 20, 40)),
]


def rendered(svg):
    png = resvg_py.svg_to_bytes(svg_string=svg, dpi=96.0, zoom=UU / PX)
    return np.asarray(Image.open(io.BytesIO(bytes(png))).convert("RGBA"))[:, :, 3] >= 128


def imported(svg):
    """The README's road: the area to cut, in mm with y up, and the page size."""
    sx, sy, offset, size = svg_page_mapping(svg)
    g = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy).transform(Matrix.translation(*offset))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        part = Part.from_geometry_multi_face(g, size_mm=size)
    faces = [part.face(f).stock_region for f in part.face_ids]
    regions = [Polygon(r.boundary, [h for h in r.islands if len(h) >= 3]).buffer(0)
               for r in faces if len(r.boundary) >= 3]
    return shapely.union_all(regions) if regions else Polygon(), size


def raster(region, cols, rows, page_h):
    xs = (np.arange(cols) + 0.5) * PX
    ys = page_h - (np.arange(rows) + 0.5) * PX
    X, Y = np.meshgrid(xs, ys)
    return shapely.contains_xy(region, X, Y) if not region.is_empty else np.zeros((rows, cols), bool)


@pytest.mark.parametrize("name, svg, expected", CASES, ids=[c[0] for c in CASES])
def test_drawing_imports_as_rendered(name, svg, expected):
    ours, (w, h) = imported(svg)
    if expected is None:
        theirs = rendered(svg)
        rows, cols = theirs.shape
        # The same page: resvg sizes its image by the same rules (rounding up a
        # size a float rounding above whole pixels: 601 columns for 120 mm).
        assert cols * PX == pytest.approx(w, abs=PX * 1.001) and rows * PX == pytest.approx(h, abs=PX * 1.001)
        outline = ours.length
    else:
        want = expected()
        cols, rows = math.ceil(w / PX), math.ceil(h / PX)
        theirs = raster(want, cols, rows, h)
        outline = want.length
    assert np.any(theirs), "the reference draws something"
    diff = np.count_nonzero(raster(ours, cols, rows, h) != theirs) * PX * PX
    assert diff <= 0.5 * PX * outline + 1.0, f"{name}: {diff:.1f} mm2 differ"


ROAD_DRAWINGS = {
    "viewBox-only icon": page('<path d="M 48 8 L 88 84 H 8 Z M 48 40 L 32 70 H 64 Z"/>', 'viewBox="0 0 96 96"'),
    "DOCTYPE header": page('<rect x="10" y="10" width="40" height="25"/>', head=DOCTYPE),
    "hidden layer": layers('style="display:none"'),
    "aspect differs from the viewBox": page('<circle cx="50" cy="50" r="40"/>',
                                            'width="100mm" height="50mm" viewBox="0 0 100 100"'),
}


@pytest.mark.parametrize("svg", ROAD_DRAWINGS.values(), ids=ROAD_DRAWINGS.keys())
@pytest.mark.parametrize("road", ["readme", "demo"])
def test_readme_and_demo_roads_cut_what_a_renderer_draws(svg, road):
    from tests.test_machine_program import load_demo, read_program, readme_namespace

    program = readme_namespace(svg)["program"] if road == "readme" else load_demo().pocket_program(svg)[2]
    deep = np.array([m.end[:2] for m in read_program(program) if m.motion in (1, 2, 3) and m.end[2] < -2.9])
    assert len(deep) > 0
    drawn = rendered(svg)
    rows, cols = drawn.shape
    # Every cut at depth lies on the rendered silhouette (a pixel's slack at its edge).
    grown = drawn.copy()
    grown[1:, :] |= drawn[:-1, :]
    grown[:-1, :] |= drawn[1:, :]
    grown[:, 1:] |= drawn[:, :-1]
    grown[:, :-1] |= drawn[:, 1:]
    i = np.clip((deep[:, 0] / PX).astype(int), 0, cols - 1)
    j = np.clip(((rows * PX - deep[:, 1]) / PX).astype(int), 0, rows - 1)
    assert grown[j, i].all(), f"{np.count_nonzero(~grown[j, i])} cuts outside the drawing"
