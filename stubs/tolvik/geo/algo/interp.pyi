from typing import List, Optional, Sequence, Tuple

from tolvik.geo.types import Point, Point3D
from typing import SupportsFloat

def compute_segment_delta_3d(start: Point3D, end: Point3D) -> Tuple[float, float, float, float]:
    """Compute the delta and squared length of a 3D segment.

    :param start: Segment start (x, y, z).
    :param end: Segment end (x, y, z).
    :returns: (dx, dy, dz, len_sq).
    :complexity: O(1) time and space
    """

def project_t_along_segment(origin: Point3D, point: Point3D, delta: Tuple[float, float, float, float]) -> float:
    """Project a point onto a segment and return its parameter.

    :param origin: Segment start (x, y, z).
    :param point: Point to project (x, y, z).
    :param delta: (dx, dy, dz, len_sq) from compute_segment_delta_3d.
    :returns: Parameter t clamped to [0, 1]; 0.0 for a degenerate segment.
    :complexity: O(1) time and space
    """

def compute_t_range(origin: Point3D, new_start: Point3D, new_end: Point3D, delta: Tuple[float, float, float, float]) -> Tuple[float, float]:
    """Compute the parameter range of a clipped sub-segment.

    :param origin: Segment start (x, y, z).
    :param new_start: Start of the sub-segment (x, y, z).
    :param new_end: End of the sub-segment (x, y, z).
    :param delta: (dx, dy, dz, len_sq) from compute_segment_delta_3d.
    :returns: (t_start, t_end), each clamped to [0, 1]; (0.0, 1.0) for a degenerate segment.
    :complexity: O(1) time and space
    """

def slice_scanline_data(data: Sequence[int], t_start: SupportsFloat, t_end: SupportsFloat) -> List[int]:
    """Slice scan-line power bytes to a parameter range.

    :param data: Power bytes, one int (0 to 255) per pixel.
    :param t_start: Start parameter of the kept range.
    :param t_end: End parameter of the kept range (exclusive).
    :returns: The bytes from int(t_start * n) up to int(t_end * n).
    :raises ValueError: When the byte range is reversed or runs past the end.
    :complexity: O(n) in the length of the slice
    """

def solve_quadratic(a: SupportsFloat, b: SupportsFloat, c: SupportsFloat) -> Tuple[Optional[float], Optional[float]]:
    """Solve a*x^2 + b*x + c = 0.

    :param a: Quadratic coefficient (|a| <= 1e-9 is treated as linear).
    :param b: Linear coefficient.
    :param c: Constant term.
    :returns: (root1, root2) in ascending order, each a float or None.
    :complexity: O(1) time and space
    """

def barycentric_interpolate(p: Point, va: Point, vb: Point, vc: Point, ua: SupportsFloat, ub: SupportsFloat, uc: SupportsFloat) -> float:
    """Interpolate a scalar field inside a triangle.

    :param p: Query point (x, y).
    :param va: First vertex (x, y).
    :param vb: Second vertex (x, y).
    :param vc: Third vertex (x, y).
    :param ua: Value at va.
    :param ub: Value at vb.
    :param uc: Value at vc.
    :returns: The interpolated value; clamped weights keep it within the vertex values.
    :complexity: O(1) time and space
    """

def get_barycentric_weights(p: Point, va: Point, vb: Point, vc: Point) -> Tuple[float, float, float]:
    """Compute the barycentric weights of a point.

    :param p: Query point (x, y).
    :param va: First vertex (x, y).
    :param vb: Second vertex (x, y).
    :param vc: Third vertex (x, y).
    :returns: (r, s, t), unclamped; (0, 0, 0) for a degenerate triangle.
    :complexity: O(1) time and space
    """
