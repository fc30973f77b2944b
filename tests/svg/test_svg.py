import math
import os
import re
import subprocess
import sys
import warnings

import pytest

import tolvik.svg as S
from tolvik.geo import Geometry

from .svg_helpers import cmds, doc, ends


P = '<path d="M 0 0 L 1 0"/>'


def firsts(geoms):
    return [ends(g)[0] for g in geoms]


def test_module_frame():
    assert S.__doc__.startswith("SVG parsing and geometry extraction.\n\nExtracts Geometry objects")
    assert S.__all__[:12] == ["geometry_to_svg_path", "parse_svg_path_data", "svg_string_to_geometries",
                              "svg_string_to_geometry", "svg_string_to_geometries_by_layer",
                              "svg_string_to_geometry_by_layer", "svg_string_to_geometries_by_color",
                              "svg_string_to_geometry_by_color", "filter_svg_by_color", "length", "metadata",
                              "transform"]
    assert S.__all__[-4:] == ["length", "metadata", "transform", "color"] and len(S.__all__) == 26
    for name in ("svg", "svg.color", "svg.length", "svg.metadata", "svg.transform"):
        assert "tolvik." + name in sys.modules
    assert S.svg_string_to_geometries.__doc__.startswith(
        "svg_string_to_geometries(svg_str, scale_x=1.0, scale_y=1.0, tolerance=0.01)")
    assert "color_attr=ColorAttr.ANY" in S.filter_svg_by_color.__doc__


def test_empty_root_and_merge_rule():
    assert S.svg_string_to_geometries(doc("")) == []
    g = S.svg_string_to_geometry(doc(""))
    assert isinstance(g, Geometry) and len(g) == 0
    assert g.last_move_to == (0.0, 0.0, 0.0) and g.uniform_scalable is True
    m = S.svg_string_to_geometry(doc('<path d="M 5 5 L 6 5"/><path fill="none" d="M 0 0 A 1 1 0 0 1 2 0"/>'))
    assert [c[0] for c in cmds(m)] == ["M", "L", "M", "A"]
    assert m.last_move_to == (0.0, 0.0, 0.0) and m.uniform_scalable is False


READERS = (S.svg_string_to_geometries, S.svg_string_to_geometry, S.svg_string_to_geometries_by_layer,
           S.svg_string_to_geometry_by_layer, S.svg_string_to_geometries_by_color,
           S.svg_string_to_geometry_by_color, lambda t: S.filter_svg_by_color(t, "#000000"), S.svg_page_mapping)


@pytest.mark.parametrize("text, message", [
    ("not xml", r"syntax error at line 1, column 0 \(the text does not begin with '<': pass the document's text"),
    ("drawing.svg", r"syntax error at line 1, column 0 \(the text does not begin with '<'"),
    ("<svg><g></svg>", "mismatched tag at line 1, column 10$"),
    ("", "no element found at line 1, column 0"),
    ('<!DOCTYPE svg [<!ENTITY b "M 0 0"><!ENTITY a "&b;&b;">]><svg><path d="&a;"/></svg>',
     r"entity declarations are not allowed \(a would be expanded into other entities\) at line 1, column \d+$"),
    ('<!DOCTYPE svg [<!ENTITY a "' + "L 1 1 " * 2000 + '">]><svg>' + '<path d="M 0 0 &a;"/>' * 1000 + '</svg>',
     r"limit on input amplification factor \(from DTD and entities\) breached"),
    ('<!DOCTYPE svg [<!ENTITY % p "x">]><svg/>', r"entity declarations are not allowed \(%p would be expanded\)"),
    # A default copied into each element: 100 KB of path data in every one of 100 empty paths.
    ('<!DOCTYPE svg [<!ATTLIST path d CDATA "M 0 0' + " L 1 1" * 20000 + '">]><svg>' + "<path/>" * 100 + "</svg>",
     r"attribute defaults of the document type declaration add more than 8388608 bytes at line 1, column \d+$"),
])
def test_documents_that_do_not_parse_raise_in_every_reader(text, message):
    for f in READERS:
        with pytest.raises(ValueError, match="^failed to parse SVG: " + message):
            f(text)


