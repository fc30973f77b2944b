import math

import pytest

from tolvik.mesh.remesh import remesh

from .mesh_helpers import ISLAND, SQUARE


def area(m):
    total = 0.0
    for t in m.triangles:
        (ax, ay), (bx, by), (cx, cy) = (m.vertices[i] for i in t)
        d = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
        assert d > 0
        total += d / 2
    return total


def edges(m):
    return {frozenset((t[k], t[(k + 1) % 3])) for t in m.triangles for k in range(3)}


def same(a, b):
    fields = ("vertices", "triangles", "adjacency", "boundary_tags")
    return all(getattr(a, f) == getattr(b, f) for f in fields)


def test_limit_above_the_longest_free_edge_returns_the_mesh_unchanged(square_mesh):
    m = square_mesh
    lengths = [
        math.dist(m.vertices[a], m.vertices[b])
        for a, b in map(tuple, edges(m))
        if "free" in (m.boundary_tags[a], m.boundary_tags[b])
    ]
    longest = max(lengths)
    limit = longest * (1 + 1e-12)
    assert same(remesh(m, SQUARE, limit), m)
    assert same(remesh(m, SQUARE, -limit), m)
    split = sum(1 for d in lengths if d > longest * 0.999)
    assert len(remesh(m, SQUARE, longest * 0.999).vertices) == len(m.vertices) + split


def test_refines_and_keeps_the_island_empty(island_mesh):
    m = remesh(island_mesh, SQUARE, 0.9)
    n = len(island_mesh.vertices)
    assert m.vertices[:n] == island_mesh.vertices
    assert m.boundary_tags[:n] == island_mesh.boundary_tags
    assert set(m.boundary_tags[n:]) == {"free"} and len(m.vertices) > n
    assert area(m) == pytest.approx(96.0)
    assert m.adjacency.count(-1) == 8  # outer sides and island sides stay open
    # Every boundary edge survives as an edge of the new mesh.
    ring = [frozenset((i, (i + 1) % 4)) for i in range(4)] + [frozenset((4 + i, 4 + (i + 1) % 4)) for i in range(4)]
    assert all(e in edges(m) for e in ring)
    # No face lies in the island, so none has only inner corners.
    assert all({m.boundary_tags[i] for i in t} != {"inner"} for t in m.triangles)


@pytest.mark.parametrize(
    "island",
    [
        [(10 + 6 * math.cos(a), 7 + 6 * math.sin(a)) for a in (math.pi * k / 20 for k in range(40))],
        [(15, 1), (25, 1), (25, 9), (23, 9), (23, 3), (17, 3), (17, 9), (15, 9)],
    ],
)
def test_an_island_that_is_a_bay_of_the_wall_stays_empty(island):
    # With a tool radius the island reaches past the offset wall and becomes a bay of it: an open chain of
    # inner edges, which must come out whole so that no face fills the bay.
    from tolvik.mesh.build import build_triangle_mesh

    outer = [(0, 0), (40, 0), (40, 40), (0, 40)]
    m = build_triangle_mesh(outer, [island], tool_radius=2.0)
    for limit in (3.0, 1.0):
        assert area(remesh(m, outer, limit)) == pytest.approx(area(m))


def test_second_pass_refines_further(square_mesh):
    once = remesh(square_mesh, SQUARE, 0.6)
    twice = remesh(once, SQUARE, 0.6)
    assert len(twice.vertices) > len(once.vertices) > len(square_mesh.vertices)
    assert area(twice) == pytest.approx(100.0)


def test_only_outer_decides_the_cover(square_mesh):
    half = [(0, 0), (5, 0), (5, 10), (0, 10)]
    m = remesh(square_mesh, half, 0.0)
    assert 50.0 <= area(m) < 55.0
    assert all(sum(m.vertices[i][0] for i in t) / 3 <= 5.0 for t in m.triangles)
    assert remesh(square_mesh, [(0, 0), (1, 1)], 0.5).triangles == []


@pytest.mark.parametrize(
    "args, name",
    [
        (("m", SQUARE), "mesh"),
        ((None, "x"), "outer"),
        ((None, [[0, 0], [1, None], [1, 1]]), "outer"),
        ((None, SQUARE, "x"), "max_edge_len"),
    ],
)
def test_argument_errors(square_mesh, args, name):
    args = tuple(square_mesh if a is None else a for a in args)
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        remesh(*args)
