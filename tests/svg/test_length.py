import pytest

from tolvik.svg.length import parse_svg_length, svg_length_to_mm, svg_length_to_px


@pytest.mark.parametrize("text, expected", [
    ("10mm", (10.0, "mm")), ("10 mm", (10.0, "mm")), ("100", (100.0, "px")), ("", (0.0, "px")),
    ("  \u2003", (0.0, "px")), ("-2.5e3in", (-2.5, "e3in")), ("+.5 MM ", (0.5, "MM")), ("7%", (7.0, "%")),
])
def test_parse(text, expected):
    assert parse_svg_length(text) == expected


@pytest.mark.parametrize("text, message", [
    ("mm", "invalid SVG length: mm"), (" x1", "invalid SVG length:  x1"), ("-", "invalid SVG length value: -"),
    ("1.2.3", "invalid SVG length value: 1.2.3"), ("--5", "invalid SVG length value: --5"),
])
def test_parse_errors(text, message):
    with pytest.raises(ValueError) as e:
        parse_svg_length(text)
    assert str(e.value) == "failed to parse SVG: " + message


def test_conversions():
    assert svg_length_to_mm("96") == (96 * 25.4) / 96 and svg_length_to_mm("96") < 25.4
    assert svg_length_to_mm("1in") == 25.4 and svg_length_to_mm("1inch") == 25.4
    assert svg_length_to_mm("72pt") == 25.4 and svg_length_to_mm("6pc") == svg_length_to_mm("96")
    assert (svg_length_to_mm("1m"), svg_length_to_mm("2dm"), svg_length_to_mm("3cm")) == (1000.0, 200.0, 30.0)
    assert svg_length_to_px("25.4mm", 96) == (96 * 25.4) / 25.4 and svg_length_to_px("25.4mm") < 96
    assert svg_length_to_px("1inch", dpi=300) == 300.0
    assert svg_length_to_px("12em", 300) == 12.0 and svg_length_to_mm("10", 0) == float("inf")
    with pytest.raises(TypeError, match="^argument 'dpi': "):
        svg_length_to_mm("1in", "96")
    with pytest.raises(TypeError, match="^argument 'length_str': "):
        svg_length_to_px(1)
