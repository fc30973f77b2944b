"""Mesh data types (TriangleMesh, PrismMesh)."""

import numpy as np
import numpy.typing as npt

__all__ = ["TriangleMesh", "PrismMesh"]

class TriangleMesh:
    """A 2D triangle mesh of a pocket whose vertices carry a BoundaryTag."""

    def __init__(self) -> None: ...
    @property
    def vertices(self) -> list[tuple[float, float]]: ...
    @property
    def triangles(self) -> list[tuple[int, int, int]]: ...
    @property
    def adjacency(self) -> list[int]: ...
    @property
    def boundary_tags(self) -> list[str]: ...
    def __repr__(self) -> str: ...

class PrismMesh:
    """GPU-ready prism mesh returned by build_prism_mesh.

    Buffers are per face vertex: caps and walls share no vertex, so each
    vertex carries its own face's normal. All getters return fresh numpy
    arrays: positions and normals float32 (N, 3), uvs float32 (N, 2),
    indices uint32 (3T,).
    """

    @property
    def positions(self) -> npt.NDArray[np.float32]:
        """Flat XYZ vertex positions as a float32 array of shape (N, 3)."""
    @property
    def normals(self) -> npt.NDArray[np.float32]:
        """Flat XYZ vertex normals as a float32 array of shape (N, 3)."""
    @property
    def uvs(self) -> npt.NDArray[np.float32]:
        """Flat XY UV coordinates as a float32 array of shape (N, 2)."""
    @property
    def indices(self) -> npt.NDArray[np.uint32]:
        """Flat triangle vertex indices as a uint32 array of shape (3T,)."""
    def __repr__(self) -> str: ...
