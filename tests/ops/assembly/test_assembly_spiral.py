import math

import pytest

from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.spiral import SpiralSpec, generate_spiral

from .assembly_helpers import commands, near


def test_two_revolution_spiral(part):
    r = generate_spiral(part, (0, 0), -1, 1, 5, 2, "CCW", 0.1, 0.0)
    c = commands(r)
    assert c[0] == ("SET_POWER", 0.0) and c[1] == ("MOVE_TO", (1.0, 0.0, -1.0))
    assert [k for k, _ in c[2:]] == ["LINE_TO"] * (126 + 63)
    assert near(r.end.pos, (5, 0, -1)) and r.end.heading == 0.0
    assert r.start.heading > 0  # counter-clockwise from +X
    frags = part.cleared.fragments()
    assert len(frags) == 1 and len(frags[0]) == 64
    assert all(math.isclose(math.hypot(x, y), 5) for x, y in frags[0])


def test_finishing_circle_has_at_least_eight_points(part):
    r = generate_spiral(part, (0, 0), 0, 1, 2, 1, "CCW", 1.0)
    assert len(commands(r)) == 1 + 1 + 7 + 8


def test_inward_clockwise_from_top(part):
    r = generate_spiral(part, (1, 1), 0, 5, 1, 1, "CW", 0.1, math.pi / 2)
    c = commands(r)
    assert near(c[1][1], (1, 6, 0)) and c[2][1][0] > 1  # turns towards +X
    assert all(math.isclose(math.hypot(x - 1, y - 1), 1) for x, y in part.cleared.fragments()[0])


@pytest.mark.parametrize("radii,revs,step", [((3, 3), 2, 0.1), ((1, 5), 0, 0.1), ((1, 5), 2, 0), ((1, 5), -1, 0.1)])
def test_degenerate_spiral(part, radii, revs, step):
    r = generate_spiral(part, (2, 3), -1, *radii, revs, angular_step=step)
    assert commands(r) == [("SET_POWER", 0.0)]
    assert r.start.pos == r.end.pos == (2.0, 3.0, -1.0)
    assert part.cleared.fragments() == []


@pytest.mark.parametrize("revs,step,message", [
    (2, 1e-7, "spiral segment count exceeds the limit of 1000000"),
    (1e-4, 1e-8, "spiral segment count exceeds the limit of 1000000"),  # the circle alone is too fine
    (2, float("nan"), "angular_step must be finite"),
])
def test_point_count_is_capped(part, revs, step, message):
    with pytest.raises(ValueError, match=message):
        generate_spiral(part, (0, 0), 0, 1, 5, revs, angular_step=step)
    assert part.cleared.fragments() == []


def test_spec():
    s = SpiralSpec((0, 0), -1, 1, 5, 2)
    assert (s.center, s.z, s.start_radius, s.end_radius, s.revolutions, s.direction, s.angular_step,
            s.start_angle) == ((0.0, 0.0), -1.0, 1.0, 5.0, 2.0, "CW", 0.1, 0.0)
    assert s == SpiralSpec((0, 0), -1, 1, 5, 2) and s != SpiralSpec((0, 0), -1, 1, 5, 2, start_angle=1)
    assert Assembler(s).spec is s
