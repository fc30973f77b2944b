from typing import ClassVar, List, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

from tolvik.geo import Matrix
from tolvik.geo.types import Edge, Point, Polygon, Rect
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

_Array = numpy.typing.NDArray[numpy.float64]

class JoinStyle:
    """Corner join style for polygon offset operations.

    MITER: Extends edges until they meet (default).
    ROUND: Adds a circular arc at the corner.
    SQUARE: Extends edges by the offset distance.
    """
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    MITER: ClassVar[JoinStyle]
    ROUND: ClassVar[JoinStyle]
    SQUARE: ClassVar[JoinStyle]

class EndStyle:
    """End-cap style for open-path (polyline) offset operations.

    BUTT: Ends squared off without extension.
    SQUARE: Ends extended by the offset distance.
    ROUND: Ends capped with a semicircular arc (default).
    """
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    BUTT: ClassVar[EndStyle]
    SQUARE: ClassVar[EndStyle]
    ROUND: ClassVar[EndStyle]

class CornerType:
    """Which corner type find_polygon_corners finds.

    CONVEX: Convex corners (interior angle below 180 degrees).
    CONCAVE: Concave or reflex corners (default).
    """
    def __int__(self) -> int: ...
    def __str__(self) -> str: ...
    def __repr__(self) -> str: ...
    CONVEX: ClassVar[CornerType]
    CONCAVE: ClassVar[CornerType]

def apply_minimum_curvature(polygon: PointsLike, r_min: SupportsFloat) -> List[Polygon]:
    """Give the convex corners of a polygon a minimum radius.

    Offsets the polygon inward by ``r_min`` and each result outward again by ``r_min``, with round joins.

    :param polygon: The polygon, implicitly closed.
    :param r_min: The minimum corner radius.
    :returns: The rounded polygons; empty when the polygon vanishes or has fewer than 3 points.
    :complexity: O(n log n) for n vertices.
    """

def clean_polygon(polygon: PointsLike, tolerance: Optional[SupportsFloat] = None) -> Optional[Polygon]:
    """Remove repeated and nearly collinear vertices.

    :param polygon: The polygon; the first point is never removed.
    :param tolerance: The simplification distance (default 1e-6).
    :returns: The cleaned polygon, or None for fewer than 3 points.
    :complexity: O(n) for n vertices.
    """

def find_entry_edges(polygon: PointsLike, boundaries: Sequence[PointsLike], dist_tol: SupportsFloat = 1.0) -> List[int]:
    """Edges of a polygon that do not lie along any boundary ring.

    :param polygon: The polygon, implicitly closed.
    :param boundaries: The boundary rings, each a list of (x, y).
    :param dist_tol: An edge whose midpoint lies within this distance of a boundary is not an entry edge.
    :returns: The start-vertex indices of the entry edges, in increasing order; every edge when there are
        no boundaries, none for fewer than 3 points.
    :complexity: O(n * m) for n polygon vertices and m boundary vertices in total.
    """

def find_polygon_corners(
    polygon: PointsLike, corner_type: CornerType = CornerType.CONCAVE, threshold_deg: SupportsFloat = 90.0
) -> List[Tuple[int, float]]:
    """Find the convex or concave corners of a polygon.

    :param polygon: The polygon, implicitly closed.
    :param corner_type: Which corners to report (default ``CornerType.CONCAVE``).
    :param threshold_deg: The interior-angle threshold in degrees.
    :returns: (vertex_index, interior_angle_deg) for each corner found.
    :complexity: O(n) for n vertices.
    """

def does_path_sweep_intersect_polygon(path: PointsLike, radius: SupportsFloat, obstacles: Sequence[PointsLike]) -> bool:
    """Whether a disk swept along a path touches any obstacle polygon.

    :param path: The path, as (x, y) tuples; a single point never touches.
    :param radius: The disk radius.
    :param obstacles: The obstacle polygons.
    :returns: True when the swept disk touches an obstacle.
    :complexity: O(p * n) for p path segments and n obstacle vertices.
    """

def does_polygon_enclose_circle(center: Point, radius: SupportsFloat, polygon: PointsLike) -> bool:
    """Whether a circle lies entirely inside a polygon (touching the edges counts as inside).

    :param center: The circle centre (x, y).
    :param radius: The circle radius.
    :param polygon: The polygon; fewer than 3 points encloses nothing.
    :returns: True when the circle is enclosed.
    :complexity: O(n) for n vertices.
    """

