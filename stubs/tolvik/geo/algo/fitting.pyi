"""Curve and primitive fitting algorithms.

Provides functions for fitting arcs, lines, circles, and beziers to
point sequences. Includes recursive fitting with primitives, polyline
linearization, and evaluating fitting quality (line and arc deviation).
"""

from typing import List, Optional, Sequence, Tuple

from tolvik.geo import Geometry
from tolvik.geo.types import Point, Point2DOr3D, Polygon3D
from typing import SupportsFloat, SupportsIndex

def are_points_collinear_3d(points: Sequence[Point2DOr3D], tolerance: SupportsFloat = 1e-6) -> bool:
    """Check if three or more points are collinear within tolerance.

    Measured in XY from the line through the first and last points; when
    those coincide, from the first point.

    :param points: Sequence of (x, y) or (x, y, z) points.
    :param tolerance: Largest distance from the line.
    :returns: True when collinear (always for two or fewer points).
    :complexity: O(n)
    """

def fit_circle_to_3_points(p1: Point2DOr3D, p2: Point2DOr3D, p3: Point2DOr3D) -> Optional[Tuple[Point, float]]:
    """Fit a circle to three points.

    :param p1: First point (x, y) or (x, y, z); the radius is measured from it.
    :param p2: Second point.
    :param p3: Third point.
    :returns: ((x, y), radius), or None when the points are collinear.
    :complexity: O(1)
    """

def fit_circle_to_points_3d(points: Sequence[Point2DOr3D]) -> Optional[Tuple[Point, float, float]]:
    """Fit a circle to a set of points.

    Algebraic least squares in XY. None for fewer than three points, for
    points within 0.01 of their chord (or of the first point when the run
    is closed) and for a singular system.

    :param points: Sequence of (x, y) or (x, y, z) points.
    :returns: ((x, y), radius, max_error), or None.
    :complexity: O(n)
    """

def project_circle_center_to_bisector(p1: Point2DOr3D, p2: Point2DOr3D, center: Point) -> Point:
    """Project a circle center onto the perpendicular bisector of two points.

    :param p1: First point (x, y) or (x, y, z).
    :param p2: Second point.
    :param center: Circle center (x, y).
    :returns: The nearest point (x, y) of the bisector; center unchanged when p1 and p2 coincide.
    :complexity: O(1)
    """

def flatten_to_points_3d(geometry: Geometry, tolerance: SupportsFloat) -> List[Polygon3D]:
    """Flatten curves into linear segments.

    :param geometry: Geometry to flatten.
    :param tolerance: Flattening tolerance.
    :returns: List of flattened point segments.
    :raises ValueError: tolerance not positive and finite
    :complexity: O(commands + points); at most 1000000 points per curve command
    """

def linearize_geometry(geometry: Geometry, tolerance: SupportsFloat) -> Geometry:
    """Linearize geometry data into line segments.

    :param geometry: Geometry to linearize.
    :param tolerance: Linearization tolerance.
    :returns: Linearized Geometry.
    :raises ValueError: tolerance not positive and finite
    :complexity: O(points log points) per subpath; at most 1000000 points per curve command
    """

def fit_points_recursive(points: Sequence[Point2DOr3D], tolerance: SupportsFloat, start_idx: SupportsIndex, end_idx: SupportsIndex) -> Geometry:
    """Recursively fit points with line and arc primitives.

    A line when every point lies within tolerance of the chord, else an arc
    when one fits, else the span is split and both halves are fitted.

    :param points: Sequence of (x, y) or (x, y, z) points.
    :param tolerance: Largest deviation allowed.
    :param start_idx: Index of the first point of the span.
    :param end_idx: Index of the last point of the span.
    :returns: Geometry of Line and Arc commands (no Move); empty when start_idx >= end_idx.
    :raises ValueError: tolerance not positive and finite
    :raises IndexError: end_idx beyond the points
    :complexity: O(n^2) worst case
    """

def fit_points_with_primitives(points: Sequence[Point2DOr3D], tolerance: SupportsFloat) -> Geometry:
    """Fit a polyline of points with arc and line primitives.

    The result has no Move: it starts with the first fitted command.

    :param points: Sequence of (x, y) or (x, y, z) points.
    :param tolerance: Largest deviation allowed.
    :returns: Geometry of Line and Arc commands; empty for fewer than two points.
    :raises ValueError: tolerance not positive and finite
    :complexity: O(n^2) worst case
    """

def get_polyline_line_deviation(points: Sequence[Point2DOr3D], start: SupportsIndex, end: SupportsIndex) -> Tuple[float, int]:
    """Get the maximum line deviation for a segment of a polyline.

    :param points: Sequence of (x, y) or (x, y, z) points.
    :param start: Index of the first point of the span.
    :param end: Index of the last point of the span.
    :returns: (max_deviation, index_of_max) over the inner points; (0.0, start) without any.
    :raises IndexError: start or end beyond the points
    :complexity: O(end - start)
    """

def get_polyline_arc_deviation(points: Sequence[Point2DOr3D], center: Point, radius: SupportsFloat) -> float:
    """Get the maximum arc deviation for a set of points.

    The larger of each point's radial error and how far the circle bulges
    beyond each chord.

    :param points: Sequence of (x, y) or (x, y, z) points.
    :param center: Circle center (x, y).
    :param radius: Circle radius.
    :returns: The largest deviation; 0.0 for fewer than two points.
    :complexity: O(n)
    """

def generate_arc_between_two_points(p0: Point, p1: Point, offset: SupportsFloat, min_radius: SupportsFloat, z: SupportsFloat, resolution: SupportsFloat) -> Optional[Polygon3D]:
    """Fit a circular arc through two points with a perpendicular offset.

    Uses a third point offset perpendicularly from the chord midpoint to
    define the arc shape.  Returns a linearized arc polyline, or None if
    the radius would be below min_radius or the geometry is degenerate.

    :param p0: Start point (x, y).
    :param p1: End point (x, y).
    :param offset: Perpendicular offset from the chord midpoint.
    :param min_radius: Minimum allowed arc radius.
    :param z: Z-coordinate for all output points.
    :param resolution: Arc linearization resolution.
    :returns: List of (x, y, z) after p0 up to p1, or None.
    :raises ValueError: resolution not positive and finite
    :complexity: O(arc length / resolution), at most 1000000 points
    """

def generate_linking_arc(start: Point2DOr3D, end: Point2DOr3D, min_radius: SupportsFloat, z: SupportsFloat) -> Polygon3D:
    """Generate a smooth linking arc between two points.

    Uses generate_arc_between_two_points internally with an offset derived from
    min_radius.  Falls back to a straight-line interpolation if no valid
    arc can be fit.

    :param start: Start point (x, y, z).
    :param end: End point (x, y, z).
    :param min_radius: Minimum allowed arc radius.
    :param z: Z-coordinate for all output points (overrides start.z / end.z).
    :returns: List of (x, y, z) after start up to end; empty when min_radius < 1e-12 or the points coincide.
    :complexity: O(distance / min_radius), at most 1000000 points
    """
