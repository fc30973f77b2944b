"""Geometry types and operations for 2D/3D path data.

Paths of moves, lines, arcs and Bezier curves (Geometry and its commands),
2D affine matrices, and the shape and algorithm modules built on them.
"""

from typing import Any, Callable, Dict, FrozenSet, Iterable, List, Optional, Sequence, Set, SupportsIndex, Tuple, TypedDict, Union

import numpy
import numpy.typing
from typing_extensions import Self

from tolvik.geo.types import Point, Point2DOr3D, Point3D, PointsLike, Polygon, Polygon3D, Rect, TransformMatrix
from . import types as types
from . import shape as shape
from . import algo as algo
from typing import SupportsFloat, SupportsIndex

_Command = Union[Move, Line, Arc, Bezier]

class _ContourData(TypedDict):
    geo: Geometry
    vertices: Polygon
    is_closed: bool
    original_index: int

class Geometry:
    """A sequence of geometric commands (Move, Line, Arc, Bezier).

    The primary building block for vector geometry: built procedurally, parsed from
    SVG or converted from an Ops sequence.
    """
    def __init__(self) -> None: ...
    def move_to(self, x: SupportsFloat, y: SupportsFloat, z: SupportsFloat = 0.0) -> Self:
        """Start a new subpath at (x, y, z).

        :returns: self
        :complexity: O(1)
        """
    def line_to(self, x: SupportsFloat, y: SupportsFloat, z: SupportsFloat = 0.0) -> Self:
        """Append a straight line to (x, y, z).

        :returns: self
        :complexity: O(1)
        """
    def arc_to(self, x: SupportsFloat, y: SupportsFloat, i: SupportsFloat = 0.0, j: SupportsFloat = 0.0, clockwise: bool = True, z: SupportsFloat = 0.0) -> Self:
        """Append a circular arc to (x, y, z) around the centre offset (i, j) from the current point.

        :returns: self
        :complexity: O(1)
        """
    def bezier_to(self, x: SupportsFloat, y: SupportsFloat, c1x: SupportsFloat, c1y: SupportsFloat, c2x: SupportsFloat, c2y: SupportsFloat, *, c1z: SupportsFloat = 0.0, c2z: SupportsFloat = 0.0, z: SupportsFloat = 0.0) -> Self:
        """Append a cubic Bezier curve to (x, y, z) with control points c1 and c2.

        :returns: self
        :complexity: O(1)
        """
    def close_path(self) -> Self:
        """Append a line back to the start of the current subpath.

        :returns: self
        :complexity: O(1)
        """
    def clear(self) -> Self:
        """Remove all commands; last_move_to is kept.

        :returns: self
        :complexity: O(1)
        """
    def extend(self, other: Geometry) -> Self:
        """Append copies of all commands of another Geometry.

        :param other: the path to append
        :returns: self
        :complexity: O(n) in the commands of other
        """
    def copy(self) -> Geometry:
        """An independent copy.

        :returns: a new Geometry
        :complexity: O(n)
        """
    @staticmethod
    def from_points(points: Union[PointsLike, Iterable[Point2DOr3D]], close: bool = True) -> Geometry:
        """Build a path through the points: a move to the first, lines to the rest.

        :param points: iterable of (x, y) or (x, y, z) tuples
        :param close: close the path back to the first point (three points or more)
        :returns: a new Geometry
        :raises ValueError: when a point is not a 2- or 3-tuple of floats
        :complexity: O(n)
        """
    @staticmethod
    def from_dict(data: Dict[str, Any]) -> Geometry:
        """Rebuild a path from its dict form; malformed rows are skipped.

        :param data: the dict form
        :returns: a new Geometry
        :raises TypeError: when data is not a dict
        :complexity: O(n)
        """
    def to_dict(self) -> Dict[str, Any]:
        """The dict form: last_move_to, uniform_scalable and one row per command.

        :returns: dict
        :complexity: O(n)
        """
    def __len__(self) -> int: ...
    def is_empty(self) -> bool:
        """True when the path has no commands.

        :returns: bool
        :complexity: O(1)
        """
    def get_last_point(self) -> Point3D:
        """The end point of the last command, (0.0, 0.0, 0.0) for an empty path.

        :returns: (x, y, z)
        :complexity: O(1)
        """
    @property
    def last_move_to(self) -> Point3D:
        """Start point of the current subpath."""
    @last_move_to.setter
    def last_move_to(self, value: Point3D) -> None: ...
    @property
    def uniform_scalable(self) -> bool:
        """True while no arc has been added since the path was made or made scalable."""
    @uniform_scalable.setter
    def uniform_scalable(self, value: bool) -> None: ...
    @property
    def data(self) -> List[_Command]:
        """The typed command objects, in order."""
    def iter_commands(self) -> List[_Command]:
        """The typed command objects, in order.

        :returns: list
        :complexity: O(n)
        """
    def iter_typed_commands(self) -> List[_Command]:
        """The typed command objects, in order.

        :returns: list
        :complexity: O(n)
        """
    def get_command_at(self, index: SupportsIndex) -> Optional[_Command]:
        """The typed command at index, None when out of range.

        :param index: command index (no negative indexing)
        :returns: Move, Line, Arc, Bezier or None
        :complexity: O(1)
        """
    def get_typed_command_at(self, index: SupportsIndex) -> Optional[_Command]:
        """The typed command at index, None when out of range.

        :param index: command index
        :returns: Move, Line, Arc, Bezier or None
        :complexity: O(1)
        """
    def __getstate__(self) -> Tuple[Dict[str, Any], Point3D, bool]: ...
    def __setstate__(self, state: object | None) -> None: ...
    def __repr__(self) -> str: ...
    def __eq__(self, arg: object, /) -> bool: ...
    def __ne__(self, arg: object, /) -> bool: ...
    def distance(self) -> float:
        """Return the total path distance.

        :returns: The total path distance in mm.
        :complexity: O(n) time, O(1) space
        """
    def rect(self) -> Rect:
        """Return the bounding rectangle (x_min, y_min, x_max, y_max).

        :returns: (x_min, y_min, x_max, y_max).
        :complexity: O(n) time, O(1) space
        """
    def is_closed(self, tolerance: SupportsFloat = 1e-6) -> bool:
        """Check if the geometry forms a closed path.

        :param tolerance: Max gap between start and end point.
        :returns: ``True`` if the geometry forms a closed path.
        :complexity: O(n) time, O(1) space
        """
    def segments(self) -> List[Polygon3D]:
        """Return the geometry split into segments of connected commands.

        :returns: List of segments, each a list of 3D points.
        :complexity: O(n) time, O(n) space
        """
    def segment_bounds(self, index: SupportsIndex) -> Optional[Rect]:
        """Return the bounding box of a single segment at the given index.
        Returns None for Move commands or if the index is out of bounds.

        :param index: Segment index.
        :returns: (x_min, y_min, x_max, y_max) or None.
        :complexity: O(1) time, O(1) space
        """
    def segments_in_frame(self, x1: SupportsFloat, y1: SupportsFloat, x2: SupportsFloat, y2: SupportsFloat) -> List[int]:
        """Return indices of all segments whose bounding box intersects the
        given rectangle. Excludes Move commands.

        :param x1: First corner X.
        :param y1: First corner Y.
        :param x2: Second corner X.
        :param y2: Second corner Y.
        :returns: List of segment indices.
        :complexity: O(n) time, O(n) space
        """
    def get_point_at(self, segment_index: SupportsIndex, t: SupportsFloat) -> Optional[Point3D]:
        """Get the point at parameter t on a segment.

        :param segment_index: Index of the segment.
        :param t: Parameter in [0, 1].
        :returns: The 3D point or None.
        :complexity: O(1) time, O(1) space
        """
    def get_tangent_at(self, segment_index: SupportsIndex, t: SupportsFloat) -> Optional[Point]:
        """Get the tangent vector at parameter t on a segment.

        :param segment_index: Index of the segment.
        :param t: Parameter in [0, 1].
        :returns: The normalized tangent vector or None.
        :complexity: O(1) time, O(1) space
        """
    def find_closest_point(self, x: SupportsFloat, y: SupportsFloat) -> Optional[Tuple[int, float, Point]]:
        """Find the closest point on the path to (x, y).

        :param x: X coordinate.
        :param y: Y coordinate.
        :returns: Tuple of (segment_index, t, point) or None.
        :complexity: O(n) time, O(1) space
        """
    def get_positions_at_distances(self, distances: Sequence[float]) -> List[Tuple[int, float, Point]]:
        """Given a list of distances along the path, returns the corresponding
        (segment_index, t, point) for each distance.

        Distances are clamped to [0, total_length].

        :param distances: List of distances along the path.
        :returns: List of (segment_index, t, (x, y)) tuples.
        :complexity: O(n + m) time, O(m) space where n is the number of segments and m the number of distances
        """
    def filter(self, indices: Union[Set[int], FrozenSet[int]]) -> Geometry:
        """Return a new Geometry containing only commands at the given
        indices.

        :param indices: Set of command indices to keep.
        :returns: A new Geometry with the filtered commands.
        :complexity: O(n) time, O(n) space
        """
    def transform(self, matrix: TransformMatrix) -> Self:
        """Apply an affine transformation matrix.

        :param matrix: A :class:`~tolvik.geo.Matrix` or a 4x4 matrix as list
            of lists.
        :complexity: O(n) time, O(1) space
        """
    def map_to_frame(self, origin: Point, p_width: Point, p_height: Point, anchor_y: Optional[SupportsFloat] = None, stable_src_height: Optional[SupportsFloat] = None, anchor_x: Optional[SupportsFloat] = None, stable_src_width: Optional[SupportsFloat] = None) -> Self:
        """Map the geometry into a rectangular frame.

        :param origin: Frame origin (x, y).
        :param p_width: Frame width vector.
        :param p_height: Frame height vector.
        :param anchor_y: Y anchor position.
        :param stable_src_height: Stable source height for anchoring.
        :param anchor_x: X anchor position.
        :param stable_src_width: Stable source width for anchoring.
        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(n) space
        """
    def flip_x(self) -> Self:
        """Mirror the geometry along the X axis.

        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(1) space
        """
    def flip_y(self) -> Self:
        """Mirror the geometry along the Y axis.

        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(1) space
        """
    def area(self) -> float:
        """Return the signed area of the geometry.

        :returns: The signed area in mm².
        :complexity: O(n) time, O(1) space
        """
    def get_outward_normal_at(self, segment_index: SupportsIndex, t: SupportsFloat) -> Optional[Point]:
        """Get the outward normal at parameter t on a segment.

        :param segment_index: Index of the segment.
        :param t: Parameter in [0, 1].
        :returns: Normal vector or None.
        :complexity: O(1) time, O(1) space
        """
    def to_polygons(self, tolerance: SupportsFloat = 0.01) -> List[Polygon]:
        """Convert the geometry to a list of polygons.

        :param tolerance: Max deviation for linearization.
        :returns: List of polygons, each a list of ``(x, y)`` vertices.
        :complexity: O(n) time, O(n) space
        """
    def split_inner_and_outer_polygons(self) -> Tuple[List[Polygon], List[Polygon]]:
        """Split the geometry into its closed contours, classified into
        outer boundaries and inner islands.

        :returns: ``(outers, islands)`` — two lists of polygons, each a
            list of ``(x, y)`` vertices.
        :complexity: O(n) time, O(n) space
        """
    def split_into_contours(self) -> List[Geometry]:
        """Split the geometry into individual contours.

        :returns: List of Geometry objects, one per contour.
        :complexity: O(n) time, O(n) space
        """
    def split_inner_and_outer_contours(self) -> Tuple[List[Geometry], List[Geometry]]:
        """Split contours into inner and outer groups.

        :returns: Tuple of ``(inner_contours, outer_contours)``, each a list of Geometry.
        :complexity: O(n log n) average time, O(n) space
        """
    def get_valid_contours_data(self) -> List[_ContourData]:
        """Get valid contour data from the geometry's contours.

        :returns: List of dicts with keys "geo", "vertices",
            "is_closed", "original_index".
        :complexity: O(n) time, O(n) space
        """
    def linearize(self, tolerance: SupportsFloat) -> Self:
        """Convert all curves to line segments.

        :param tolerance: Maximum deviation from curves.
        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(n) space
        """
    def simplify(self, tolerance: SupportsFloat) -> Self:
        """Simplify the geometry using Ramer-Douglas-Peucker.

        :param tolerance: Maximum deviation from original.
        :returns: The geometry (for method chaining).
        :complexity: O(n log n) average time, O(n) space
        """
    def arc_to_as_bezier(self, x: SupportsFloat, y: SupportsFloat, i: SupportsFloat, j: SupportsFloat, clockwise: bool = True, z: SupportsFloat = 0.0) -> Self:
        """Draw an arc, converting it to bezier curves.

        :param x: End X coordinate.
        :param y: End Y coordinate.
        :param i: I offset to center.
        :param j: J offset to center.
        :param clockwise: Arc direction.
        :param z: End Z coordinate.
        :returns: The geometry (for method chaining).
        :complexity: O(1) time, O(1) space
        """
    def convert_arcs_to_beziers(self) -> None:
        """Convert all Arc commands to Bezier curve approximations in-place.

        After this call, the geometry will only contain Move, Line, and Bezier
        commands.

        :complexity: O(n) time, O(n) space where n = number of commands
        """
    def grow(self, amount: SupportsFloat) -> Self:
        """Offset (grow/shrink) the geometry by the given amount.

        :param amount: Positive to grow, negative to shrink.
        :returns: The geometry (for method chaining).
        :complexity: O(n log n) average time, O(n) space
        """
    def cleanup(self, tolerance: SupportsFloat) -> Self:
        """Remove duplicate segments from the geometry.

        :param tolerance: Maximum deviation for equality.
        :returns: The geometry (for method chaining).
        :complexity: O(n log n) average time, O(n) space
        """
    def close_gaps(self, tolerance: Optional[SupportsFloat] = None) -> Self:
        """Close gaps between sub-paths.

        :param tolerance: Max gap to close.
        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(n) space
        """
    def reverse_contour(self) -> Self:
        """Reverse the winding direction of all contours.

        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(n) space
        """
    def close_all_contours(self) -> Self:
        """Close all open contours in the geometry.

        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(n) space
        """
    def remove_inner_edges(self) -> Self:
        """Remove inner edges (shared between contours).

        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(n) space
        """
    def normalize_winding_orders(self) -> Self:
        """Normalize winding orders (outer CCW, inner CW) of all contours.

        :returns: The geometry (for method chaining).
        :complexity: O(n log n) average time, O(n) space
        """
    def filter_to_external_contours(self) -> Self:
        """Filter to only external (outermost) contours.

        :returns: The geometry (for method chaining).
        :complexity: O(n log n) average time, O(n) space
        """
    def split_into_components(self) -> List[Geometry]:
        """Split the geometry into connected components.

        :returns: List of Geometry objects, one per connected component.
        :complexity: O(n log n) average time, O(n) space
        """
    def fit_curves(self, tolerance: SupportsFloat, beziers: bool = True, arcs: bool = True, on_progress: Optional[Callable[[int, int], object]] = None) -> Self:
        """Fit curves (beziers and arcs) to the linearized geometry.

        :param tolerance: Maximum deviation.
        :param beziers: Whether to fit bezier curves.
        :param arcs: Whether to fit arcs.
        :param on_progress: Optional progress callback called with ``(current, total)``.
        :returns: The geometry (for method chaining).
        :complexity: O(n log n) average time, O(n) space
        """
    def fit_arcs(self, tolerance: SupportsFloat) -> Self:
        """Fit arcs only to the linearized geometry.

        :param tolerance: Maximum deviation.
        :returns: The geometry (for method chaining).
        :complexity: O(n log n) average time, O(n) space
        """
    def intersects_with(self, other: Geometry) -> bool:
        """Check if this geometry intersects with another.

        :param other: The other geometry.
        :returns: ``True`` if the geometries intersect.
        :complexity: O(n * m) worst-case time, O(1) space where n and m are the number of segments in each geometry
        """
    def encloses(self, other: Geometry) -> bool:
        """Check if this geometry encloses another.

        :param other: The potentially enclosed geometry.
        :returns: ``True`` if this geometry encloses the other.
        :complexity: O(n log n) average time, O(n) space
        """
    def has_self_intersections(self, fail_on_t_junction: bool = False) -> bool:
        """Check if the geometry has self-intersections.

        :param fail_on_t_junction: Whether to fail on T-junctions.
        :returns: ``True`` if the geometry has self-intersections.
        :complexity: O(n²) worst-case time, O(1) space
        """
    def upgrade_to_scalable(self) -> Self:
        """Replace every arc by cubic Bezier curves and mark the path uniformly scalable.

        :returns: The geometry (for method chaining).
        :complexity: O(n) time, O(n) space
        """

