"""Uniform mesh refinement."""

from collections.abc import Sequence
from typing import SupportsFloat

from .types import TriangleMesh
from tolvik.geo.types import PointsLike

__all__ = ["remesh"]

def remesh(mesh: TriangleMesh, outer: PointsLike, max_edge_len: SupportsFloat = 1.0) -> TriangleMesh:
    """Refine a triangle mesh so no interior edge exceeds
    *max_edge_len*.

    Boundary edges are preserved; only edges with at least one
    free (non-boundary) vertex are subdivided.

    :param mesh: Input TriangleMesh to refine.
    :param outer: Outer boundary polygon (for retriangulation).
    :param max_edge_len: Maximum allowed edge length (default 1.0).
    :returns: A refined TriangleMesh.
    :raises RuntimeError: If retriangulation fails.
    :raises KeyboardInterrupt: On Ctrl-C during the pass.
    :complexity: O(n log n) where n = number of edges
    """
