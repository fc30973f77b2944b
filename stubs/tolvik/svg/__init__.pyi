"""SVG parsing and geometry extraction.

Extracts Geometry objects from SVG documents — either as a flat list
or grouped by layer or by color — and provides parsers for path data
and transforms, length handling, metadata extraction and path export.

Coordinates come out in the document's user units divided by ``scale_x``
and ``scale_y``, with y pointing down as in every SVG. To machine a drawing
as drawn, take the mapping to millimetres with y up from
:func:`svg_page_mapping` (the page laid out as a renderer lays it out,
whatever the root states: a size in any absolute unit, a viewBox only, or
neither, and any ``preserveAspectRatio``)::

    sx, sy, offset, size_mm = svg_page_mapping(svg)
    g = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy)
    g.transform(Matrix.translation(*offset))

What a renderer does not draw is not imported: elements with ``display``
none, shapes whose ``visibility`` is hidden or collapse (set on them or
inherited; a child may set it back to visible), whether set by attribute,
by ``style`` or by a rule of the document's ``<style>`` elements (type,
class, id and attribute selectors, descendant and child combinators; in
the cascade's order: ``!important`` in ``style``, ``!important`` rules,
``style``, the other rules, the attribute, and within ``style`` the last
declaration of a property), and
the content of ``defs``, ``symbol``, ``clipPath``, ``mask``, ``marker`` and
``pattern`` except through a ``use``, and never what lies in ``metadata``,
``title``, ``desc``, ``text``, Inkscape's flowed text (``flowRoot``, whose
region is a layout box) or an element no renderer knows. Each reader raises
one ``UserWarning`` per kind of content it leaves out or does not apply
(text elements, clip paths, masks, markers, ``switch`` conditions, images,
patterns used as fill), naming the kind, how many and the first element. A shape whose ``fill`` and
``stroke`` are both none (the bounding boxes office programs write) bounds
nothing and is left out too; the colour readers list it under
``_no_color``. Nested ``svg`` viewports and a
``use`` of an ``svg`` or ``symbol`` are placed by their x, y, width,
height, viewBox and ``preserveAspectRatio``; a CSS ``transform`` and
``transform-origin`` apply. Lengths may carry any CSS unit (absolute,
``em``, ``ex``, ``rem``, ``ch``, ``vw``, ``vh``, ``vmin``, ``vmax``,
``Q``) or a percentage of the viewport; a shape with a value that is no
length, a path whose data has no valid command, and a shape placed by a
NaN or an infinite number (a value, a transform or a product of them that
overflows), is left out with a ``UserWarning`` naming it (the first 20,
then a count), and so is content nested deeper than 256 levels (``use``
expansions counted). A ``use`` target inherits its paint from the ``use``. An open subpath
of a filled shape is closed where a renderer fills an area with it (not
with a fill of alpha 0 or ``fill-opacity`` 0, nor when it runs along one
line); a position that is no length (``x="inherit"``) is 0, a negative size
leaves the shape out with a warning; and drawing on after a
closepath starts a new subpath (its own Geometry) at the subpath's start.
Curves, and arcs drawn as cubics, are kept within ``tolerance`` in output
units. A document that does not parse raises
``ValueError`` with the parser's message and position; a document type
declaration is read (its external DTD and external entities are never
fetched); internal entities whose text holds no entity reference (as
Illustrator declares its namespaces) are expanded, within a bound on the
expansion (past 8 MiB of it, at most 100 times the document's size), and an
entity that refers to other entities, or a parameter entity, is refused.
"""

from typing import SupportsFloat

import numpy.typing as npt

from ..geo import Geometry
from . import length as length
from . import metadata as metadata
from . import transform as transform
from . import color as color
from .color import ColorAttr as ColorAttr

