"""Preview rendering, scene compilation and the cylinder wrap.

render_ops of a 500 x 300 mm job at 20 px/mm (clamped to 8192 x 6000 px) with
10^5 cut and travel segments (a walk of steps up to 5 mm), beside OpenCV drawing the same segments with
cv2.polylines(..., lineType=cv2.LINE_AA) into a zeroed array of the same size
(both timings include allocating the bitmap). Then render_ops_batch of 16 such
views against rendering them one after another, and scaling series for
compile_scene_3d and transform_to_cylinder with the scene's peak memory against
its float buffers, and the preview of an engraving (the power texture) at 0 and
30 degrees.
"""

import os
import time

import numpy as np

from tolvik.geo.algo.cylindrical import transform_to_cylinder
from tolvik.ops import Ops
from tolvik.ops.convert import ViewSpec
from tolvik.ops.convert.view import render_ops, render_ops_batch

W_MM, H_MM, PPM = 500.0, 300.0, 20.0
LUT = [(0, 0, v, 255) for v in range(256)]


def job(n_segments, rng):
    """Alternating travel and cut moves, half of the segments each: a walk of
    steps up to 5 mm folded into the job area, like the short moves of a real job."""
    steps = rng.uniform(-5.0, 5.0, (n_segments + 1, 2))
    walk = np.cumsum(steps, axis=0) + (W_MM / 2, H_MM / 2)
    size = np.array([W_MM, H_MM])
    folded = np.abs(np.mod(walk, 2 * size) - size)  # reflect at the borders
    pts = size - folded
    ops = Ops()
    ops.set_power(1.0)
    ops.move_to(*pts[0])
    for k in range(1, n_segments + 1):
        (ops.line_to if k % 2 else ops.move_to)(*pts[k])
    return ops, pts


def best(f, repeat=3):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def peak_rss_reset():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def peak_rss():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def rss():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def bench_render(rng):
    import cv2

    n = 100_000
    ops, pts = job(n, rng)
    spec = ViewSpec((PPM, PPM), (0.0, 0.0, W_MM, H_MM), (0, 0, 255, 255), (128, 128, 128, 255),
                    (0, 128, 0, 255), LUT, LUT)
    r = render_ops(ops, spec)
    h, w, _ = r.bitmap.shape
    sx, sy = r.effective_ppm
    shift = 4
    px = np.column_stack([pts[:, 0] * sx, (H_MM - pts[:, 1]) * sy]) * (1 << shift)
    px = px.round().astype(np.int32)
    lines = [px[k:k + 2] for k in range(n)]

    def opencv():
        img = np.zeros((h, w, 4), np.uint8)
        cv2.polylines(img, lines, False, (0, 0, 255, 255), 1, cv2.LINE_AA, shift)

    t_ours = best(lambda: render_ops(ops, spec))
    t_cv = best(opencv)
    print(f"render_ops {w} x {h} px, {n} segments: tolvik {t_ours * 1e3:.0f} ms, "
          f"OpenCV polylines LINE_AA {t_cv * 1e3:.0f} ms, ratio {t_ours / t_cv:.2f}x (target <= 1.5x)")

    items = [(ops, spec)] * 16
    t_batch = best(lambda: render_ops_batch(items), repeat=2)
    t_serial = best(lambda: [render_ops(o, s) for o, s in items], repeat=1)
    print(f"render_ops_batch of 16 views: {t_batch:.2f} s against {t_serial:.2f} s one by one, "
          f"speed-up {t_serial / t_batch:.1f}x on {os.cpu_count()} cores")


def scene_buffers_bytes(scene):
    total = 0
    for g in scene.groups:
        for name in ("powered_verts", "powered_attrib", "travel_verts", "zero_power_verts", "overlay_positions",
                     "overlay_attrib"):
            total += getattr(g, name).uncompressed_size
        for name in ("powered_cmd_offsets", "travel_cmd_offsets", "overlay_cmd_offsets"):
            total += getattr(g, name).nbytes
    return total


def bench_scene(rng):
    identity = [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]
    prev = None
    for n in (100_000, 1_000_000):
        ops, _ = job(n, rng)
        base = rss()
        peak_rss_reset()
        t = time.perf_counter()
        scene = ops.compile_scene_3d(identity, {})
        dt = time.perf_counter() - t
        grown = peak_rss() - base
        floats = scene_buffers_bytes(scene)
        note = f", x{dt / prev:.1f} time for x10 work" if prev else ""
        print(f"compile_scene_3d {n} segments: {dt * 1e3:.0f} ms{note}; peak memory {grown / 2**20:.1f} MiB "
              f"against {floats / 2**20:.1f} MiB of float buffers ({grown / floats:.2f}x)")
        prev = dt
        del scene, ops


def bench_cylinder(rng):
    prev = None
    for n in (100_000, 1_000_000):
        verts = np.empty((2 * n, 3), np.float32)
        verts[:, 0] = rng.uniform(0, 100, 2 * n)
        verts[:, 1] = rng.uniform(0, 30, 2 * n)  # degrees: a few sub-segments each
        verts[:, 2] = 0.0
        dt = best(lambda: transform_to_cylinder(verts, 50.0, None, True), repeat=2)
        subs = transform_to_cylinder(verts, 50.0, None, True)[2][-1]
        note = f", x{dt / prev:.1f} time for x10 work" if prev else ""
        print(f"transform_to_cylinder {n} segments -> {subs} sub-segments: {dt * 1e3:.0f} ms{note}")
        prev = dt


def bench_engraving(rng):
    """The texture road: a power-modulated photo of 600 x 400 px at 10 px/mm scanned at 0 and 30 degrees,
    previewed at 10 and 25 px/mm (one texel per pixel, and each byte over several texels)."""
    from tolvik.ops.assembly.raster import raster
    from tolvik.ops.part import Part

    h, w = 400, 600
    y, x = np.mgrid[0:h, 0:w]
    gray = np.clip(255.0 * x / (w - 1) * (0.75 + 0.25 * np.cos(y / 9.0)) + rng.normal(0, 8, (h, w)), 0, 255)
    part = Part(size_mm=(w / 10.0, h / 10.0), pixels_per_mm=(10.0, 10.0))
    part.image = gray.astype(np.uint8)
    for angle in (0.0, 30.0):
        ops = raster(part, alpha=np.full((h, w), 255, np.uint8), mode="power_modulated", line_interval_mm=0.1,
                     sample_interval_mm=0.1, num_power_levels=256, step_power=1.0, angle=angle).ops
        for ppm in (10.0, 25.0):
            spec = ViewSpec((ppm, ppm), (0.0, 0.0, w / 10.0, h / 10.0), (0, 0, 255, 255), (128, 128, 128, 255),
                            (0, 128, 0, 255), LUT, LUT, False)
            t = best(lambda: render_ops(ops, spec))
            print(f"render_ops of an engraving at {angle:g} deg, {ops.count_scanline()} scan lines, "
                  f"{ppm:g} px/mm: {t * 1e3:.0f} ms")


def main():
    rng = np.random.default_rng(7)
    bench_engraving(rng)
    try:
        import cv2  # noqa: F401
        bench_render(rng)
    except ImportError:
        print("render_ops: OpenCV (opencv-python-headless) is not installed; skipped")
    bench_scene(rng)
    bench_cylinder(rng)


if __name__ == "__main__":
    main()
