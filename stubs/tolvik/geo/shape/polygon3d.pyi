from typing import List, Optional, Sequence, Tuple

from tolvik.geo.types import Point, Point3D, Polygon3D, Rect3D
from typing import SupportsFloat

def deduplicate_polyline_3d(polyline: Sequence[Point3D]) -> Polygon3D:
    """Remove consecutive near-identical points from a 3D polyline.

    :param polyline: The 3D polyline.
    :returns: The polyline without repeated points.
    :complexity: O(n)
    """

def fillet_polyline_3d(polyline: Sequence[Point3D], radius: SupportsFloat) -> Polygon3D:
    """Fillet corners of a 3D polyline with circular arcs.

    :param polyline: The 3D polyline.
    :param radius: The fillet radius.
    :returns: The filleted polyline.
    :complexity: O(n)
    """

def get_polygons_closest_point_3d(
    polygons: Sequence[Sequence[Point3D]], x: SupportsFloat, y: SupportsFloat, z: SupportsFloat
) -> Optional[Tuple[int, float, Point3D, float]]:
    """Find the closest point on any 3D polygon in a list to (x, y, z).

    :param polygons: The 3D polygons, each a sequence of (x, y, z) tuples.
    :param x: The query x.
    :param y: The query y.
    :param z: The query z.
    :returns: (polygon_index, t, (cx, cy, cz), distance_squared), or None when there is no polygon.
    :complexity: O(n) in the total number of vertices.
    """

def get_polygons_union_3d(polygons: Sequence[Sequence[Point3D]]) -> List[Polygon3D]:
    """Compute the union of 3D polygons (XY-plane, Z preserved).

    :param polygons: The 3D polygons.
    :returns: The merged polygons.
    :complexity: O(n log n) in the total number of vertices.
    """

def walk_along_polygon_3d(
    polygon: Sequence[Point3D], start: Point3D, forward: bool, distance: SupportsFloat
) -> Point3D:
    """Walk along a closed 3D polygon by a given arc length from a starting point.

    :param polygon: The closed 3D polygon.
    :param start: A point on the polygon, as a tuple (x, y, z).
    :param forward: Walk in vertex order when true.
    :param distance: The arc length to walk.
    :returns: The point reached.
    :raises ValueError: when the polygon has fewer than 3 vertices or the start point is not on it.
    :complexity: O(n)
    """

def walk_along_polyline_3d(
    polyline: Sequence[Point3D], start: Point3D, forward: bool, distance: SupportsFloat
) -> Point3D:
    """Walk along an open 3D polyline by a given arc length from a starting point.

    :param polyline: The open 3D polyline.
    :param start: A point on the polyline, as a tuple (x, y, z).
    :param forward: Walk in vertex order when true.
    :param distance: The arc length to walk.
    :returns: The point reached.
    :raises ValueError: when the polyline has fewer than 2 vertices or the start point is not on it.
    :complexity: O(n)
    """

def get_polygons_intersection_3d(poly1: Sequence[Point3D], poly2: Sequence[Point3D]) -> List[Polygon3D]:
    """Compute the intersection of two 3D polygons (XY-plane, Z preserved).

    :param poly1: The first polygon.
    :param poly2: The second polygon.
    :returns: The resulting polygons.
    :complexity: O((n + m) log(n + m))
    """

def get_polygons_difference_3d(poly1: Sequence[Point3D], poly2: Sequence[Point3D]) -> List[Polygon3D]:
    """Compute the difference of two 3D polygons (poly1 - poly2).

    :param poly1: The subject polygon.
    :param poly2: The polygon to subtract.
    :returns: The resulting polygons.
    :complexity: O((n + m) log(n + m))
    """

def get_polygons_group_intersection_3d(
    subject: Sequence[Sequence[Point3D]], clip: Sequence[Sequence[Point3D]]
) -> List[Polygon3D]:
    """Group intersection of 3D polygons (subject ∩ clip).

    :param subject: The subject polygons.
    :param clip: The clip polygons.
    :returns: The resulting polygons.
    :complexity: O((n + m) log(n + m))
    """

def get_polygons_group_difference_3d(
    subject: Sequence[Sequence[Point3D]], clip: Sequence[Sequence[Point3D]]
) -> List[Polygon3D]:
    """Group difference of 3D polygons (subject - clip).

    :param subject: The subject polygons.
    :param clip: The polygons to subtract.
    :returns: The resulting polygons.
    :complexity: O((n + m) log(n + m))
    """

def offset_polygon_3d(polygon: Sequence[Point3D], offset: SupportsFloat) -> List[Polygon3D]:
    """Offset (inflate/deflate) a closed 3D polygon.

    :param polygon: The closed 3D polygon, as (x, y, z) tuples.
    :param offset: The signed offset: positive grows, negative shrinks.
    :returns: The offset polygons at one height.
    :complexity: O(n log n)
    """

def offset_polyline_3d(polyline: Sequence[Point3D], distance: SupportsFloat, closed: bool = False) -> Polygon3D:
    """Offset a 3D polyline in true 3D (edge-plane miter).

    :param polyline: The 3D polyline.
    :param distance: The offset distance.
    :param closed: Treat the polyline as closed.
    :returns: The offset polyline, with as many points.
    :complexity: O(n)
    """

def get_polygon_perimeter_3d(polygon: Sequence[Point3D]) -> float:
    """Get the perimeter of a 3D polygon using full 3D edge lengths.

    :param polygon: The 3D polygon.
    :returns: The perimeter, the closing edge included.
    :complexity: O(n)
    """

def get_polygon_area_3d(polygon: Sequence[Point3D]) -> float:
    """XY-projected area of a 3D polygon (absolute shoelace area).

    :param polygon: The 3D polygon.
    :returns: The area, never negative.
    :complexity: O(n)
    """

