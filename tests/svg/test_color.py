import copy
import pickle

import pytest

import tolvik.svg as S
from tolvik.svg.color import ColorAttr

from .svg_helpers import doc, ends


FILL, STROKE, FES, ANY = ColorAttr.FILL, ColorAttr.STROKE, ColorAttr.FILL_ELSE_STROKE, ColorAttr.ANY


def keys(body, attr=FILL):
    return [k for k, _ in S.svg_string_to_geometries_by_color(doc(body), color_attr=attr)]


def path(**attrs):
    a = "".join(f' {k.replace("_", "-")}="{v}"' for k, v in attrs.items())
    return f'<path d="M 0 0 L 1 1"{a}/>'


def test_color_attr_members():
    assert ColorAttr.ANY is ColorAttr.ANY
    assert pickle.loads(pickle.dumps(ColorAttr.STROKE)) is ColorAttr.STROKE
    assert copy.deepcopy(FILL) is FILL and copy.copy(FILL) is FILL
    assert [int(m) for m in (FILL, STROKE, FES, ANY)] == [0, 1, 2, 3]
    assert (str(ANY), repr(ANY), ANY.name, ANY.value) == ("any", "ColorAttr.ANY", "ANY", "any")
    assert FILL != 0 and ColorAttr.__module__ == "tolvik.svg.color"
    assert ColorAttr.__doc__.startswith("Which color attribute of a shape determines its color bucket.")
    with pytest.raises(TypeError):
        ColorAttr()


@pytest.mark.parametrize("fill, key", [
    ("#FF0000", "#ff0000"), ("red", "#ff0000"), ("RED", "#ff0000"), ("rgb(255,0,0)", "#ff0000"),
    ("rgba(255, 0, 0, 0.5)", "#ff0000"), ("#f00a", "#ff0000"), ("#ff000080", "#ff0000"), (" #0f0 ", "#00ff00"),
    ("hsl(120, 100%, 50%)", "#00ff00"), ("hsla(240deg 100% 50% / 50%)", "#0000ff"), ("rgb(100% 0% 0%)", "#ff0000"),
    ("rebeccapurple", "#663399"), ("transparent", "#000000"),
    ("none", "_no_color"), ("url(#grad)", "_no_color"), ("url(#grad) red", "_no_color"), ("", "_no_color"),
    ("#ff00", "#ffff00"), ("#ff0", "#ffff00"), ("#ff000", "_no_color"), ("red blue", "_no_color"),
    ("rgb(255,0)", "_no_color"), ("notacolor", "_no_color"),
])
def test_fill_keys(fill, key):
    assert keys(path(fill=fill)) == [key]


@pytest.mark.parametrize("body, key", [
    (path(), "_no_color"),
    (path(style="fill:blue", fill="red"), "#0000ff"),
    (path(style="FILL : blue"), "#0000ff"),
    (path(style="stroke:red; fill", fill="red"), "#ff0000"),
    (path(style="fill:", fill="red"), "_no_color"),
    (path(style="fill:lime;fill:red"), "#ff0000"),  # the last declaration wins, as in a renderer
    (path(style="fill:lime !important;fill:red"), "#00ff00"),
    ('<g fill="red">' + path() + "</g>", "#ff0000"),
    ('<g fill="red">' + path(fill="inherit") + "</g>", "#ff0000"),
    ('<g color="blue">' + path(fill="currentColor") + "</g>", "#0000ff"),
    ('<g color="blue"><g color="inherit" fill="currentColor">' + path() + "</g></g>", "#0000ff"),
    (path(fill="currentColor"), "#000000"),
])
def test_resolution(body, key):
    assert keys(body) == [key]


@pytest.mark.parametrize("attrs, attr, expected", [
    ({"fill": "none", "stroke": "red"}, FES, ["#ff0000"]),
    ({}, FES, ["_no_color"]),
    ({"fill": "blue", "stroke": "red"}, STROKE, ["#ff0000"]),
    ({"fill": "red", "stroke": "#ff000080"}, ANY, ["#ff0000"]),
    ({"fill": "red", "stroke": "blue"}, ANY, ["#0000ff", "#ff0000"]),
    ({"fill": "none", "stroke": "none"}, ANY, ["_no_color"]),
])
def test_selectors(attrs, attr, expected):
    assert keys(path(**attrs), attr) == expected


def test_buckets_in_key_order_and_merged():
    body = path(fill="red") + path() + path(fill="blue") + '<rect width="1" height="1" fill="blue"/>'
    text = doc(body)
    lists = S.svg_string_to_geometries_by_color(text)
    assert [(k, len(v)) for k, v in lists] == [("#0000ff", 2), ("#ff0000", 1), ("_no_color", 1)]
    merged = S.svg_string_to_geometry_by_color(text, 1.0, 1.0, FILL)
    assert [(k, len(g)) for k, g in merged] == [("#0000ff", 2 + 5), ("#ff0000", 2), ("_no_color", 2)]
    both = dict(S.svg_string_to_geometries_by_color(doc(path(fill="red", stroke="blue")), color_attr=ANY))
    assert ends(both["#ff0000"][0]) == ends(both["#0000ff"][0])