def flip_polygon_numpy(polygon: _Array, flip_h: bool, flip_v: bool) -> _Array:
    """Mirror a polygon array about the axes through the origin.

    :param polygon: The polygon as a float64 array of shape (N, 2) or wider.
    :param flip_h: Negate x.
    :param flip_v: Negate y.
    :returns: A new (N, 2) array; the vertex order is kept.
    :complexity: O(n)
    """

def flip_polygon(polygon: PointsLike, flip_h: bool, flip_v: bool) -> Polygon:
    """Mirror a polygon about the axes through the origin.

    :param polygon: The polygon.
    :param flip_h: Negate x.
    :param flip_v: Negate y.
    :returns: The mirrored polygon; the vertex order is kept, so one flip reverses the orientation.
    :complexity: O(n)
    """

def flip_polygons_numpy(polygons: List[_Array], flip_h: bool, flip_v: bool) -> List[_Array]:
    """Mirror polygon arrays about the axes through the origin.

    :param polygons: A list of float64 polygon arrays.
    :param flip_h: Negate x.
    :param flip_v: Negate y.
    :returns: New arrays; the input list itself when neither flag is set.
    :complexity: O(n) in the total number of vertices.
    """

def flip_polygons(polygons: Sequence[PointsLike], flip_h: bool, flip_v: bool) -> List[Polygon]:
    """Mirror polygons about the axes through the origin.

    :param polygons: The polygons.
    :param flip_h: Negate x.
    :param flip_v: Negate y.
    :returns: The mirrored polygons.
    :complexity: O(n) in the total number of vertices.
    """

def get_polygon_area(polygon: PointsLike) -> float:
    """The area of a polygon, never negative.

    :param polygon: The polygon, implicitly closed.
    :returns: The absolute shoelace area; 0.0 for fewer than 3 points.
    :complexity: O(n)
    """

def get_circle_polygon(center: Point, radius: SupportsFloat, n: SupportsIndex = 64) -> Polygon:
    """A regular n-gon approximating a circle, counter-clockwise from angle 0.

    :param center: The centre (x, y).
    :param radius: The radius.
    :param n: The number of points.
    :returns: The n points.
    :complexity: O(n)
    """

def get_polygon_bounds(polygon: PointsLike) -> Rect:
    """The bounding rectangle of a polygon.

    :param polygon: The polygon.
    :returns: (x_min, y_min, x_max, y_max); all zeros for an empty polygon.
    :complexity: O(n)
    """

def get_polygon_boundary_distance(a: PointsLike, b: PointsLike) -> float:
    """The smallest distance between the boundaries of two polygons.

    :param a: The first polygon.
    :param b: The second polygon.
    :returns: The distance between the closest boundary points.
    :complexity: O(n * m)
    """

def get_polygon_centroid(polygon: PointsLike) -> Point:
    """The area centroid of a polygon.

    :param polygon: The polygon, implicitly closed.
    :returns: (x, y); the vertex centroid for a polygon of zero area.
    :complexity: O(n)
    """

def get_polygon_closest_point(polygon: PointsLike, x: SupportsFloat, y: SupportsFloat) -> Optional[Tuple[float, Point, float]]:
    """The point of a polygon's boundary closest to (x, y).

    :param polygon: The polygon, implicitly closed.
    :param x: The query x.
    :param y: The query y.
    :returns: (t, (cx, cy), distance_squared), or None for an empty polygon.
    :complexity: O(n)
    """

def get_polygon_from_points(points: PointsLike, tolerance: Optional[SupportsFloat] = None) -> Optional[Polygon]:
    """A cleaned polygon from a point list.

    :param points: The points.
    :param tolerance: The cleaning tolerance (default 1e-6).
    :returns: The polygon, or None when fewer than 3 points remain.
    :complexity: O(n)
    """

def get_polygon_vertex_centroid(polygon: PointsLike) -> Point:
    """The mean of a polygon's vertices.

    :param polygon: The polygon.
    :returns: (x, y).
    :complexity: O(n)
    """

def get_polygons_closest_point(
    polygons: Sequence[PointsLike], x: SupportsFloat, y: SupportsFloat
) -> Optional[Tuple[int, float, Point, float]]:
    """The boundary point of a group of polygons closest to (x, y).

    :param polygons: The polygons.
    :param x: The query x.
    :param y: The query y.
    :returns: (polygon_index, t, (cx, cy), distance_squared), or None for an empty group.
    :complexity: O(n) in the total number of vertices.
    """

