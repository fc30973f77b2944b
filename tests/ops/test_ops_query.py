import math

import pytest

from tolvik.ops import CommandInfo, Ops, OpsSection
from tolvik.ops.state import State
from tolvik.ops.types import CommandCategory, CommandType, RasterMode, SectionType, StateBlock

PER_INDEX = ["is_travel", "is_cutting", "is_state", "is_marker", "is_scanline", "arc_params", "power",
             "extra_axes", "state", "state_at", "inspect", "distance_at", "section_params"]


def test_empty_ops():
    o = Ops()
    assert (o.count_travel(), o.count_cutting(), o.count_scanline(), o.scanline_count) == (0, 0, 0, 0)
    assert o.distance() == 0.0 and o.cut_distance() == 0.0
    assert o.indices_of(CommandType.MOVE_TO) == []
    assert o.sections() == [] and o.state_blocks() == [] and o.segment_indices() == []
    for m in ("command_type", "category", "endpoint"):
        for i in (0, -1):
            with pytest.raises(IndexError, match=rf"^index out of range: {i}$"):
                getattr(o, m)(i)
    for m in PER_INDEX:
        with pytest.raises(IndexError, match="^index out of range$"):
            getattr(o, m)(0)


def test_signed_and_unsigned_indices():
    o = Ops()
    o.move_to(1, 1)
    o.set_power(0.5)
    o.line_to(2, 3)
    assert o.command_type(-1) == CommandType.LINE_TO and o.endpoint(-1) == (2.0, 3.0, 0.0)
    assert o.category(-2) == CommandCategory.STATE
    with pytest.raises(IndexError, match=r"^index out of range: -1$"):
        o.command_type(-4)
    with pytest.raises(OverflowError):
        o.power(-1)
    with pytest.raises(TypeError, match="argument 'idx'"):
        o.power("1")
    assert o.endpoint(1) == (0.0, 0.0, 0.0)
    with pytest.raises(TypeError, match="^Not a SetPowerCommand$"):
        o.power(2)
    with pytest.raises(IndexError, match="^index out of range$"):
        o.power(3)


def _all_kinds():
    o = Ops()
    o.arc_to(1, 0, 0.5, 0, clockwise=False)
    o.bezier_to((1, 1, 1), (2, 2, 2), (3, 3, 3))
    o.quadratic_bezier_to((4, 4, 4), (5, 5, 5))
    o.scan_to(6, 0, power_values=[1, 2])
    o.set_feed_rate(100)
    o.set_rapid_rate(200)
    o.dwell(5)
    o.set_frequency(1000)
    o.set_pulse_width(2.5)
    o.set_spindle_rpm(12000)
    o.set_head("h")
    o.layer_start("L")
    o.workpiece_end("W")
    return o


@pytest.mark.parametrize("method, idx, expected, msg", [
    ("arc_params", 0, (0.5, 0.0, False), "Not an ArcToCommand"),
    ("bezier_params", 1, ((1.0, 1.0, 1.0), (2.0, 2.0, 2.0)), "Not a BezierToCommand"),
    ("quadratic_bezier_params", 2, (4.0, 4.0, 4.0), "Not a QuadraticBezierToCommand"),
    ("scanline_data", 3, b"\x01\x02", "Not a ScanLinePowerCommand"),
    ("rate", 4, 100, "Not a rate command"),
    ("rate", 5, 200, "Not a rate command"),
    ("dwell_duration", 6, 5.0, "Not a DwellCommand"),
    ("frequency", 7, 1000, "Not a SetFrequencyCommand"),
    ("pulse_width", 8, 2.5, "Not a SetPulseWidthCommand"),
    ("spindle_rpm", 9, 12000, "Not a SetSpindleRpmCommand"),
    ("head_uid", 10, "h", "Not a SetHeadCommand"),
    ("layer_uid", 11, "L", "Not a Layer command"),
    ("workpiece_uid", 12, "W", "Not a Workpiece command"),
])
def test_accessors(method, idx, expected, msg):
    o = _all_kinds()
    assert getattr(o, method)(idx) == expected
    wrong = 3 if idx != 3 else 0
    with pytest.raises(TypeError, match=f"^{msg}$"):
        getattr(o, method)(wrong)


