"""SVG metadata extraction.

Extracts width, height, units and viewBox values from the root
<svg> element of an SVG document.
"""

from typing import SupportsFloat

class SvgMetadata:
    """SVG document metadata extracted from an SVG string.

    Provides width, height, units and viewBox values parsed from the
    root ``<svg>`` element.
    """

    @property
    def width(self) -> float | None:
        """Width value of the root element, or None when it has none."""
    @property
    def height(self) -> float | None:
        """Height value of the root element, or None when it has none."""
    @property
    def width_unit(self) -> str:
        """Unit of the width ("px" when absent)."""
    @property
    def height_unit(self) -> str:
        """Unit of the height ("px" when absent)."""
    @property
    def viewbox(self) -> tuple[float, float, float, float] | None:
        """The viewBox as (min_x, min_y, width, height), or None."""
    def width_mm(self, dpi: SupportsFloat = 96.0) -> float | None:
        """Width in millimetres.

        :param dpi: Pixels per inch for px and unitless conversion (default 96).
        :returns: The mm value, or None when the dimension is not set.
        :complexity: O(1)
        """
    def height_mm(self, dpi: SupportsFloat = 96.0) -> float | None:
        """Height in millimetres.

        :param dpi: Pixels per inch for px and unitless conversion (default 96).
        :returns: The mm value, or None when the dimension is not set.
        :complexity: O(1)
        """
    def width_px(self, dpi: SupportsFloat = 96.0) -> float | None:
        """Width in pixels.

        :param dpi: Pixels per inch for px and unitless conversion (default 96).
        :returns: The px value, or None when the dimension is not set.
        :complexity: O(1)
        """
    def height_px(self, dpi: SupportsFloat = 96.0) -> float | None:
        """Height in pixels.

        :param dpi: Pixels per inch for px and unitless conversion (default 96).
        :returns: The px value, or None when the dimension is not set.
        :complexity: O(1)
        """
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    def __lt__(self, arg: object, /) -> bool: ...
    def __le__(self, arg: object, /) -> bool: ...
    def __gt__(self, arg: object, /) -> bool: ...
    def __ge__(self, arg: object, /) -> bool: ...
    def __repr__(self) -> str: ...
    __hash__: None  # type: ignore[assignment]

def extract_svg_metadata(svg_str: str) -> SvgMetadata:
    """Read the size and viewBox of a document's root <svg> element.

    :param svg_str: SVG document as a string.
    :returns: The document's metadata.
    :raises ValueError: the document does not parse, its root is not <svg>, or its width or height is not a length.
    :complexity: O(n) where n = size of SVG document
    """
