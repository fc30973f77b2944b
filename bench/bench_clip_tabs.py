"""Region clipping beside shapely (GEOS), and holding tabs as a scaling series.

Run: make bench (installs shapely for the comparison), or python bench/bench_clip_tabs.py.
"""
import math
import time

from tolvik.ops import Ops
from tolvik.ops.types import SectionType

try:  # installed by `make bench` only, for the comparison
    import shapely
    from shapely.geometry import MultiLineString, Polygon
except ImportError:
    shapely = None


def best_of(fn, repeat=3):
    best = math.inf
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def circle(cx, cy, r, n, a0=0.0, a1=2 * math.pi):
    return [(cx + r * math.cos(a0 + (a1 - a0) * k / n), cy + r * math.sin(a0 + (a1 - a0) * k / n))
            for k in range(n + 1)]


def crop_region():
    """A wavy 2,000-vertex outline with 10 round holes, as shapely's polygon and as
    one keyhole ring (zero-width bridges along y = 0) for the even-odd ring test."""
    outer = [(100 * (1 + 0.03 * math.sin(13 * t)) * math.cos(t), 100 * (1 + 0.03 * math.sin(13 * t)) * math.sin(t))
             for t in (2 * math.pi * k / 2000 for k in range(2000))]
    xs = [72 - 16 * i for i in range(10)]
    holes = [circle(x, 0, 5, 40)[:-1] for x in xs]
    ring = list(outer) + [outer[0]]
    for x in xs:  # top halves, right to left
        ring += circle(x, 0, 5, 20, 0.0, math.pi)
    for x in reversed(xs):  # bottom halves, left to right
        ring += circle(x, 0, 5, 20, math.pi, 2 * math.pi)
    return Polygon(outer, holes) if shapely else None, [ring]


def outline_job(n_side=70, cell=3.0):
    """Small rounded rectangles, polygons and Bézier blobs on a grid over the region's edge."""
    ops = Ops()
    half = n_side * cell / 2
    k = 0
    for i in range(n_side):
        for j in range(n_side):
            x, y = -half + i * cell, -half + j * cell
            kind = k % 3
            k += 1
            if kind == 0:  # rounded rectangle: 4 lines and 4 arcs
                r, w, h = 0.4, 2.0, 1.6
                ops.move_to(x + r, y)
                ops.line_to(x + w - r, y)
                ops.arc_to(x + w, y + r, 0, r, clockwise=False)
                ops.line_to(x + w, y + h - r)
                ops.arc_to(x + w - r, y + h, -r, 0, clockwise=False)
                ops.line_to(x + r, y + h)
                ops.arc_to(x, y + h - r, 0, -r, clockwise=False)
                ops.line_to(x, y + r)
                ops.arc_to(x + r, y, r, 0, clockwise=False)
            elif kind == 1:  # 40-gon
                pts = circle(x + 1, y + 1, 1.0, 40)
                ops.move_to(*pts[0])
                for p in pts[1:]:
                    ops.line_to(*p)
            else:  # blob of 12 cubics
                pts = circle(x + 1, y + 1, 1.0, 12)
                ops.move_to(*pts[0])
                for a, b in zip(pts, pts[1:]):
                    ops.bezier_to((a[0] + 0.1, a[1] + 0.1, 0), (b[0] + 0.1, b[1] - 0.1, 0), (b[0], b[1], 0))
    return ops


def kept_length(ops):
    total, cur = 0.0, (0.0, 0.0)
    for c in ops.to_dict()["commands"]:
        if "end" not in c:
            continue
        e = c["end"][:2]
        if c["type"] != "MOVE_TO":
            total += math.dist(cur, e)
        cur = e
    return total


def lines_of(ops):
    lines, cur = [], None
    for c in ops.to_dict()["commands"]:
        if "end" not in c:
            continue
        e = c["end"][:2]
        if c["type"] == "LINE_TO":
            lines.append((cur, e))
        cur = e
    return lines


def bench_crop():
    polygon, rings = crop_region()
    job = outline_job()
    segments = sum(1 for c in job.to_dict()["commands"] if c["type"] != "MOVE_TO")
    result = {}

    def ours():
        o = job.copy()
        o.clip_to_regions(rings)
        result["ops"] = o

    t_ours = best_of(ours)
    print(f"clip_to_regions: {segments} segments, region of {len(rings[0])} vertices: {t_ours * 1e3:.0f} ms, "
          f"kept {kept_length(result['ops']):.6f} mm")
    if shapely is None:
        print("  shapely not installed: no comparison")
        return
    flat = job.copy()
    flat.linearize_all()
    mls = MultiLineString(lines_of(flat))
    shapely.prepare(polygon)

    def theirs():
        result["geos"] = shapely.intersection(mls, polygon)

    t_geos = best_of(theirs)
    ours_len, geos_len = kept_length(result["ops"]), result["geos"].length
    print(f"  shapely.intersection of {len(mls.geoms)} lines: {t_geos * 1e3:.0f} ms, kept {geos_len:.6f} mm "
          f"(relative difference {abs(ours_len - geos_len) / geos_len:.1e}); ratio {t_ours / t_geos:.2f}x")


def tab_job(commands):
    ops = Ops()
    ops.ops_section_start(SectionType.VECTOR_OUTLINE, "wp")
    ops.set_power(0.8)
    squares = commands // 5
    side = math.ceil(math.sqrt(squares))
    for k in range(squares):
        x, y = 12.0 * (k % side), 12.0 * (k // side)
        ops.move_to(x, y)
        for p in [(x + 10, y), (x + 10, y + 10), (x, y + 10), (x, y)]:
            ops.line_to(*p)
    ops.ops_section_end(SectionType.VECTOR_OUTLINE)
    return ops, side


def bench_tabs():
    for n_tabs, commands in [(20, 5_000), (200, 5_000), (20, 50_000), (200, 50_000)]:
        job, side = tab_job(commands)
        squares = commands // 5
        clips = [(12.0 * (k * squares // n_tabs % side) + 5, 12.0 * (k * squares // n_tabs // side), 2.0)
                 for k in range(n_tabs)]
        for mode in ("gaps", "power"):
            def run():
                o = job.copy()
                if mode == "gaps":
                    o.apply_tab_gaps(clips)
                else:
                    o.apply_tab_power(clips, 0.2, 0.8)
            print(f"tabs ({mode}): {n_tabs} tabs on {len(job)} commands: {best_of(run) * 1e3:.1f} ms")


if __name__ == "__main__":
    bench_crop()
    bench_tabs()
