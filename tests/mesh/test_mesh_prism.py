import numpy as np
import pytest

from tolvik.mesh.build import build_prism_mesh

UNIT = [(0, 0), (1, 0), (1, 1), (0, 1)]


def signed_volume(p):
    pos = p.positions.astype(np.float64)
    a, b, c = (pos[p.indices[k::3]] for k in range(3))
    return np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0


def assert_closed_and_outward(p):
    # Positions are per face vertex, so weld them to check every edge is used once each way.
    pos = p.positions
    keys = {tuple(v): i for i, v in enumerate(map(tuple, pos))}
    weld = np.array([keys[tuple(v)] for v in pos])
    tri = weld[p.indices].reshape(-1, 3)
    edges = {}
    for a, b, c in tri:
        for e in ((a, b), (b, c), (c, a)):
            edges[e] = edges.get(e, 0) + 1
    assert all(n == 1 and edges.get((e[1], e[0])) == 1 for e, n in edges.items())
    # Each triangle's geometric normal agrees with its vertices' stored normal.
    q = pos[p.indices].reshape(-1, 3, 3).astype(np.float64)
    geo = np.cross(q[:, 1] - q[:, 0], q[:, 2] - q[:, 0])
    stored = p.normals[p.indices[::3]]
    assert np.all(np.einsum("ij,ij->i", geo, stored) > 0)


def test_unit_square_defaults():
    p = build_prism_mesh(UNIT)
    assert repr(p) == "PrismMesh(vertices=24, triangles=12)"
    assert p.positions.shape == (24, 3) and p.normals.shape == (24, 3) and p.uvs.shape == (24, 2)
    assert p.positions.dtype == np.float32 and p.indices.dtype == np.uint32 and p.indices.shape == (36,)
    assert list(p.positions[:4, 2]) == [0.0] * 4 and list(p.positions[4:8, 2]) == [-18.0] * 4
    np.testing.assert_array_equal(p.uvs, (p.positions[:, :2].astype(np.float64) / 300.0).astype(np.float32))
    top, bottom = p.indices[:6].reshape(-1, 3), p.indices[6:12].reshape(-1, 3)
    np.testing.assert_array_equal(bottom, top[:, [0, 2, 1]] + 4)
    assert signed_volume(p) == pytest.approx(18.0)
    assert_closed_and_outward(p)
    p.positions[0, 0] = 99.0
    assert p.positions[0, 0] == 0.0


def test_clockwise_input_is_its_reversed_list():
    a, b = build_prism_mesh(UNIT[::-1]), build_prism_mesh(UNIT)
    for name in ("positions", "normals", "uvs", "indices"):
        np.testing.assert_array_equal(getattr(a, name), getattr(b, name))


def test_prism_with_hole_and_repeated_closing_point():
    outer = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
    hole = [(3, 3), (3, 7), (7, 7), (7, 3)]  # clockwise on purpose
    p = build_prism_mesh(outer, [hole], thickness=2.0, z_top=5.0)
    n_cap = 5 + 4
    assert len(p.positions) == 2 * n_cap + 4 * (4 + 4)  # the closing edge of outer has no quad
    assert signed_volume(p) == pytest.approx((100 - 16) * 2.0)
    assert p.positions[:, 2].min() == 3.0 and p.positions[:, 2].max() == 5.0
    # Hole walls are the last 16 vertices; their normals point to the hole's centre.
    hw = p.positions[-16:, :2].astype(np.float64)
    nw = p.normals[-16:, :2].astype(np.float64)
    assert np.all(np.einsum("ij,ij->i", np.array([5.0, 5.0]) - hw, nw) > 0)
    assert p.indices[-24:].min() >= len(p.positions) - 16
    assert_closed_and_outward(p)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"outer": UNIT[:2]}, "outer boundary must have at least 3 vertices"),
        ({"outer": UNIT, "holes": [[(0, 0), (1, 1)]], "thickness": 0.0}, "hole 0 must have at least 3 vertices"),
        ({"outer": UNIT, "thickness": -1.0}, "thickness must be positive"),
        ({"outer": UNIT, "uv_scale": 0.0}, "uv_scale must be positive"),
        # Non-finite values would fill the positions or UVs with NaN or infinity.
        ({"outer": UNIT, "thickness": float("nan")}, "thickness must be positive"),
        ({"outer": UNIT, "uv_scale": float("nan")}, "uv_scale must be positive"),
        ({"outer": UNIT, "thickness": float("inf")}, "thickness must be finite"),
        ({"outer": UNIT, "z_top": float("nan")}, "z_top must be finite"),
        ({"outer": UNIT, "z_top": float("-inf")}, "z_top must be finite"),
    ],
)
def test_validation_order(kwargs, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        build_prism_mesh(**kwargs)


def test_argument_error_names_the_argument():
    with pytest.raises(TypeError, match="argument 'thickness'"):
        build_prism_mesh(UNIT, thickness="deep")