class Matrix:
    """A 3x3 affine transformation matrix for 2D graphics.

    Provides an object-oriented interface for matrix operations, including
    translations, rotations, and scaling.
    """
    def __init__(self, data: Optional[Sequence[Sequence[float]]] = None) -> None:
        """Create a new Matrix.

        :param data: Optional 3x3 or 4x4 sequence (list of lists) to initialize
            from. If None, creates an identity matrix.
        """
    @classmethod
    def from_list(cls, data: Sequence[Sequence[float]]) -> Matrix:
        """Create a Matrix from a list of lists."""
    @classmethod
    def identity(cls) -> Matrix:
        """Create an identity matrix."""
    @classmethod
    def translation(cls, tx: SupportsFloat, ty: SupportsFloat) -> Matrix:
        """Create a translation matrix.

        :param tx: Translation in x.
        :param ty: Translation in y.
        """
    @classmethod
    def scale(cls, sx: SupportsFloat, sy: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Create a scaling matrix.

        :param sx: Scale factor for x-axis.
        :param sy: Scale factor for y-axis.
        :param center: Optional (x, y) center point to scale around.
        """
    @classmethod
    def rotation(cls, angle_deg: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Create a rotation matrix.

        :param angle_deg: Rotation angle in degrees.
        :param center: Optional (x, y) center point to rotate around.
        """
    @classmethod
    def shear(cls, shx: SupportsFloat, shy: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Create a shearing matrix.

        :param shx: Shear factor for x-axis.
        :param shy: Shear factor for y-axis.
        :param center: Optional (x, y) center point to shear around.
        """
    @classmethod
    def compose(
        cls, tx: SupportsFloat, ty: SupportsFloat, angle_deg: SupportsFloat, sx: SupportsFloat, sy: SupportsFloat, skew_angle_deg: SupportsFloat
    ) -> Matrix:
        """Compose a matrix from translation, rotation, scale, and skew.

        :param tx: Translation x.
        :param ty: Translation y.
        :param angle_deg: Rotation angle in degrees.
        :param sx: Scale x.
        :param sy: Scale y.
        :param skew_angle_deg: Skew angle in degrees.
        :returns: A new Matrix.
        """
    @classmethod
    def flip_horizontal(cls, center: Optional[Point] = None) -> Matrix:
        """Create a horizontal flip matrix."""
    @classmethod
    def flip_vertical(cls, center: Optional[Point] = None) -> Matrix:
        """Create a vertical flip matrix."""
    def pre_translate(self, tx: SupportsFloat, ty: SupportsFloat) -> Matrix:
        """Apply a translation before this matrix's transformation."""
    def post_translate(self, tx: SupportsFloat, ty: SupportsFloat) -> Matrix:
        """Apply a translation after this matrix's transformation."""
    def pre_scale(self, sx: SupportsFloat, sy: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Apply a scale before this matrix's transformation.

        :param sx: Scale factor for x-axis.
        :param sy: Scale factor for y-axis.
        :param center: Optional center point to scale around.
        """
    def post_scale(self, sx: SupportsFloat, sy: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Apply a scale after this matrix's transformation.

        :param sx: Scale factor for x-axis.
        :param sy: Scale factor for y-axis.
        :param center: Optional center point to scale around.
        """
    def pre_rotate(self, angle_deg: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Apply a rotation before this matrix's transformation.

        :param angle_deg: Rotation angle in degrees.
        :param center: Optional center point to rotate around.
        """
    def post_rotate(self, angle_deg: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Apply a rotation after this matrix's transformation.

        :param angle_deg: Rotation angle in degrees.
        :param center: Optional center point to rotate around.
        """
    def pre_shear(self, shx: SupportsFloat, shy: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Apply a shear before this matrix's transformation.

        :param shx: Shear factor for x-axis.
        :param shy: Shear factor for y-axis.
        :param center: Optional center point to shear around.
        """
    def post_shear(self, shx: SupportsFloat, shy: SupportsFloat, center: Optional[Point] = None) -> Matrix:
        """Apply a shear after this matrix's transformation.

        :param shx: Shear factor for x-axis.
        :param shy: Shear factor for y-axis.
        :param center: Optional center point to shear around.
        """
    def set_translation(self, tx: SupportsFloat, ty: SupportsFloat) -> Matrix:
        """Returns a new matrix with the same rotation/scale/shear but new
        translation.

        :param tx: New translation x.
        :param ty: New translation y.
        """
    def without_translation(self) -> Matrix:
        """Returns a new matrix with translation set to zero."""
    def invert(self) -> Matrix:
        """Compute the inverse of the matrix.

        Will raise an error if the matrix is singular.
        """
    def __matmul__(self, other: Matrix) -> Matrix:
        """Multiply two matrices (self @ other)."""
    def get(self, row: SupportsIndex, col: SupportsIndex) -> float:
        """Get a single element from the 3x3 matrix (row-major indexing).

        :param row: Row index (0, 1, or 2).
        :param col: Column index (0, 1, or 2).
        """
    def get_translation(self) -> Tuple[float, float]:
        """Extract the translation component (tx, ty)."""
    def get_scale(self) -> Tuple[float, float]:
        """Extract the signed scale components (sx, sy)."""
    def get_abs_scale(self) -> Tuple[float, float]:
        """Extract the absolute scale components (|sx|, |sy|)."""
    def get_rotation(self) -> float:
        """Extract the rotation angle in degrees."""
    def get_x_axis_angle(self) -> float:
        """Calculate the angle of the transformed X-axis in degrees."""
    def get_y_axis_angle(self) -> float:
        """Calculate the angle of the transformed Y-axis in degrees."""
    def get_determinant_2x2(self) -> float:
        """Calculate the determinant of the top-left 2x2 sub-matrix."""
    def decompose(self) -> Tuple[float, float, float, float, float, float]:
        """Decompose the matrix into translation, rotation, scale, and skew.

        :returns: (tx, ty, angle_deg, sx, sy, skew_angle_deg).
        """
    def is_identity(self) -> bool:
        """Check if the matrix is an identity matrix."""
    def is_flipped(self) -> bool:
        """Check if the matrix includes a reflection (flip)."""
    def has_zero_scale(self, tolerance: SupportsFloat = 1e-6) -> bool:
        """Check if the matrix has zero scale on any axis.

        :param tolerance: Threshold below which a scale is considered zero.
        """
    def is_close(self, other: Matrix, tol: SupportsFloat = 1e-6) -> bool:
        """Check if two matrices are effectively equal within tolerance.

        :param other: The matrix to compare against.
        :param tol: The absolute tolerance parameter.
        """
    def __eq__(self, other: object) -> bool:
        """Check equality with another Matrix."""
    def __ne__(self, other: object) -> bool: ...
    def transform_point(self, *args: float | tuple[float, float]) -> tuple[float, float]:
        """Apply the affine transformation to a 2D point.

        Accepts either two floats ``(x, y)`` or a single ``(x, y)`` tuple.
        :returns: The transformed ``(x, y)`` tuple.
        """
    def transform_vector(self, *args: float | tuple[float, float]) -> tuple[float, float]:
        """Apply the transformation to a 2D vector, ignoring translation.

        Accepts either two floats ``(vx, vy)`` or a single ``(vx, vy)`` tuple.
        :returns: The transformed ``(vx, vy)`` tuple.
        """
    def transform_rectangle(
        self, *args: float | tuple[float, float, float, float]
    ) -> tuple[float, float, float, float]:
        """Transform a rectangle and return the new axis-aligned bounding box.

        Accepts either four floats ``(x, y, w, h)`` or a single
        ``(x, y, w, h)`` tuple.
        :returns: ``(x, y, w, h)`` of the resulting bounding box.
        """
    def to_list(self) -> List[List[float]]:
        """Returns a copy of the matrix data as a list of lists."""
    def to_4x4_list(self) -> List[List[float]]:
        """Converts the matrix to a 4x4 list of lists (row-major).
        The 3x3 Matrix is placed in the top-left 2x2 of the 4x4,
        with translation in the last column, and Z preserved.
        """
    def to_numpy(self) -> numpy.typing.NDArray[numpy.float64]:
        """Return the matrix as a 3x3 numpy array."""
    def to_4x4_numpy(self) -> numpy.typing.NDArray[numpy.float64]:
        """Return the matrix as a 4x4 numpy array (affine, Z-preserving)."""
    def for_cairo(self) -> Tuple[float, float, float, float, float, float]:
        """Returns the matrix components in Cairo order (xx, yx, xy, yy, x0, y0)."""
    def to_graphene(self) -> Tuple[float, float, float, float, float, float]:
        """Returns (xx, yx, xy, yy, x0, y0) for GTK/Graphene."""
    def __str__(self) -> str:
        """Human-readable string representation."""
    def __repr__(self) -> str:
        """String representation for developers."""
    def copy(self) -> Matrix:
        """Return a deep copy of this matrix."""
    def __copy__(self) -> Matrix:
        """Return a copy of this matrix."""
    def __deepcopy__(self, _memo: Dict[int, object]) -> Matrix:
        """Return a deep copy of this matrix."""
    def __reduce_ex__(self, _protocol: SupportsIndex) -> Tuple[object, ...]: ...

class Move:
    """A rapid-move command with an endpoint but no cutting."""
    @property
    def end(self) -> Point3D:
        ...

class Line:
    """A straight-line cutting command."""
    @property
    def end(self) -> Point3D:
        ...

class Arc:
    """A circular-arc cutting command."""
    @property
    def end(self) -> Point3D:
        ...
    @property
    def center_offset(self) -> Point3D:
        ...
    @property
    def normal(self) -> Point3D:
        ...
    @property
    def clockwise(self) -> bool:
        ...

class Bezier:
    """A cubic-Bezier curve cutting command."""
    @property
    def end(self) -> Point3D:
        ...
    @property
    def control1(self) -> Point3D:
        ...
    @property
    def control2(self) -> Point3D:
        ...
