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

        :param dpi: Pixels per inch for px and unitless conversion (default 96);
            any positive float.
        :returns: The mm value, or None when the dimension is not set.
        :complexity: O(1)

        Example:

        >>> from tolvik.svg.metadata import extract_svg_metadata
        >>> extract_svg_metadata('<svg width="2in" height="10mm"/>').width_mm()
        50.8
        """
    def height_mm(self, dpi: SupportsFloat = 96.0) -> float | None:
        """Height in millimetres.

        :param dpi: Pixels per inch for px and unitless conversion (default 96);
            any positive float.
        :returns: The mm value, or None when the dimension is not set.
        :complexity: O(1)

        Example:

        >>> from tolvik.svg.metadata import extract_svg_metadata
        >>> extract_svg_metadata('<svg width="2in" height="10mm"/>').height_mm()
        10.0
        """
    def width_px(self, dpi: SupportsFloat = 96.0) -> float | None:
        """Width in pixels.

        :param dpi: Pixels per inch for px and unitless conversion (default 96);
            any positive float.
        :returns: The px value, or None when the dimension is not set.
        :complexity: O(1)

        Example:

        >>> from tolvik.svg.metadata import extract_svg_metadata
        >>> extract_svg_metadata('<svg width="2in" height="10mm"/>').width_px()
        192.0
        """
    def height_px(self, dpi: SupportsFloat = 96.0) -> float | None:
        """Height in pixels.

        :param dpi: Pixels per inch for px and unitless conversion (default 96);
            any positive float.
        :returns: The px value, or None when the dimension is not set.
        :complexity: O(1)

        Example:

        >>> from tolvik.svg.metadata import extract_svg_metadata
        >>> extract_svg_metadata('<svg width="2in" height="72pt"/>').height_px()
        96.0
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

    The values stand as the root states them; for the map of the drawing to
    millimetres as a renderer lays the page out, use
    :func:`tolvik.svg.svg_page_mapping`.

    :param svg_str: SVG document as a string (its text, not a file name); a
        document type declaration is read, its external DTD never fetched.
    :returns: The document's metadata.
    :raises ValueError: the document does not parse (the parser's message and
        position), its root is not <svg>, or its width or height is not a length.
    :complexity: O(n) where n = size of SVG document

    Example:

    >>> from tolvik.svg.metadata import extract_svg_metadata
    >>> extract_svg_metadata('<svg xmlns="http://www.w3.org/2000/svg" width="100mm" viewBox="0 0 50 25"/>')
    SvgMetadata(width=Some(100.0), height=None, width_unit="mm", height_unit="px", viewbox=Some((0.0, 0.0, 50.0, 25.0)))
    """