def get_polyline_swept_polygon(path: PointsLike, radius: SupportsFloat) -> List[Polygon]:
    """The outline of a disk swept along an open polyline.

    :param path: The polyline, as (x, y) tuples.
    :param radius: The disk radius.
    :returns: One outline ring with mitred inner and rounded outer corners, or [] for fewer than 2 points.
    :complexity: O(n)
    """

def get_segment_swept_polygon(a: Point, b: Point, radius: SupportsFloat) -> List[Polygon]:
    """The area a disk sweeps along one segment.

    :param a: The segment start.
    :param b: The segment end.
    :param radius: The disk radius.
    :returns: A rectangle and two 64-point disks; one disk when a equals b.
    :complexity: O(1)
    """

def get_polygon_convex_hull(polygon: PointsLike) -> Polygon:
    """The convex hull of a point list.

    :param polygon: The points.
    :returns: The hull, counter-clockwise.
    :complexity: O(n log n)
    """

def get_polygon_edges(polygon: PointsLike) -> List[Edge]:
    """The edges of a polygon, the closing edge included.

    :param polygon: The polygon.
    :returns: ((x1, y1), (x2, y2)) for each edge.
    :complexity: O(n)
    """

def get_polygon_group_bounds(polygons: Sequence[PointsLike]) -> Rect:
    """The bounding rectangle of a group of polygons.

    :param polygons: The polygons.
    :returns: (x_min, y_min, x_max, y_max); all zeros when the group holds no vertex.
    :complexity: O(n) in the total number of vertices.
    """

def get_polygon_perimeter(polygon: PointsLike) -> float:
    """The perimeter of a polygon, the closing edge included.

    :param polygon: The polygon.
    :returns: The perimeter.
    :complexity: O(n)
    """

def get_polygon_signed_area(polygon: PointsLike) -> float:
    """The signed area of a polygon: positive when counter-clockwise.

    :param polygon: The polygon, implicitly closed.
    :returns: The signed shoelace area.
    :complexity: O(n)
    """

def get_polygons_difference(poly1: PointsLike, poly2: PointsLike) -> List[Polygon]:
    """The boolean difference poly1 minus poly2.

    :param poly1: The subject polygon.
    :param poly2: The polygon to subtract.
    :returns: The resulting polygons.
    :complexity: O((n + m) log(n + m))
    """

def get_polygons_group_difference(subject: Sequence[PointsLike], clip: Sequence[PointsLike]) -> List[Polygon]:
    """The boolean difference of two polygon groups (non-zero fill).

    :param subject: The subject polygons.
    :param clip: The polygons to subtract.
    :returns: The resulting polygons.
    :complexity: O((n + m) log(n + m))
    """

def get_polygons_group_intersection(subject: Sequence[PointsLike], clip: Sequence[PointsLike]) -> List[Polygon]:
    """The boolean intersection of two polygon groups (non-zero fill).

    :param subject: The subject polygons.
    :param clip: The clip polygons.
    :returns: The resulting polygons; [] for an empty clip group.
    :complexity: O((n + m) log(n + m))
    """

def get_polygons_intersection(poly1: PointsLike, poly2: PointsLike) -> List[Polygon]:
    """The boolean intersection of two polygons.

    :param poly1: The first polygon.
    :param poly2: The second polygon.
    :returns: The resulting polygons.
    :complexity: O((n + m) log(n + m))
    """

def get_polygons_union(polygons: Sequence[PointsLike]) -> List[Polygon]:
    """The boolean union of a group of polygons (non-zero fill).

    :param polygons: The polygons.
    :returns: The merged polygons.
    :complexity: O(n log n) in the total number of vertices.
    """

def get_signed_boundary_distance(point: Point, polygons: Sequence[PointsLike]) -> float:
    """The distance from a point to the nearest boundary, negative inside material.

    :param point: The point (x, y).
    :param polygons: The boundary rings.
    :returns: The signed distance; the largest finite float for an empty group.
    :complexity: O(n) in the total number of vertices.
    """

