"""What the readers import of files as drawing programs write them: only what a renderer draws, every
kind of content left out named in a warning, layers that together are the flat import, subpaths closed
only where a renderer fills an area."""
import re
import warnings

import pytest

import tolvik.svg as S

from .svg_helpers import cmds, doc, ends

FLAT = (S.svg_string_to_geometries, S.svg_string_to_geometry)
LAYERED = (S.svg_string_to_geometries_by_layer, S.svg_string_to_geometry_by_layer)
COLOURED = (S.svg_string_to_geometries_by_color, S.svg_string_to_geometry_by_color)
READERS = FLAT + LAYERED + COLOURED
READER_IDS = [f.__name__ for f in READERS]


def commands_of(result):
    """Every command a reader's result holds, in order, whatever its form."""
    if hasattr(result, "to_dict"):
        return cmds(result)
    out = []
    for item in result:
        if isinstance(item, tuple):
            item = item[1]
        out += commands_of(item)
    return out


def read(reader, text):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = reader(text)
    return result, [str(w.message) for w in caught]


# Inkscape writes flowed text with its layout box as a shape of the region.
FLOWED = ('<flowRoot xml:space="preserve" id="flowRoot1" style="font-size:40px;fill:#000000">'
          '<flowRegion id="flowRegion1"><rect id="rect1" width="300" height="120" x="20" y="30"/>'
          '<use href="#r0" x="50"/><path d="M 0 0 H 90 V 90 Z"/></flowRegion>'
          '<flowPara id="flowPara1">Cut here</flowPara></flowRoot>')


@pytest.mark.parametrize("wrapper", [
    "defs", "clipPath", "mask", "marker", "pattern", "symbol", "metadata", "title", "desc", "text", "foreignObject",
    "linearGradient", "filter", "style", "script", "flowRegion", "sodipodi:namedview", "unknownElement"])
@pytest.mark.parametrize("reader", READERS, ids=READER_IDS)
def test_content_a_renderer_does_not_draw_in_place_is_not_imported(wrapper, reader):
    body = (f'<defs><rect id="r0" width="5" height="5"/></defs>'
            f'<{wrapper} id="w"><rect width="10" height="10"/><g><circle r="4"/></g></{wrapper}>')
    text = doc(body, **{"xmlns:sodipodi": "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"})
    assert commands_of(read(reader, text)[0]) == []


@pytest.mark.parametrize("reader", READERS, ids=READER_IDS)
def test_inkscape_flowed_text_region_is_no_geometry(reader):
    text = doc('<defs><rect id="r0" width="5" height="5"/></defs><g id="layer1">' + FLOWED + "</g>")
    result, messages = read(reader, text)
    assert commands_of(result) == []
    assert messages == ['SVG import: 1 text element not imported (convert text to paths to import it) '
                        '(the first: <flowRoot id="flowRoot1"> (element 4))']
    # A used symbol draws, an unused one does not.
    text = doc('<symbol id="s"><rect width="3" height="3"/></symbol><symbol><rect width="9" height="9"/></symbol>'
               '<use href="#s"/>')
    assert len(commands_of(read(reader, text)[0])) == 5