def test_kind_groups_and_counts():
    o = Ops()
    o.move_to(0, 0)
    o.scan_to(1, 0)
    o.dwell(1)
    o.job_start()
    assert [o.is_travel(i) for i in range(4)] == [True, False, False, False]
    assert [o.is_cutting(i) for i in range(4)] == [False, True, False, False]
    assert o.is_state(2) and o.is_marker(3) and o.is_scanline(1)
    assert (o.count_travel(), o.count_cutting(), o.count_scanline()) == (1, 1, 1)
    assert o.indices_of(CommandType.DWELL) == [2]
    with pytest.raises(TypeError, match="argument 'ct'"):
        o.indices_of(5)


@pytest.mark.parametrize("build, dist, cut", [
    (lambda o: (o.move_to(0, 0), o.line_to(3, 4)), 5.0, 5.0),
    (lambda o: (o.move_to(0, 0), o.move_to(3, 4)), 5.0, 0.0),
    (lambda o: (o.move_to(0, 0, 0), o.line_to(3, 4, 10)), 5.0, 5.0),
    (lambda o: o.line_to(3, 4), 0.0, 0.0),
    (lambda o: (o.move_to(0, 0), o.arc_to(2, 0, 1, 0)), 2.0, 2.0),
    (lambda o: (o.move_to(0, 0), o.set_power(0.5), o.line_to(3, 4)), 5.0, 5.0),
])
def test_distances(build, dist, cut):
    o = Ops()
    build(o)
    assert o.distance() == pytest.approx(dist) and o.cut_distance() == pytest.approx(cut)


def test_distance_at():
    o = Ops()
    o.line_to(3, 4, 0)
    o.set_power(1)
    assert o.distance_at(0) == 0.0
    assert o.distance_at(0, (0.0, 0.0, 7.0)) == 5.0
    assert o.distance_at(1, (0.0, 0.0, 0.0)) == 0.0
    with pytest.raises(TypeError, match="argument 'last_point'"):
        o.distance_at(0, [0.0, 0.0, 0.0])
    with pytest.raises(ValueError):
        o.distance_at(0, (0.0, 0.0))


def test_state_and_state_at():
    o = Ops()
    o.line_to(1, 1)
    o.set_power(0.5)
    o.set_feed_rate(300)
    assert o.state(0) is None
    s = o.state_at(0)
    assert s.power == 0.0 and s.feed_rate is None
    assert o.state_at(1).power == 0.5 and o.state_at(2).feed_rate == 300


def test_inspect_fields():
    o = Ops()
    o.set_head("h")
    o.line_to(1, 2, 3)
    o.set_power(0.5)
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "wp")
    st = State(power=0.3)
    o.set_state_at(1, st)
    o.set_state_at(2, st)
    head = o.inspect(0)
    assert head.type_ == CommandType.SET_HEAD and head.head_uid == "h"
    assert all(getattr(head, f) is None for f in ("end", "power", "state", "extra_axes", "power_values"))
    line = o.inspect(1)
    assert line.end == (1.0, 2.0, 3.0) and line.state.power == 0.3 and line.state is line.state
    assert o.inspect(2).state is None and o.state(2).power == 0.3
    sec = o.inspect(3)
    assert sec.section_type == SectionType.VECTOR_OUTLINE and sec.workpiece_uid == "wp"
    with pytest.raises(TypeError, match="^Not a Workpiece command$"):
        o.workpiece_uid(3)
    with pytest.raises(TypeError):
        CommandInfo()


def test_command_info_equality():
    o = Ops()
    o.set_power(0.5)
    o.line_to(1, 1)
    o.set_power(math.nan)
    o.set_state_at(1, State())
    a, b = o.inspect(0), o.inspect(0)
    assert a == b and not (a != b)
    assert o.inspect(1) != o.inspect(1)
    n = o.inspect(2)
    assert n != n and not (n == n)
    assert (a == 5, a != 5) == (False, True)
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)


