"""Arc geometry queries and conversions.

- bounding rectangles of arcs
- arc-versus-rectangle, arc-versus-circle and arc-versus-polygons tests
- linearisation of arcs into line segments
- angle utilities: normalise, direction, containment
- midpoint and closest-point look-ups
"""

from typing import Iterable, List, Optional, Protocol, Sequence, Tuple, Union

import numpy
import numpy.typing

from tolvik.geo.types import Point, Point2DOr3D, Point3D, Rect
from tolvik.geo.types import PointsLike
from typing import SupportsFloat

_Array = numpy.typing.NDArray[numpy.float64]

# An arc given by its end, centre offset and normal, as the Arc command of a Geometry.
class _ArcLike(Protocol):
    @property
    def end(self) -> Point3D: ...
    @property
    def center_offset(self) -> Point3D: ...
    @property
    def normal(self) -> Point3D: ...

# An arc object, or a command row of ten numbers: kind, end xyz, centre offset ijk, normal xyz.
_ArcCommand = Union[_ArcLike, Sequence[float]]

def get_arc_through_point(t_start: Point, t_end: Point, t_mid: Point, center: Point, radius: SupportsFloat) -> List[Point]:
    """Polyline from t_start to t_end around center, passing on the side of t_mid.

    :param t_start: first point (x, y), copied as given.
    :param t_end: last point (x, y), copied as given.
    :param t_mid: a point on the side the arc passes.
    :param center: centre (x, y).
    :param radius: radius of the interior points.
    :returns: list of (x, y), 4 to 64 chords (5 to 65 points).
    :raises TypeError: when an argument does not convert.
    :complexity: O(1), at most 65 points.
    """

def get_arc_bounds(start: Point, end: Point, center: Point, clockwise: bool) -> Rect:
    """Exact bounding rectangle of an arc.

    :param start: start point (x, y).
    :param end: end point (x, y).
    :param center: centre point (x, y).
    :param clockwise: direction of travel.
    :returns: (x_min, y_min, x_max, y_max); coincident ends are not widened to a full circle.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def get_arc_direction(center: Point, start: Point, mouse: Point) -> bool:
    """Whether the mouse lies clockwise of the start, seen from the centre.

    :param center: centre (x, y).
    :param start: start point (x, y).
    :param mouse: pointer position (x, y).
    :returns: True for clockwise; False otherwise, collinear included.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def get_arc_closest_point(arc_cmd: _ArcCommand, start_pos: Point3D, x: SupportsFloat, y: SupportsFloat) -> Optional[Tuple[float, Point, float]]:
    """Closest point of an arc command to (x, y).

    :param arc_cmd: a command row [kind, x, y, z, i, j, k, nx, ny, nz] or a MockArc-like
        object with end, center_offset and normal.
    :param start_pos: start of the arc (x, y, z).
    :param x: target x.
    :param y: target y.
    :returns: (t, (x, y), squared distance), t the fraction of the sweep; None for a
        spiral arc with non-finite input.
    :raises TypeError: when an argument or the arc command does not convert.
    :complexity: O(1); O(n) chords for a spiral arc.
    """

def get_arc_midpoint(start: Point, end: Point, center: Point, clockwise: bool) -> Point:
    """Point halfway along the sweep of an arc.

    :param start: start point (x, y).
    :param end: end point (x, y).
    :param center: centre (x, y).
    :param clockwise: direction of travel.
    :returns: (x, y) at the start radius; coincident ends give the point opposite the start.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def get_arc_angles(start: Point, end: Point, center: Point, clockwise: bool) -> Tuple[float, float, float]:
    """Start angle, end angle and signed sweep of an arc.

    :param start: start point (x, y).
    :param end: end point (x, y).
    :param center: centre (x, y).
    :param clockwise: direction of travel.
    :returns: (start_angle, end_angle, sweep); the angles in (-pi, pi], not normalised.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def does_arc_intersect_rect(arc_start: Point, arc_end: Point, arc_center: Point, clockwise: bool, rect: Rect) -> bool:
    """Whether an arc touches a closed rectangle.

    :param arc_start: start point (x, y).
    :param arc_end: end point (x, y).
    :param arc_center: centre (x, y).
    :param clockwise: direction of travel.
    :param rect: (x_min, y_min, x_max, y_max).
    :returns: True when a chord of the arc (resolution 0.1 x radius) touches the rectangle.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1) when the boxes are apart, else O(n) chords.
    """