LEFT_OUT = [
    ("text", '<text id="t1" x="5" y="5">A</text><text x="9" y="9"><tspan>B</tspan></text>'
             '<text display="none">C</text>',
     "2 text elements not imported (convert text to paths to import it) (the first: <text id=\"t1\"> (element 1))"),
    ("clip paths", '<defs><clipPath id="c"><rect width="5" height="5"/></clipPath></defs>'
                   '<g id="g1" clip-path="url(#c)"><rect width="9" height="9"/></g>'
                   '<rect style="clip-path:url(\'#c\')" width="9" height="9"/><rect clip-path="url(#nothing)" '
                   'width="1" height="1"/>',
     "2 clip paths not applied: the content is imported unclipped (the first: <g id=\"g1\"> (element 4))"),
    ("masks", '<mask id="m"><rect width="5" height="5" fill="white"/></mask>'
              '<path id="p1" mask="url(#m)" d="M 0 0 H 9 V 9 Z"/>',
     "1 mask not applied: the content is imported unmasked (the first: <path id=\"p1\"> (element 3))"),
    ("markers", '<defs><marker id="a"><path d="M 0 0 L 2 1 L 0 2 Z"/></marker></defs>'
                '<path id="p2" style="fill:none;stroke:#000;marker-end:url(#a)" d="M 0 0 L 9 9"/>'
                '<g marker-start="url(#a)"><line x2="5" y2="5" stroke="black"/><line x2="5" marker-start="none"/>'
                '</g>',
     "2 shapes with markers imported without them: markers are not drawn (the first: <path id=\"p2\"> "
     "(element 4))"),
    ("switch", '<switch id="sw"><foreignObject requiredExtensions="http://ns.adobe.com/AdobeIllustrator/10.0/"/>'
               '<g><rect width="9" height="9"/></g></switch>',
     "1 switch element not evaluated: every child is imported (the first: <switch id=\"sw\"> (element 1))"),
    ("images", '<image id="i1" href="photo.png" width="9" height="9"/>',
     "1 image not imported (the first: <image id=\"i1\"> (element 1))"),
    ("patterns", '<defs><pattern id="hatch" width="2" height="2"><rect width="1" height="1"/></pattern>'
                 '<linearGradient id="grad"/></defs><g fill="url(#hatch)"><rect id="r1" width="9" height="9"/>'
                 '<rect width="3" height="3" fill="url(#grad)"/></g>',
     "1 shape filled with a pattern imported as outlines: the pattern is not drawn (the first: <rect id=\"r1\"> "
     "(element 6))"),
]


@pytest.mark.parametrize("body, message", [c[1:] for c in LEFT_OUT], ids=[c[0] for c in LEFT_OUT])
@pytest.mark.parametrize("reader", READERS, ids=READER_IDS)
def test_each_kind_left_out_is_one_warning_from_every_reader(reader, body, message):
    # Inside a layer, so that the by-layer reader meets it as the others do: the group is element 1.
    _, messages = read(reader, doc('<g id="layer1">' + body + "</g>"))
    n = int(re.search(r"\(element (\d+)\)", message).group(1))
    assert messages == ["SVG import: " + message.replace(f"(element {n})", f"(element {n + 1})")]


def test_an_element_drawn_many_times_counts_once_and_kinds_come_one_each():
    body = ('<defs><g id="label"><text id="t">A</text><image href="x.png" width="1" height="1"/></g></defs>'
            + '<use href="#label"/>' * 5 + '<text>B</text>')
    _, messages = read(S.svg_string_to_geometries, doc(body))
    assert [m.split(" (the first")[0] for m in messages] == [
        "SVG import: 2 text elements not imported (convert text to paths to import it)",
        "SVG import: 1 image not imported"]
    # A clean drawing warns of nothing.
    _, messages = read(S.svg_string_to_geometries, doc('<rect width="1" height="1"/>'))
    assert messages == []


def layer_union(layers):
    return [c for _, geoms in layers for g in geoms for c in cmds(g)]


@pytest.mark.parametrize("body, keys", [
    # Inkscape: layers with shapes left directly under the root and in groups without an id.
    ('<rect width="1" height="1"/><g id="layer1"><rect x="2" width="1" height="1"/></g>'
     '<g><circle cx="5" r="1"/></g><g id="layer2" transform="translate(3)"><path d="M 0 0 H 4 V 4 Z"/></g>'
     '<use href="#c1"/><g id=""><line x2="3" stroke="black"/></g>', ["", "layer1", "layer2"]),
    ('<g id="a"><rect width="1" height="1"/></g><path id="c1" d="M 0 0 H 4 V 4 Z"/>', ["a", ""]),
    ('<g id="a"><rect width="1" height="1"/></g>', ["a"]),
    ('<svg x="5" y="5" width="10" height="10" viewBox="0 0 1 1"><rect width="1" height="1"/></svg>'
     '<a href="#"><rect width="2" height="2"/></a>', [""]),
])
def test_layers_together_are_the_flat_import(body, keys):
    text = doc(body, transform="translate(10 20) scale(2)")
    flat = S.svg_string_to_geometries(text)
    layers = S.svg_string_to_geometries_by_layer(text)
    assert [k for k, _ in layers] == keys
    # The layers hold the flat import's subpaths; in document order within each layer.
    assert sorted(map(str, layer_union(layers))) == sorted(map(str, [c for g in flat for c in cmds(g)]))
    flat_order = [str(cmds(g)) for g in flat]
    for _, geoms in layers:
        at = [flat_order.index(str(cmds(g))) for g in geoms]
        assert at == sorted(at)
    merged = S.svg_string_to_geometry_by_layer(text)
    assert [(k, cmds(g)) for k, g in merged] == [(k, [c for g in v for c in cmds(g)]) for k, v in layers]


