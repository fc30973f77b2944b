import math

import pytest

from tolvik.ops import Ops
from tolvik.ops.transform.tabs import TabsSpec
from tolvik.ops.types import RasterMode, SectionType


def cmds(o):
    return o.to_dict()["commands"]


def ends(o):
    return [(c["type"], tuple(round(v, 9) for v in c["end"][:2])) for c in cmds(o) if "end" in c]


def outline(body, kind=SectionType.VECTOR_OUTLINE):
    o = Ops()
    o.ops_section_start(kind, "wp", raster_mode=RasterMode.DITHER if kind == SectionType.RASTER_FILL else None)
    body(o)
    o.ops_section_end(kind, raster_mode=RasterMode.DITHER if kind == SectionType.RASTER_FILL else None)
    return o


def square(o, x0=0.0):
    o.move_to(x0, 0, 0)
    for p in [(x0 + 10, 0), (x0 + 10, 10), (x0, 10), (x0, 0)]:
        o.line_to(*p, 0)


def bezier_square(o):
    o.move_to(0, 0, 0)
    o.bezier_to((10 / 3, 0, 0), (20 / 3, 0, 0), (10, 0, 0))
    for p in [(10, 10), (0, 10), (0, 0)]:
        o.line_to(*p, 0)


@pytest.mark.parametrize("shape", [square, bezier_square], ids=["lines", "curves"])
def test_tab_at_the_seam_of_a_closed_square(shape):
    o = outline(shape)
    o.apply_tab_gaps([(1, 0, 4)])
    e = ends(o)
    assert e[0] == ("MOVE_TO", (0.0, 0.0)) and e[1] == ("MOVE_TO", (3.0, 0.0))
    assert e[-1] == ("LINE_TO", (0.0, 1.0))
    assert cmds(o)[0]["type"] == "OPS_SECTION_START" and cmds(o)[-1]["type"] == "OPS_SECTION_END"
    assert o.last_move_to == (0.0, 0.0, 0.0)


def test_overlapping_tabs_remove_their_union_in_any_order():
    results = []
    for clips in ([(4, 0, 2), (5, 0, 2)], [(5, 0, 2), (4, 0, 2)]):
        o = outline(square)
        o.apply_tab_gaps(clips)
        results.append(ends(o))
    assert results[0] == results[1]
    assert results[0][:3] == [("MOVE_TO", (0.0, 0.0)), ("LINE_TO", (3.0, 0.0)), ("MOVE_TO", (6.0, 0.0))]


def test_open_path_near_its_end_gets_no_travel_back():
    def open_line(o):
        o.move_to(0, 0, 0)
        o.line_to(10, 0, 0)
    o = outline(open_line)
    o.apply_tab_gaps([(9, 0, 4)])
    assert ends(o) == [("MOVE_TO", (0.0, 0.0)), ("LINE_TO", (7.0, 0.0))]


def test_a_cut_cubic_becomes_bezier_pieces_keeping_its_ends():
    def curve(o):
        o.move_to(0, 0, 0)
        o.bezier_to((0, 10, 0), (10, 10, 0), (10, 0, 0))
    o = outline(curve)
    o.apply_tab_gaps([(5, 7.5, 2)])
    c = [x for x in cmds(o) if x["type"] in ("BEZIER_TO", "MOVE_TO")]
    assert [x["type"] for x in c] == ["MOVE_TO", "BEZIER_TO", "MOVE_TO", "BEZIER_TO"]
    assert c[-1]["end"] == (10.0, 0.0, 0.0)
    assert c[1]["end"][0] == pytest.approx(4.0, abs=0.2) and c[2]["end"][0] == pytest.approx(6.0, abs=0.2)


def test_clip_goes_to_the_first_of_two_equally_near_subpaths():
    def two(o):
        square(o)
        square(o, 20.0)
    o = outline(two)
    before = ends(o)
    o.apply_tab_gaps([(15, 5, 5)])  # 5 from both squares
    after = ends(o)
    assert after[-5:] == before[-5:] and len(after) == len(before) + 2


@pytest.mark.parametrize("clips", [[], [(50, 50, 1)], [(5, 0, math.nan)], [(math.inf, 0, 2)], [(0, math.inf, math.inf)]])
@pytest.mark.parametrize("power", [False, True])
def test_clips_that_no_outline_takes_change_nothing(clips, power):
    o = outline(square)
    before = cmds(o)
    if power:
        o.apply_tab_power(clips, 0.1, 1.0)
    else:
        o.apply_tab_gaps(clips)
    assert cmds(o) == before


