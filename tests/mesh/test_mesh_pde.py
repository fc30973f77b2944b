import math

import pytest

from tolvik.mesh.build import build_triangle_mesh
from tolvik.mesh.gradient import compute_gradient_field
from tolvik.mesh.laplace import solve_laplace
from tolvik.mesh.pde import trace_spiral
from tolvik.mesh.types import TriangleMesh

from .mesh_helpers import SQUARE


def bary(m, u, p, tri):
    (ax, ay), (bx, by), (cx, cy) = (m.vertices[i] for i in tri)
    det = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    l1 = ((by - cy) * (p[0] - cx) + (cx - bx) * (p[1] - cy)) / det
    l2 = ((cy - ay) * (p[0] - cx) + (ax - cx) * (p[1] - cy)) / det
    return l1 * u[tri[0]] + l2 * u[tri[1]] + (1 - l1 - l2) * u[tri[2]]


def test_gradient_of_a_linear_field(square_mesh):
    u = [2 * x - 3 * y for x, y in square_mesh.vertices]
    g = compute_gradient_field(square_mesh, u)
    assert len(g) == len(square_mesh.triangles)
    assert all(gx == pytest.approx(2.0) and gy == pytest.approx(-3.0) for gx, gy in g)
    assert compute_gradient_field(TriangleMesh(), []) == []


def test_spiral_from_the_island(island_mesh):
    u = solve_laplace(island_mesh)
    path = trace_spiral(island_mesh, u, 1.0)
    assert len(path) > 100
    assert all(z == 0.0 for _, _, z in path)
    # Starts at the midpoint of the first open inner edge.
    x0, y0, _ = path[0]
    assert 4 <= x0 <= 6 and 4 <= y0 <= 6 and (x0 in (4.0, 5.0, 6.0) or y0 in (4.0, 5.0, 6.0))
    steps = [math.dist(a[:2], b[:2]) for a, b in zip(path, path[1:])]
    assert max(steps) <= 0.2 + 1e-12
    # It climbs out of the island towards the outer boundary.
    last = path[-1]
    tri = next(t for t in island_mesh.triangles if _inside(island_mesh, t, last))
    assert bary(island_mesh, u, last, tri) > 0.99 or len(path) > 1000
    # A larger step-over climbs faster.
    assert len(trace_spiral(island_mesh, u, 4.0)) < len(path)


@pytest.mark.parametrize("start", [(3.0, 3.5), (3.5, 3.0), (3.0, 3.0), (2.5, 5.0), (4.0, 5.0), (3.3, 3.6)])
def test_start_on_an_edge_or_a_corner_still_walks(island_mesh, start):
    # On an edge or a vertex the first triangle holding the start may lie behind the traced direction;
    # the walk then begins in the next one holding it instead of ending at the start.
    u = solve_laplace(island_mesh)
    path = trace_spiral(island_mesh, u, 1.0, start)
    assert path[0] == (*start, 0.0) and len(path) > 100
    assert max(math.dist(a[:2], b[:2]) for a, b in zip(path, path[1:])) <= 0.2 + 1e-12
    holders = [t for t in island_mesh.triangles if _inside(island_mesh, t, start)]
    assert any(_inside(island_mesh, t, path[1]) for t in holders)


def _inside(m, t, p):
    (ax, ay), (bx, by), (cx, cy) = (m.vertices[i] for i in t)
    d = [(ay - by) * (p[0] - bx) - (ax - bx) * (p[1] - by), (by - cy) * (p[0] - cx) - (bx - cx) * (p[1] - cy),
         (cy - ay) * (p[0] - ax) - (cx - ax) * (p[1] - ay)]
    return not (min(d) < -1e-9 and max(d) > 1e-9)


def _on_edge(m, t, p):
    for k in range(3):
        (ax, ay), (bx, by) = m.vertices[t[k]], m.vertices[t[(k + 1) % 3]]
        if abs((bx - ax) * (p[1] - ay) - (by - ay) * (p[0] - ax)) < 1e-9 and _inside(m, t, p):
            return True
    return False


def _ring(cx, cy, r, n):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


U_SHAPE = [(0, 0), (30, 0), (30, 30), (20, 30), (20, 10), (10, 10), (10, 30), (0, 30)]
L_SHAPE = [(0, 0), (30, 0), (30, 10), (10, 10), (10, 30), (0, 30)]


