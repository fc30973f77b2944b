"""SVG length parsing and unit conversion.

Parses SVG length strings such as '10mm' or '2.5in' and converts
between millimetres, pixels and other CSS units.
"""

from typing import SupportsFloat

def parse_svg_length(length_str: str) -> tuple[float, str]:
    """Parse an SVG length into its value and unit.

    :param length_str: Length text such as '10mm'; no unit means px.
    :returns: (value, unit).
    :raises ValueError: the text has no numeric prefix or it is not a number.
    :complexity: O(n)
    """

def svg_length_to_mm(length_str: str, dpi: SupportsFloat = 96.0) -> float:
    """Convert an SVG length to millimetres.

    :param length_str: Length text such as '10mm'.
    :param dpi: Pixels per inch for px and unitless conversion (default 96).
    :returns: The length in millimetres.
    :raises ValueError: the length does not parse.
    :complexity: O(n)
    """

def svg_length_to_px(length_str: str, dpi: SupportsFloat = 96.0) -> float:
    """Convert an SVG length to pixels.

    :param length_str: Length text such as '10mm'.
    :param dpi: Pixels per inch for px and unitless conversion (default 96).
    :returns: The length in pixels.
    :raises ValueError: the length does not parse.
    :complexity: O(n)
    """