def test_doctype_is_read_and_its_dtd_never_fetched():
    # The external DTD of the header drawing programs write, and an external entity, load nothing.
    text = ('<?xml version="1.0"?>\n<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" '
            '"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [<!ENTITY ext SYSTEM "file:///etc/passwd">]>'
            '<svg xmlns="http://www.w3.org/2000/svg"><path d="M 0 0 L 1 0"/></svg>')
    assert len(S.svg_string_to_geometries(text)) == 1
    assert len(S.svg_string_to_geometry(text)) == 2 and len(S.svg_string_to_geometries_by_color(text)) == 1
    assert S.svg_page_mapping(text)[3] == (pytest.approx(25.4 / 96), 0.0)


def test_flat_internal_entities_are_expanded():
    # Illustrator's header: namespace URIs declared as entities, and a path data entity.
    text = ('<?xml version="1.0"?>\n<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" '
            '"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd" [\n'
            '\t<!ENTITY ns_extend "http://ns.adobe.com/Extensibility/1.0/">\n'
            '\t<!ENTITY ns_ai "http://ns.adobe.com/AdobeIllustrator/10.0/">\n'
            '\t<!ENTITY d0 "M 0 0 L 10 0 L 10 10 Z">\n]>\n'
            '<svg version="1.1" xmlns:x="&ns_extend;" xmlns:i="&ns_ai;" xmlns="http://www.w3.org/2000/svg" '
            'width="20mm" height="20mm" viewBox="0 0 20 20"><path d="&d0;"/></svg>')
    (g,) = S.svg_string_to_geometries(text)
    assert ends(g) == [(0, 0), (10, 0), (10, 10), (0, 0)]
    # Small attribute defaults are applied, as to any element that does not set them.
    dflt = text.replace("]>", '\t<!ATTLIST path d CDATA "M 0 0 L 5 0">\n]>').replace("</svg>", "<path/></svg>")
    assert [ends(g) for g in S.svg_string_to_geometries(dflt)][1] == [(0, 0), (5, 0)]
    assert S.svg_page_mapping(text)[3] == (pytest.approx(20.0), pytest.approx(20.0))


def test_visibility_and_order():
    body = ('<g display="none"><path d="M 9 9 L 1 1"/></g>'
            '<g visibility="hidden"><path d="M 9 9 L 1 1"/><path visibility="visible" d="M 8 8 L 1 1"/></g>'
            '<path d="M 1 1 L 2 2"><path d="M 2 2 L 3 3"/></path>'
            '<rect width="-1" height="1"><path d="M 3 3 L 4 4"/></rect>'
            '<path d="L 0 0"/><path d="M 4 4 L 5 5"/>'
            '<g display="None"><path d="M 5 5 L 6 6" visibility="collapse"/><path d="M 6 6 L 7 7"/></g>')
    # A child that sets visibility back to visible is drawn, as renderers draw it.
    with pytest.warns(UserWarning, match="no valid command"):
        geoms = S.svg_string_to_geometries(doc(body))
    assert firsts(geoms) == [(8, 8), (1, 1), (2, 2), (3, 3), (4, 4), (6, 6)]


def test_drawing_on_after_a_closepath_is_a_new_subpath():
    # As a renderer fills it: two triangles from (10, 10), not one ring through that point twice.
    a, b = S.svg_string_to_geometries(doc('<path d="M 10 10 H 40 V 40 Z L 10 90 H 40 Z Z"/>'))
    assert ends(a) == [(10, 10), (40, 10), (40, 40), (10, 10)]
    assert ends(b) == [(10, 10), (10, 90), (40, 90), (10, 10)]
    a, b = S.svg_string_to_geometries(doc('<path fill="none" d="M 0 0 L 5 0 L 5 5 z l 0 9"/>'))
    assert ends(b) == [(0, 0), (0, 9)]
    # The path-data function keeps drawing on in the same Geometry.
    assert len(S.parse_svg_path_data("M 10 10 H 40 V 40 Z L 10 90 H 40 Z")) == 1


def test_a_shape_with_fill_and_stroke_none_bounds_no_pocket():
    body = ('<rect class="BoundingBox" stroke="none" fill="none" x="0" y="0" width="9" height="9"/>'
            '<g fill="none" stroke="none"><circle r="4"/><path stroke="red" d="M 0 0 L 1 0"/></g>'
            '<g style="fill:none"><path d="M 2 2 L 3 3"/></g><rect stroke="none" width="1" height="1"/>')
    assert firsts(S.svg_string_to_geometries(doc(body))) == [(0, 0), (2, 2), (0, 0)]
    assert len(S.svg_string_to_geometries_by_layer(doc(f'<g id="l">{body}</g>'))[0][1]) == 3
    # The colour readers list it under its key, as they list every shape.
    assert [(k, len(v)) for k, v in S.svg_string_to_geometries_by_color(doc(body))] == [("_no_color", 5)]