def test_only_outline_sections_are_touched():
    def square_beside_a_raster(o):
        square(o)
        o.ops_section_start(SectionType.RASTER_FILL, "r", raster_mode=RasterMode.DITHER)
        square(o, 20.0)
        o.ops_section_end(SectionType.RASTER_FILL, raster_mode=RasterMode.DITHER)
    for make in (lambda: outline(square, SectionType.RASTER_FILL), lambda: _bare(square_beside_a_raster)):
        o = make()
        before = cmds(o)
        o.apply_tab_gaps([(5, 0, 2)])
        o.apply_tab_power([(5, 0, 2)], 0.1, 1.0)
        assert cmds(o) == before


def test_an_ops_without_sections_is_one_outline():
    # Ops.from_geometry holds no section: its moves get their tabs.
    bare, sectioned = _bare(square), outline(square)
    for o in (bare, sectioned):
        o.apply_tab_gaps([(5, 0, 2)])
    assert cmds(bare) == cmds(sectioned)[1:-1] != cmds(_bare(square))


def _bare(build):
    o = Ops()
    build(o)
    return o


def test_distance_limit_is_twice_the_width():
    o = outline(square)
    o.apply_tab_gaps([(5, -4, 2)])
    assert len(ends(o)) == 7
    o = outline(square)
    o.apply_tab_gaps([(5, -4.01, 2)])
    assert len(ends(o)) == 5


def test_transformer_gap_mode_for_zero_negative_and_nan_power():
    for power in (0.0, -1.0, math.nan):
        a, b = outline(square), outline(square)
        a.apply_transformers([TabsSpec(power, 1.0, [(5, 0, 2)])])
        b.apply_tab_gaps([(5, 0, 2)])
        assert cmds(a) == cmds(b) and len(a) == len(b) == 9


@pytest.mark.parametrize("clips, exc", [(5, TypeError), ([[1, 2, 3]], TypeError), ([(1, 2)], ValueError)])
def test_bad_clips(clips, exc):
    o = outline(square)
    with pytest.raises(exc):
        o.apply_tab_gaps(clips)
    assert len(o) == 7


@pytest.mark.parametrize("width, cut", [(2.0, 138.0), (0.0, 140.0), (-2.0, 140.0), (-0.5, 140.0)])
def test_a_tab_never_cuts_a_stretch_twice(width, cut):
    # A negative width leaves no tab; it once cut 2 mm of the outline twice.
    def rect(o):
        o.set_power(1.0)
        o.move_to(0, 0)
        for p in [(40, 0), (40, 30), (0, 30), (0, 0)]:
            o.line_to(*p)
    o = outline(rect)
    o.apply_tab_gaps([(20.0, 0.0, width)])
    assert o.cut_distance() == pytest.approx(cut)


def cut_points(o, power_below=None):
    """Points along every cutting move (every 0.01 mm), or along those cut at a power below `power_below`."""
    import numpy as np
    out, at, power = [], None, 1.0
    for c in cmds(o):
        if c["type"] == "SET_POWER":
            power = c["power"]
        if "end" not in c:
            continue
        e = np.array(c["end"][:2])
        if c["type"] in ("LINE_TO", "BEZIER_TO") and at is not None and (power_below is None or power < power_below):
            t = np.linspace(0, 1, 1000)[:, None]
            if c["type"] == "LINE_TO":
                out.extend(at + (e - at) * t)
            else:
                c1, c2 = np.array(c["control1"][:2]), np.array(c["control2"][:2])
                out.extend((1 - t) ** 3 * at + 3 * (1 - t) ** 2 * t * c1 + 3 * (1 - t) * t ** 2 * c2 + t ** 3 * e)
        at = e
    return out


def overcut_square(shape):
    """The square run on 2 mm past its start along its first edge, as the contour's overcut cuts it."""
    def body(o):
        shape(o)
        if shape is square:
            o.line_to(2, 0, 0)
        else:
            o.bezier_to((2 / 3, 0, 0), (4 / 3, 0, 0), (2, 0, 0))
    return body


# A contour run on past its start (overcut) retraced its first millimetres at full power over a tab placed
# there, and a tab over its start was left only on one side: the part was not held there.
@pytest.mark.parametrize("shape", [square, bezier_square], ids=["lines", "curves"])
@pytest.mark.parametrize("at", [0.0, 1.0])
def test_a_tab_on_the_overcut_stretch_stays_uncut(shape, at):
    o = outline(overcut_square(shape))
    o.apply_tab_gaps([(at, 0.0, 1.0)])
    near = [p for p in cut_points(o) if abs(p[1]) < 1e-9 and abs(p[0] - at) < 0.5 - 1e-6
            or abs(p[0]) < 1e-9 and at == 0.0 and p[1] < 0.5 - 1e-6]
    assert near == []
    # The rest is cut: the far edges and the overcut beyond the tab.
    assert any(abs(p[0] - 1.9) < 1e-3 and abs(p[1]) < 1e-9 for p in cut_points(o))