def is_almost_equal(a: SupportsFloat, b: SupportsFloat, tolerance: Optional[SupportsFloat] = None) -> bool:
    """Whether two numbers differ by at most a tolerance.

    :param a: The first number.
    :param b: The second number.
    :param tolerance: The tolerance (default 1e-9).
    :returns: True when abs(a - b) is within the tolerance.
    :complexity: O(1)
    """

def is_path_confined_to_boundary(path: PointsLike, boundary: PointsLike, clearance: SupportsFloat) -> bool:
    """Whether a path stays inside a boundary and keeps a clearance from its edges.

    :param path: The path points.
    :param boundary: The boundary polygon.
    :param clearance: The distance to keep from the boundary edges.
    :returns: True when confined; True for an empty path or a boundary of fewer than 3 points.
    :complexity: O(p * n) for p path points and n boundary vertices.
    """

def is_point_inside_polygon(point: Point, polygon: PointsLike) -> bool:
    """Whether a point lies inside a polygon or on its boundary.

    :param point: The point, a tuple (x, y).
    :param polygon: The polygon.
    :returns: True when inside or on the boundary.
    :complexity: O(n)
    """

def is_point_strictly_inside_polygon(point: Point, polygon: PointsLike) -> bool:
    """Whether a point lies inside a polygon and not on its boundary.

    :param point: The point, a tuple (x, y).
    :param polygon: The polygon.
    :returns: True when strictly inside.
    :complexity: O(n)
    """

def is_polygon_clockwise(points: PointsLike) -> bool:
    """Whether a polygon runs clockwise (negative signed area).

    :param points: The polygon.
    :returns: True when clockwise.
    :complexity: O(n)
    """

def is_polygon_convex(polygon: PointsLike) -> bool:
    """Whether a polygon is convex.

    :param polygon: The polygon.
    :returns: True when every turn has the same sense.
    :complexity: O(n)
    """

def get_miter_offset_intersection(v: Point, off_a: Point, dir_a: Point, off_b: Point, dir_b: Point) -> Point:
    """The miter point of two offset lines through a vertex.

    :param v: The vertex.
    :param off_a: The offset vector of the first line.
    :param dir_a: The direction of the first line.
    :param off_b: The offset vector of the second line.
    :param dir_b: The direction of the second line.
    :returns: The intersection; v + off_a when the lines are parallel.
    :complexity: O(1)
    """

def normalize_polygons_numpy(polygons: Sequence[_Array]) -> Tuple[List[_Array], float, float]:
    """Translate polygon arrays so that their common minimum corner is the origin.

    :param polygons: The float64 polygon arrays.
    :returns: (new arrays, min_x, min_y).
    :complexity: O(n) in the total number of vertices.
    """

def normalize_polygons(polygons: Sequence[PointsLike]) -> Tuple[List[Polygon], float, float]:
    """Translate polygons so that their common minimum corner is the origin.

    :param polygons: The polygons.
    :returns: (translated polygons, min_x, min_y); (..., 0.0, 0.0) when there is no vertex.
    :complexity: O(n) in the total number of vertices.
    """

def offset_polygon(polygon: PointsLike, offset: SupportsFloat, join_style: JoinStyle = JoinStyle.MITER) -> List[Polygon]:
    """Offset a closed polygon: grow for a positive offset, shrink for a negative one.

    :param polygon: The polygon, either orientation.
    :param offset: The signed offset distance.
    :param join_style: The corner joins (default ``JoinStyle.MITER``, miter limit 2).
    :returns: The offset polygons; [] for fewer than 3 points or when the polygon vanishes; the input
        unchanged for offset 0.
    :raises ValueError: An offset that is not finite or beyond ±1e11 mm, or a coordinate beyond it.
    :complexity: O(n log n)
    """

def offset_polyline(
    polyline: PointsLike, offset: SupportsFloat, join_style: JoinStyle = JoinStyle.MITER, end_style: EndStyle = EndStyle.ROUND
) -> List[Polygon]:
    """The outline of an open polyline widened by an offset on both sides.

    :param polyline: The open polyline.
    :param offset: The half-width (its sign is ignored).
    :param join_style: The corner joins (default ``JoinStyle.MITER``).
    :param end_style: The end caps (default ``EndStyle.ROUND``).
    :returns: The outline polygons; [] for a single point.
    :complexity: O(n log n)
    """

