import math

import numpy as np
import pytest

from tolvik.svg import svg_string_to_geometries
from tolvik.svg import transform as T

from .svg_helpers import doc, ends


def apply(text, x, y):
    m = T.parse_svg_transform(text)
    return tuple(m @ np.array([x, y, 1.0]))[:2]


def test_module_and_array_form():
    assert T.__doc__.startswith("SVG transform attribute parsing.\n\n")
    m = T.parse_svg_transform("translate(3 4)")
    assert m.dtype == np.float64 and m.shape == (3, 3)
    assert m.tolist() == [[1, 0, 3], [0, 1, 4], [0, 0, 1]]
    assert T.parse_svg_transform("matrix(1 2 3 4 5 6)").tolist() == [[1, 3, 5], [2, 4, 6], [0, 0, 1]]
    with pytest.raises(TypeError, match="^argument 'transform_str': "):
        T.parse_svg_transform(None)


@pytest.mark.parametrize("text, point, expected", [
    ("", (3, 4), (3, 4)),
    ("   ", (3, 4), (3, 4)),
    ("rotate(90)", (1, 0), (math.cos(math.pi / 2), 1)),
    ("rotate(90 10 10)", (20, 10), (10, 20)),
    ("rotate(90 10 10)", (10, 10), (10, 10)),
    ("rotate(90 10 0)", (11, 0), (10, 1)),  # a centre with cx != cy: swapped, it lands at (10, 21)
    ("rotate(-90 3 7)", (4, 9), (5, 6)),
    ("rotate(90, 10)", (1, 0), (0, 1)),
    ("scale(2)", (1, 1), (2, 2)),
    ("scale(2 3)", (1, 1), (2, 3)),
    ("scale()", (1, 1), (1, 1)),
    ("translate(5)", (0, 0), (5, 0)),
    ("skewX(45)", (0, 1), (1, 1)),
    ("skewY(45)", (1, 0), (1, 1)),
    ("matrix(1 0 0 1 5 7)", (0, 0), (5, 7)),
    ("matrix(1 0 0 1 5)", (0, 0), (0, 0)),
    ("translate(10,0) scale(2)", (1, 1), (12, 2)),
    ("translate(10,0)scale(2)", (1, 1), (12, 2)),
    ("translate(10,0), scale(2)", (1, 1), (12, 2)),
    ("translate(10 0) foo(3) scale(2)", (1, 1), (12, 2)),
    ("Translate(10 0)", (1, 1), (1, 1)),
    ("translate(10 0) scale", (1, 1), (11, 1)),
    ("translate(10 0) scale(2", (1, 1), (11, 1)),
    ("translate(1e1-5)", (0, 0), (10, -5)),
])
def test_items(text, point, expected):
    assert apply(text, *point) == pytest.approx(expected, abs=1e-12)


@pytest.mark.parametrize("element, expected", [
    ('<path transform="rotate(90 10 0)" d="M10 0 L11 0"/>', [(10, 0), (10, 1)]),
    ('<g transform="rotate(-90 3 7)"><path d="M4 7 L4 9"/></g>', [(3, 6), (5, 6)]),
])
def test_rotation_about_a_centre_on_import(element, expected):
    (g,) = svg_string_to_geometries(doc(element))
    assert [v for p in ends(g) for v in p] == pytest.approx([v for p in expected for v in p], abs=1e-12)


@pytest.mark.parametrize("text, numbers", [
    ("10,20 30-40", [10, 20, 30, -40]),
    ("1e3 .5 -.25", [1000, 0.5, -0.25]),
    ("1e 2", [2]),
    ("1.5.5", [1.5, 0.5]),
    ("12px", [12]),
    ("", []),
])
def test_number_lists_through_points(text, numbers):
    # the number-list scanner is reached through a polyline's points
    pts = svg_string_to_geometries(doc(f'<polyline points="{text} 0 0"/>'))
    flat = [v for p in ends(pts[0]) for v in p] if pts else []
    assert flat[: len(numbers)] == numbers