def _sectioned():
    o = Ops()
    o.job_start()                                                                   # 0
    o.ops_section_start(SectionType.RASTER_FILL, "w", raster_mode=RasterMode.DITHER)  # 1
    o.state_block_start("cell-r0-c0")                                               # 2
    o.line_to(1, 1)                                                                 # 3
    o.state_block_end()                                                             # 4
    o.state_block_start("labels")                                                   # 5
    o.line_to(2, 2)                                                                 # 6
    o.state_block_end()                                                             # 7
    o.ops_section_end(SectionType.RASTER_FILL, raster_mode=RasterMode.DITHER)       # 8
    o.job_end()                                                                     # 9
    return o


def test_sections_and_blocks():
    o = _sectioned()
    secs = o.sections()
    assert [(s.section_type, s.marker_indices, s.content_indices) for s in secs] == [
        (None, [], [0]), (SectionType.RASTER_FILL, [1, 8], [2, 3, 4, 5, 6, 7]), (None, [], [9])]
    sec = secs[1]
    assert repr(sec) == ("OpsSection(section_type=Some(RasterFill), raster_mode=Some(Dither), "
                         "marker_indices=[1, 8], content_indices=[2, 3, 4, 5, 6, 7])")
    assert repr(o.section_ranges()[0]).startswith("OpsSectionRange(section_type=None, raster_mode=None")
    blocks = sec.state_blocks(o)
    assert isinstance(blocks[0], StateBlock)
    assert repr(blocks[0]) == 'StateBlock(name=Some("cell-r0-c0"), marker_indices=[2, 4], content_indices=[3])'
    assert [b.name for b in sec.state_blocks_by_name(o, "cell-*")] == ["cell-r0-c0"]
    assert [b.name for b in o.state_blocks()] == ["cell-r0-c0", "labels"]
    assert len(o.section_content(sec)) == 6 and len(blocks[1].content(o)) == 1
    assert sec.state_block_content(o, blocks[1]).endpoint(0) == (2.0, 2.0, 0.0)
    assert o.section_params(1) == (SectionType.RASTER_FILL, "w", RasterMode.DITHER)
    assert o.section_params(8) == (SectionType.RASTER_FILL, None, RasterMode.DITHER)
    with pytest.raises(TypeError, match="^Not an OpsSection command$"):
        o.section_params(0)
    with pytest.raises(TypeError, match="argument 'section'"):
        o.section_content(o.section_ranges()[1])
    assert [len(x) for x in (o.sections_by_type(SectionType.RASTER_FILL),
                             o.sections_by_mode(RasterMode.DITHER),
                             o.sections_by_type(SectionType.VECTOR_OUTLINE))] == [1, 1, 0]
    with pytest.raises(TypeError):
        OpsSection()


@pytest.mark.parametrize("steps, msg", [
    ("SS", "nested StateBlockStart detected"),
    ("E", "StateBlockEnd without matching StateBlockStart"),
    ("S", "unclosed StateBlockStart"),
])
def test_block_nesting_errors(steps, msg):
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "w")
    for s in steps:
        o.state_block_start(None) if s == "S" else o.state_block_end()
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    with pytest.raises(RuntimeError, match=f"^invalid command: {msg}$"):
        o.state_blocks()


def test_segments_and_subpaths():
    o = Ops()
    o.set_power(1)
    o.set_feed_rate(1)
    o.move_to(0, 0)
    o.line_to(1, 1)
    o.line_to(2, 2)
    o.set_power(1)
    o.line_to(3, 3)
    o.move_to(4, 4)
    o.line_to(5, 5)
    assert o.segment_indices() == [[0], [1], [2, 3, 4], [5], [6], [7, 8]]
    assert o.subpath_indices() == [[0, 1, 2, 3, 4, 5, 6], [7, 8]]