def test_defs_and_use():
    body = ('<defs><path id="p" d="M 0 0 L 1 0"/></defs>'
            '<g display="none"><path id="h" d="M 7 7 L 8 8"/></g>'
            '<use href="#p"/><use xlink:href="##p" x="10" y="5" transform="scale(2)"/><use href="p" x="10px"/>'
            '<use href="other.svg#p"/><use/><use href="#h"/>')
    geoms = S.svg_string_to_geometries(doc(body))
    # x="10px" is a length of 10 user units.
    assert [ends(g) for g in geoms] == [[(0, 0), (1, 0)], [(20, 10), (22, 10)], [(10, 0), (11, 0)], [(7, 7), (8, 8)]]


def test_use_of_symbol_draws_its_content_in_its_viewport():
    body = '<symbol id="s"><path d="M 3 3 L 4 4"/></symbol><use href="#s"/>'
    assert firsts(S.svg_string_to_geometries(doc(body))) == [(3, 3)]
    # The viewBox 0 0 10 10 fills the use's 40 x 20 viewport: scaled by 2, centred in x.
    body = ('<symbol id="s" viewBox="0 0 10 10"><path d="M 3 3 L 4 4"/></symbol>'
            '<use href="#s" x="5" width="40" height="20"/>')
    assert firsts(S.svg_string_to_geometries(doc(body))) == [(5 + 10 + 6, 6)]


def test_use_cycle_draws_once_more():
    text = doc('<g id="a"><use href="#a"/><path d="M 1 1 L 2 2"/></g>')
    assert firsts(S.svg_string_to_geometries(text)) == [(1, 1), (1, 1)]


def test_nested_transforms_compose():
    body = '<g transform="translate(10,0)"><g transform="scale(2)"><path transform="rotate(90)" d="M 1 0"/></g></g>'
    (g,) = S.svg_string_to_geometries(doc(body))
    x, y = ends(g)[0]
    assert x == pytest.approx(10.0) and y == pytest.approx(2.0)


def test_layers():
    body = ('<g id="L"><path d="M 1 1 L 2 2"/><g id="inner"><path d="M 2 2 L 3 3"/></g></g>'
            '<path d="M 3 3 L 4 4"/><g id=""><path d="M 0 0 L 1 1"/></g><g><path d="M 0 0 L 1 1"/></g>'
            '<g id="L"><path d="M 5 5 L 6 6"/></g><g id="empty"/><g id="gone" display="none">' + P + '</g>')
    text = doc(body, transform="scale(2)")
    assert firsts(S.svg_string_to_geometries(text)) == [(2, 2), (4, 4), (6, 6), (0, 0), (0, 0), (10, 10)]
    # The root's transform applies; what lies outside the layers is the layer "", where its first content lies.
    layers = S.svg_string_to_geometries_by_layer(text)
    assert [(k, firsts(v)) for k, v in layers] == [("L", [(2, 2), (4, 4)]), ("", [(6, 6), (0, 0), (0, 0)]),
                                                   ("L", [(10, 10)])]
    merged = S.svg_string_to_geometry_by_layer(text)
    assert [(k, len(g)) for k, g in merged] == [("L", 4), ("", 6), ("L", 2)]
    assert isinstance(merged[0], tuple)


def test_scale_factors_and_argument_types():
    (g,) = S.svg_string_to_geometries(doc('<path d="M 10 10"/>'), 2, 5.0)
    assert ends(g) == [(5.0, 2.0)]
    (g,) = S.svg_string_to_geometries(svg_str=doc('<path d="M 10 10"/>'), scale_y=-1)
    assert ends(g) == [(10.0, -10.0)]
    with pytest.raises(TypeError, match="^argument 'scale_x': "):
        S.svg_string_to_geometries(doc(""), "2")
    with pytest.raises(TypeError, match="^argument 'svg_str': "):
        S.svg_string_to_geometry_by_layer(None)
    with pytest.raises(ValueError, match="scale_y"):
        S.svg_string_to_geometries(doc(""), 1.0, 0.0)


def nested(depth, inner):
    return "<g>" * depth + inner + "</g>" * depth