def point_in_polygon_numpy(point: Point, polygon: _Array) -> bool:
    """Whether a point lies inside a polygon array or on its boundary.

    :param point: The point, a tuple (x, y).
    :param polygon: The polygon as a float64 array.
    :returns: True when inside or on the boundary.
    :complexity: O(n)
    """

def get_point_line_distance(point: Point, line_start: Point, line_end: Point) -> float:
    """The distance from a point to a line segment.

    :param point: The point.
    :param line_start: The segment start.
    :param line_end: The segment end.
    :returns: The distance.
    :complexity: O(1)
    """

def polygon_area_numpy(polygon: _Array) -> float:
    """The signed area of a polygon array: positive when counter-clockwise.

    :param polygon: The polygon as a float64 array.
    :returns: The signed area.
    :complexity: O(n)
    """

def polygon_bounds_numpy(polygon: _Array) -> Rect:
    """The bounding rectangle of a polygon array.

    :param polygon: The polygon as a float64 array.
    :returns: (x_min, y_min, x_max, y_max); all zeros for no rows.
    :complexity: O(n)
    """

def polygon_group_bounds_numpy(polygons: Sequence[_Array]) -> Rect:
    """The bounding rectangle of polygon arrays.

    :param polygons: The float64 polygon arrays.
    :returns: (x_min, y_min, x_max, y_max); all zeros when there is no vertex.
    :complexity: O(n) in the total number of vertices.
    """

def polygon_perimeter_numpy(polygon: _Array) -> float:
    """The perimeter of a polygon array, the closing edge included.

    :param polygon: The polygon as a float64 array.
    :returns: The perimeter.
    :complexity: O(n)
    """

def polygons_intersect_numpy(poly1: _Array, poly2: _Array, min_area: SupportsFloat = 0.0) -> bool:
    """Whether two polygon arrays overlap by more than an area threshold.

    :param poly1: The first polygon as a float64 array.
    :param poly2: The second polygon as a float64 array.
    :param min_area: The overlap threshold in units of 1e-14 mm² (the scaled integer grid).
    :returns: True when they overlap by more than the threshold.
    :complexity: O((n + m) log(n + m))
    """

def do_polygons_intersect(p1: PointsLike, p2: PointsLike, min_area: SupportsFloat = 0.0) -> bool:
    """Whether two polygons overlap by more than an area threshold.

    :param p1: The first polygon.
    :param p2: The second polygon.
    :param min_area: The overlap threshold in units of 1e-14 mm² (the scaled integer grid).
    :returns: True when they overlap by more than the threshold; False for a NaN threshold.
    :complexity: O((n + m) log(n + m))
    """

def resample_polygon(polygon: PointsLike, spacing: SupportsFloat) -> Polygon:
    """Subdivide every edge so that no step is longer than a spacing.

    :param polygon: The polygon, implicitly closed.
    :param spacing: The longest step.
    :returns: The resampled polygon.
    :complexity: O(n + L / spacing) for perimeter L.
    """

def get_polygon_heading_at(polygon: PointsLike, vertex: Point) -> float:
    """Outward heading of a polygon at a boundary point.

    :param polygon: The polygon, implicitly closed.
    :param vertex: The boundary point (x, y), usually a vertex.
    :returns: The angle of the outward normal in radians, in [-pi, pi]; at a vertex it bisects the
        normals of the two adjacent edges; 0.0 for a point off the boundary or fewer than 3 points.
    :complexity: O(n) for n vertices.
    """

def walk_polygon_from_point(polygon: PointsLike, start: Point) -> List[Tuple[int, float, float]]:
    """Lists every vertex of a polygon forward from the vertex nearest to a point.

    :param polygon: The polygon, implicitly closed.
    :param start: The point (x, y); the nearest vertex starts the walk, the lowest index on ties.
    :returns: A list of (index, x, y) for all n vertices in storage order from the start vertex;
        empty for fewer than 3 points.
    :complexity: O(n).
    """

def walk_polygon_vertices(
    polygon: PointsLike, start_idx: int, forward: bool, stride: Optional[int] = None
) -> List[Tuple[int, float, float]]:
    """Walks around a polygon from a start vertex with a stride.

    :param polygon: The polygon, implicitly closed.
    :param start_idx: The first vertex visited (taken modulo the vertex count).
    :param forward: True to walk in storage order, False to walk backward.
    :param stride: The index step (None means 1).
    :returns: A list of (index, x, y) for the ceil(n / stride) visited vertices; empty for fewer than
        3 points or a stride of 0.
    :complexity: O(n / stride).
    """

