"""Gradient field computation on triangle meshes."""

from collections.abc import Sequence
from typing import SupportsFloat

from .types import TriangleMesh

__all__ = ["compute_gradient_field"]

def compute_gradient_field(mesh: TriangleMesh, u_field: Sequence[SupportsFloat]) -> list[tuple[float, float]]:
    """Compute the gradient of the scalar field on each triangle.

    Given the solution u to the Laplace equation, computes ∇u = (∂u/∂x, ∂u/∂y)
    in the interior of each triangle of the mesh (piecewise constant).

    :param mesh: TriangleMesh with the same vertex count as u_field.
    :param u_field: Scalar field values, one per vertex.
    :returns: List of (gx, gy) pairs, one per triangle in mesh order.
    :raises ValueError: u_field does not have one value per vertex.
    :complexity: O(n) where n = number of triangles
    """