def does_arc_intersect_circle(arc_start: Point, arc_end: Point, arc_center: Point, clockwise: bool, circle_center: Point, circle_radius: SupportsFloat) -> bool:
    """Whether an arc meets a closed disk.

    :param arc_start: start point (x, y).
    :param arc_end: end point (x, y).
    :param arc_center: centre (x, y).
    :param clockwise: direction of travel.
    :param circle_center: disk centre (x, y).
    :param circle_radius: disk radius.
    :returns: True when the arc meets the disk.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def is_arc_clockwise(points: Sequence[Point2DOr3D], center: Point2DOr3D) -> bool:
    """Turning direction of sampled arc points about a centre.

    :param points: sequence of 2- or 3-element points; only x and y are used.
    :param center: 2- or 3-element centre.
    :returns: True when the summed cross products of the open chain are negative; False for
        fewer than two points.
    :raises TypeError: when an argument does not convert.
    :raises ValueError: when a point has fewer than two values.
    :complexity: O(n).
    """

def is_arc_inside_polygons(arc_start: Point, arc_end: Point, arc_center: Point, clockwise: bool, polygons: Iterable[Union[Sequence[Point], _Array]]) -> bool:
    """Conservative test whether an arc lies inside a polygon group.

    :param arc_start: start point (x, y).
    :param arc_end: end point (x, y).
    :param arc_center: centre (x, y).
    :param clockwise: direction of travel.
    :param polygons: iterable of polygons (point sequences or float64 arrays).
    :returns: True when the corners of the arc's box, both ends and the mid-sweep point each
        lie in some polygon (edges count as inside); False for no polygons.
    :raises TypeError: when an argument or a polygon does not convert.
    :complexity: O(total vertices).
    """

def is_angle_between(angle: SupportsFloat, start: SupportsFloat, end: SupportsFloat, clockwise: bool) -> bool:
    """Whether an angle lies in the sweep from start to end.

    :param angle: the angle tested, radians.
    :param start: start of the sweep, radians.
    :param end: end of the sweep, radians.
    :param clockwise: direction of the sweep.
    :returns: True inside the sweep, ends included; equal start and end admit only that angle.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def normalize_angle(angle: SupportsFloat) -> float:
    """An angle reduced to [0, 2*pi).

    :param angle: radians.
    :returns: the angle in [0, 2*pi).
    :raises TypeError: when the argument is not a number.
    :complexity: O(1).
    """

def normalize_angle_signed(angle: SupportsFloat) -> float:
    """An angle reduced to [-pi, pi).

    :param angle: radians.
    :returns: the angle in [-pi, pi).
    :raises TypeError: when the argument is not a number.
    :complexity: O(1).
    """

def linearize_arc(arc_cmd: _ArcCommand, start_point: Point3D, resolution: SupportsFloat = 0.1) -> List[Tuple[Point3D, Point3D]]:
    """Straight segments along an arc command, helical and spiral arcs included.

    :param arc_cmd: a command row [kind, x, y, z, i, j, k, nx, ny, nz] or a MockArc-like
        object with end, center_offset and normal.
    :param start_point: start of the arc (x, y, z).
    :param resolution: largest chord length in the arc's plane.
    :returns: list of ((x, y, z), (x, y, z)) segments, the first starting at start_point.
    :raises TypeError: when an argument or the arc command does not convert.
    :raises ValueError: when resolution is not positive and finite, or the arc would need
        more than 1000000 segments.
    :complexity: O(n) segments.
    """

def get_arc_length(start_pos: Point, end_pos: Point, center_offset: Point, clockwise: bool) -> float:
    """Length of a circular arc at its start radius.

    :param start_pos: start point (x, y).
    :param end_pos: end point (x, y).
    :param center_offset: centre minus start (x, y).
    :param clockwise: direction of travel.
    :returns: radius x |sweep|; a full circle when the end lies at the start's angle; 0.0 for
        a zero offset.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def get_arc_sweep(start_angle: SupportsFloat, end_angle: SupportsFloat, clockwise: bool) -> float:
    """Signed sweep from start_angle to end_angle.

    :param start_angle: radians, used as given.
    :param end_angle: radians, used as given.
    :param clockwise: direction of the sweep.
    :returns: the sweep, negative when clockwise; equal angles give a full turn.
    :raises TypeError: when an argument does not convert.
    :complexity: O(1).
    """

def get_polyline_turn_sign(polyline: PointsLike) -> float:
    """Side to which a polyline turns at its middle vertex.

    :param polyline: sequence of (x, y) tuples.
    :returns: 1.0 for a left turn, straight on or fewer than three points; -1.0 for a right turn.
    :raises TypeError: when an argument does not convert.
    :complexity: O(n) to convert, O(1) to decide.
    """
