import math
from collections import Counter

import pytest

from tolvik.mesh.build import build_triangle_mesh, build_uniform_mesh
from tolvik.mesh.laplace import solve_laplace

from .mesh_helpers import ISLAND, SQUARE


def orient(m, t):
    (ax, ay), (bx, by), (cx, cy) = (m.vertices[i] for i in t)
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)


def check_invariants(m):
    assert len(m.boundary_tags) == len(m.vertices)
    assert len(m.adjacency) == 3 * len(m.triangles)
    assert all(orient(m, t) > 0 for t in m.triangles)
    for t, tri in enumerate(m.triangles):
        for k in range(3):
            o = m.adjacency[3 * t + k]
            if o >= 0:
                assert {tri[k], tri[(k + 1) % 3]} <= set(m.triangles[o])


def test_square(square_mesh):
    m = square_mesh
    check_invariants(m)
    assert repr(m) == "TriangleMesh(vertices=85, triangles=164)"
    assert m.boundary_tags == ["outer"] * 4 + ["free"] * 81
    assert m.vertices[4:6] == [(1.0, 1.0), (1.0, 2.0)]
    assert m.vertices[-1] == (9.0, 9.0)
    assert m.adjacency.count(-1) == 4


def test_square_with_island(island_mesh):
    m = island_mesh
    check_invariants(m)
    assert Counter(m.boundary_tags) == {"outer": 4, "inner": 4, "free": 72}
    assert len(m.triangles) == 152
    assert m.adjacency.count(-1) == 8
    assert not any(4 <= x <= 6 and 4 <= y <= 6 for (x, y), t in zip(m.vertices, m.boundary_tags) if t == "free")


def test_l_shape_reflex_corner_on_grid_keeps_its_tag():
    # The reflex corner (5, 5) is a grid point; the inner edges carry grid points too.
    l_shape = [(0, 0), (10, 0), (10, 5), (5, 5), (5, 10), (0, 10)]
    m = build_triangle_mesh(l_shape)
    check_invariants(m)
    assert m.boundary_tags[:6] == ["outer"] * 6
    assert m.vertices.count((5.0, 5.0)) == 1
    on_edges = [v for v, t in zip(m.vertices, m.boundary_tags) if t == "free" and (v[0] == 5 or v[1] == 5)]
    assert (5.0, 7.0) in on_edges and (7.0, 5.0) in on_edges
    used = {i for t in m.triangles for i in t}
    assert used == set(range(len(m.vertices)))
    area = sum(orient(m, t) for t in m.triangles) / 2
    assert area == pytest.approx(75.0)
    assert solve_laplace(m)[3] == pytest.approx(1.0)  # the corner is held at its boundary value


def test_tool_radius_offsets_the_wall():
    m = build_triangle_mesh(SQUARE, tool_radius=1.0)
    xs = [v[0] for v, t in zip(m.vertices, m.boundary_tags) if t == "outer"]
    assert min(xs) == pytest.approx(1.0) and max(xs) == pytest.approx(9.0)


@pytest.mark.parametrize("holes", [[], [ISLAND]])
@pytest.mark.parametrize("tool_radius", [5.0, 6.0])
def test_a_tool_too_wide_for_the_pocket_gets_an_empty_mesh(holes, tool_radius):
    # The un-offset pocket would have led the tool centre along the walls, cutting them by the radius.
    m = build_triangle_mesh(SQUARE, holes, tool_radius=tool_radius)
    assert (m.vertices, m.triangles, m.adjacency, m.boundary_tags) == ([], [], [], [])
    assert build_uniform_mesh(SQUARE, holes, tool_radius=tool_radius).triangles == []


def test_offset_split_meshes_the_first_ring():
    dumbbell = [(0, 0), (4, 0), (4, 1.8), (6, 1.8), (6, 0), (10, 0)]
    dumbbell += [(10, 4), (6, 4), (6, 2.2), (4, 2.2), (4, 4), (0, 4)]
    m = build_triangle_mesh(dumbbell, tool_radius=0.5)
    outer = [v for v, t in zip(m.vertices, m.boundary_tags) if t == "outer"]
    xs = [x for x, _ in outer]
    assert max(xs) - min(xs) == pytest.approx(3.0)


