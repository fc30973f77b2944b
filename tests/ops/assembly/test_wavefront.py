import math

import pytest

from tolvik.ops.assembly import Assembler
from tolvik.ops.assembly.wavefront import AdaptiveWavefrontSpec, adaptive_wavefronts
from tolvik.ops.part import Part

from .assembly_helpers import commands, near

SQUARE = [(0.0, 0.0), (100.0, 0.0), (100.0, 100.0), (0.0, 100.0)]


def contours(result):
    """Runs of moves, each starting at a MOVE_TO."""
    out = []
    for k, p in commands(result):
        if k == "MOVE_TO":
            out.append([p])
        elif k == "LINE_TO":
            out[-1].append(p)
    return out


def test_square_pocket_from_the_inside_out():
    part = Part.from_polygons(SQUARE)
    r = adaptive_wavefronts(part, z=-1.0)
    c = commands(r)
    assert c[:2] == [("SET_POWER", 1.0), ("SET_FEED_RATE", 1200)]
    runs = contours(r)
    # Seed circles of radius 1, 3, ..., 49, each a closed 64-gon, smallest first.
    seeds = runs[:25]
    assert all(len(s) == 65 and s[0] == s[-1] for s in seeds)
    radii = [max(math.hypot(x - 50, y - 50) for x, y, _ in s) for s in seeds]
    assert all(math.isclose(a, b, abs_tol=0.1) for a, b in zip(radii, range(1, 50, 2)))
    assert near(r.start.pos, (51, 50, -1), 0.1) and r.start.heading == 0.0
    last = runs[-1][:-1] if runs[-1][0] == runs[-1][-1] else runs[-1]  # a closed ring ends on its start
    assert r.end.pos == (*last[-1][:2], -1.0)
    assert all(p[2] == -1.0 for run in runs for p in run)
    # The waves after the seed cut only their new outer front: open runs.
    assert any(run[0] != run[-1] for run in runs[25:])
    assert math.isclose(part.cleared.total_area(), 10000, rel_tol=1e-6)
    moving = sum(1 for k, _ in c if k in ("MOVE_TO", "LINE_TO"))
    assert len(r.trace["events"]) == moving


def test_precision_bounds_every_cut():
    r = adaptive_wavefronts(Part.from_polygons(SQUARE, [[(40, 40), (60, 40), (60, 60), (40, 60)]]), precision=0.5)
    for run in contours(r):
        assert all(math.dist(a[:2], b[:2]) <= 0.5 + 1e-9 for a, b in zip(run, run[1:]))


def test_earlier_clearing_is_kept_and_only_emitted_circles_recorded():
    far = [(200.0, 200.0), (210.0, 200.0), (210.0, 210.0), (200.0, 210.0)]
    part = Part.from_polygons(SQUARE, initial=[far])
    adaptive_wavefronts(part)
    assert any(min(x for x, _ in f) == 200.0 and max(y for _, y in f) == 210.0 for f in part.cleared.fragments())
    # Nothing reaches the tolerance: nothing is emitted, so nothing is recorded either.
    empty = Part.from_polygons(SQUARE)
    r = adaptive_wavefronts(empty, z=2.0, area_tolerance=1e9)
    assert commands(r) == [] and r.start.pos == r.end.pos == (0.0, 0.0, 2.0)
    assert empty.cleared.fragments() == []


@pytest.mark.parametrize("width, step_over", [(6.0, 4.0), (6.0, 3.0), (3.0, 2.0)])
def test_region_narrower_than_a_step_over_is_still_cleared(width, step_over):
    # Only the first seed circle fits, far below the area tolerance: the waves
    # still need a seed, or a pocket the tool fits comes back empty.
    channel = [(0.0, 0.0), (80.0, 0.0), (80.0, width), (0.0, width)]
    part = Part.from_polygons(channel)
    r = adaptive_wavefronts(part, step_over=step_over, z=-1.0)
    points = [p for run in contours(r) for p in run]
    assert points and all(-1e-6 <= x <= 80 + 1e-6 and -1e-6 <= y <= width + 1e-6 for x, y, _ in points)
    assert math.isclose(part.cleared.total_area(), 80.0 * width, rel_tol=0.02)


def test_face_without_boundary():
    r = adaptive_wavefronts(Part())
    assert commands(r) == []
    r = adaptive_wavefronts(Part(), area_tolerance=1e-4)
    (run,) = contours(r)
    assert len(run) == 65 and near(run[0], (0.01, 0, 0))


def test_seed_count_is_capped():
    part = Part.from_polygons(SQUARE)
    with pytest.raises(ValueError, match="wavefront seed circle count exceeds the limit of 10000"):
        adaptive_wavefronts(part, step_over=1e-3)
    assert part.cleared.fragments() == []


def test_profile_report(capfd):
    adaptive_wavefronts(Part.from_polygons(SQUARE), step_over=10.0, profile=True)
    assert "=== PROFILING SUMMARY ===" in capfd.readouterr().out


def test_spec_and_arguments():
    s = AdaptiveWavefrontSpec()
    assert (s.step_over, s.z, s.area_tolerance, s.precision) == (2.0, 0.0, 1.0, 0.0)
    assert s == AdaptiveWavefrontSpec(2, 0, 1, 0) and s != AdaptiveWavefrontSpec(precision=0.5)
    assert AdaptiveWavefrontSpec(float("nan")) != AdaptiveWavefrontSpec(float("nan"))
    assert Assembler(s).spec is s
    for kw, name in [(dict(profile=1), "profile"), (dict(cut_feed_rate=1.5), "cut_feed_rate"),
                     (dict(step_over="2"), "step_over")]:
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            adaptive_wavefronts(Part(), **kw)
