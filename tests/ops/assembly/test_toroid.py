import math

import pytest

from tolvik.geo.algo.trochoid import get_trochoid_along_3d, get_trochoid_along_3d_ramped
from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.toroid import ToroidalClearSpec, ToroidSpec, generate_toroid, generate_toroidal_clear

from .assembly_helpers import commands, swept_like

LINE = [(0.0, 0.0), (10.0, 0.0)]


def points(result):
    return [p for k, p in commands(result) if k in ("MOVE_TO", "LINE_TO")]


def test_toroid_path_and_band(part):
    r = generate_toroid(part, [(0, 0), (20, 0)], 3, 1, -2)
    expected = get_trochoid_along_3d([(0, 0), (20, 0)], 6, 30.0, 1 / 6, 0.3, -2)
    c = commands(r)
    assert c[0] == ("SET_POWER", 0.0) and c[1][0] == "MOVE_TO"
    assert points(r) == [tuple(p) for p in expected] and all(p[2] == -2 for p in points(r))
    assert r.start.pos == tuple(expected[0]) and r.end.pos == tuple(expected[-1]) and r.end.heading == 0.0
    # What the disk swept along the loops, which reach past the carrier's band on every side.
    assert swept_like(part.cleared.fragments(), points(r), 3)


def test_record_of_a_diagonal_carrier_is_its_sweep(part):
    r = generate_toroid(part, [(0, 0), (10, 10)], 2, 1, 0)
    assert swept_like(part.cleared.fragments(), points(r), 2)


def test_direction_and_step_do_not_change_the_path():
    from tolvik.ops.part import Part
    base = points(generate_toroid(Part(), LINE, 3, 1, -2))
    for direction, step in [("CCW", 0.1), ("x", 0.5)]:
        assert points(generate_toroid(Part(), LINE, 3, 1, -2, direction, step)) == base


@pytest.mark.parametrize("carrier,pose", [([(4, 5)], (4.0, 5.0, -3.0)), ([], (0.0, 0.0, 0.0))])
def test_short_carrier(part, carrier, pose):
    r = generate_toroid(part, carrier, 3, 1, -3)
    assert commands(r) == [("SET_POWER", 0.0)] and r.start.pos == (pose if carrier else (0.0, 0.0, 0.0))
    r = generate_toroidal_clear(part, carrier, (0, 0, 0), -3, 3, 1)
    assert commands(r) == [] and r.start.pos == r.end.pos == pose
    assert part.cleared.fragments() == []


def test_ramped_passes_then_final_pass(part):
    r = generate_toroidal_clear(part, LINE, (0, 0, 0), -3, 3, 1, 5.0)
    dz = 10 * math.tan(math.radians(5))
    zs = [0.0, -dz, -2 * dz, -3 * dz, -3.0]
    expected = []
    for i in range(4):
        carrier = LINE if i % 2 == 0 else LINE[::-1]
        expected += get_trochoid_along_3d_ramped(carrier, 6, zs[i], zs[i + 1], 30.0, 1 / 6, 0.3)
    expected += get_trochoid_along_3d(LINE, 6, 30.0, 1 / 6, 0.3, -3)
    got = points(r)
    assert len(got) == len(expected)
    assert all(math.isclose(a, b, abs_tol=1e-9) for p, q in zip(got, expected) for a, b in zip(p, q))
    # Only the final pass runs at depth: the ramped passes above it leave stock under them.
    assert swept_like(part.cleared.fragments(), [p for p in got if p[2] == -3.0], 3)


@pytest.mark.parametrize("z", [-3, -5])
def test_entry_at_depth_is_one_flat_pass(part, z):
    r = generate_toroidal_clear(part, LINE, (0, 0, z), -3, 3, 1)
    assert points(r) == [tuple(p) for p in get_trochoid_along_3d(LINE, 6, 30.0, 1 / 6, 0.3, -3)]


@pytest.mark.parametrize("angle", [0.0, 1e-6])
def test_too_many_passes_fails_before_generating(part, angle):
    # 1e-6 degrees would need ~1.7e7 passes: refused at once, not after 10,000 of them.
    with pytest.raises(RuntimeError, match="^internal error: toroidal clear exceeded maximum number of passes$"):
        generate_toroidal_clear(part, LINE, (0, 0, 0), -3, 3, 1, angle)
    assert part.cleared.fragments() == []


def test_total_points_are_capped(part):
    with pytest.raises(ValueError, match="toroidal clear point count exceeds the limit of 1000000"):
        generate_toroidal_clear(part, LINE, (0, 0, 0), -3, 3, 0.05, 0.01)


def test_specs():
    s = ToroidSpec(LINE, 3, 1, -2)
    assert (s.carrier, s.tool_radius, s.step_over, s.target_z, s.direction, s.angular_step) == \
        (LINE, 3.0, 1.0, -2.0, "CW", 0.1)
    c = ToroidalClearSpec(LINE, (0, 0, 1), -3, 3, 1)
    assert (c.start, c.max_ramp_angle_deg, c.direction, c.angular_step) == ((0.0, 0.0, 1.0), 5.0, "CW", 0.1)
    assert c == ToroidalClearSpec(LINE, (0, 0, 1), -3, 3, 1) and c != ToroidalClearSpec(LINE, (0, 0, 2), -3, 3, 1)
    assert s == ToroidSpec(LINE, 3, 1, -2) and (s == c) is False and (s != c) is True
    assert Assembler(c).spec is c
    with pytest.raises(ValueError, match="expected tuple of length 3, but got tuple of length 2"):
        ToroidalClearSpec(LINE, (0, 0), -3, 3, 1)


def test_return_after_an_odd_descent_follows_a_bent_carrier(part):
    # One ramped pass ends at the far end of the L; the final pass starts back at its first leg, and the
    # tool goes round the bend rather than cutting the chord across it.
    bent = [(0.0, 0.0), (20.0, 0.0), (20.0, 20.0)]
    got = points(generate_toroidal_clear(part, bent, (0, 0, 0), -3, 3, 1, 45.0))
    ramp = get_trochoid_along_3d_ramped(bent, 6, 0, -3, 30.0, 1 / 6, 0.3)
    final = get_trochoid_along_3d(bent, 6, 30.0, 1 / 6, 0.3, -3)
    assert len(got) == len(ramp) + 1 + len(final)
    assert got[len(ramp)] == (20.0, 0.0, -3.0)
