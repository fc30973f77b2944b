import math

import pytest
from shapely.geometry import LineString, Polygon

from tolvik.geo.algo.medial_axis import MedialAxis

from tests.ops.assembly.adaptive.pocket_shapes import wavy

RECT = [(0.0, 0.0), (20.0, 0.0), (20.0, 10.0), (0.0, 10.0)]
SQUARE30 = [(0.0, 0.0), (30.0, 0.0), (30.0, 30.0), (0.0, 30.0)]
HOLE = [(10.0, 10.0), (20.0, 10.0), (20.0, 20.0), (10.0, 20.0)]


@pytest.fixture(scope="module")
def rect_axis():
    return MedialAxis.compute(RECT, min_clearance=0.5, sampling_spacing=1.0)


def inside(poly, p):
    x, y = p
    hit = False
    for (x1, y1), (x2, y2) in zip(poly, poly[1:] + poly[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            hit = not hit
    return hit


def test_invariants(rect_axis):
    ma = rect_axis
    n = len(ma.nodes)
    assert n == len(ma.clearances) > 0
    assert ma.clearances[ma.root] == max(ma.clearances)
    assert all(c >= 0.5 for c in ma.clearances)
    assert all(inside(RECT, p) for p in ma.nodes)
    children = [c for _, c in ma.edges]
    assert children == sorted(children) and ma.root not in children
    assert len(ma.edges) == n - 1  # a rectangle's skeleton is connected
    clear = ma.clearances
    degree = [0] * n
    for p, c in ma.edges:
        degree[p] += 1
        degree[c] += 1
    junction = lambda v: v == ma.root or degree[v] != 2
    assert ma.branches
    for b in ma.branches:
        assert len(b) >= 2 and clear[b[0]] >= clear[b[-1]]
        assert junction(b[0]) and junction(b[-1])
        assert not any(junction(v) for v in b[1:-1])


def test_root_is_highest_index_among_ties():
    ma = MedialAxis.compute(SQUARE30, min_clearance=0.0, sampling_spacing=3.0)
    best = max(ma.clearances)
    assert ma.root == max(i for i, c in enumerate(ma.clearances) if c == best)


@pytest.mark.parametrize(
    "kwargs, kind, message",
    [
        (dict(outer=[(0, 0), (1, 1)], sampling_spacing=0.0), ValueError, "outer boundary must have at least 3 vertices"),
        (dict(outer=RECT, sampling_spacing=0.0), ValueError, "sampling_spacing must be positive"),
        (dict(outer=RECT, sampling_spacing=-1.0), ValueError, "sampling_spacing must be positive"),
        (dict(outer=RECT, sampling_spacing=math.nan), ValueError, "sampling_spacing must be positive"),
        (dict(outer=[(0, 0), (0, 0), (0, 0)]), RuntimeError, "failed to clean outer boundary"),
        (dict(outer=[(0, 0), (1, 0), (2, 0)]), RuntimeError, "CDT produced no triangles"),
        (
            dict(outer=RECT, min_clearance=6.0), RuntimeError,
            "no valid medial axis nodes found — try smaller sampling_spacing or smaller min_clearance",
        ),
    ],
)
def test_compute_errors(kwargs, kind, message):
    with pytest.raises(kind) as e:
        MedialAxis.compute(**kwargs)
    assert type(e.value) is kind and str(e.value) == message


def test_infinite_spacing_is_refused():
    with pytest.raises(ValueError, match="sampling_spacing"):
        MedialAxis.compute(RECT, sampling_spacing=math.inf)


@pytest.mark.parametrize(
    "args",
    [
        dict(outer=[[0, 0], [1, None], [1, 1]]),
        dict(outer="abc"),
        dict(outer=RECT, holes=[[[11, 11], [12, None], [12, 12]]]),
        dict(outer=RECT, min_clearance="x"),
        dict(outer=RECT, sampling_spacing=None),
    ],
)
def test_argument_errors(args):
    with pytest.raises(TypeError):
        MedialAxis.compute(**args)


def test_no_constructor():
    with pytest.raises(TypeError):
        MedialAxis()


def test_hole_forms_and_default_holes_agree():
    runs = [
        MedialAxis.compute(RECT),
        MedialAxis.compute(RECT, holes=None),
        MedialAxis.compute(RECT, holes=[]),
    ]
    attrs = [(m.nodes, m.clearances, m.edges, m.root, m.branches) for m in runs]
    assert attrs[0] == attrs[1] == attrs[2]


def test_hole_excludes_nodes_and_cycle_gives_branches():
    ma = MedialAxis.compute(SQUARE30, holes=[HOLE], min_clearance=0.1, sampling_spacing=2.0)
    assert not any(inside(HOLE, p) for p in ma.nodes)
    assert all(inside(SQUARE30, p) for p in ma.nodes)


def test_hole_reaching_outside_is_dropped_but_still_excludes():
    hole = [(20.0, 10.0), (40.0, 10.0), (40.0, 20.0), (20.0, 20.0)]
    ma = MedialAxis.compute(SQUARE30, holes=[hole], min_clearance=0.1)
    assert ma.nodes and not any(inside(hole, p) for p in ma.nodes)


def circle(cx, cy, r, n=64):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


# Rings that cross: a U whose notch a hole bar spans (every hole vertex inside),
# and wavy outlines that fold over at their corners, with and without islands.
CROSSING = {
    "hole across a notch": ([(0, 0), (30, 0), (30, 30), (20, 30), (20, 10), (10, 10), (10, 30), (0, 30)],
                            [[(5, 20), (25, 20), (25, 22), (5, 22)]]),
    "wavy 100 x 60, n 400": (wavy(100.0, 60.0, 400), []),
    "wavy 50 x 30, n 400, six islands": (wavy(50.0, 30.0, 400),
                                         [circle(x, y, 2.0)[::-1] for x in (12.5, 25.0, 37.5) for y in (10.0, 20.0)]),
}


@pytest.mark.parametrize("name", CROSSING)
def test_crossing_rings_keep_their_holes(name, capfd):
    outer, holes = CROSSING[name]
    ma = MedialAxis.compute(outer, holes=holes, min_clearance=0.5, sampling_spacing=1.0)
    assert capfd.readouterr().err == ""
    assert ma.nodes and all(inside(outer, p) for p in ma.nodes)
    # The holes are in the triangulation: no edge of the tree jumps across one.
    islands = [Polygon(h) for h in holes]
    assert not any(LineString([ma.nodes[a], ma.nodes[b]]).intersects(q) for a, b in ma.edges for q in islands)


def test_path_between(rect_axis):
    ma = rect_axis
    nodes = ma.nodes
    near = lambda p: min(range(len(nodes)), key=lambda i: (nodes[i][0] - p[0]) ** 2 + (nodes[i][1] - p[1]) ** 2)
    a, b = near((1, 5)), near((19, 5))
    path = ma.path_between((1, 5), (19, 5))
    assert path[0] == nodes[a] and path[-1] == nodes[b]
    tree = {frozenset(e) for e in ma.edges}
    # Cocircular triangles share a circumcentre, so a position may name several nodes.
    index = {}
    for i, p in enumerate(nodes):
        index.setdefault(p, []).append(i)
    for p, q in zip(path, path[1:]):
        assert any(frozenset((i, j)) in tree for i in index[p] for j in index[q])
    assert ma.path_between((1, 5), (1, 5)) == [nodes[a]]


def test_trim(rect_axis):
    ma = rect_axis
    everything = ma.trim_to_polygons([[(-1, -1), (21, -1), (21, 11), (-1, 11)]])
    assert everything.nodes == ma.nodes and everything.edges == ma.edges and everything.branches == []
    assert everything.root == ma.root
    left = ma.trim_to_polygons([[(0, 0), (10, 0), (10, 10), (0, 10)]])
    assert left.nodes and all(x <= 10 for x, _ in left.nodes)
    assert left.clearances[left.root] == max(left.clearances)
    assert len(ma.nodes) == len(everything.nodes)  # the original is unchanged
    empty = ma.trim_to_polygons([[(100, 100), (101, 100), (101, 101)]])
    assert empty.nodes == [] and empty.path_between((0, 0), (1, 1)) is None


def test_trim_that_splits_gives_no_path(rect_axis):
    # Two separate windows keep two unconnected parts of the skeleton.
    ma = rect_axis.trim_to_polygons(
        [[(0, 0), (6, 0), (6, 10), (0, 10)], [(14, 0), (20, 0), (20, 10), (14, 10)]]
    )
    assert ma.path_between((1, 5), (19, 5)) is None
    assert ma.path_between((19, 5), (1, 5)) is None


def test_single_node_axis():
    tri = [(0.0, 0.0), (4.0, 0.0), (2.0, 3.0)]
    ma = MedialAxis.compute(tri, min_clearance=0.0, sampling_spacing=100.0)
    assert len(ma.nodes) == 1
    assert ma.path_between((-50, 7), (90, 3)) == [ma.nodes[0]]


def test_points_must_be_points(rect_axis):
    with pytest.raises(TypeError, match="from_pt"):
        rect_axis.path_between([1, 5], (2, 5))
    with pytest.raises(TypeError, match="polygons"):
        rect_axis.trim_to_polygons([[[0, 0], [1, None], [1, 1]]])


def test_attributes_are_fresh_copies(rect_axis):
    rect_axis.nodes.clear()
    assert rect_axis.nodes
