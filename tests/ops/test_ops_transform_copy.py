"""Ops.transform on a list shared with a copy (mapped while it is copied) and
on a list of its own must give the same commands, bit for bit, and leave the
copy's list untouched."""

import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.axis import Axis
from tolvik.ops.state import State


def mixed():
    o = Ops()
    o.layer_start("L")
    o.set_power(0.4)
    o.move_to(1.25, -3.5, 0.5)
    o.line_to(7.1, 2.3, -1.0, extra={Axis.A: 3.0})
    o.arc_to(9.0, 6.0, 1.5, 2.0, clockwise=True, z=0.25)
    o.arc_to(4.0, 8.5, -2.5, 1.0, clockwise=False)
    o.bezier_to((4.5, 9.0, 0.1), (5.5, 11.0, 0.2), (6.0, 10.0, 0.3))
    o.quadratic_bezier_to((7.0, 12.0, 0.0), (8.0, 10.5, 0.0))
    o.scan_to(20.0, 10.5, 0.0, power_values=[0, 128, 255])
    o.layer_end("L")
    o.set_state_at(3, State(power=0.7))
    return o


def rot(deg, px, py):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [[c, -s, 0, px - c * px + s * py], [s, c, 0, py - s * px - c * py], [0, 0, 1, 0], [0, 0, 0, 1]]


MATRICES = {
    "rotation about a pivot": rot(30, 5, 7),
    "mirror": [[-1, 0, 0, 2.5], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
    "uniform scale, lift": [[0.3, 0, 0, 1e-3], [0, 0.3, 0, -7], [0, 0, 2, 0.125], [0, 0, 0, 1]],
    "shear with equal columns": [[1, 0.5, 0, 0], [0.5, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
    "z from x and y": [[1, 0, 0, 0], [0, 1, 0, 0], [0.1, -0.2, 1, 3], [0, 0, 0, 1]],
    "unequal scale (arcs become lines)": [[2, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
}


def mapped(m, p):
    """The point's image, in the engine's order of operations."""
    x, y, z = p
    return tuple(m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3] for r in range(3))


@pytest.mark.parametrize("m", MATRICES.values(), ids=MATRICES.keys())
def test_shared_and_own_lists_transform_alike(m):
    src = mixed()
    src.estimate_time()  # the copy inherits a filled time cache
    before = src.to_dict()
    shared, own = src.copy(), src * 1
    shared.transform(m)
    own.transform(m)
    assert shared.to_dict()["commands"] == own.to_dict()["commands"]
    assert src.to_dict() == before
    assert shared.last_move_to == mapped(m, src.last_move_to)
    # A stale cache would still give the untransformed time on the scalings.
    assert shared.estimate_time() == own.estimate_time()


@pytest.mark.parametrize("m", [v for k, v in MATRICES.items() if "unequal" not in k],
                         ids=[k for k in MATRICES if "unequal" not in k])
def test_transform_is_exact_on_every_kind(m):
    src = mixed()
    o = src.copy()
    o.transform(m)
    mirrored = m[0][0] * m[1][1] - m[0][1] * m[1][0] < 0
    for a, b in zip(src.to_dict()["commands"], o.to_dict()["commands"]):
        assert b["type"] == a["type"]
        for key in ("end", "control", "control1", "control2"):
            if key in a:
                assert b[key] == mapped(m, a[key]), key
        if "center_offset" in a:
            i, j = a["center_offset"]
            assert b["center_offset"] == (m[0][0] * i + m[0][1] * j, m[1][0] * i + m[1][1] * j)
            assert b["clockwise"] is (a["clockwise"] != mirrored)
        rest = {k for k in a if k not in ("end", "control", "control1", "control2", "center_offset", "clockwise")}
        assert {k: b[k] for k in rest} == {k: a[k] for k in rest}


def test_long_shared_list_maps_every_command():
    # Long enough for the copy to take the large-block path.
    n_blocks = 12_000
    src = mixed() * n_blocks
    m = MATRICES["rotation about a pivot"]
    shared, own = src.copy(), src * 1
    shared.transform(m)
    own.transform(m)
    assert len(shared) == len(src)
    step = len(mixed())
    for i in list(range(0, len(src), 997)) + [len(src) - step + 2, len(src) - 2]:
        if i % step in (0, 1, step - 1):
            continue  # markers and state: no end point
        assert shared.endpoint(i) == own.endpoint(i) == mapped(m, src.endpoint(i))
