"""A host that gives power and feed as a State on the moves (set_state_on_moving)
keeps them through every transform that rebuilds those moves."""

import re
import warnings

import pytest

from tolvik.ops import Ops
from tolvik.ops.convert import GcodeDialectSpec
from tolvik.ops.state import State
from tolvik.ops.types import CommandType, RasterMode, SectionType

LASER = {"default_head_uid": "h", "heads": [{"uid": "h", "tool_number": 1, "max_power": 1000}]}
BEZIER_TOP = (68.125, 23.75)  # the midpoint of the second contour's curve


def job():
    """A 40 x 30 square, a contour of a line, an arc and a curve, and a line
    over part of the square's edge, cut at power 0.8 and 1200 mm/min given
    only as attached states."""
    o = Ops()
    o.ops_section_start(SectionType.VECTOR_OUTLINE, "wp")
    o.move_to(0, 0)
    for p in [(40, 0), (40, 30), (0, 30), (0, 0)]:
        o.line_to(*p)
    o.move_to(60, 0)
    o.line_to(80, 0)
    o.arc_to(80, 20, 0, 10, clockwise=False)
    o.bezier_to((70, 25, 0), (65, 25, 0), (60, 20, 0))
    o.line_to(60, 0)
    o.move_to(30, 30)  # half over the square's top edge, for line merging
    o.line_to(50, 30)
    o.ops_section_end(SectionType.VECTOR_OUTLINE)
    o.set_state_on_moving(State(power=0.8, feed_rate=1200))
    return o


def rejoined(parts):
    out = Ops()
    for p in parts:
        out.extend(p)
    return out


def in_place(method, *args):
    def run(o):
        getattr(o, method)(*args)
        return o

    return run


TABS = [(20, 0, 2), (*BEZIER_TOP, 2)]
CLIP = [[(-5, -5), (100, -5), (100, 15), (-5, 15)]]

TRANSFORMS = {
    "tab_gaps": in_place("apply_tab_gaps", TABS),
    "tab_power": in_place("apply_tab_power", TABS, 0.2, 0.8),
    "lead_in_out": in_place("apply_lead_in_out", 2.0, 2.0),
    "multipass": in_place("apply_multipass", 3, 0.5),
    "drag_knife": in_place("apply_drag_knife", 0.25, 30.0),
    "tangential_knife": in_place("apply_tangential_knife", 20.0, 1.0, 5.0),
    "merge_lines": in_place("merge_overlapping_lines", 0.1),
    "linearize_all": in_place("linearize_all"),
    "linearize_arcs": in_place("linearize_arcs"),
    "linearize_curves": in_place("linearize_curves"),
    "smooth": in_place("smooth", 3, 45.0),
    "optimize_travel": in_place("optimize_travel"),
    "clip_to_regions": in_place("clip_ops_to_regions", CLIP),
    "subtract_regions": in_place("subtract_regions", CLIP),
    "clip_at": in_place("clip_at", 40, 15, 2),
    "clip_rect": lambda o: o.clip_rect((-5, -5, 100, 15)),
    "rotate": in_place("rotate", 30.0, 0.0, 0.0),
    "flip": lambda o: o.flip_ops(),
    "split_into_subpaths": lambda o: rejoined(o.split_into_subpaths()),
    "split_at_sections": lambda o: rejoined(o.split_at(CommandType.OPS_SECTION_START)),
}


def encode(o):
    # A cut with no feed in force warns; here that is a lost state.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return o.to_gcode(GcodeDialectSpec(), LASER)["text"]


def cuts_keep_state(o):
    states = [o.state(i) for i in range(len(o)) if o.is_cutting(i)]
    return bool(states) and all(s is not None and (s.power, s.feed_rate) == (0.8, 1200) for s in states)


@pytest.mark.parametrize("transform", TRANSFORMS.values(), ids=TRANSFORMS.keys())
def test_attached_power_and_feed_reach_the_program(transform):
    out = transform(job())
    text = encode(out)
    assert "M4 S800" in text
    assert "F1200" in text
    assert not re.search(r"F0\b", text)
    assert cuts_keep_state(out)


def raster(body):
    o = Ops()
    o.ops_section_start(SectionType.RASTER_FILL, "wp", raster_mode=RasterMode.DITHER)
    body(o)
    o.ops_section_end(SectionType.RASTER_FILL, raster_mode=RasterMode.DITHER)
    o.set_state_on_moving(State(power=0.8, feed_rate=1200))
    return o


def scan_lines(o):
    o.move_to(0, 0)
    o.scan_to(10, 0, 0, bytes([0, 255, 255, 0]))
    o.move_to(10, 0.1)
    o.scan_to(0, 0.1, 0, bytes([255, 0, 255, 255]))


def line_rows(o):
    for y, xs in [(0, (0, 4, 10)), (0.1, (10, 6, 0))]:
        o.move_to(xs[0], y)
        for x in xs[1:]:
            o.line_to(x, y)


@pytest.mark.parametrize("body", [scan_lines, line_rows], ids=["scan_lines", "line_rows"])
@pytest.mark.parametrize("method, args", [("apply_overscan", (2.0,)), ("apply_bidir_scan_offset", (0.05,))],
                         ids=["overscan", "bidir_scan_offset"])
def test_raster_lines_keep_their_attached_state(body, method, args):
    o = raster(body)
    getattr(o, method)(*args)
    text = encode(o)
    assert "F1200" in text and not re.search(r"F0\b", text)
    assert cuts_keep_state(o)
