"""Type aliases used throughout the tolvik API.

Point: a 2D coordinate (x, y)
Point3D: a 3D coordinate (x, y, z)
Rect: a bounding rectangle (x_min, y_min, x_max, y_max)
Polygon: a list of points forming a closed shape
Polygon3D: a list of 3D points
Edge: a pair of points ((x1, y1), (x2, y2))
CubicBezier: four control points (p0, p1, p2, p3)
Point2DOr3D: for functions that accept both
Rect3D: 3D bounds (x_min, y_min, x_max, y_max, z_min, z_max)
TransformMatrix: a 4x4 affine transformation matrix for 2D/3D transforms

PointsLike (stubs only): a ring or point list as every function takes it: a
numeric (N, 2) or (N, 3) array (float64, float32, int32 or int64; z dropped
where 2D), or a sequence of (x, y) tuples or of 2-element lists (array rows
too). An array of any other shape, such as a (2, N) ring or an (N, 4) table,
is a ValueError naming the parameter and the shape it got. Results are lists
of tuples.
"""

from typing import Any, List, Sequence, SupportsFloat, Tuple, Union

import numpy
import numpy.typing

from tolvik.geo import Matrix

Point = Tuple[float, float]
Point3D = Tuple[float, float, float]
Rect = Tuple[float, float, float, float]
Polygon = List[Point]
Polygon3D = List[Point3D]
PointsLike = Union[
    Sequence[Sequence[SupportsFloat]],
    numpy.typing.NDArray[numpy.floating[Any]],
    numpy.typing.NDArray[numpy.integer[Any]],
]
Edge = Tuple[Point, Point]
CubicBezier = Tuple[Point, Point, Point, Point]
Point2DOr3D = Union[Point, Point3D]
Rect3D = Tuple[float, float, float, float, float, float]
TransformMatrix = Union[Matrix, Sequence[Sequence[float]], numpy.typing.NDArray[numpy.float64]]
