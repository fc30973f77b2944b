"""Line and polygon clipping operations.

Clipping segments against rectangles and polygon regions, and converting
between float and Clipper integer coordinate systems.
"""

from typing import Iterable, List, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

from tolvik.geo.types import Edge, Point, Point3D, Polygon, Rect

_Array = numpy.typing.NDArray[numpy.float64]

def clip_line_segment_with_rect(p1: Point3D, p2: Point3D, rect: Rect) -> Optional[Tuple[Point3D, Point3D]]:
    """Clip a 3D segment to a rectangle in XY (Cohen-Sutherland).

    z stays linear along the XY projection of the segment.

    :param p1: First end point (x, y, z).
    :param p2: Second end point (x, y, z).
    :param rect: Rectangle (x_min, y_min, x_max, y_max).
    :returns: ((x, y, z), (x, y, z)), or None when the segment lies wholly outside.
    :complexity: O(1)
    """

def clip_line_segment_with_polygons(p1: Point3D, p2: Point3D, regions: Iterable[Union[Sequence[Point], _Array]]) -> List[Tuple[Point3D, Point3D]]:
    """Keep the pieces of a 3D segment that lie inside the regions.

    Every ring is a region of its own; a point on a ring counts as inside.
    z is interpolated along the pieces.

    :param p1: First end point (x, y, z).
    :param p2: Second end point (x, y, z).
    :param regions: Polygons (numpy arrays or sequences of points).
    :returns: List of ((x, y, z), (x, y, z)) pieces in the segment's direction.
    :complexity: O(k * n) for k crossings and n vertices
    """

def subtract_polygons_from_line_segment(p1: Point3D, p2: Point3D, regions: Iterable[Union[Sequence[Point], _Array]]) -> List[Tuple[Point3D, Point3D]]:
    """Keep the pieces of a 3D segment that lie outside every region.

    z is interpolated along the pieces.

    :param p1: First end point (x, y, z).
    :param p2: Second end point (x, y, z).
    :param regions: Polygons (numpy arrays or sequences of points).
    :returns: List of ((x, y, z), (x, y, z)) pieces in the segment's direction.
    :complexity: O(k * n) for k crossings and n vertices
    """

def clip_line_segment_with_rect_2d(p1: Point, p2: Point, rect: Rect) -> Optional[Edge]:
    """Clip a 2D segment to a rectangle (Cohen-Sutherland).

    The rectangle's boundary counts as inside.

    :param p1: First end point (x, y).
    :param p2: Second end point (x, y).
    :param rect: Rectangle (x_min, y_min, x_max, y_max).
    :returns: ((x, y), (x, y)), or None when the segment lies wholly outside.
    :complexity: O(1)
    """

def clip_line_segment_with_polygons_2d(p1: Point, p2: Point, regions: Iterable[Union[Sequence[Point], _Array]]) -> List[Edge]:
    """Keep the pieces of a 2D segment that lie inside the regions.

    Every ring is a region of its own; a point on a ring counts as inside.

    :param p1: First end point (x, y).
    :param p2: Second end point (x, y).
    :param regions: Polygons (numpy arrays or sequences of points).
    :returns: List of ((x, y), (x, y)) pieces in the segment's direction.
    :complexity: O(k * n) for k crossings and n vertices
    """

def subtract_polygons_from_line_segment_2d(p1: Point, p2: Point, regions: Iterable[Union[Sequence[Point], _Array]]) -> List[Edge]:
    """Keep the pieces of a 2D segment that lie outside every region.

    :param p1: First end point (x, y).
    :param p2: Second end point (x, y).
    :param regions: Polygons (numpy arrays or sequences of points).
    :returns: List of ((x, y), (x, y)) pieces in the segment's direction.
    :complexity: O(k * n) for k crossings and n vertices
    """

def to_clipper(polygon: Union[Iterable[Point], _Array]) -> List[Tuple[int, int]]:
    """Convert a polygon to Clipper integer coordinates.

    Each coordinate is multiplied by 1e7 and truncated toward zero (saturating).

    :param polygon: Numpy array or sequence of (x, y) points.
    :returns: List of (int, int).
    :complexity: O(n)
    """

def from_clipper(polygon: Sequence[Tuple[int, int]]) -> Polygon:
    """Convert a polygon from Clipper integer coordinates.

    Each integer is divided by 1e7.

    :param polygon: List of (int, int) tuples.
    :returns: List of (float, float).
    :complexity: O(n)
    """
