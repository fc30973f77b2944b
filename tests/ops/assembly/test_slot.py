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


# The slot of a plan step with no cleared ground at its start ramps down along its carrier. A ramp's stretch
# that ended a hundredth of a millimetre past a vertex had its turn merged away with that step: the tool came
# back by a move straight down into the stock.
@pytest.mark.parametrize("carrier", [
    [(2.0, 8.0), (4.99, 8.0), (5.0, 8.0), (5.0, 14.0)],
    [(2.0, 8.0), (4.995, 8.0), (5.0, 8.0)],
])
def test_the_ramp_into_a_slot_never_goes_straight_down(pocket16, carrier):
    from tolvik.cnc.execution.specs import ComputePayload
    from tolvik.pipeline.execute import execute_stages
    from tolvik.pipeline.request import NodeRequest
    from tolvik.pipeline.stage import StageSpec

    payload = ComputePayload(Assembler(SlotSpec(carrier, 1.0, -3.0)), cut_speed=1000)
    done = []
    execute_stages([NodeRequest("slot", 0, StageSpec.Compute(pocket16, payload))], done.append)
    ends = [c["end"] for c in done[0].output.ops.to_dict()["commands"] if "end" in c]
    assert min(p[2] for p in ends) == -3.0
    for a, b in zip(ends, ends[1:]):
        if b[2] < min(a[2], 0.0):
            assert abs(b[0] - a[0]) + abs(b[1] - a[1]) > 1e-6, (a, b)
