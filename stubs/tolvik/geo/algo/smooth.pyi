"""Polyline smoothing using Gaussian kernels.

Provides Gaussian kernel computation and circular/linear polyline
smoothing with configurable corner angle thresholds to preserve
sharp features.
"""

from typing import List, Optional, Sequence, Tuple

from tolvik.geo.types import Point, Point2DOr3D, Point3D
from tolvik.geo.types import PointsLike
from typing import SupportsFloat, SupportsIndex

def compute_gaussian_kernel(amount: SupportsIndex) -> Tuple[List[float], float]:
    """Compute a normalised, symmetric Gaussian kernel.

    :param amount: Kernel size (smoothing amount), 0 for the identity kernel.
    :returns: Tuple of (kernel weights, sigma).
    :raises ValueError: If amount is negative or too large.
    :complexity: O(k) time and space, k being the kernel size
    """

def shortcut_path(points: PointsLike, obstacles: Sequence[PointsLike], clearance: SupportsFloat) -> List[Point]:
    """Shortcut a path around obstacles.

    Iteratively removes interior waypoints whose direct connection
    (prev -> next) is collision-free until none can be removed. The end
    points are preserved.

    :param points: Sequence of (x, y) points.
    :param obstacles: Sequence of obstacle polygons.
    :param clearance: Minimum distance to keep from the obstacles.
    :returns: Shortcut list of (x, y) points.
    :complexity: O(n^2) worst-case time
    """

def smooth_circularly(points: Sequence[Point2DOr3D], kernel: Sequence[float]) -> List[Point3D]:
    """Smooth a closed ring of points, wrapping round.

    The result is closed by repeating its first point; z is kept per point.

    :param points: Sequence of (x, y, z) points, without a closing point.
    :param kernel: Gaussian kernel values.
    :returns: List of (x, y, z) points.
    :complexity: O(n * k) time and O(n) space, k being the kernel size
    """

def smooth_polyline_3d(points: Sequence[Point2DOr3D], amount: SupportsIndex, corner_angle_threshold: SupportsFloat, is_closed: Optional[bool] = None) -> List[Point3D]:
    """Smooth a 3D polyline while keeping its corners in place.

    The polyline is resampled, split at the vertices sharper than the
    threshold and each stretch is smoothed on its own; z is never averaged.

    :param points: Sequence of (x, y, z) points.
    :param amount: Kernel size (smoothing amount), 0 to 200.
    :param corner_angle_threshold: Corner angle threshold in degrees.
    :param is_closed: True, False or None to detect it from the end points.
    :returns: List of (x, y, z) points.
    :raises ValueError: If amount is negative or too large.
    :complexity: O(n * k) time and O(n) space, k being the kernel size
    """

def smooth_sub_segment(points: Sequence[Point2DOr3D], kernel: Sequence[float]) -> List[Point3D]:
    """Smooth an open run of points; the two end points stay fixed.

    :param points: Sequence of (x, y, z) points.
    :param kernel: Gaussian kernel values.
    :returns: List of (x, y, z) points.
    :complexity: O(n * k) time and O(n) space, k being the kernel size
    """

def smooth_path(points: PointsLike, obstacles: Sequence[PointsLike], clearance: SupportsFloat, smoothing_amount: SupportsIndex = 50) -> List[Point]:
    """Shortcut a path, then relax it with a Gaussian kernel around obstacles.

    Every smoothed point is tested against the obstacles and keeps its
    position when its move would collide. The end points are preserved.

    :param points: Sequence of (x, y) points.
    :param obstacles: Sequence of obstacle polygons.
    :param clearance: Minimum distance to keep from the obstacles.
    :param smoothing_amount: Smoothing amount, 0 to 200; 0 applies the shortcut only.
    :returns: Smoothed list of (x, y) points.
    :raises ValueError: If smoothing_amount is negative or too large.
    :complexity: O(n^2) time for the shortcut, O(n * k) per relaxation pass
    """

def chaikin_corner_cut(points: PointsLike, obstacles: Optional[Sequence[PointsLike]] = None, clearance: SupportsFloat = 1.0, iterations: SupportsIndex = 6) -> List[Point]:
    """Round sharp corners by Chaikin's corner cutting.

    Corners sharper than 45 degrees are cut, gently curving sections are
    left untouched, and a cut that would collide with an obstacle keeps
    the corner. The end points never move.

    :param points: Sequence of (x, y) points.
    :param obstacles: Sequence of obstacle polygons, or None.
    :param clearance: Minimum distance to keep from the obstacles.
    :param iterations: Non-negative number of cutting iterations.
    :returns: List of (x, y) points.
    :complexity: O(n * iterations) sweep tests
    """

def build_smoothed_path(last: Point, first: Point, waypoints: Optional[PointsLike] = None, uncleared: Optional[Sequence[PointsLike]] = None, clearance: SupportsFloat = 1.0, smoothing_amount: SupportsIndex = 120) -> List[Point]:
    """Build a smoothed travel path from last to first through waypoints.

    The route is shortcut, resampled and relaxed aggressively while keeping
    the clearance from the uncleared regions.

    :param last: Start point (x, y).
    :param first: End point (x, y).
    :param waypoints: Sequence of (x, y) waypoints, or None.
    :param uncleared: Sequence of obstacle polygons, or None.
    :param clearance: Minimum distance to keep from the obstacles.
    :param smoothing_amount: Smoothing amount, 0 to 200.
    :returns: List of (x, y) points from last to first.
    :raises ValueError: If smoothing_amount is too large.
    :complexity: O(n^2) time for the shortcut, O(n * k) per relaxation pass
    """

def blend_tangent(link: PointsLike, prev_tail: PointsLike, next_head: PointsLike, margin: SupportsFloat) -> List[Point]:
    """Insert tangent points at the ends of a connecting polyline.

    Gives G1 continuity with the neighbouring polylines: the link leaves
    along the preceding polyline's direction and joins the following one
    along its direction.

    :param link: Sequence of (x, y) points of the connecting polyline.
    :param prev_tail: The last two or more points of the preceding polyline.
    :param next_head: The first two or more points of the following polyline.
    :param margin: Extension distance along the tangent (at least 2.0).
    :returns: The link with its tangent points inserted.
    :complexity: O(n)
    """
