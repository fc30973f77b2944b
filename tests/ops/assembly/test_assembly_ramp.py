import math

import pytest

from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.ramp import RampSpec, generate_ramp

from .assembly_helpers import commands, near, ring_area


def band_area(r):
    # rectangle 10 x 2r plus two disks (64-gons), unioned: the stadium.
    return 10 * 2 * r + 64 / 2 * r * r * math.sin(2 * math.pi / 64)


@pytest.mark.parametrize("style", ["linear", "zigzag", "Linear"])
def test_ramp_records_the_band(part, style):
    r = generate_ramp(part, (0, 0), (10, 0), 0, -1, 45.0, style, 2)
    c = commands(r)
    assert c[0] == ("SET_POWER", 0.0) and c[1] == ("MOVE_TO", (0.0, 0.0, 0.0))
    assert near(c[-1][1], (10, 0, -1)) and all(k == "LINE_TO" for k, _ in c[2:])
    ys = [p[1] for _, p in c[1:]]
    if style == "linear":
        assert max(map(abs, ys)) == 0.0 and r.start.heading == 0.0
    else:  # "Linear" is not "linear": it weaves
        assert max(ys) > 1.9 and min(ys) < -1.9 and r.start.heading > 0.0
    assert near(r.end.pos, (10, 0, -1)) and r.end.heading == 0.0
    frags = part.cleared.fragments()
    assert len(frags) == 1
    assert math.isclose(sum(ring_area(f) for f in frags), band_area(2), rel_tol=1e-6)
    xs = [p[0] for f in frags for p in f]
    assert math.isclose(min(xs), -2) and math.isclose(max(xs), 12)


def test_steep_ramp_is_lengthened_band_is_not(part):
    r = generate_ramp(part, (0, 0), (2, 0), 0, -2, 10.0, "linear", 1)
    c = commands(r)
    assert c[1][1][0] < 0 and c[-1][1][0] > 2
    xs = [p[0] for f in part.cleared.fragments() for p in f]
    assert math.isclose(min(xs), -1) and math.isclose(max(xs), 3)


@pytest.mark.parametrize("start,end,z_end", [((0, 0), (10, 0), 0), ((0, 0), (10, 0), 1), ((3, 3), (3, 3), -1)])
def test_empty_ramp_records_nothing(part, start, end, z_end):
    r = generate_ramp(part, start, end, 0, z_end)
    assert commands(r) == [("SET_POWER", 0.0)]
    assert r.start.pos == (*map(float, start), 0.0) and r.end.pos == (*map(float, end), float(z_end))
    # The ramp did not move, so it cleared nothing.
    assert part.cleared.fragments() == []


def test_spec():
    s = RampSpec((0, 0), (10, 0), 0, -1)
    assert (s.start, s.end, s.z_start, s.z_end, s.max_ramp_angle_deg, s.style, s.lateral_amplitude) == \
        ((0.0, 0.0), (10.0, 0.0), 0.0, -1.0, 45.0, "zigzag", 2.0)
    assert s == RampSpec((0, 0), (10, 0), 0, -1, 45.0, "zigzag", 2.0)
    assert s != RampSpec((0, 0), (10, 0), 0, -1, style="linear")
    assert Assembler(s).spec is s and (s == "x") is False
    with pytest.raises(TypeError, match="argument 'style'"):
        RampSpec((0, 0), (10, 0), 0, -1, style=None)
