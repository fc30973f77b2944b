import math

import pytest

from tolvik.ops.feature.narrow import analyze_pocket

from .feature_shapes import dumbbell, rect


def test_wide_pocket_has_no_passages():
    assert analyze_pocket(rect(0, 0, 40, 40)) == []


@pytest.mark.parametrize(
    "width, cls, min_width",
    [(7.0, "narrow", 6.51), (6.3, "slot", 6.01), (5.0, "unreachable", 3.0)],
)
def test_closed_strip_keeps_the_class_width(width, cls, min_width):
    # The whole strip is the passage: no edge opens onto a wider area.
    (passage,) = analyze_pocket(rect(0, 0, 100, width))
    polygon, got_cls, got_width, entry = passage
    assert (got_cls, entry) == (cls, [])
    assert got_width == pytest.approx(min_width)
    assert all(isinstance(p, tuple) and len(p) == 2 for p in polygon)


@pytest.mark.parametrize("width, cls", [(7.0, "narrow"), (6.3, "slot"), (5.0, "unreachable")])
def test_channel_between_chambers_is_measured_between_its_walls(width, cls):
    records = analyze_pocket(dumbbell(width))
    polygon, got_cls, got_width, entry = records[0]
    assert got_cls == cls
    assert got_width == pytest.approx(width)
    # Both open ends of the channel are entry edges, the walls are not.
    assert len(entry) == 2 and entry == sorted(entry)
    for i in entry:
        (ax, ay), (bx, by) = polygon[i], polygon[(i + 1) % len(polygon)]
        assert ax == pytest.approx(bx) and abs(ay - by) == pytest.approx(width)


def test_dead_end_has_a_single_wall_and_zero_width():
    finger = [(0, 0), (40, 0), (40, 40), (23, 40), (23, 60), (17, 60), (17, 40), (0, 40)]
    (record,) = analyze_pocket(finger)
    assert record[2] == 0.0 and len(record[3]) == 1


def test_widest_passage_first():
    # Channels of 4.0 (met first along the boundary) and 5.5 mm between three chambers.
    ring = [(0, 0), (30, 0), (30, 13), (50, 13), (50, 0), (80, 0), (80, 12.25), (100, 12.25), (100, 0), (130, 0),
            (130, 30), (100, 30), (100, 17.75), (80, 17.75), (80, 30), (50, 30), (50, 17), (30, 17), (30, 30),
            (0, 30)]
    widths = [r[2] for r in analyze_pocket(ring)]
    assert widths[:2] == pytest.approx([5.5, 4.0])
    assert widths == sorted(widths, reverse=True)


def test_min_slot_width_not_above_zero_means_the_tool_diameter():
    ring = rect(0, 0, 100, 5.0)
    expected = analyze_pocket(ring, tool_radius=3.0)
    assert expected[0][1] == "unreachable"
    for value in (None, 0.0, -1.0, math.nan, 6.0):
        assert analyze_pocket(ring, None, 3.0, 0.5, value) == expected
    assert analyze_pocket(ring, min_slot_width=4.0)[0][1] == "slot"


@pytest.mark.parametrize(
    "tool_radius, message",
    [(0.0, "must be positive and finite, got 0"), (-1.0, "must be positive and finite, got -1"),
     (math.nan, "must be positive and finite, got nan"), (math.inf, "must be positive and finite, got inf"),
     (-math.inf, "must be positive and finite, got -inf"), (1e308, "must lie within ±1e+11 mm, got 1e+308")],
)
def test_tool_radius_without_a_width_is_refused(tool_radius, message):
    # The analysis's own width ("max_width must be positive") is no argument of this function.
    with pytest.raises(ValueError) as e:
        analyze_pocket(rect(0, 0, 10, 10), tool_radius=tool_radius)
    assert e.value.args == ("tool_radius " + message,)


@pytest.mark.parametrize("polygon", [[], [(0, 0), (1, 1)]])
def test_too_few_vertices_is_refused(polygon):
    with pytest.raises(ValueError, match=f"^polygon must have at least 3 vertices, got {len(polygon)}$"):
        analyze_pocket(polygon)


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"polygon": [[0, 0], [1, None], [1, 1]]}, "polygon"),
        ({"polygon": [(0, 0, 0), (1, 0, 0), (1, 1, 0)]}, "polygon"),
        ({"polygon": None}, "polygon"),
        ({"polygon": rect(0, 0, 1, 1), "holes": 3}, "holes"),
        ({"polygon": rect(0, 0, 1, 1), "holes": "ab"}, "holes"),
        ({"polygon": rect(0, 0, 1, 1), "tool_radius": "3"}, "tool_radius"),
        ({"polygon": rect(0, 0, 1, 1), "tool_radius": None}, "tool_radius"),
        ({"polygon": rect(0, 0, 1, 1), "min_slot_width": "x"}, "min_slot_width"),
    ],
)
def test_bad_arguments_name_the_parameter(kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        analyze_pocket(**kwargs)
