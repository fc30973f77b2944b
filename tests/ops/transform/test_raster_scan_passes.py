import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.bidir_scan_offset import BidirScanOffsetSpec
from tolvik.ops.transform.overscan import OverscanSpec
from tolvik.ops.types import RasterMode, SectionType


def cmds(o):
    return o.to_dict()["commands"]


def brief(o):
    out = []
    for c in cmds(o):
        if "end" in c:
            out.append((c["type"], c["end"][:2]) if c["type"] != "SCAN_LINE"
                       else (c["type"], c["end"][:2], list(c["power_values"])))
        elif c["type"] == "SET_POWER":
            out.append(("SET_POWER", c["power"]))
        else:
            out.append((c["type"],))
    return out


def raster(build):
    o = Ops()
    o.ops_section_start(SectionType.RASTER_FILL, "w", raster_mode=RasterMode.VARIABLE_POWER)
    build(o)
    o.ops_section_end(SectionType.RASTER_FILL, raster_mode=RasterMode.VARIABLE_POWER)
    return o


def test_overscan_scan_line():
    o = raster(lambda o: (o.move_to(0, 0), o.scan_to(10, 0, 0, [7] * 100)))
    o.apply_transformers([OverscanSpec(1.0)])
    _, mv, sc, _ = brief(o)
    assert mv == ("MOVE_TO", (-1.0, 0.0))
    assert sc == ("SCAN_LINE", (11.0, 0.0), [0] * 10 + [7] * 100 + [0] * 10)


def test_overscan_line_moves():
    def build(o):
        o.set_power(0.5)
        o.move_to(0, 0)
        o.line_to(5, 0)
        o.line_to(10, 0)
    o = raster(build)
    o.apply_overscan(2.0)
    assert brief(o)[2:-1] == [
        ("MOVE_TO", (-2.0, 0.0)), ("SET_POWER", 0.0), ("LINE_TO", (0.0, 0.0)), ("SET_POWER", 0.5),
        ("LINE_TO", (5.0, 0.0)), ("LINE_TO", (10.0, 0.0)), ("SET_POWER", 0.0), ("LINE_TO", (12.0, 0.0))]


@pytest.mark.parametrize("build", [
    lambda o: (o.move_to(3, 3), o.scan_to(3, 3, 0, [1, 2])),  # start equals end
    lambda o: (o.move_to(0, 0), o.scan_to(5, 0, 0, [1]), o.scan_to(9, 0, 0, [1])),  # no LineTo
])
def test_overscan_leaves_lines_it_cannot_extend(build):
    o = raster(build)
    before = brief(o)
    o.apply_overscan(1.0)
    assert brief(o) == before


def test_overscan_outside_raster_sections_and_zero_distance():
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    o.move_to(0, 0)
    o.line_to(10, 0)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    before = brief(o)
    o.apply_overscan(1.0)
    o.apply_overscan(0.0)
    assert brief(o) == before


@pytest.mark.parametrize("bad", [math.nan, math.inf])
def test_overscan_refuses_non_finite_distance(bad):
    with pytest.raises(ValueError, match="distance_mm"):
        Ops().apply_overscan(bad)


def test_overscan_padding_is_capped_at_the_line_density():
    # A 1e-6 mm line of 100 bytes would ask for 1e8 padding bytes at each end.
    o = raster(lambda o: (o.move_to(0, 0), o.scan_to(1e-6, 0, 0, [5] * 100)))
    o.apply_overscan(1.0)
    _, mv, sc, _ = brief(o)
    pad = (len(sc[2]) - 100) // 2
    assert 0 < pad <= 1 << 16
    # The padding keeps the line's own byte spacing.
    assert sc[1][0] - mv[1][0] == pytest.approx(1e-6 * (2 * pad + 100) / 100)


@pytest.mark.parametrize("x0, n", [(0.7, 37), (3.35, 7), (4.75, 37), (6.75, 37)])
def test_overscan_keeps_the_pixel_pitch(x0, n):
    # Segments of a 10 px/mm line: 2 mm of overscan is 20 pixels, however the
    # ratio rounds in floating point, and the lit bytes keep their pixels.
    pitch = 0.1
    x1 = x0 + n * pitch
    o = raster(lambda o: (o.move_to(x0, 0), o.scan_to(x1, 0, 0, [9] * n)))
    o.apply_overscan(2.0)
    _, mv, sc, _ = brief(o)
    assert sc[2] == [0] * 20 + [9] * n + [0] * 20
    assert (sc[1][0] - mv[1][0]) / len(sc[2]) == pytest.approx(pitch, rel=1e-12)
    assert mv[1][0] == pytest.approx(x0 - 2.0, abs=1e-12)


@pytest.mark.parametrize("offset, left_pass", [(0.2, [(10.2, 5.0), (0.2, 5.0)]), (-0.5, [(9.5, 5.0), (-0.5, 5.0)])])
def test_bidir_scan_offset(offset, left_pass):
    o = Ops()
    o.move_to(0, 6)
    o.scan_to(10, 6, 0, [1])
    o.move_to(10, 5)
    o.set_power(0.3)
    o.scan_to(0, 5, 0, [1, 2])
    o.apply_transformers([BidirScanOffsetSpec(offset)])
    b = brief(o)
    assert b[:2] == [("MOVE_TO", (0.0, 6.0)), ("SCAN_LINE", (10.0, 6.0), [1])]
    assert b[2] == ("MOVE_TO", left_pass[0])
    assert b[3] == ("SET_POWER", 0.3)
    assert b[4][:2] == ("SCAN_LINE", left_pass[1]) and b[4][2] == [1, 2]


def test_bidir_scan_offset_leaves_passes_along_y_alone():
    # The ends of a pass along Y one rounding step apart in X (a raster at 90
    # degrees) were taken for a right-to-left pass and moved by the offset.
    o = Ops()
    o.move_to(0.30000000000000004, 0)
    o.scan_to(0.3, 10, 0, [1])
    o.move_to(0.4, 10)
    o.scan_to(0.4, 0, 0, [1])
    before = brief(o)
    o.apply_bidir_scan_offset(0.15)
    assert brief(o) == before


def test_bidir_scan_offset_zero_is_identity():
    o = Ops()
    o.move_to(10, 5)
    o.scan_to(0, 5, 0, [1])
    before = brief(o)
    o.apply_bidir_scan_offset(0.0)
    assert brief(o) == before
