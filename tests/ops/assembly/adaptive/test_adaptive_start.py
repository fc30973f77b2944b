"""The tool reaches depth over cleared ground and enters the stock by cutting.

Checked with shapely against the seed, independently of tolvik's polygon code:
the tool disk where the run arrives at depth lies inside the seed, and the fresh
area of the first cutting move (what its swept disk takes beyond the seed) stays
within the stepper's engagement limits.
"""

import math

import pytest
from shapely.geometry import LineString, Point, Polygon

from tolvik.ops.assembly.adaptive import adaptive_clearing, target_area_per_distance
from tolvik.ops.part import Part

STEP = 0.6


def circle(cx, cy, r, n=32):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def band(a, b, half_width):
    return list(LineString([a, b]).buffer(half_width, 16).exterior.coords)[:-1]


def full_slot(r, s):
    """The fresh area of a straight step of length s in a full slot."""
    return math.pi * r * r - 2 * r * r * math.acos(min(1.0, s / (2 * r))) + s / 2 * math.sqrt(4 * r * r - s * s)


def first_move(outline, seed, r, step_over, direction, islands=(), start=None):
    part = Part.from_polygons(outline, islands=list(islands), initial=[seed])
    res = adaptive_clearing(part, tool_radius=r, step_over=step_over, cut_direction=direction, start_pos=start)
    moves = [c for c in res.ops.to_dict()["commands"] if "end" in c]
    arrive, cut = moves[0], moves[1]
    assert arrive["type"] == "MOVE_TO" and cut["type"] == "LINE_TO"
    assert arrive["end"][2] == cut["end"][2] == -5.0
    return tuple(arrive["end"][:2]), tuple(cut["end"][:2])


def disk_in_seed(p, r, seed):
    # Half a percent of slack for a seed polygon inscribed in a circle.
    return Point(p).buffer(0.995 * r, 64).difference(seed).area < 1e-6


def fresh_per_mm(a, b, r, seed):
    return LineString([a, b]).buffer(r, 64).difference(seed).area / math.dist(a, b)


@pytest.mark.parametrize(
    "outline, islands, seed, r, step_over, direction",
    [
        (box(0, 0, 40, 30), [], circle(20, 15, 4), 3.0, 1.5, "ccw"),
        (box(0, 0, 40, 30), [], circle(20, 15, 4), 3.0, 1.5, "cw"),
        (box(0, 0, 40, 30), [], circle(20, 15, 8, 64), 3.0, 2.0, "ccw"),
        (box(0, 0, 40, 30), [], circle(20, 15, 6), 5.0, 0.5, "ccw"),
        (box(0, 0, 60, 30), [], band((10, 15), (40, 15), 3.5), 3.0, 1.5, "ccw"),
        (box(0, 0, 60, 40), [circle(40, 20, 6, 48)[::-1]], circle(15, 20, 4), 3.0, 1.0, "cw"),
    ],
)
def test_run_starts_inside_the_seed_and_bites_within_the_limits(outline, islands, seed, r, step_over, direction):
    start, end = first_move(outline, seed, r, step_over, direction, islands)
    seed_area = Polygon(seed)
    assert disk_in_seed(start, r, seed_area)
    fresh = fresh_per_mm(start, end, r, seed_area)
    assert 0.0 < fresh <= 0.95 * full_slot(r, STEP) / STEP
    # In practice the first step already cuts about the target.
    assert fresh < 1.5 * target_area_per_distance(r, step_over, STEP)


@pytest.mark.parametrize(
    "r, seed_radius",
    [
        (3.0, 3.0),
        # A seed far smaller than the tool (a helix of a few tenths where the
        # tool barely fits): it is no coarser than the frontier's simplification.
        (10.0, 0.2),
        (14.7, 0.1),
    ],
)
def test_seed_no_larger_than_the_tool_is_left_by_a_slot_from_its_centre(r, seed_radius):
    # The plunge disk itself leaves no room to turn out within the limits: the
    # tool starts where it went down and slots out, a feed move, never a
    # travel onto stock.
    seed = circle(20, 15, seed_radius, 64)
    start, end = first_move(box(0, 0, 40, 30), seed, r, 1.5, "ccw")
    assert start == pytest.approx((20.0, 15.0), abs=0.05)
    if seed_radius >= r:
        assert disk_in_seed(start, r, Polygon(seed))
    # Full slot engagement, plus the sliver between the tool's circle and the seed polygon.
    sliver = (math.pi * r * r - Polygon(seed).area) / math.dist(start, end)
    assert fresh_per_mm(start, end, r, Polygon(seed)) <= 2 * r + sliver


