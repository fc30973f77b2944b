import pytest
from shapely.geometry import Point, Polygon

from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.slot import SlotSpec, generate_slot

from .assembly_helpers import commands, swept_like


def test_two_point_slot(part):
    r = generate_slot(part, [(0, 0), (10, 0)], 3, -2)
    assert commands(r) == [("SET_POWER", 0.0), ("MOVE_TO", (0.0, 0.0, -2.0)), ("LINE_TO", (10.0, 0.0, -2.0)),
                           ("LINE_TO", (10.0, 0.0, -2.0)), ("LINE_TO", (0.0, 0.0, -2.0))]
    assert (r.start.pos, r.start.heading, r.end.pos, r.end.heading) == ((0.0, 0.0, -2.0), 0.0, (0.0, 0.0, -2.0), 0.0)
    # The slot the disk swept, with round ends: the corners of square ends stay stock.
    assert swept_like(part.cleared.fragments(), [(0, 0), (10, 0)], 3)
    assert not any(Polygon(f).contains(Point(-2.5, 2.5)) for f in part.cleared.fragments())


def test_bent_carrier_records_its_sweep(part):
    generate_slot(part, [(0, 0), (5, 5), (10, 0)], 3, 0)
    assert swept_like(part.cleared.fragments(), [(0, 0), (5, 5), (10, 0)], 3)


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
    for bad in ("ab", [(0, 0), [1, None]], 5):
        with pytest.raises(TypeError, match="argument 'carrier'"):
            generate_slot(part, bad, 3, -2)