def rotate_polygon_numpy(polygon: _Array, angle: SupportsFloat) -> _Array:
    """Rotate a polygon array about the origin.

    :param polygon: The polygon as a float64 array.
    :param angle: The angle in degrees, counter-clockwise.
    :returns: A new (N, 2) array.
    :complexity: O(n)
    """

def rotate_polygon(polygon: PointsLike, angle: SupportsFloat) -> Polygon:
    """Rotate a polygon about the origin.

    :param polygon: The polygon.
    :param angle: The angle in degrees, counter-clockwise.
    :returns: The rotated polygon.
    :complexity: O(n)
    """

def rotate_polygons_numpy(polygons: Sequence[_Array], angle: SupportsFloat) -> List[_Array]:
    """Rotate polygon arrays about the origin.

    :param polygons: The float64 polygon arrays.
    :param angle: The angle in degrees, counter-clockwise.
    :returns: New arrays.
    :complexity: O(n) in the total number of vertices.
    """

def rotate_polygons(polygons: Sequence[PointsLike], angle: SupportsFloat) -> List[Polygon]:
    """Rotate polygons about the origin.

    :param polygons: The polygons.
    :param angle: The angle in degrees, counter-clockwise.
    :returns: The rotated polygons.
    :complexity: O(n) in the total number of vertices.
    """

def scale_polygon(polygon: PointsLike, scale: SupportsFloat, scale_y: Optional[SupportsFloat] = None) -> Polygon:
    """Scale a polygon about the origin.

    :param polygon: The polygon.
    :param scale: The x factor (and the y factor when scale_y is None).
    :param scale_y: The y factor.
    :returns: The scaled polygon; a negative factor reverses its orientation.
    :complexity: O(n)
    """

def to_clipper_numpy(polygon: Sequence[_Array]) -> List[List[Tuple[int, int]]]:
    """Polygon arrays as integer coordinates of the 1e-7 grid, truncated toward zero.

    :param polygon: The float64 polygon arrays.
    :returns: One list of (x, y) integer pairs per array.
    :complexity: O(n) in the total number of vertices.
    """

def translate_bounds(bounds: Rect, dx: SupportsFloat, dy: SupportsFloat) -> Rect:
    """Move a bounding rectangle.

    :param bounds: (x_min, y_min, x_max, y_max).
    :param dx: The x shift.
    :param dy: The y shift.
    :returns: The moved rectangle.
    :complexity: O(1)
    """

def translate_polygon_numpy(polygon: _Array, dx: SupportsFloat, dy: SupportsFloat) -> _Array:
    """Move a polygon array.

    :param polygon: The polygon as a float64 array.
    :param dx: The x shift.
    :param dy: The y shift.
    :returns: A new (N, 2) array.
    :complexity: O(n)
    """

def translate_polygon(polygon: PointsLike, dx: SupportsFloat, dy: SupportsFloat) -> Polygon:
    """Move a polygon.

    :param polygon: The polygon.
    :param dx: The x shift.
    :param dy: The y shift.
    :returns: The moved polygon.
    :complexity: O(n)
    """

def translate_polygons_numpy(polygons: Sequence[_Array], dx: SupportsFloat, dy: SupportsFloat) -> List[_Array]:
    """Move polygon arrays.

    :param polygons: The float64 polygon arrays.
    :param dx: The x shift.
    :param dy: The y shift.
    :returns: New arrays.
    :complexity: O(n) in the total number of vertices.
    """

def translate_polygons(polygons: Sequence[PointsLike], dx: SupportsFloat, dy: SupportsFloat) -> List[Polygon]:
    """Move polygons.

    :param polygons: The polygons.
    :param dx: The x shift.
    :param dy: The y shift.
    :returns: The moved polygons.
    :complexity: O(n) in the total number of vertices.
    """

def transform_polygons(polygons: Sequence[PointsLike], matrix: Union[Matrix, Sequence[Sequence[float]], _Array]) -> List[Polygon]:
    """Map polygons through a 2D affine matrix.

    :param polygons: The polygons.
    :param matrix: A Matrix, or a 3x3 row-major matrix as nested sequences or a numpy array.
    :returns: The mapped polygons.
    :complexity: O(n) in the total number of vertices.
    """
