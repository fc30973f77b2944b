import pytest

from tolvik.mesh.build import build_triangle_mesh
from tolvik.mesh.laplace import solve_laplace, solve_laplace_with_history
from tolvik.mesh.remesh import remesh
from tolvik.mesh.types import TriangleMesh

from .mesh_helpers import ISLAND, SQUARE


def test_island_field(island_mesh):
    u, hist = solve_laplace_with_history(island_mesh)
    assert u == solve_laplace(island_mesh)
    tags = island_mesh.boundary_tags
    assert [x for x, t in zip(u, tags) if t == "outer"] == pytest.approx([1.0] * 4, abs=1e-9)
    assert [x for x, t in zip(u, tags) if t == "inner"] == pytest.approx([0.0] * 4, abs=1e-9)
    assert all(0.0 < x < 1.0 for x, t in zip(u, tags) if t == "free")
    assert hist[-1] < 1e-8 <= min(hist[:-1])
    # Symmetric pocket: the field is symmetric under x -> 10 - x.
    at = dict(zip(island_mesh.vertices, u))
    assert at[(2.0, 3.0)] == pytest.approx(at[(8.0, 3.0)], abs=1e-7)


def test_no_vertices():
    assert solve_laplace(TriangleMesh()) == []
    assert solve_laplace_with_history(TriangleMesh()) == ([], [0.0])


def test_all_fixed_converges_in_one_step():
    # The hole swallows every grid point: 4 outer and 4 inner vertices, nothing free.
    m = build_triangle_mesh(SQUARE, [[(0.5, 0.5), (9.5, 0.5), (9.5, 9.5), (0.5, 9.5)]])
    assert m.boundary_tags == ["outer"] * 4 + ["inner"] * 4
    u, hist = solve_laplace_with_history(m)
    assert u == [1.0] * 4 + [0.0] * 4
    assert hist == [2.0, 0.0]


def test_max_iter_zero_and_tolerance(island_mesh):
    u, hist = solve_laplace_with_history(island_mesh, max_iter=0)
    assert set(u) == {0.0} and len(hist) == 1
    _, h3 = solve_laplace_with_history(island_mesh, max_iter=3, tolerance=0.0)
    assert len(h3) == 4


def test_scale_invariance(island_mesh):
    big = build_triangle_mesh([(x * 1000, y * 1000) for x, y in SQUARE], [[(x * 1000, y * 1000) for x, y in ISLAND]])
    assert solve_laplace(big) == pytest.approx(solve_laplace(island_mesh), abs=1e-9)


@pytest.mark.parametrize(
    "kwargs, name",
    [({"mesh": "mesh"}, "mesh"), ({"max_iter": 1.5}, "max_iter"), ({"tolerance": "x"}, "tolerance")],
)
def test_argument_errors(island_mesh, kwargs, name):
    kwargs = {"mesh": island_mesh, **kwargs}
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        solve_laplace(**kwargs)


def test_negative_max_iter(island_mesh):
    with pytest.raises(OverflowError):
        solve_laplace(island_mesh, -1)


@pytest.mark.parametrize("solve", [solve_laplace, solve_laplace_with_history])
def test_ctrl_c_stops_a_long_solve(solve):
    from ..test_interrupts import ctrl_c_after, returns_soon_after

    # A long thin strip: slivers make CG slow to converge, so with a zero
    # tolerance the uninterrupted solve takes several times the bound.
    strip = [(0.0, 0.0), (200.0, 0.0), (200.0, 1.0), (0.0, 1.0)]
    mesh = build_triangle_mesh(strip, [[(99.9, 0.4), (100.1, 0.4), (100.1, 0.6), (99.9, 0.6)]])
    for _ in range(3):
        mesh = remesh(mesh, strip, 0.0)
    with ctrl_c_after(0.5):
        returns_soon_after(0.5, lambda: solve(mesh, max_iter=10**7, tolerance=0.0), KeyboardInterrupt)