@pytest.mark.parametrize(
    "outer, island, step",
    [
        (U_SHAPE, _ring(15, 5, 1.5, 16), 1.0),  # ended after 24 mm, at u = 0.48
        (L_SHAPE, _ring(5, 5, 1.5, 16), 2.0),  # at u = 0.72
        ([(0, 0), (80, 0), (80, 20), (0, 20)], _ring(40, 10, 2, 16), 1.0),  # along a grid line, at u = 0.92
        ([(0, 0), (100, 0), (100, 6), (0, 6)], [(49, 2.5), (51, 2.5), (51, 3.5), (49, 3.5)], 2.0),  # at u = 0.39
    ],
)
def test_spiral_runs_on_where_both_sides_of_an_edge_point_into_it(outer, island, step):
    # The gradient is constant per triangle, so on some edges the traced directions of both triangles point
    # into the edge; the path follows such edges instead of ending there, and still reaches the outer boundary.
    shapely_geometry = pytest.importorskip("shapely.geometry")
    m = build_triangle_mesh(outer, [island])
    u = solve_laplace(m)
    path = trace_spiral(m, u, step)
    end = path[-1][:2]
    assert max(bary(m, u, end, t) for t in m.triangles if _inside(m, t, end)) > 0.99 - 1e-9
    line = shapely_geometry.LineString([p[:2] for p in path])
    assert line.is_simple
    assert max(math.dist(a[:2], b[:2]) for a, b in zip(path, path[1:])) <= 0.2 + 1e-12
    pocket = shapely_geometry.Polygon(outer, [island]).buffer(1e-9)
    assert line.difference(pocket).length == 0.0


def test_zero_field_gives_the_start_point_only(square_mesh):
    u = [0.0] * len(square_mesh.vertices)
    path = trace_spiral(square_mesh, u, 1.0)
    # No inner edge: the centroid of the first triangle at the smallest u (vertex 0).
    tri = next(t for t in square_mesh.triangles if 0 in t)
    cx = sum(square_mesh.vertices[i][0] for i in tri) / 3
    cy = sum(square_mesh.vertices[i][1] for i in tri) / 3
    assert path == [pytest.approx((cx, cy, 0.0))]


@pytest.mark.parametrize(
    "holes, tool_radius",
    [
        ([[(0.5, 10), (1.5, 10), (1.5, 20), (0.5, 20)]], 2.0),  # an island in the band the tool radius takes off
        ([[(50, 50), (60, 50), (60, 60)]], 0.0),  # a hole outside the pocket
    ],
)
def test_start_at_the_lowest_vertex_that_a_triangle_uses(holes, tool_radius):
    # The hole's vertices (u = 0) belong to no triangle; the start is the lowest vertex that one uses.
    m = build_triangle_mesh([(0, 0), (40, 0), (40, 40), (0, 40)], holes, tool_radius=tool_radius)
    u = [float(k % 7) for k in range(len(m.vertices))]
    for i in range(len(m.vertices)):
        if m.boundary_tags[i] == "inner":
            u[i] = -1.0
    used = sorted({i for t in m.triangles for i in t}, key=lambda i: (u[i], i))
    tri = next(t for t in m.triangles if used[0] in t)
    centroid = tuple(sum(m.vertices[i][k] for i in tri) / 3 for k in range(2))
    assert trace_spiral(m, u, 1.0)[0] == pytest.approx((*centroid, 0.0))


def test_explicit_start_point_and_high_field(square_mesh):
    u = [0.995 + 0.0001 * x for x, y in square_mesh.vertices]
    path = trace_spiral(square_mesh, u, 1.0, (5.3, 5.2))
    assert path[0] == (5.3, 5.2, 0.0)
    # The field is above 0.99 at the start, but one crossing is always made.
    assert len(path) >= 2
    last = path[-1]
    assert any(_on_edge(square_mesh, t, last) for t in square_mesh.triangles)


@pytest.mark.parametrize(
    "u, step, start, message",
    [
        ([0.0], 1.0, None, "u_field length 1 does not match vertex count 85"),
        (None, 0.0, None, "step_over must be positive"),
        (None, -1.0, None, "step_over must be positive"),
        (None, 1.0, (20.0, 20.0), "start point is outside the mesh domain"),
        (None, 1.0, (float("nan"), 5.0), "start point is outside the mesh domain"),  # was traced as [(nan, 5, 0)]
        (None, 1.0, (float("nan"), float("nan")), "start point is outside the mesh domain"),
    ],
)
def test_trace_errors(square_mesh, u, step, start, message):
    u = [0.0] * 85 if u is None else u
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        trace_spiral(square_mesh, u, step, start)


def test_errors_by_module(square_mesh):
    with pytest.raises(ValueError, match="^u_field length 2 does not match vertex count 85$"):
        compute_gradient_field(square_mesh, [0.0, 1.0])
    with pytest.raises(RuntimeError, match="^mesh has no triangles$"):
        trace_spiral(TriangleMesh(), [], 1.0)
    with pytest.raises(RuntimeError, match="^start point is outside the mesh domain$"):
        trace_spiral(TriangleMesh(), [], 1.0, (0.0, 0.0))


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"mesh": 1}, "mesh"),
        ({"u_field": "abc"}, "u_field"),
        ({"step_over": "x"}, "step_over"),
        ({"start_point": [1.0, 2.0]}, "start_point"),
    ],
)
def test_argument_errors(square_mesh, kwargs, name):
    kwargs = {"mesh": square_mesh, "u_field": [0.0] * 85, "step_over": 1.0, **kwargs}
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        trace_spiral(**kwargs)