@pytest.mark.parametrize(
    "hole",
    [
        [(1, 10), (5, 10), (5, 20), (1, 20)],  # reaches past the offset wall
        [(5 + 4 * math.cos(a), 5 + 4 * math.sin(a)) for a in (math.pi * k / 12 for k in range(24))],  # in a corner
        [(10, 1), (14, 1), (14, 39), (10, 39)],  # cuts the reachable region in two: the larger piece is meshed
    ],
)
def test_island_within_the_tool_radius_of_the_wall(hole):
    # The offset wall runs into the island; the island's part inside it becomes a bay of the wall, held at 0.
    shapely_geometry = pytest.importorskip("shapely.geometry")
    outer = [(0, 0), (40, 0), (40, 40), (0, 40)]
    m = build_triangle_mesh(outer, [hole], tool_radius=2.0)
    check_invariants(m)
    reach = shapely_geometry.Polygon(outer).buffer(-2.0, join_style=2).difference(shapely_geometry.Polygon(hole))
    largest = max(getattr(reach, "geoms", [reach]), key=lambda g: g.area)
    tris = [shapely_geometry.Polygon([m.vertices[i] for i in t]) for t in m.triangles]
    area = sum(t.area for t in tris)
    assert area == pytest.approx(largest.area, abs=1e-6)
    hole_edge = shapely_geometry.Polygon(hole).exterior
    ring = [(v, t) for v, t in zip(m.vertices, m.boundary_tags) if t != "free"]
    assert all((t == "inner") == (hole_edge.distance(shapely_geometry.Point(v)) < 1e-6) for v, t in ring)
    u = solve_laplace(m)
    assert min(u) >= -1e-9 and max(u) <= 1 + 1e-9


@pytest.mark.parametrize(
    "outer, size, count",
    [
        ([(0, 0), (100, 0), (100, 100), (0, 100)], 2.5, 39 * 39),
        ([(0, 0), (5, 0), (5, 5), (0, 5)], 0.5, 9 * 9),
    ],
)
def test_uniform_mesh_pitch(outer, size, count):
    m = build_uniform_mesh(outer, target_edge_len=1.0)
    free = [v for v, t in zip(m.vertices, m.boundary_tags) if t == "free"]
    assert len(free) == count
    assert free[0] == pytest.approx((size, size))


def test_strip_grid_is_clamped():
    m = build_triangle_mesh([(0, 0), (200, 0), (200, 1), (0, 1)])
    assert m.boundary_tags.count("free") == 199 * 2


@pytest.mark.parametrize(
    "outer, holes, message",
    [
        ([(0, 0), (1, 0)], [], "outer boundary must have at least 3 vertices"),
        (SQUARE, [ISLAND, [(1, 1), (2, 2)]], "hole 1 must have at least 3 vertices"),
    ],
)
def test_validation_messages(outer, holes, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        build_triangle_mesh(outer, holes)


@pytest.mark.parametrize(
    "outer, holes",
    [
        (SQUARE, [[(-2, 5), (5, 4), (5, 6)]]),  # hole crosses the outer ring
        ([(0, 0), (10, 10), (10, 0), (0, 10)], []),  # self-crossing ring
        ([(0, 0), (float("nan"), 0), (0, 10)], []),
    ],
)
def test_triangulation_failures_are_runtime_errors(outer, holes):
    with pytest.raises(RuntimeError):
        build_triangle_mesh(outer, holes)


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"outer": [[0, 0], [1, None], [1, 1]]}, "outer"),
        ({"outer": SQUARE, "holes": "abc"}, "holes"),
        ({"outer": SQUARE, "tool_radius": "x"}, "tool_radius"),
        ({"outer": SQUARE, "min_angle": [1]}, "min_angle"),
    ],
)
def test_argument_errors_name_the_argument(kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        build_triangle_mesh(**kwargs)