def svg_string_to_geometries(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, tolerance: SupportsFloat = 0.01) -> list[Geometry]:
    """Parse an SVG string and extract all path elements as Geometry objects.

    The SVG tree is traversed recursively and the d attributes (and basic
    shapes) are converted to Geometry, one per subpath, in document order.

    :param svg_str: SVG document as a string (its text, not a file name).
    :param scale_x: X-axis scale factor for coordinate transform: output x is
        user-unit x divided by it; any finite non-zero float.
    :param scale_y: Y-axis scale factor for coordinate transform: output y is
        user-unit y divided by it; any finite non-zero float (negative turns y up).
    :param tolerance: Largest distance of a flattened curve's chords from the
        curve, in output units (mm on the page mapping); at least 1e-6,
        default 0.01. A curve has as many lines as that needs (one when
        straight), at most 10000.
    :returns: List of Geometry objects from all path elements.
    :raises ValueError: the document does not parse (the parser's message and
        position), a scale factor is zero or not finite, the tolerance is below
        1e-6, or use expansion exceeds its cap.
    :complexity: O(n) where n = size of SVG document

    Example:

    >>> from tolvik.svg import svg_string_to_geometries
    >>> svg = '<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="2"/><circle r="1"/></svg>'
    >>> [g.rect() for g in svg_string_to_geometries(svg)]
    [(0.0, 0.0, 4.0, 2.0), (-1.0, -1.0, 1.0, 1.0)]
    """

def svg_string_to_geometry(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, tolerance: SupportsFloat = 0.01) -> Geometry:
    """Parse an SVG string and merge all subpaths into a single Geometry.

    Merging happens in the core, avoiding a Python-side merge loop. With the
    factors of :func:`svg_page_mapping` and its offset the result is in
    millimetres with y up.

    :param svg_str: SVG document as a string (its text, not a file name).
    :param scale_x: X-axis scale factor for coordinate transform: output x is
        user-unit x divided by it; any finite non-zero float.
    :param scale_y: Y-axis scale factor for coordinate transform: output y is
        user-unit y divided by it; any finite non-zero float (negative turns y up).
    :param tolerance: Largest distance of a flattened curve's chords from the
        curve, in output units (mm on the page mapping); at least 1e-6,
        default 0.01. A curve has as many lines as that needs (one when
        straight), at most 10000.
    :returns: A single Geometry containing all paths.
    :raises ValueError: the document does not parse (the parser's message and
        position), a scale factor is zero or not finite, the tolerance is below
        1e-6, or use expansion exceeds its cap.
    :complexity: O(n) where n = size of SVG document

    Example:

    >>> from tolvik.geo import Matrix
    >>> from tolvik.svg import svg_page_mapping, svg_string_to_geometry
    >>> svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 48"><rect x="0" y="0" width="96" height="24"/></svg>'
    >>> sx, sy, offset, size = svg_page_mapping(svg)
    >>> g = svg_string_to_geometry(svg, scale_x=sx, scale_y=sy).transform(Matrix.translation(*offset))
    >>> [round(v, 6) for v in g.rect()]
    [0.0, 6.35, 25.4, 12.7]
    """