PATH = "M 10 10 H 50 V 40"


@pytest.mark.parametrize("attrs, closed", [
    ("", True),
    ('fill="red"', True),
    ('fill="none"', False),
    ('fill="transparent"', False),
    ('fill="rgba(0,0,0,0)"', False),
    ('fill="#ff000000"', False),
    ('fill-opacity="0"', False),
    ('style="fill-opacity:0"', False),
    ('style="fill-opacity:0%"', False),
    ('fill-opacity="0.5"', True),
    ('fill="rgba(0,0,0,0.5)"', True),
    ('fill="url(#grad)"', True),
    ('fill-opacity="0" style="fill-opacity:1"', True),
])
def test_an_open_subpath_is_closed_only_where_a_renderer_fills_it(attrs, closed):
    for text in (doc(f'<path {attrs} d="{PATH}"/>'), doc(f'<g {attrs}><path d="{PATH}"/></g>')):
        (g,) = S.svg_string_to_geometries(text)
        assert (ends(g)[-1] == (10, 10)) is closed, text
        assert len(g) == 3 + closed


@pytest.mark.parametrize("d, closed", [
    ("M 30 40 H 50 H 150", False),
    ("M 30 40 L 60 70 L 10 20", False),
    ("M 0 0 L 1e-3 1e-3 L 1e6 1e6", False),
    ("M 30 40 H 50 L 60 41", True),
    ("M 30 40 H 50 Q 60 40 70 40", False),
    ("M 30 40 H 50 Q 60 45 70 40", True),
    ("M 0 0 H 10 M 20 0 H 30 V 10", True),
])
def test_an_open_subpath_without_area_stays_open(d, closed):
    geoms = S.svg_string_to_geometries(doc(f'<path d="{d}"/>'))
    g = geoms[-1]
    assert (ends(g)[-1] == ends(g)[0]) is closed
    assert len(geoms[0]) == len(S.svg_string_to_geometries(doc(f'<path fill="none" d="{d}"/>'))[0]) + (
        closed and len(geoms) == 1)


@pytest.mark.parametrize("shape, rect", [
    ('<rect x="inherit" y="5" width="10" height="4"/>', (0, 5, 10, 9)),
    ('<rect x="3" y="inherit" width="10" height="4" rx="bad"/>', (3, 0, 13, 4)),
    ('<circle cx="inherit" cy="7" r="2"/>', (-2, 5, 2, 9)),
    ('<ellipse cx="4" cy="x" rx="2" ry="1"/>', (2, -1, 6, 1)),
    ('<line x1="inherit" y1="1" x2="5" y2="1" stroke="black"/>', (0, 1, 5, 1)),
])
def test_a_position_that_is_no_length_is_zero(shape, rect):
    geoms, messages = read(S.svg_string_to_geometries, doc(shape))
    assert messages == []
    assert geoms[0].rect() == pytest.approx(rect)


@pytest.mark.parametrize("shape, reason", [
    ('<ellipse id="e" cx="5" cy="5" rx="-2" ry="3"/>', 'rx="-2" is negative'),
    ('<ellipse id="e" cx="5" cy="5" ry="-3"/>', 'ry="-3" is negative'),
    ('<circle id="e" r="-1"/>', 'r="-1" is negative'),
    ('<rect id="e" width="-4" height="3"/>', 'width="-4" is negative'),
])
def test_a_negative_size_is_left_out_with_a_warning(shape, reason):
    geoms, messages = read(S.svg_string_to_geometries, doc(shape + '<rect width="1" height="1"/>'))
    assert len(geoms) == 1
    assert messages == [f'SVG import: <{shape[1:].split()[0]} id="e"> (element 1) left out: {reason}']
    # A size of zero disables the shape, as in a renderer, without a word.
    geoms, messages = read(S.svg_string_to_geometries, doc('<ellipse rx="0" ry="3"/><circle r="0"/>'))
    assert geoms == [] and messages == []


def test_color_attr_is_importable_from_the_package():
    from tolvik.svg import ColorAttr
    from tolvik.svg.color import ColorAttr as C

    assert ColorAttr is C and ColorAttr.FILL is C.FILL
