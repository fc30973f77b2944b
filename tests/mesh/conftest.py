import pytest
from mesh_helpers import ISLAND, SQUARE

from tolvik.mesh.build import build_triangle_mesh


@pytest.fixture
def square_mesh():
    return build_triangle_mesh(SQUARE)


@pytest.fixture
def island_mesh():
    return build_triangle_mesh(SQUARE, [ISLAND])