def parse_svg_path_data(path_data: str, transform: npt.ArrayLike | None = None, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, tolerance: SupportsFloat = 0.01) -> list[Geometry]:
    """Parse SVG path data into one Geometry per subpath.

    Every point is mapped through the transform and divided by the scale
    factors. Cubic and quadratic curves become lines, as many as keep every
    chord within ``tolerance`` of the curve (one for a straight curve; their
    count grows with the square root of the bend over the tolerance);
    circular arcs of at most a half turn become native arcs, other arcs
    cubic Beziers, one per quarter turn or as many more as keep within
    ``tolerance`` of the arc. Drawing on after a closepath goes on in the
    same Geometry (the document readers start a new one there).

    :param path_data: The d attribute text.
    :param transform: None or a 3x3 array-like [[a, c, e], [b, d, f], [0, 0, 1]].
    :param scale_x: X-axis scale factor for coordinate transform.
    :param scale_y: Y-axis scale factor for coordinate transform.
    :param tolerance: Largest chord distance from a curve, in output units;
        at least 1e-6, default 0.01 (at most 10000 lines per curve).
    :returns: List of Geometry objects, one per subpath.
    :raises ValueError: no valid SVG path commands found, a scale factor is zero or not finite,
        or the tolerance is below 1e-6.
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

def svg_string_to_geometries_by_layer(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, tolerance: SupportsFloat = 0.01) -> list[tuple[str, list[Geometry]]]:
    """Extract geometries grouped by top-level <g> layer.

    Top-level g elements with an id attribute are the layers. Everything
    else drawn (shapes directly under the root, groups without an id, a
    ``use``) is the layer ``""``, in document order, placed where its first
    content lies, so that the layers together are the flat import. A hidden
    layer (``display`` none, or ``visibility`` hidden with no child set
    visible again) draws nothing and is left out, as is any layer that
    yields no geometry. The root's own transform applies, as in the flat
    import.

    :param svg_str: SVG document as a string (its text, not a file name).
    :param scale_x: X-axis scale factor for coordinate transform: output x is
        user-unit x divided by it; any finite non-zero float.
    :param scale_y: Y-axis scale factor for coordinate transform: output y is
        user-unit y divided by it; any finite non-zero float.
    :param tolerance: Largest chord distance of flattened curves, in output
        units; at least 1e-6, default 0.01.
    :returns: List of (layer_id, geometry_list) tuples.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document

    Example:

    >>> from tolvik.svg import svg_string_to_geometries_by_layer
    >>> svg = ('<svg xmlns="http://www.w3.org/2000/svg"><g id="cut"><rect width="2" height="1"/></g>'
    ...        '<g id="notes" style="display:none"><rect width="9" height="9"/></g></svg>')
    >>> [(name, len(geoms)) for name, geoms in svg_string_to_geometries_by_layer(svg)]
    [('cut', 1)]
    """

def svg_string_to_geometry_by_layer(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, tolerance: SupportsFloat = 0.01) -> list[tuple[str, Geometry]]:
    """Extract geometries grouped by layer, merged into one Geometry each.

    Top-level g elements with an id attribute are the layers, and everything
    else drawn is the layer ``""``, as in
    :func:`svg_string_to_geometries_by_layer`. Hidden layers, and layers that
    yield no geometry, are left out.

    :param svg_str: SVG document as a string (its text, not a file name).
    :param scale_x: X-axis scale factor for coordinate transform: output x is
        user-unit x divided by it; any finite non-zero float.
    :param scale_y: Y-axis scale factor for coordinate transform: output y is
        user-unit y divided by it; any finite non-zero float.
    :param tolerance: Largest chord distance of flattened curves, in output
        units; at least 1e-6, default 0.01.
    :returns: List of (layer_id, merged_geometry) tuples.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document

    Example:

    >>> from tolvik.svg import svg_string_to_geometry_by_layer
    >>> svg = '<svg xmlns="http://www.w3.org/2000/svg"><g id="cut"><rect width="2" height="1"/></g></svg>'
    >>> [(name, g.rect()) for name, g in svg_string_to_geometry_by_layer(svg)]
    [('cut', (0.0, 0.0, 2.0, 1.0))]
    """

def svg_string_to_geometries_by_color(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, color_attr: ColorAttr = ColorAttr.FILL, tolerance: SupportsFloat = 0.01) -> list[tuple[str, list[Geometry]]]:
    """Extract geometries grouped by color.

    Shapes are bucketed by their resolved fill/stroke color, with SVG
    inheritance of presentation attributes. Keys are lowercase #rrggbb hex
    strings; shapes with no usable color go into a '_no_color' bucket.
    A paint set by ``style`` or by a rule of the document's style sheet wins
    over the attribute; hidden shapes are in no bucket.

    :param svg_str: SVG document as a string (its text, not a file name).
    :param scale_x: X-axis scale factor for coordinate transform: output x is
        user-unit x divided by it; any finite non-zero float.
    :param scale_y: Y-axis scale factor for coordinate transform: output y is
        user-unit y divided by it; any finite non-zero float.
    :param color_attr: Color attribute to bucket by (a ColorAttr member;
        default ColorAttr.FILL).
    :param tolerance: Largest chord distance of flattened curves, in output
        units; at least 1e-6, default 0.01.
    :returns: List of (color_key, geometry_list) tuples.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document

    Example:

    >>> from tolvik.svg import svg_string_to_geometries_by_color
    >>> svg = ('<svg xmlns="http://www.w3.org/2000/svg"><style>.cut{fill:#00f}</style>'
    ...        '<rect class="cut" width="2" height="1"/><rect width="1" height="1" fill="red"/></svg>')
    >>> [(key, len(geoms)) for key, geoms in svg_string_to_geometries_by_color(svg)]
    [('#0000ff', 1), ('#ff0000', 1)]
    """

def svg_string_to_geometry_by_color(svg_str: str, scale_x: SupportsFloat = 1.0, scale_y: SupportsFloat = 1.0, color_attr: ColorAttr = ColorAttr.FILL, tolerance: SupportsFloat = 0.01) -> list[tuple[str, Geometry]]:
    """Extract geometries grouped by color, merged into one Geometry each.

    Shapes are bucketed by their resolved fill/stroke color, with SVG
    inheritance of presentation attributes. Keys are lowercase #rrggbb hex
    strings; shapes with no usable color go into a '_no_color' bucket.
    A paint set by ``style`` or by a rule of the document's style sheet wins
    over the attribute; hidden shapes are in no bucket.

    :param svg_str: SVG document as a string (its text, not a file name).
    :param scale_x: X-axis scale factor for coordinate transform: output x is
        user-unit x divided by it; any finite non-zero float.
    :param scale_y: Y-axis scale factor for coordinate transform: output y is
        user-unit y divided by it; any finite non-zero float.
    :param color_attr: Color attribute to bucket by (a ColorAttr member;
        default ColorAttr.FILL).
    :param tolerance: Largest chord distance of flattened curves, in output
        units; at least 1e-6, default 0.01.
    :returns: List of (color_key, merged_geometry) tuples.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document

    Example:

    >>> from tolvik.svg import svg_string_to_geometry_by_color
    >>> svg = '<svg xmlns="http://www.w3.org/2000/svg"><rect width="2" height="1" fill="red"/></svg>'
    >>> [(key, g.rect()) for key, g in svg_string_to_geometry_by_color(svg)]
    [('#ff0000', (0.0, 0.0, 2.0, 1.0))]
    """

def filter_svg_by_color(svg_str: str, color_key: str, color_attr: ColorAttr = ColorAttr.ANY) -> str:
    """Return a copy of the SVG containing only shapes of one color.

    Non-matching shapes are removed while the rest of the document
    (groups, defs, namespaces) is preserved verbatim, which is useful for
    rendering a color layer's base image. Hidden shapes stay, and so does
    the content of ``defs``, ``symbol``, ``clipPath``, ``mask``,
    ``marker`` and ``pattern``; a ``use`` whose target draws no shape of
    the key is removed. Content nested deeper than 256 levels, which the
    readers leave out, is removed with a ``UserWarning`` naming it.

    :param svg_str: SVG document as a string.
    :param color_key: Color bucket key to keep, such as '#ff0000' or
        '_no_color'.
    :param color_attr: Color attribute to bucket by.
    :returns: The filtered SVG document as a string.
    :raises ValueError: the document does not parse.
    :complexity: O(n) where n = size of SVG document
    """

def svg_page_mapping(svg_str: str) -> tuple[float, float, tuple[float, float], tuple[float, float]]:
    """The map of a document's user units to millimetres with y up, as a renderer lays out its page.

    The page is the root's ``width`` and ``height`` in any absolute unit
    (px at 96 per inch, mm, cm, in, pt, pc, Q; em at 16 px); a missing one
    follows from the other and the viewBox's aspect ratio; with neither,
    the viewBox's size in px (96 user units per inch, as renderers take
    it); with neither and no viewBox, the page reaches from (0, 0) to the
    drawing's far edges. The viewBox is fitted into the page by
    ``preserveAspectRatio`` (default ``xMidYMid meet``: scaled uniformly and
    centred; ``slice`` fills, ``none`` stretches). The page's bottom left
    corner becomes (0, 0), y pointing up.

    :param svg_str: SVG document as a string (its text, not a file name).
    :returns: ``(scale_x, scale_y, offset, size_mm)``: pass the two factors
        to a reader (``svg_string_to_geometry`` and the layer and colour
        readers), then move its result by ``offset`` (mm, a pair) with
        ``Matrix.translation(*offset)``; ``size_mm`` is the page's
        (width, height) in mm, as ``Part`` takes it.
    :raises ValueError: the document does not parse, or its root is not <svg>.
    :complexity: O(n) where n = size of SVG document

    Example:

    >>> from tolvik.svg import svg_page_mapping
    >>> svg_page_mapping('<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 100"/>')
    (2.0, -2.0, (25.0, 50.0), (100.0, 50.0))
    """