@pytest.mark.parametrize(
    "outline, seed, r, start, over_stock",
    [
        # 0.2 mm too near the wall of a wide pocket, its disk on stock far from the seed: it went straight down
        # at the wall, took no step and left by a travel; it goes down by a helix off the wall.
        (box(0, 0, 40, 30), band((5, 15), (35, 15), 3.2), 3.0, (20.0, 2.8), True),
        # A channel with 0.02 mm of room, the start 0.21 mm off its centre-line (the far end of a
        # passage drawn off the line the tool centre may take).
        (box(0, 0, 60, 12.04), band((5, 6.02), (55, 6.02), 6.02), 6.0, (30.0, 6.23), False),
    ],
)
def test_a_start_where_the_tool_does_not_fit_goes_down_where_it_does(outline, seed, r, start, over_stock):
    part = Part.from_polygons(outline, initial=[seed])
    res = adaptive_clearing(part, tool_radius=r, step_over=1.0, start_pos=start)
    pocket = Polygon(outline)
    moves = [c for c in res.ops.to_dict()["commands"] if "end" in c]
    assert moves, "nothing written"
    walls = pocket.exterior
    for c in moves:
        p = Point(c["end"][:2])
        assert pocket.contains(p) and walls.distance(p) > r - 0.05, c
    if not over_stock:
        assert math.dist(moves[0]["end"][:2], start) < 0.25
        return
    down = next(i for i, c in enumerate(moves) if c["end"][2] < 0.0)
    arrive = next(c for c in moves[down:] if c["type"] == "MOVE_TO")
    assert moves[down]["type"] == "LINE_TO" and math.dist(arrive["end"][:2], start) < r


def test_a_start_beside_where_the_tool_fits_over_cleared_ground_goes_down_there():
    # The step before (a passage's slot) left the tool 0.3 mm past the edge of the area where this run's
    # tool centre may stand, its disk in cleared ground; the nearest point where the tool fits is not
    # cleared under the disk. Going down there landed the tool on 0.18 mm2 of stock (the letters "Hij_" in a
    # serif font with a 2 mm tool); it goes down where the step before left it and feeds over.
    seed = circle(2.7, 15, 3.05, 64)
    start, cut = first_move(box(0, 0, 40, 30), seed, 3.0, 1.5, "ccw", start=(2.7, 15.0))
    assert start == pytest.approx((2.7, 15.0)) and disk_in_seed(start, 3.0, Polygon(seed))
    assert cut == pytest.approx((3.003, 15.0))


def test_a_start_over_stock_with_no_cleared_ground_beside_it_is_gone_down_to_by_a_helix():
    # A seed nowhere wide enough for the tool disk and with its centroid off it (a thin L of cleared ground):
    # no start inside it, no slot out of it, no cleared ground to feed over from. The run starts on its edge
    # over stock, and goes down there by a helix inside the tool-centre area, not straight onto the stock.
    r, seed = 3.0, Polygon([(10, 9), (41, 9), (41, 40), (39, 40), (39, 11), (10, 11)])
    part = Part.from_polygons(box(0, 0, 60, 60), initial=[list(seed.exterior.coords)[:-1]])
    res = adaptive_clearing(part, tool_radius=r, step_over=1.5)
    moves = [c for c in res.ops.to_dict()["commands"] if "end" in c]
    down = next(i for i, c in enumerate(moves) if c["end"][2] < 0.0)
    arrive = next(i for i in range(down, len(moves)) if moves[i]["type"] == "MOVE_TO")
    helix = [c["end"] for c in moves[down - 1:arrive]]
    start = moves[arrive]["end"]
    assert start[2] == -5.0 and Polygon(box(r, r, 60 - r, 60 - r)).contains(Point(start[:2]))
    # Round the start, a little under the tool's radius off it, sideways at every move as it goes down.
    assert all(c["type"] == "LINE_TO" for c in moves[down:arrive])
    assert all(0.2 * r < math.dist(p[:2], start[:2]) <= 0.8 * r + 1e-6 for p in helix)
    assert all(math.dist(a[:2], b[:2]) > 1e-3 for a, b in zip(helix, helix[1:]))
    assert helix[0][2] > 0.0 and helix[-1][2] == -5.0
    # The disk where the tool arrives at depth lies in what the helix swept.
    swept = LineString([p[:2] for p in helix]).buffer(r, 64)
    assert Point(start[:2]).buffer(0.99 * r, 64).difference(swept).area < 1e-6
    assert part.cleared.total_area() > 0.95 * 60 * 60
