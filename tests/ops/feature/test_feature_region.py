import math
import time

import pytest

from tolvik.ops.feature.narrow import analyze_pocket
from tolvik.ops.feature.region import find_regions

from .feature_shapes import dumbbell, rect, ring_distance, signed_area


def test_pocket_without_passages_is_one_region_with_the_islands_as_holes():
    boundary, island = rect(0, 0, 10, 10), rect(4, 4, 6, 6)
    (region,) = find_regions(boundary, [island], tool_radius=1.0)
    polygon, area, entry_pt, r_max = region
    assert sorted(polygon) == sorted(boundary)
    assert signed_area(polygon) > 0
    assert area == 100.0
    # The inscribed circle avoids the island: a corner circle touching two walls and the
    # island's corner has radius 4 * sqrt(2) / (1 + sqrt(2)); the pole is found to 0.1.
    assert r_max == pytest.approx(min(ring_distance(entry_pt, boundary), ring_distance(entry_pt, island)))
    assert 4 * math.sqrt(2) / (1 + math.sqrt(2)) - 0.1 < r_max <= 4 * math.sqrt(2) / (1 + math.sqrt(2)) + 1e-9


@pytest.mark.parametrize("mirrored", [False, True])
def test_chambers_split_by_a_channel_come_largest_first(mirrored):
    regions = find_regions(dumbbell(6.3, mirrored))
    assert [round(r[1], -1) for r in regions] == [1600, 380]
    big, small = regions
    assert big[3] == pytest.approx(20, abs=0.2) and small[3] == pytest.approx(10, abs=0.2)
    # The channel (x 40..60 on the unmirrored shape) belongs to neither region.
    channel_mid = (50.0 if not mirrored else 30.0, 20.0)
    for polygon, *_ in regions:
        xs = [x for x, _ in polygon]
        assert not (min(xs) < channel_mid[0] < max(xs))


def test_regions_keep_clear_of_the_grown_passages():
    boundary = dumbbell(6.3)
    passages = [p[0] for p in analyze_pocket(boundary)]
    for polygon, *_ in find_regions(boundary):
        gap = min(ring_distance(v, p) for v in polygon for p in passages)
        assert gap == pytest.approx(0.1, abs=1e-3)


@pytest.mark.parametrize(
    "boundary, islands, tool_radius",
    [
        (rect(0, 0, 100, 7), None, 3.0),  # narrow everywhere
        (rect(0, 0, 40, 40), None, 21.0),  # the whole square is a passage for this tool
        (rect(0, 0, 40, 40), [rect(5, 5, 35, 35)], 3.0),  # only a frame around the island
        ([(0, 0), (1, 1)], None, 3.0),
        (rect(0, 0, 40, 40), None, 0.0),
        (rect(0, 0, 40, 40), None, -2.0),
        (rect(0, 0, 40, 40), None, math.nan),
        (rect(0, 0, 40, 40), None, math.inf),
    ],
)
def test_no_region(boundary, islands, tool_radius):
    assert find_regions(boundary, islands, tool_radius) == []


@pytest.mark.parametrize("tolerance", [math.nan, math.inf])
def test_non_finite_tolerance_gives_no_region(tolerance):
    assert find_regions(dumbbell(6.3), None, 3.0, tolerance) == []


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"boundary": [[0, 0], [1, None], [1, 1]]}, "boundary"),
        ({"boundary": rect(0, 0, 1, 1), "islands": [[(0, 0, 1)]]}, "islands"),
        ({"boundary": rect(0, 0, 1, 1), "tolerance": None}, "tolerance"),
    ],
)
def test_bad_arguments_name_the_parameter(kwargs, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': "):
        find_regions(**kwargs)


def test_long_strip_narrower_than_the_tool_is_no_region_in_near_linear_time():
    # A 1.1 mm strip 30 m long is one passage; its union took 53 s before the pieces were united in a tree.
    start = time.process_time()
    assert find_regions(rect(0, 0, 30000, 1.1), None, 3.0, 0.5) == []
    assert time.process_time() - start < 5.0


@pytest.mark.parametrize("name", ["tool_radius", "tolerance", "min_slot_width"])
def test_lengths_beyond_the_polygon_grid_are_refused_by_name(name):
    kwargs = {"tool_radius": 3.0, "tolerance": 0.5, name: 1e300}
    with pytest.raises(ValueError, match=f"^{name} must lie within"):
        analyze_pocket(dumbbell(4.0), None, **kwargs)
    if name != "min_slot_width":
        with pytest.raises(ValueError, match=f"^{name} must lie within"):
            find_regions(dumbbell(4.0), None, **kwargs)
