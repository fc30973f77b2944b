import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.lead_in_out import LeadInOutSpec
from tolvik.ops.types import RasterMode, SectionType


def brief(o):
    out = []
    for c in o.to_dict()["commands"]:
        if "end" in c:
            out.append((c["type"], tuple(round(v, 9) for v in c["end"])))
        elif c["type"] == "SET_POWER":
            out.append(("SET_POWER", c["power"]))
        else:
            out.append((c["type"],))
    return out


def vector(build):
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    build(o)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    return o


def one_line(o):
    o.set_power(0.8)
    o.move_to(0, 0, -1)
    o.line_to(10, 0, -1)


def test_lead_in_and_out():
    o = vector(one_line)
    o.apply_transformers([LeadInOutSpec(2.0, 3.0)])
    assert brief(o)[2:-1] == [
        ("MOVE_TO", (-2.0, 0.0, -1.0)), ("SET_POWER", 0.0), ("LINE_TO", (0.0, 0.0, -1.0)), ("SET_POWER", 0.8),
        ("LINE_TO", (10.0, 0.0, -1.0)), ("SET_POWER", 0.0), ("LINE_TO", (13.0, 0.0, -1.0))]


def test_lead_out_only():
    o = vector(one_line)
    o.apply_lead_in_out(0.0, 3.0)
    assert brief(o)[2:-1] == [
        ("MOVE_TO", (0.0, 0.0, -1.0)), ("SET_POWER", 0.8), ("LINE_TO", (10.0, 0.0, -1.0)),
        ("SET_POWER", 0.0), ("LINE_TO", (13.0, 0.0, -1.0))]


@pytest.mark.parametrize("lead_in, lead_out", [(0.0, 0.0), (-1.0, float("nan"))])
def test_switched_off(lead_in, lead_out):
    o = vector(one_line)
    before = brief(o)
    o.apply_lead_in_out(lead_in, lead_out)
    assert brief(o) == before


def test_contours_separated_by_set_power_both_get_leads():
    def build(o):
        o.set_power(0.5)
        o.move_to(0, 0)
        o.line_to(10, 0)
        o.set_power(0.9)
        o.move_to(0, 5)
        o.line_to(10, 5)
    o = vector(build)
    o.apply_lead_in_out(1.0, 1.0)
    b = brief(o)
    assert [x for x in b if x[0] == "MOVE_TO"] == [("MOVE_TO", (-1.0, 0.0, 0.0)), ("MOVE_TO", (-1.0, 5.0, 0.0))]
    lead_outs = [x for x in b if x[0] == "LINE_TO" and x[1][0] == 11.0]
    assert len(lead_outs) == 2
    # The next contour's power follows the first contour's lead-out.
    i = b.index(("LINE_TO", (11.0, 0.0, 0.0)))
    assert b[i + 1] == ("SET_POWER", 0.9)


def test_zero_length_first_cut_gets_no_lead_in_and_raster_untouched():
    def build(o):
        o.set_power(0.5)
        o.move_to(0, 0)
        o.line_to(0, 0)
        o.line_to(10, 0)
    o = vector(build)
    o.apply_lead_in_out(2.0, 0.0)
    assert ("MOVE_TO", (0.0, 0.0, 0.0)) in brief(o)
    r = Ops()
    r.ops_section_start(SectionType.RASTER_FILL, "w", raster_mode=RasterMode.DITHER)
    r.move_to(0, 0)
    r.line_to(10, 0)
    r.ops_section_end(SectionType.RASTER_FILL, raster_mode=RasterMode.DITHER)
    before = brief(r)
    r.apply_lead_in_out(2.0, 2.0)
    assert brief(r) == before