def test_depth_limit_skips_deeper_subtrees_with_a_warning():
    shallow = doc(nested(200, P))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(S.svg_string_to_geometries(shallow)) == 1
    deep = doc(nested(100000, P) + '<path d="M 5 5"/>')
    cut = r"^SVG import: <g> \(element 257\) left out: nested deeper than 256 levels \(with its content\)$"
    with pytest.warns(UserWarning, match=cut):
        assert firsts(S.svg_string_to_geometries(deep)) == [(5, 5)]
    with pytest.warns(UserWarning, match=cut):
        assert [k for k, _ in S.svg_string_to_geometries_by_color(deep)] == ["_no_color"]
    # The filter leaves out what the readers leave out, and says so.
    with pytest.warns(UserWarning, match=cut):
        out = S.filter_svg_by_color(deep, "_no_color")
    assert out == doc(nested(256, "") + '<path d="M 5 5"/>')
    # a chain of uses deeper than the limit stops drawing, but does not fail
    chain = "".join(f'<g id="u{i}"><use href="#u{i + 1}"/></g>' for i in range(400))
    with pytest.warns(UserWarning, match="nested deeper than 256 levels"):
        assert S.svg_string_to_geometries(doc(f'<defs>{chain}<g id="u400">{P}</g></defs><use href="#u0"/>')) == []


def fanout(levels, width=10):
    """Each level uses the previous one `width` times: width**levels copies of one path."""
    defs = f'<g id="l0">{P}</g>' + "".join(
        f'<g id="l{i}">' + f'<use href="#l{i - 1}"/>' * width + "</g>" for i in range(1, levels + 1))
    return doc(f"<defs>{defs}</defs><use href=\"#l{levels}\"/>")


def test_use_expansion_is_capped():
    assert len(S.svg_string_to_geometries(fanout(3))) == 1000
    for f in (S.svg_string_to_geometries, S.svg_string_to_geometry, S.svg_string_to_geometries_by_color):
        with pytest.raises(ValueError, match="^failed to parse SVG: use expansion exceeds 1000000 elements$"):
            f(fanout(9))
    with pytest.raises(ValueError, match="^failed to parse SVG: use expansion exceeds 1000000 elements$"):
        S.filter_svg_by_color(fanout(9), "#123456")


def test_use_expansion_is_bounded_by_the_memory_of_its_commands():
    long_path = '<path id="big" fill="none" d="M 0 0' + " L 1 1" * 20000 + '"/>'
    # 1.2 million commands from 60 uses: a real drawing that reuses much, past a cap by count of 1 million.
    many = S.svg_string_to_geometries(doc(f"<defs>{long_path}</defs>" + '<use href="#big"/>' * 60))
    assert len(many) == 60 and sum(len(g) for g in many) == 60 * 20001
    # 14 million commands would take more than 1 GiB (80 bytes each): refused.
    fan = doc(f"<defs>{long_path}</defs>" + '<use href="#big"/>' * 700)
    with pytest.raises(ValueError, match="^failed to parse SVG: use expansion exceeds 13421772 output commands$"):
        S.svg_string_to_geometries(fan)


