"""Plain-data closed-manifold triangle meshes for solid interchange."""

from collections.abc import Sequence
from typing import SupportsFloat, SupportsIndex

__all__ = ["SolidMesh"]

class SolidMesh:
    """A closed-manifold triangle mesh in millimetres.

    The interchange format for solid geometry: 64-bit float positions plus
    triangle indices, nothing else.
    """

    def __init__(
        self,
        positions: Sequence[tuple[SupportsFloat, SupportsFloat, SupportsFloat]],
        triangles: Sequence[tuple[SupportsIndex, SupportsIndex, SupportsIndex]],
    ) -> None: ...
    @property
    def positions(self) -> list[tuple[float, float, float]]:
        """Vertex positions (world mm)."""
    @property
    def triangles(self) -> list[tuple[int, int, int]]:
        """Triangles as indices into positions."""
    def __len__(self) -> int: ...
    def __repr__(self) -> str: ...
