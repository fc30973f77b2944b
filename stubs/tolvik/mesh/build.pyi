"""Constrained Delaunay triangulation."""

from collections.abc import Sequence
from typing import SupportsFloat

from .types import PrismMesh, TriangleMesh
from tolvik.geo.types import PointsLike

__all__ = ["build_triangle_mesh", "build_uniform_mesh", "build_prism_mesh"]

def build_triangle_mesh(
    outer: PointsLike,
    holes: Sequence[PointsLike] | None = None,
    tool_radius: SupportsFloat = 0.0,
    min_angle: SupportsFloat = 20.0,
) -> TriangleMesh:
    """Build a constrained Delaunay triangle mesh from polygon boundaries.

    :param outer: Outer boundary polygon vertices as (x, y) tuples.
    :param holes: Sequence of hole/island polygons.
    :param tool_radius: Tool radius for offsetting the outer boundary inwards.
    :param min_angle: Minimum triangle angle for Steiner point refinement.
    :returns: TriangleMesh with boundary tags.
    :raises ValueError: a ring has fewer than 3 vertices.
    :raises RuntimeError: the triangulation refuses a boundary point or boundary edges cross.
    :raises KeyboardInterrupt: On Ctrl-C during the build.
    :complexity: O(n log n) where n = number of Steiner points
    """

def build_uniform_mesh(
    outer: PointsLike,
    holes: Sequence[PointsLike] | None = None,
    tool_radius: SupportsFloat = 0.0,
    target_edge_len: SupportsFloat = 1.0,
) -> TriangleMesh:
    """Build a triangle mesh with approximately uniform edge length.

    Computes the Steiner point density needed to achieve *target_edge_len*
    and delegates to build_triangle_mesh.

    :param outer: Outer boundary polygon.
    :param holes: List of hole/island polygons.
    :param tool_radius: Offsets outer boundary inward.
    :param target_edge_len: Desired edge length.
    :returns: TriangleMesh with uniform-sized elements.
    :raises ValueError: a ring has fewer than 3 vertices.
    :raises RuntimeError: the triangulation refuses a boundary point or boundary edges cross.
    :raises KeyboardInterrupt: On Ctrl-C during the build.
    :complexity: O(n log n) where n = number of Steiner points
    """

def build_prism_mesh(
    outer: PointsLike,
    holes: Sequence[PointsLike] | None = None,
    thickness: SupportsFloat = 18.0,
    uv_scale: SupportsFloat = 300.0,
    z_top: SupportsFloat = 0.0,
) -> PrismMesh:
    """Build a closed prism mesh by extruding a polygon downward.

    The top face is triangulated with ear clipping (holes carved out) and
    placed at *z_top*; the bottom cap sits at *z_top* - *thickness*. Every
    boundary ring gets outward-facing side walls. UVs are planar:
    uv = xy / *uv_scale*.

    :param outer: Outer boundary polygon vertices as (x, y) tuples.
    :param holes: Sequence of hole/island polygons.
    :param thickness: Extrusion depth below *z_top*.
    :param uv_scale: World units per UV tile.
    :param z_top: Z of the top face.
    :returns: PrismMesh with positions, normals, uvs and indices.
    :raises ValueError: a ring has fewer than 3 vertices, thickness or uv_scale is not positive
        (or NaN), or thickness or z_top is not finite.
    :complexity: O(n^2) worst case where n = total ring vertices
    """
