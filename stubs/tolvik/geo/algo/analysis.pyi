"""Path analysis utilities for inspecting and cleaning geometry data.

Removes duplicate points from point sequences, extracts subpath vertices,
computes subpath and geometry area and determines path winding order.
"""

from typing import List, Literal, Sequence

from tolvik.geo import Geometry
from tolvik.geo.types import Point
from tolvik.geo.types import PointsLike

def remove_duplicates(points: PointsLike) -> List[Point]:
    """Remove duplicate points from a sequence.

    The first occurrence of every point is kept, in order; points are equal when
    x and y compare equal exactly.

    :param points: sequence of (x, y) tuples
    :returns: list of (x, y) tuples
    :complexity: O(n^2)
    """

def get_subpath_vertices(geometry: Geometry, start_cmd_index: int) -> List[Point]:
    """Extract vertices from a subpath starting at the given command index.

    Linearizes arcs and beziers into vertex sequences.

    :param geometry: Geometry
    :param start_cmd_index: index of the subpath's first command
    :returns: list of (x, y) tuples; empty when the index is out of range
    :complexity: O(v), v the number of vertices
    """

def get_subpath_area(geometry: Geometry, start_cmd_index: int) -> float:
    """Compute the signed area of a subpath using the shoelace formula.

    Positive area is CCW, negative is CW. Returns 0 for unclosed subpaths.

    :param geometry: Geometry
    :param start_cmd_index: index of the subpath's first command
    :returns: float
    :complexity: O(v), v the number of vertices
    """

def get_area(geometry: Geometry) -> float:
    """Compute the total unsigned area enclosed by the geometry.

    Sums all subpaths (outer + inner). Returns 0 for empty or open geometry.

    :param geometry: Geometry
    :returns: float
    :complexity: O(v), v the number of vertices
    """

def get_path_winding_order(geometry: Geometry, start_cmd_index: int) -> Literal["ccw", "cw", "unknown"]:
    """Determine the winding order of a subpath.

    :param geometry: Geometry
    :param start_cmd_index: index of the subpath's first command
    :returns: "ccw", "cw" or "unknown" (open or degenerate subpath)
    :complexity: O(v), v the number of vertices
    """
