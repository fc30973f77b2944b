import pytest

from tolvik.mesh.solid import SolidMesh
from tolvik.mesh.types import PrismMesh, TriangleMesh


def test_empty_triangle_mesh():
    m = TriangleMesh()
    assert repr(m) == "TriangleMesh(vertices=0, triangles=0)"
    assert (m.vertices, m.triangles, m.adjacency, m.boundary_tags) == ([], [], [], [])
    with pytest.raises(TypeError):
        TriangleMesh(1)


def test_prism_mesh_cannot_be_made():
    with pytest.raises(TypeError):
        PrismMesh()


def test_solid_mesh_records_and_copies():
    s = SolidMesh([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1)], [(0, 1, 2), (0, 2, 3)])
    assert len(s) == 2
    assert repr(s) == "SolidMesh(vertices=5, triangles=2)"
    assert s.positions[1] == (1.0, 0.0, 0.0)
    assert s.triangles == [(0, 1, 2), (0, 2, 3)]
    s.triangles.append((9, 9, 9))
    assert len(s.triangles) == 2
    assert len(SolidMesh([], [(0, 1, 2)])) == 1  # indices are not validated


@pytest.mark.parametrize(
    "positions, triangles, name",
    [
        ([(0, 0)], [], "positions"),
        ([("a", 0, 0)], [], "positions"),
        ([], [(0, 1)], "triangles"),
        ([], [(0, 1, 2**32)], "triangles"),
        ([], [(0, 1.5, 2)], "triangles"),
        ("abc", [], "positions"),
    ],
)
def test_solid_mesh_conversion_errors_name_the_argument(positions, triangles, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        SolidMesh(positions, triangles)


def test_solid_mesh_negative_index():
    with pytest.raises(OverflowError):
        SolidMesh([], [(0, -1, 2)])
