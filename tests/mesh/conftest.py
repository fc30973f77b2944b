import pytest

from tolvik.mesh.build import build_triangle_mesh

from .mesh_helpers import ISLAND, SQUARE


@pytest.fixture
def square_mesh():
    return build_triangle_mesh(SQUARE)


@pytest.fixture
def island_mesh():
    return build_triangle_mesh(SQUARE, [ISLAND])