OUT_OF_MEMORY = """
import resource
from tolvik.svg import svg_string_to_geometry
circle = '<circle cx="1" cy="2" r="3"/>'
text = '<svg xmlns="http://www.w3.org/2000/svg">' + circle * (20_000_000 // len(circle)) + '</svg>'
size = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + 200 * 2**20, resource.RLIM_INFINITY))
try:
    svg_string_to_geometry(text)
except MemoryError as e:
    print(e)
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", "") or not sys.platform.startswith("linux"),
                    reason="an address-space limit needs Linux and no sanitizer's reserved shadow memory")
def test_running_out_of_memory_says_what_the_import_was_building():
    # 20 MB of circles need about 450 MB of geometries: 200 MB more than the start is too little.
    out = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY], capture_output=True, text=True, timeout=120)
    assert re.fullmatch(r"out of memory building the geometry of an SVG document of 20000041 bytes: "
                        r"an allocation of \d+ bytes failed\n", out.stdout), (out.stdout, out.stderr)


TWO_LAYERS = ('<g id="l1"><rect x="10" y="10" width="30" height="20" fill="red"/></g>'
              '<g id="l2" {}><rect x="10" y="50" width="80" height="20" fill="blue"/></g>')


@pytest.mark.parametrize("hide, head", [
    ('style="display:none"', ""), ('display="none"', ""), ('style="visibility:hidden"', ""),
    ('visibility="hidden"', ""), ('class="h"', "<style>.h { display: none }</style>"),
    ('class="a b"', "<style>/* a comment */ g.b.a { visibility: hidden !important }</style>"),
    ("", "<style>#l2 { display: none }</style>"), ("", "<style>svg > g + g, g#l2 { display: none }</style>"),
])
def test_hidden_content_is_in_no_reader(hide, head):
    text = doc(head + TWO_LAYERS.format(hide))
    assert len(S.svg_string_to_geometries(text)) == 1
    # The by-layer reader leaves a hidden layer out, as it leaves out one that draws nothing.
    assert [k for k, _ in S.svg_string_to_geometries_by_layer(text)] == ["l1"]
    assert [k for k, _ in S.svg_string_to_geometry_by_color(text)] == ["#ff0000"]


@pytest.mark.parametrize("style, sheet, shown", [
    ("display:none !important", "", False),
    ("visibility: hidden!IMPORTANT", "", False),
    ("display:none; display:inline", "", True),  # the last declaration wins
    ("display:inline; display:none", "", False),
    ("display:none !important; display:inline", "", False),
    ("display:inline", "rect { display: none !important }", False),
    ("display:inline !important", "rect { display: none !important }", True),
    ("display", "", True),  # without a colon: passed over
])
def test_style_attribute_cascade(style, sheet, shown):
    body = f"<style>{sheet}</style>" + f'<rect width="1" height="1" style="{style}"/>'
    assert len(S.svg_string_to_geometries(doc(body))) == int(shown)


@pytest.mark.parametrize("shape", [
    '<rect width="10" height="10" transform="translate(1e999)"/>',
    '<rect width="10" height="10" style="transform: scale(1e999)"/>',
    '<rect width="10" height="10" transform="rotate(30)" style="transform-origin: nan inf"/>',
    '<path d="M 0 0 L 10 0 L 10 10 Z" transform="translate(1e308) translate(1e308)"/>',
    '<svg width="inf" height="10" viewBox="0 0 1 1"><rect width="1" height="1"/></svg>',
    '<defs><rect id="r" width="10" height="10"/></defs><use href="#r" x="nan"/>',
])
def test_a_shape_placed_by_non_finite_numbers_is_left_out_with_a_warning(shape):
    text = doc(shape + '<rect x="20" width="5" height="5"/>')
    for read in (S.svg_string_to_geometries, S.svg_string_to_geometries_by_color):
        with pytest.warns(UserWarning, match="left out: its coordinates are not finite numbers"):
            got = read(text)
        geoms = got if read is S.svg_string_to_geometries else got[0][1]
        assert [ends(g)[0] for g in geoms] == [(20, 0)]


def test_descendant_rules_over_deep_nesting():
    # Each (element, part) is decided once: matching by trying every ancestor
    # for every part took a power of the depth (200 levels and five parts: 16 s).
    body = '<g class="x">' + nested(200, '<path d="M 0 0 L 1 0" class="p"/>') + "</g>"
    sheet = "<style>.x g g g g g .p { fill: red } .y g g g g g g { fill: blue } g > g > .x g { fill: lime }</style>"
    assert [k for k, _ in S.svg_string_to_geometries_by_color(doc(sheet + body))] == ["#ff0000"]


def test_style_sheet_paints_and_precedence():
    body = ('<style>.st0 { fill: #FF0000 } rect { fill: blue } #top { fill: lime !important }</style>'
            '<rect class="st0" width="1" height="1"/><rect width="1" height="1" fill="black"/>'
            '<rect class="st0" width="1" height="1" style="fill: yellow"/>'
            '<rect id="top" width="1" height="1" style="fill: yellow"/>')
    keys = [k for k, _ in S.svg_string_to_geometries_by_color(doc(body))]
    # Class over type, a rule over the attribute, style over a rule, !important over style.
    assert keys == ["#0000ff", "#00ff00", "#ff0000", "#ffff00"]


@pytest.mark.parametrize("root, expected", [
    ('width="100mm" height="50mm" viewBox="0 0 100 100"', (2.0, -2.0, (25.0, 50.0), (100.0, 50.0))),
    ('width="100mm" height="50mm" viewBox="0 0 100 100" preserveAspectRatio="none"',
     (1.0, -2.0, (0.0, 50.0), (100.0, 50.0))),
    ('width="100mm" height="50mm" viewBox="10 20 100 100" preserveAspectRatio="xMaxYMax slice"',
     (1.0, -1.0, (-10.0, 120.0), (100.0, 50.0))),
    ('viewBox="0 0 24 24"', (96 / 25.4, -96 / 25.4, (0.0, 24 * 25.4 / 96), (24 * 25.4 / 96, 24 * 25.4 / 96))),
    ('width="2in" height="72pt"', (96 / 25.4, -96 / 25.4, (0.0, 25.4), (50.8, 25.4))),
    ('width="40Q" height="1cm" viewBox="0 0 1 1"', (0.1, -0.1, (0.0, 10.0), (10.0, 10.0))),
    ('width="50mm" viewBox="0 0 100 50"', (2.0, -2.0, (0.0, 25.0), (50.0, 25.0))),
    ("", (96 / 25.4, -96 / 25.4, (0.0, 20 * 25.4 / 96), (30 * 25.4 / 96, 20 * 25.4 / 96))),
])
def test_page_mapping(root, expected):
    text = f'<svg xmlns="http://www.w3.org/2000/svg" {root}><rect width="30" height="20"/></svg>'
    got = S.svg_page_mapping(text)
    assert got[:2] == pytest.approx(expected[:2]) and got[2] == pytest.approx(expected[2])
    assert got[3] == pytest.approx(expected[3])


@pytest.mark.parametrize("radius", [100.0, 250.0])
def test_curves_are_flattened_to_the_tolerance_in_output_units(radius):
    # A circle as four cubics in user units of 0.5 mm, as a drawing program stores a circle turned into a path.
    k = 0.5522847498 * radius * 2
    r = radius * 2
    d = (f"M {r} 0 C {r} {k} {k} {r} 0 {r} C {-k} {r} {-r} {k} {-r} 0 C {-r} {-k} {-k} {-r} 0 {-r} "
         f"C {k} {-r} {r} {-k} {r} 0 Z")
    lines = {}
    for tol, worst in ((0.01, 0.01), (0.05, 0.05), (1.0, None)):
        (g,) = S.svg_string_to_geometries(doc(f'<path fill="none" d="{d}"/>'), 2.0, 2.0, tol)
        pts = ends(g)
        chords = [math.hypot((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in zip(pts, pts[1:])]
        lines[tol] = len(pts) - 2  # less the move and the closing line
        assert lines[tol] % 4 == 0
        if worst is not None:
            # The cubics lie on or just outside the true circle, so no chord may come nearer than r - tol.
            assert radius - min(chords) <= worst
    # The lines grow with the square root of the bend over the tolerance: 0.01 takes ten times 1.0's.
    assert lines[0.01] / lines[1.0] == pytest.approx(10, rel=0.1)
    assert lines[0.01] / lines[0.05] == pytest.approx(5 ** 0.5, rel=0.1)
    with pytest.raises(ValueError, match="^tolerance must be finite and at least 1e-06$"):
        S.svg_string_to_geometry(doc(f'<path d="{d}"/>'), tolerance=0.0)


def test_a_length_that_cannot_be_read_is_named_in_a_warning():
    body = ('<rect id="r" width="calc(10px)" height="5"/><circle r="3em"/><rect width="1" height="1"/>'
            '<path d="L 1 1"/>')
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        geoms = S.svg_string_to_geometries(doc(body))
    assert len(geoms) == 2
    assert [str(w.message) for w in caught] == [
        'SVG import: <rect id="r"> (element 1) left out: width="calc(10px)" is not a length',
        "SVG import: <path> (element 4) left out: its path data has no valid command"]
    # Twenty are named, the rest counted, in every reader.
    many = '<g id="a">' + '<rect width="x" height="1"/>' * 25 + "</g>"
    for read in (S.svg_string_to_geometries, S.svg_string_to_geometry_by_layer, S.svg_string_to_geometry_by_color):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            read(doc(many))
        assert len(caught) == 21 and str(caught[-1].message) == "SVG import: 5 more elements left out"


def test_transform_origin_and_css_transform():
    base = '<rect x="20" y="20" width="40" height="20" {}/>'
    for attrs in ('transform="rotate(90)" transform-origin="40 30"',
                  'style="transform: rotate(90deg); transform-origin: 40px 30px"',
                  'style="transform: rotate(90deg)" transform-origin="center" transform="scale(9)"',
                  'style="transform: rotate(0.25turn); transform-origin: 50% 50%"',
                  'style="transform: rotate(1.5707963267948966rad)" transform-origin="40px center"'):
        (g,) = S.svg_string_to_geometries(doc(base.format(attrs), viewBox="0 0 80 60"))
        assert g.rect() == pytest.approx((30.0, 10.0, 50.0, 50.0)), attrs