def get_polygon_signed_area_3d(polygon: Sequence[Point3D]) -> float:
    """Signed XY-projected area of a 3D polygon (shoelace formula).

    :param polygon: The 3D polygon.
    :returns: The signed area, positive when counter-clockwise.
    :complexity: O(n)
    """

def get_polygon_bounds_3d(polygon: Sequence[Point3D]) -> Rect3D:
    """Get the 3D bounding box of a polygon.

    :param polygon: The 3D polygon.
    :returns: (x_min, y_min, x_max, y_max, z_min, z_max).
    :complexity: O(n)
    """

def get_polygon_group_bounds_3d(polygons: Sequence[Sequence[Point3D]]) -> Rect3D:
    """Get the 3D bounding box of a group of polygons.

    :param polygons: The 3D polygons.
    :returns: (x_min, y_min, x_max, y_max, z_min, z_max).
    :complexity: O(n) in the total number of vertices.
    """

def get_polygon_centroid_3d(polygon: Sequence[Point3D]) -> Point3D:
    """Get the centroid of a 3D polygon.

    :param polygon: The 3D polygon.
    :returns: The centroid (x, y, z).
    :complexity: O(n)
    """

def get_polygon_edges_3d(polygon: Sequence[Point3D]) -> List[Tuple[Point3D, Point3D]]:
    """Get the edges of a 3D polygon.

    :param polygon: The 3D polygon.
    :returns: ((x1, y1, z1), (x2, y2, z2)) for each edge, the closing edge included.
    :complexity: O(n)
    """

def get_polygon_convex_hull_3d(polygon: Sequence[Point3D]) -> Polygon3D:
    """Get the convex hull of a 3D polygon (XY-plane, Z from first vertex).

    :param polygon: The 3D points.
    :returns: The hull.
    :complexity: O(n log n)
    """

def get_polyline_end_tangent_3d(polyline: Sequence[Point3D]) -> Point:
    """Normalised tangent direction at the last point of a 3D polyline.

    :param polyline: The 3D polyline.
    :returns: The unit direction (dx, dy).
    :complexity: O(1)
    """

def translate_polygon_3d(polygon: Sequence[Point3D], dx: SupportsFloat, dy: SupportsFloat, dz: SupportsFloat = 0.0) -> Polygon3D:
    """Translate a 3D polygon.

    :param polygon: The 3D polygon.
    :param dx: The x shift.
    :param dy: The y shift.
    :param dz: The z shift.
    :returns: The moved polygon.
    :complexity: O(n)
    """

def translate_polygons_3d(
    polygons: Sequence[Sequence[Point3D]], dx: SupportsFloat, dy: SupportsFloat, dz: SupportsFloat = 0.0
) -> List[Polygon3D]:
    """Translate a list of 3D polygons.

    :param polygons: The 3D polygons.
    :param dx: The x shift.
    :param dy: The y shift.
    :param dz: The z shift.
    :returns: The moved polygons.
    :complexity: O(n) in the total number of vertices.
    """

def scale_polygon_3d(
    polygon: Sequence[Point3D], scale: SupportsFloat, scale_y: Optional[SupportsFloat] = None, scale_z: Optional[SupportsFloat] = None
) -> Polygon3D:
    """Scale a 3D polygon.

    :param polygon: The 3D polygon.
    :param scale: The x factor (and the default of the others).
    :param scale_y: The y factor (default: scale).
    :param scale_z: The z factor (default: scale).
    :returns: The scaled polygon.
    :complexity: O(n)
    """

def flip_polygon_3d(
    polygon: Sequence[Point3D], flip_h: bool = False, flip_v: bool = False, flip_z: bool = False
) -> Polygon3D:
    """Flip a 3D polygon horizontally, vertically, and/or along Z.

    :param polygon: The 3D polygon.
    :param flip_h: Negate x.
    :param flip_v: Negate y.
    :param flip_z: Negate z.
    :returns: The flipped polygon.
    :complexity: O(n)
    """

def flip_polygons_3d(
    polygons: Sequence[Sequence[Point3D]], flip_h: bool = False, flip_v: bool = False, flip_z: bool = False
) -> List[Polygon3D]:
    """Flip multiple 3D polygons.

    :param polygons: The 3D polygons.
    :param flip_h: Negate x.
    :param flip_v: Negate y.
    :param flip_z: Negate z.
    :returns: The flipped polygons.
    :complexity: O(n) in the total number of vertices.
    """

def rotate_polygon_3d(polygon: Sequence[Point3D], angle: SupportsFloat) -> Polygon3D:
    """Rotate a 3D polygon around the Z axis (XY rotation, Z preserved).

    :param polygon: The 3D polygon.
    :param angle: The angle in degrees, counter-clockwise.
    :returns: The rotated polygon.
    :complexity: O(n)
    """

def rotate_polygons_3d(polygons: Sequence[Sequence[Point3D]], angle: SupportsFloat) -> List[Polygon3D]:
    """Rotate multiple 3D polygons around the Z axis.

    :param polygons: The 3D polygons.
    :param angle: The angle in degrees, counter-clockwise.
    :returns: The rotated polygons.
    :complexity: O(n) in the total number of vertices.
    """

def resample_polyline_3d(points: Sequence[Point3D], max_segment_length: SupportsFloat, is_closed: bool) -> Polygon3D:
    """Resample a 3D polyline with a maximum segment length.

    :param points: The 3D points.
    :param max_segment_length: The longest segment allowed.
    :param is_closed: Resample the closing segment too.
    :returns: The resampled points.
    :complexity: O(n + L / max_segment_length) for length L.
    """