@pytest.mark.parametrize("bad", [None, 3, "fill"])
def test_color_attr_argument(bad):
    with pytest.raises(TypeError, match="^argument 'color_attr': "):
        S.svg_string_to_geometries_by_color(doc(""), color_attr=bad)
    with pytest.raises(TypeError, match="^argument 'color_attr': "):
        S.filter_svg_by_color(doc(""), "#ff0000", bad)


RED = '<path fill="red" d="M 0 0 L 1 1"/>'
BLUE = '<path fill="blue" d="M 2 2 L 3 3"/>'


def test_filter_removes_exactly_the_other_shape():
    text = ('<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg">\n  <!-- c -->\n  ' + RED + "\n  " + BLUE
            + "\n</svg>\n")
    assert S.filter_svg_by_color(text, "#ff0000", FILL) == text.replace(BLUE, "")
    assert S.filter_svg_by_color(text, "#ff0000") == text.replace(BLUE, "")  # ANY by default


def test_filter_keeps_groups_defs_hidden_and_matching_uses():
    defs = '<defs><g id="both">' + RED + BLUE + '</g><g id="b">' + BLUE + "</g></defs>"
    hidden = '<g display="none">' + BLUE + "</g>"
    uses = '<use href="#both"/><use href="#b"/><use href="#missing"/>'
    text = doc('<g id="layer">' + BLUE + "</g>" + defs + hidden + uses + '<path fill="blue" d="M0 0">' + RED + "</path>")
    out = S.filter_svg_by_color(text, "#ff0000", FILL)
    assert out == text.replace('<g id="layer">' + BLUE, '<g id="layer">').replace('<use href="#b"/>', "").replace(
        '<path fill="blue" d="M0 0">' + RED + "</path>", "")
    nothing = S.filter_svg_by_color(text, "#123456", FILL)
    assert nothing == doc('<g id="layer"></g>' + defs + hidden + '<use href="#missing"/>')


def test_filter_keeps_every_byte_of_unicode_text():
    text = doc('<text>größe ✓</text>' + RED + "<g>" + BLUE + "</g>")
    assert S.filter_svg_by_color(text, "#0000ff", FILL) == text.replace(RED, "")


def test_a_use_target_takes_its_paint_from_the_use():
    body = ('<defs><rect id="r" width="1" height="1"/><g id="g" fill="lime"><circle id="c" r="1"/></g></defs>'
            '<use href="#r" fill="red"/><g fill="blue"><use href="#r"/></g><use href="#c" style="fill:red"/>'
            '<use href="#g" fill="red"/><g color="#123456"><use href="#r" fill="currentColor"/></g>')
    by = [(k, len(v)) for k, v in S.svg_string_to_geometries_by_color(doc(body))]
    # The circle's own ancestry (lime) counts only when it is walked in place.
    assert by == [("#0000ff", 1), ("#00ff00", 1), ("#123456", 1), ("#ff0000", 2)]
    text = doc(body)
    out = S.filter_svg_by_color(text, "#ff0000", FILL)
    assert out == text.replace('<g fill="blue"><use href="#r"/></g>', '<g fill="blue"></g>').replace(
        '<use href="#g" fill="red"/>', "").replace('<use href="#r" fill="currentColor"/>', "")


def test_filter_keeps_clip_mask_marker_and_pattern_content():
    inner = ('<clipPath id="c"><rect width="5" height="5" fill="blue"/></clipPath><mask id="m"><rect width="5" '
             'height="5" fill="white"/></mask><marker id="k"><path d="M0 0 L1 1" fill="blue"/></marker>'
             '<pattern id="p" width="2" height="2"><rect width="1" height="1" fill="lime"/></pattern>')
    text = doc(inner + '<rect width="9" height="9" fill="red" clip-path="url(#c)"/>' + BLUE)
    assert S.filter_svg_by_color(text, "#ff0000", FILL) == text.replace(BLUE, "")
    assert [k for k, _ in S.svg_string_to_geometries_by_color(text)] == ["#0000ff", "#ff0000"]


def test_filter_judges_a_visible_child_of_a_hidden_group():
    shown_blue = '<path fill="blue" visibility="visible" d="M 2 2 L 3 3"/>'
    defs = '<defs><g id="g" visibility="hidden"><path fill="red" visibility="visible" d="M 0 0 L 1 1"/></g></defs>'
    text = doc(defs + '<g visibility="hidden">' + shown_blue + BLUE + "</g>" + RED + '<use href="#g"/>')
    # The blue child is drawn, so it goes; the hidden blue path stays; the use draws red, so it stays.
    assert S.filter_svg_by_color(text, "#ff0000", FILL) == text.replace(shown_blue, "")
    assert S.filter_svg_by_color(text, "#0000ff", FILL) == text.replace(RED, "").replace('<use href="#g"/>', "")
