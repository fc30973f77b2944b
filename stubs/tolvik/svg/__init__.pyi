"""SVG parsing and geometry extraction.

Extracts Geometry objects from SVG documents — either as a flat list
or grouped by layer or by color — and provides parsers for path data
and transforms, length handling, metadata extraction and path export.

Coordinates come out in the document's user units divided by ``scale_x``
and ``scale_y``, with y pointing down as in every SVG. To machine a drawing
as drawn, map it to millimetres with y up: read the page size and the
viewBox with :func:`tolvik.svg.metadata.extract_svg_metadata`, take
``scale_x = vw / width_mm`` and ``scale_y = -vh / height_mm`` (``vw``, ``vh``
the viewBox's width and height; the minus sign turns y up), then move the
page's bottom left corner to the origin::

    meta = extract_svg_metadata(svg)
    vx, vy, vw, vh = meta.viewbox
    w, h = meta.width_mm(), meta.height_mm()
    g = svg_string_to_geometry(svg, scale_x=vw / w, scale_y=-vh / h)
    g.transform(Matrix.translation(-vx * w / vw, (vy + vh) * h / vh))

Without a viewBox the user units are CSS pixels, 96 to the inch: take
``scale_x = 96 / 25.4``, ``scale_y = -96 / 25.4`` and the translation
(0, height in mm). A viewBox whose aspect ratio differs from the page's is
scaled uniformly and centred by SVG's default ``preserveAspectRatio``; the
two factors above stretch it instead.
"""

from typing import SupportsFloat

import numpy.typing as npt

from ..geo import Geometry
from . import length as length
from . import metadata as metadata
from . import transform as transform
from . import color as color
from .color import ColorAttr

def svg_string_to_geometries(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0) -> list[Geometry]:
    """Parse an SVG string and extract all path elements as Geometry objects.

    The SVG tree is traversed recursively and the d attributes (and basic
    shapes) are converted to Geometry.

    :param svg_str: SVG document as a string.
    :param scale_x: X-axis scale factor for coordinate transform.
    :param scale_y: Y-axis scale factor for coordinate transform.
    :returns: List of Geometry objects from all path elements.
    :raises ValueError: a scale factor is zero or not finite, or use expansion exceeds its cap.
    :complexity: O(n) where n = size of SVG document
    """

def svg_string_to_geometry(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0) -> Geometry:
    """Parse an SVG string and merge all subpaths into a single Geometry.

    Merging happens in the core, avoiding a Python-side merge loop.

    :param svg_str: SVG document as a string.
    :param scale_x: X-axis scale factor for coordinate transform.
    :param scale_y: Y-axis scale factor for coordinate transform.
    :returns: A single Geometry containing all paths.
    :raises ValueError: a scale factor is zero or not finite, or use expansion exceeds its cap.
    :complexity: O(n) where n = size of SVG document
    """

def parse_svg_path_data(path_data: str, transform: npt.ArrayLike | None = None, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0) -> list[Geometry]:
    """Parse SVG path data into one Geometry per subpath.

    Every point is mapped through the transform and divided by the scale
    factors. Cubic and quadratic curves become 20 lines each; circular arcs
    of at most a half turn become native arcs, other arcs cubic Beziers.

    :param path_data: The d attribute text.
    :param transform: None or a 3x3 array-like [[a, c, e], [b, d, f], [0, 0, 1]].
    :param scale_x: X-axis scale factor for coordinate transform.
    :param scale_y: Y-axis scale factor for coordinate transform.
    :returns: List of Geometry objects, one per subpath.
    :raises ValueError: no valid SVG path commands found, or a scale factor is zero or not finite.
    :complexity: O(n) where n = length of the path data
    """

def geometry_to_svg_path(geometry: Geometry, width: int, height: int) -> str:
    """Write a Geometry in the unit square (y up) as SVG path data.

    Coordinates become pixels of a width x height frame with y pointing
    down, each written with three decimals.

    :param geometry: Geometry with coordinates in [0, 1].
    :param width: Frame width in pixels.
    :param height: Frame height in pixels.
    :returns: The path data text.
    :complexity: O(n) where n = number of commands
    """

def svg_string_to_geometries_by_layer(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0) -> list[tuple[str, list[Geometry]]]:
    """Extract geometries grouped by top-level <g> layer.

    Only top-level g elements with an id attribute are treated as layers.

    :param svg_str: SVG document as a string.
    :param scale_x: X-axis scale factor for coordinate transform.
    :param scale_y: Y-axis scale factor for coordinate transform.
    :returns: List of (layer_id, geometry_list) tuples.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document
    """

def svg_string_to_geometry_by_layer(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0) -> list[tuple[str, Geometry]]:
    """Extract geometries grouped by layer, merged into one Geometry each.

    Only top-level g elements with an id attribute are treated as layers.

    :param svg_str: SVG document as a string.
    :param scale_x: X-axis scale factor for coordinate transform.
    :param scale_y: Y-axis scale factor for coordinate transform.
    :returns: List of (layer_id, merged_geometry) tuples.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document
    """

def svg_string_to_geometries_by_color(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, color_attr: ColorAttr = ColorAttr.FILL) -> list[tuple[str, list[Geometry]]]:
    """Extract geometries grouped by color.

    Shapes are bucketed by their resolved fill/stroke color, with SVG
    inheritance of presentation attributes. Keys are lowercase #rrggbb hex
    strings; shapes with no usable color go into a '_no_color' bucket.

    :param svg_str: SVG document as a string.
    :param scale_x: X-axis scale factor for coordinate transform.
    :param scale_y: Y-axis scale factor for coordinate transform.
    :param color_attr: Color attribute to bucket by.
    :returns: List of (color_key, geometry_list) tuples.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document
    """

def svg_string_to_geometry_by_color(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, color_attr: ColorAttr = ColorAttr.FILL) -> list[tuple[str, Geometry]]:
    """Extract geometries grouped by color, merged into one Geometry each.

    Shapes are bucketed by their resolved fill/stroke color, with SVG
    inheritance of presentation attributes. Keys are lowercase #rrggbb hex
    strings; shapes with no usable color go into a '_no_color' bucket.

    :param svg_str: SVG document as a string.
    :param scale_x: X-axis scale factor for coordinate transform.
    :param scale_y: Y-axis scale factor for coordinate transform.
    :param color_attr: Color attribute to bucket by.
    :returns: List of (color_key, merged_geometry) tuples.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document
    """

def filter_svg_by_color(svg_str: str, color_key: str, color_attr: ColorAttr = ColorAttr.ANY) -> str:
    """Return a copy of the SVG containing only shapes of one color.

    Non-matching shapes are removed while the rest of the document
    (groups, defs, namespaces) is preserved verbatim, which is useful for
    rendering a color layer's base image.

    :param svg_str: SVG document as a string.
    :param color_key: Color bucket key to keep, such as '#ff0000' or
        '_no_color'.
    :param color_attr: Color attribute to bucket by.
    :returns: The filtered SVG document as a string.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document
    """
