import math

import pytest

from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.helix import HelixSpec, generate_helix
from tolvik.ops.part import Part
from tolvik.ops.state import State

from .assembly_helpers import commands, near


@pytest.mark.parametrize("direction,end_heading,start_heading,turn", [
    ("CCW", -math.pi / 2, math.pi / 2 + 3 * math.pi / 190, 1),
    ("CW", math.pi / 2, -(math.pi / 2 + 3 * math.pi / 190), -1),
    ("ccw", math.pi / 2, -(math.pi / 2 + 3 * math.pi / 190), -1),  # only "CCW" exactly turns counter-clockwise
])
def test_worked_helix(part, direction, end_heading, start_heading, turn):
    r = generate_helix(part, (0, 0), 5, 0, -3, 2, direction, 0.1)
    c = commands(r)
    # Every step, down the helix and round the closing turn at depth, turns the way asked: a closing turn
    # against it would cut conventional where climb was asked.
    path = [p for _, p in c[1:]]
    assert all(turn * (p[0] * q[1] - p[1] * q[0]) > 0 for p, q in zip(path, path[1:]))
    assert c[0] == ("SET_POWER", 0.0)
    assert c[1] == ("MOVE_TO", (5.0, 0.0, 0.0))
    # 95 steps down, then one flat turn of ceil(2 pi / 0.1) = 63 steps at the bottom, back to the end of the descent.
    assert [k for k, _ in c[2:]] == ["LINE_TO"] * (95 + 63)
    assert near(c[96][1], (-5, 0, -3)) and near(c[-1][1], (-5, 0, -3))
    assert all(p[2] == -3 and math.isclose(math.hypot(p[0], p[1]), 5) for _, p in c[97:])
    assert near(r.start.pos, (5, 0, 0)) and math.isclose(r.start.heading, start_heading)
    assert near(r.end.pos, (-5, 0, -3)) and math.isclose(r.end.heading, end_heading)
    frags = part.cleared.fragments()
    assert len(frags) == 1 and len(frags[0]) == 64
    assert all(math.isclose(math.hypot(x, y), 5) for x, y in frags[0])
    # No events of its own: one move event per motion command.
    kinds = [e["move_kind"] for e in r.trace["events"]]
    assert kinds == ["travel"] + ["cut"] * (95 + 63) and r.trace["attrs"] == {}


def test_feed_rate_state_and_two_regions(part):
    r = generate_helix(part, (0, 0), 2, 0, -1, 1, state=State(power=0.5, feed_rate=800))
    assert commands(r)[:3] == [("SET_POWER", 0.5), ("SET_FEED_RATE", 800), ("MOVE_TO", (2.0, 0.0, 0.0))]
    generate_helix(part, (20, 0), 2, 0, -1, 1)
    assert len(part.cleared.fragments()) == 2


@pytest.mark.parametrize("z_end,pitch,step", [(0, 2, 0.1), (1, 2, 0.1), (-3, 0, 0.1), (-3, 2, 0), (-3, 2, -1)])
def test_degenerate_helix_applies_state_only(part, z_end, pitch, step):
    r = generate_helix(part, (1, 2), 5, 0, z_end, pitch, angular_step=step)
    assert commands(r) == [("SET_POWER", 0.0)]
    assert r.start.pos == (1.0, 2.0, 0.0) and r.end.pos == (1.0, 2.0, float(z_end)) and r.end.heading == 0.0
    assert part.cleared.fragments() == []


@pytest.mark.parametrize("step,message", [
    (1e-9, "helix segment count exceeds the limit of 1000000"),
    (float("nan"), "angular_step must be finite"),
    (float("inf"), "angular_step must be finite"),
])
def test_point_count_is_capped(part, step, message):
    with pytest.raises(ValueError, match=message):
        generate_helix(part, (0, 0), 5, 0, -3, 2, angular_step=step)
    assert part.cleared.fragments() == []


@pytest.mark.parametrize("kw,name", [
    (dict(part=None), "part"), (dict(center=[0, 0]), "center"), (dict(pitch="2"), "pitch"),
    (dict(direction=1), "direction"), (dict(state=1), "state"),
])
def test_argument_errors(part, kw, name):
    args = dict(part=part, center=(0, 0), start_radius=5, z_start=0, z_end=-3, pitch=2) | kw
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        generate_helix(**args)
    with pytest.raises(ValueError, match="^expected tuple of length 2, but got tuple of length 3$"):
        generate_helix(part, (0, 0, 0), 5, 0, -3, 2)


def test_spec():
    s = HelixSpec((1, 2), 5, 0, -3, 2)
    assert (s.center, s.start_radius, s.z_start, s.z_end, s.pitch, s.direction, s.angular_step) == \
        ((1.0, 2.0), 5.0, 0.0, -3.0, 2.0, "CW", 0.1)
    assert s == HelixSpec((1, 2), 5, 0, -3, 2, "CW", 0.1) and s != HelixSpec((1, 2), 5, 0, -3, 2, "ccw")
    nan = HelixSpec((1, 2), float("nan"), 0, -3, 2)
    assert nan != nan and not (nan == nan)
    assert (s == 3) is False and (s != 3) is True
    with pytest.raises(TypeError):
        s < s
    with pytest.raises(AttributeError):
        s.pitch = 1
    assert Assembler(s).spec is s
    with pytest.raises(TypeError, match="argument 'center'"):
        HelixSpec("ab", 5, 0, -3, 2)


@pytest.mark.parametrize("direction, warned", [("CW", False), ("CCW", False), ("ccw", True), ("counter", True)])
def test_a_direction_other_than_cw_or_ccw_turns_clockwise_and_is_named(direction, warned):
    import warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        HelixSpec((0, 0), 5, 0, -3, 2, direction)
    assert [str(w.message) for w in caught] == (
        [f'direction "{direction}" is none of "CW", "CCW": it is taken as "CW"'] if warned else [])
