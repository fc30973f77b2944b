import pytest

from tolvik.svg import geometry_to_svg_path, svg_string_to_geometries, svg_string_to_geometry

from .svg_helpers import cmds, doc, ends


MM = 96 / 25.4


def shapes(body):
    return svg_string_to_geometries(doc(body))


def kinds(g):
    return [c[0] for c in cmds(g)]


def test_rect_and_its_exported_path():
    (g,) = shapes('<rect x="1" y="2" width="3" height="4"/>')
    assert ends(g) == [(1, 2), (4, 2), (4, 6), (1, 6), (1, 2)]
    (unit,) = svg_string_to_geometries(doc('<rect x="1" y="2" width="3" height="4"/>'), 10, 10)
    assert geometry_to_svg_path(unit, 10, 10) == (
        "M 1.000 8.000 L 4.000 8.000 L 4.000 4.000 L 1.000 4.000 L 1.000 8.000")


def test_circle_and_ellipse():
    (c,) = shapes('<circle cx="10" cy="20" r="5"/>')
    assert kinds(c) == ["M", "A", "A", "L"]
    assert ends(c) == [(10, 15), (10, 25), (10, 15), (10, 15)]
    assert cmds(c)[1][4:7] == [0.0, 5.0, 0.0]
    (e,) = shapes('<ellipse rx="4" ry="2"/>')
    assert ends(e)[0] == (0, -2) and kinds(e)[1:] == ["B"] * 4 + ["L"]
    assert (min(x for x, _ in ends(e)), max(x for x, _ in ends(e))) == pytest.approx((-4, 4))


@pytest.mark.parametrize("body", [
    '<circle cx="1"/>', '<circle r="0"/>', '<circle r="-1"/>', '<circle r="-5%"/>',
    '<ellipse rx="1" ry="0"/>', '<rect width="0" height="1"/>', '<rect width="1"/>',
    '<rect width="-1em" height="1"/>', '<polyline/>', '<polygon points="5"/>',
])
def test_shapes_that_draw_nothing(body):
    assert shapes(body) == []


@pytest.mark.parametrize("body, expected", [
    ('<line x2="10"/>', [(0, 0), (10, 0)]),
    ("<line/>", [(0, 0), (0, 0)]),
    ('<polyline fill="none" points="0,0 10,0 10,10"/>', [(0, 0), (10, 0), (10, 10)]),
    # Filled (the default), an open polyline is closed as a renderer fills it.
    ('<polyline points="0,0 10,0 10,10"/>', [(0, 0), (10, 0), (10, 10), (0, 0)]),
    ('<polygon points="0,0 10,0 10,10"/>', [(0, 0), (10, 0), (10, 10), (0, 0)]),
    ('<polyline points="0 0 10"/>', [(0, 0)]),
    ('<rect width="2" height="2" rx="-3" ry="0"/>', [(0, 0), (2, 0), (2, 2), (0, 2), (0, 0)]),
    ('<rect x="10%" width="2" height="2"/>', [(10, 0), (12, 0), (12, 2), (10, 2), (10, 0)]),
])
def test_lines_polys_and_square_corners(body, expected):
    (g,) = shapes(body)
    assert ends(g) == expected


def test_rounded_rect_radii():
    (g,) = shapes('<rect width="10" height="10" rx="2"/>')
    assert kinds(g) == ["M", "A", "L", "A", "L", "A", "L", "A", "L"]
    assert ends(g) == [(0, 2), (2, 0), (8, 0), (10, 2), (10, 8), (8, 10), (2, 10), (0, 8), (0, 2)]
    (e,) = shapes('<rect width="10" height="4" rx="8" ry="8"/>')
    assert ends(e)[0] == (0, 2) and ends(e)[2] == (5, 0)  # radii 5 and 2


@pytest.mark.parametrize("attrs, start, corner", [
    # The other axis takes the radius as written, then fits it to its own side: corners of 15 x 25.
    ('width="30" height="60" rx="25"', (0, 25), (15, 0)),
    ('width="60" height="30" ry="25"', (0, 15), (25, 0)),
    ('width="30" height="60" rx="25" ry="40"', (0, 30), (15, 0)),
])
def test_radius_taken_from_other_axis_is_the_written_one(attrs, start, corner):
    (g,) = shapes(f"<rect {attrs}/>")
    assert ends(g)[:2] == [start, pytest.approx(corner)]


@pytest.mark.parametrize("attrs", ['width="100" height="10" rx="20"', 'width="10" height="100" ry="20"'])
def test_radius_taken_from_other_axis_stays_inside(attrs):
    (g,) = shapes(f"<rect {attrs}/>")
    x0, y0, x1, y1 = g.rect()
    w, h = (100, 10) if "rx" in attrs else (10, 100)
    assert x0 >= -1e-9 and y0 >= -1e-9 and x1 <= w + 1e-9 and y1 <= h + 1e-9


def test_attributes_with_units_are_user_units():
    in_mm = svg_string_to_geometry(doc(
        '<rect x="10mm" y="1cm" width="0.5in" height="36pt" rx="1mm"/>'
        '<circle cx="2.5in" cy="3pc" r="4px"/><line x1="1mm" y1="2mm" x2="3mm" y2="4mm"/>'))
    in_user = svg_string_to_geometry(doc(
        f'<rect x="{10 * MM}" y="{10 * MM}" width="48" height="48" rx="{MM}"/>'
        f'<circle cx="240" cy="48" r="4"/><line x1="{MM}" y1="{2 * MM}" x2="{3 * MM}" y2="{4 * MM}"/>'))
    assert len(in_mm) == len(in_user) == 9 + 4 + 2
    for a, b in zip(cmds(in_mm), cmds(in_user)):
        assert a[0] == b[0] and a[1:] == pytest.approx(b[1:])
