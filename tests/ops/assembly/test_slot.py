import pytest
from conftest import commands, same_ring

from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.slot import SlotSpec, generate_slot


def test_two_point_slot(part):
    r = generate_slot(part, [(0, 0), (10, 0)], 3, -2)
    assert commands(r) == [("SET_POWER", 0.0), ("MOVE_TO", (0.0, 0.0, -2.0)), ("LINE_TO", (10.0, 0.0, -2.0)),
                           ("LINE_TO", (10.0, 0.0, -2.0)), ("LINE_TO", (0.0, 0.0, -2.0))]
    assert (r.start.pos, r.start.heading, r.end.pos, r.end.heading) == ((0.0, 0.0, -2.0), 0.0, (0.0, 0.0, -2.0), 0.0)
    (frag,) = part.cleared.fragments()
    assert same_ring(frag, [(-3, 3), (0, 3), (10, 3), (13, 3), (13, -3), (10, -3), (0, -3), (-3, -3)])


def test_bent_carrier_shifts_by_the_chord_normal(part):
    generate_slot(part, [(0, 0), (5, 5), (10, 0)], 3, 0)
    (frag,) = part.cleared.fragments()
    assert same_ring(frag, [(-3, 3), (0, 3), (5, 8), (10, 3), (13, 3), (13, -3), (10, -3), (5, 2), (0, -3),
                            (-3, -3)])


@pytest.mark.parametrize("carrier,pose", [([(4, 5)], (4.0, 5.0, -2.0)), ([], (0.0, 0.0, 0.0))])
def test_short_carrier_writes_nothing(part, carrier, pose):
    r = generate_slot(part, carrier, 3, -2)
    assert commands(r) == [] and r.start.pos == r.end.pos == pose
    assert part.cleared.fragments() == []


def test_spec_and_arguments(part):
    s = SlotSpec(((0, 0), (10, 0)), 3, -2)
    assert (s.carrier, s.tool_radius, s.target_z) == ([(0.0, 0.0), (10.0, 0.0)], 3.0, -2.0)
    assert s == SlotSpec([(0, 0), (10, 0)], 3, -2) and s != SlotSpec([(0, 0), (10, 1)], 3, -2)
    assert s != SlotSpec([(0, 0)], 3, -2) and Assembler(s).spec is s
    for bad in ("ab", [(0, 0), [1, 1]], 5):
        with pytest.raises(TypeError, match="argument 'carrier'"):
            generate_slot(part, bad, 3, -2)
