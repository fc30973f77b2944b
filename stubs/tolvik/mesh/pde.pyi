"""PDE-based spiral toolpath tracing on triangle meshes."""

from collections.abc import Sequence
from typing import SupportsFloat

from .types import TriangleMesh

__all__ = ["trace_spiral"]

def trace_spiral(
    mesh: TriangleMesh,
    u_field: Sequence[SupportsFloat],
    step_over: SupportsFloat,
    start_point: tuple[float, float] | None = None,
) -> list[tuple[float, float, float]]:
    """Trace a spiral toolpath from inner to outer boundary.

    Uses the piecewise-constant gradient of the scalar field u to
    trace a smooth spiral that morphs from the inner boundary (u=0)
    to the outer boundary (u=1) without self-intersections.

    :param mesh: TriangleMesh with boundary tags from build_triangle_mesh.
    :param u_field: Scalar field from solve_laplace, one value per vertex.
    :param step_over: Desired radial step-over distance between spiral turns.
    :param start_point: Optional explicit start point (x,y).
    :returns: List of (x, y, z) points forming the spiral polyline.
    :raises RuntimeError: u_field has the wrong length, step_over is not positive, the start
        point is outside the mesh, or the mesh has no triangles.
    :complexity: O(n * s) where n = triangles, s = spiral steps
    """
