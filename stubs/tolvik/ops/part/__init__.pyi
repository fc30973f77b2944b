"""Workpiece state: cleared-area tracker, stock region, and part descriptor.

Maintains a union of swept-disk polygons and provides a spatial-indexed
windowed query for efficient engagement computation.
"""

from typing import Optional, Sequence, Tuple, Union

import numpy.typing as npt

from tolvik.geo import Geometry

from . import cleared_area as cleared_area
from . import crescent as crescent
from . import image_source as image_source
from .cleared_area import ClearedArea
from .image_source import VipsChunkSource, WholeImageSource
from tolvik.geo.types import PointsLike

__all__ = ["cleared_area", "crescent", "FaceState", "image_source", "Part", "StockRegion"]

_Point = Tuple[float, float]

class FaceState:
    """A copy of one face of a Part, made by Part.face; it never changes afterwards.
    Its getters hand out further copies. The class cannot be called."""

    @property
    def geometry(self) -> Optional[Geometry]:
        """A copy of the face's geometry, or None."""
    @property
    def stock_region(self) -> StockRegion:
        """A copy of the face's stock region."""
    @property
    def cleared(self) -> ClearedArea:
        """A copy of the face's cleared area (its caches start empty)."""
    def __repr__(self) -> str: ...

class Part:
    """The workpiece: faces keyed by id, its size, optional pixel density and image.

    Every part has the default face with the empty id; from_geometry_multi_face
    numbers further faces from 1 in order of decreasing pocket area. Getters hand
    out copies: changing one does not change the part. A face holds its drawing, its
    stock region (the boundary and the islands to leave standing) and the record of the
    area cut so far. Lengths are in mm, in the drawing's own coordinates.

    Example:

    >>> from tolvik.geo import Geometry
    >>> from tolvik.ops.part import Part
    >>> part = Part(Geometry().move_to(0, 0).line_to(40, 0).line_to(40, 30).line_to(0, 30).close_path(),
    ...             size_mm=(40, 30))
    >>> part
    Part(size_mm=(40.0, 30.0), geometry=Some)
    >>> part.face_ids, part.stock_region.boundary
    ([''], [(0.0, 0.0), (40.0, 0.0), (40.0, 30.0), (0.0, 30.0)])
    """

    def __init__(
        self,
        geometry: Optional[Geometry] = None,
        size_mm: Tuple[float, float] = (0.0, 0.0),
        pixels_per_mm: Optional[Tuple[float, float]] = None,
        closing_tolerance: float = 0.2,
    ) -> None:
        """A part with the single default face built from the geometry.

        Only the largest closed shape becomes the face: a geometry with several warns
        (UserWarning) that the others are left out; Part.from_geometry_multi_face makes a
        face of each. An outline that ends within closing_tolerance of its start (and
        within a twentieth of its size) is closed, with a UserWarning giving how many
        and the largest gap; the face's geometry holds it closed.

        :param geometry: Geometry (closed contours, mm) or None for a part without a drawing;
            its outer contour of largest area is the boundary, its inner contours the islands.
        :param size_mm: (width, height) of the workpiece in mm, two finite floats; default
            (0.0, 0.0). The raster and image assemblers map the image onto it; the milling
            planners do not read it.
        :param pixels_per_mm: (x, y) density of the part's image in pixels per mm, two
            finite floats, or None when none is set.
        :param closing_tolerance: mm an outline may stay open and still be read as closed,
            non-negative; default 0.2 (0 closes nothing).
        :raises ValueError: closing_tolerance negative or NaN.

        Example:

        >>> import warnings
        >>> from tolvik.geo import Geometry
        >>> from tolvik.ops.part import Part
        >>> two = Geometry().move_to(0, 0).line_to(40, 0).line_to(40, 30).line_to(0, 30).close_path()
        >>> two = two.move_to(50, 0).line_to(60, 0).line_to(60, 10).line_to(50, 10).close_path()
        >>> with warnings.catch_warnings(record=True) as caught:
        ...     warnings.simplefilter("always")
        ...     part = Part(two, size_mm=(60, 30))
        >>> print(caught[0].message)
        Part: the geometry holds 2 separate closed shapes; the part's one face is the largest and leaves 1 out (Part.from_geometry_multi_face makes a face of each)
        """
    @staticmethod
    def from_polygons(
        boundary: PointsLike,
        islands: Optional[Sequence[PointsLike]] = None,
        size_mm: Tuple[float, float] = (0.0, 0.0),
        initial: Optional[Sequence[PointsLike]] = None,
    ) -> Part:
        """A part with one default face from explicit polygons, stored as given.

        :param boundary: The pocket outline, (x, y) points in mm (a list of tuples or an
            (N, 2) array); not closed, re-oriented or validated.
        :param islands: Outlines inside the boundary to leave standing, each (x, y) points
            in mm; None means [].
        :param size_mm: (width, height) of the workpiece in mm.
        :param initial: Rings, (x, y) points in mm, of area already cut (the cleared area
            starts from them; rings of fewer than 3 points are dropped); None means [].

        Example:

        >>> from tolvik.ops.part import Part
        >>> part = Part.from_polygons([(0, 0), (40, 0), (40, 30), (0, 30)],
        ...                           [[(10, 10), (20, 10), (20, 20), (10, 20)]], (40, 30))
        >>> part.stock_region.islands
        [[(10.0, 10.0), (20.0, 10.0), (20.0, 20.0), (10.0, 20.0)]]
        """
    @staticmethod
    def from_geometry_multi_face(
        geometry: Geometry, size_mm: Tuple[float, float] = (0.0, 0.0), closing_tolerance: float = 0.2
    ) -> Part:
        """One face per pocket of the drawing, read as it is filled: the largest under the
        empty id, the others 1, 2, ... by decreasing area; open paths ride with the
        default face, bound no face, and are named in a UserWarning.

        One rule reads every closed ring, at any nesting depth and whether or not it
        touches the ring around it: its depth is the number of other rings that cover
        it (shared edges and corners count as covered); even depth is area to cut, odd
        depth material to keep. Each ring of even depth is cut less the rings of the next
        depth inside it, and overlapping areas are one pocket, so crossing shapes are cut
        as their union. An island belongs to the pocket that holds it; islands on a
        pocket's wall or against one another become part of its outline. An outline that
        ends within closing_tolerance of its start (and within a twentieth of its size) is
        closed, with a UserWarning giving how many and the largest gap.

        :param geometry: Geometry of the drawing in mm: closed contours (``close_path``) make
            the pockets and islands; open paths ride with the default face.
        :param size_mm: (width, height) of the workpiece in mm, two finite floats; default
            (0.0, 0.0).
        :param closing_tolerance: mm an outline may stay open and still be read as closed,
            non-negative; default 0.2 (0 closes nothing).
        :raises ValueError: closing_tolerance negative or NaN.

        Example:

        >>> from tolvik.geo import Geometry
        >>> from tolvik.ops.part import Part
        >>> rooms = Geometry().move_to(0, 0).line_to(40, 0).line_to(40, 30).line_to(0, 30).close_path()
        >>> rooms = rooms.move_to(50, 0).line_to(60, 0).line_to(60, 10).line_to(50, 10).close_path()
        >>> part = Part.from_geometry_multi_face(rooms, size_mm=(60, 30))
        >>> part.face_ids
        ['', '1']
        >>> part.face("1").stock_region.boundary
        [(50.0, 0.0), (60.0, 0.0), (60.0, 10.0), (50.0, 10.0)]
        """
    def face(self, id: str) -> Optional[FaceState]:
        """A copy of the face with this id, or None.

        :param id: Face id (str), one of ``face_ids``; "" is the default face.

        Example:

        >>> from tolvik.ops.part import Part
        >>> Part().face(""), Part().face("7")
        (FaceState(geometry=None, stock_region=..., cleared=...), None)
        """
    def add_face(self, id: str, geometry: Optional[Geometry]) -> None:
        """Add a face built from the geometry (or empty for None).

        An id already in use, the default face's included, raises the panic exception
        (a BaseException, not an Exception) and leaves the part unchanged.

        :param id: Face id (str) not yet in ``face_ids``.
        :param geometry: Geometry of the face in mm (its largest outer contour the boundary,
            its inner contours the islands), or None for a face without a drawing.

        Example:

        >>> from tolvik.geo import Geometry
        >>> from tolvik.ops.part import Part
        >>> part = Part()
        >>> part.add_face("slot", Geometry().move_to(0, 0).line_to(8, 0).line_to(8, 40).line_to(0, 40).close_path())
        >>> part.face_ids
        ['', 'slot']
        """
    def has_geometry(self) -> bool:
        """Whether the default face has a geometry."""
    @property
    def size_mm(self) -> Tuple[float, float]:
        """(width, height) of the workpiece in mm, as given to the constructor."""
    @property
    def pixels_per_mm(self) -> Optional[Tuple[float, float]]:
        """(x, y) in px/mm, or None; set only by the constructor."""
    @property
    def face_ids(self) -> list[str]:
        """Face ids: the empty id first, then numeric ids by value, then the others byte-wise."""
    @property
    def geometry(self) -> Optional[Geometry]:
        """A copy of the default face's geometry, or None."""
    @property
    def stock_region(self) -> StockRegion:
        """A copy of the default face's stock region."""
    @property
    def cleared(self) -> ClearedArea:
        """A copy of the default face's cleared area; cutting into it leaves the part unchanged."""
    @property
    def image(self) -> Optional[bytes]:
        """The whole image as width * height bytes, or None (no source, or one that cannot
        materialise the image). Assigning an array converts it as WholeImageSource does
        and keeps two copies of the pixels; None detaches the source. A float array whose
        values all lie from 0 to 1 is scaled by 255 (rounded) with a UserWarning.

        :raises ValueError: "Part.image: array has zero dimension", the array is not 2-D, or
            it is a float array with a value outside 0..255 or not finite.
        """
    @image.setter
    def image(self, value: npt.ArrayLike | None) -> None: ...
    @property
    def image_source(self) -> Optional[Union[WholeImageSource, VipsChunkSource]]:
        """The attached WholeImageSource or VipsChunkSource object (the same instance), or None.

        :raises TypeError: "Part.image_source expects a WholeImageSource or VipsChunkSource".
        """
    @image_source.setter
    def image_source(self, value: Optional[Union[WholeImageSource, VipsChunkSource]]) -> None: ...
    def __getstate__(self) -> Tuple[bytes, list[Optional[Geometry]], Optional[Union[WholeImageSource, VipsChunkSource]]]:
        """The pickle state: every face (geometry, stock region, cleared-area record), the size,
        the pixel density and the image source, so that pickle and copy.deepcopy give an
        equal part. A VipsChunkSource does not pickle."""
    def __setstate__(self, state: Tuple[bytes, list[Optional[Geometry]], Optional[Union[WholeImageSource, VipsChunkSource]]]) -> None:
        """Rebuild from ``__getstate__``'s tuple.

        :param state: The tuple of ``__getstate__``; anything else raises ValueError.
        """
    def __repr__(self) -> str: ...

class StockRegion:
    """The part of a face to machine: a boundary polygon and island polygons that stay
    uncut. Rings are stored as given: not closed, re-oriented or validated."""

    def __init__(self, boundary: PointsLike, islands: Optional[Sequence[PointsLike]] = None) -> None:
        """A stock region.

        :param boundary: Polygon of (x, y) tuples.
        :param islands: Polygon list; None means [].
        """
    @property
    def boundary(self) -> list[Tuple[float, float]]:
        """The boundary as a list of (x, y) float tuples (a copy)."""
    @property
    def islands(self) -> list[list[Tuple[float, float]]]:
        """The islands as lists of (x, y) float tuples (a copy)."""
    def __repr__(self) -> str: ...
