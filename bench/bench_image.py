"""Raster image operations on a 4,000 x 4,000 photo beside their usual peers.

Peers (Pillow, OpenCV headless) are installed here, for the benchmark only.
Ratios are tolvik / peer: below 1 is faster. The scan-line series runs each
size in a fresh interpreter so that its peak memory can be read.

Run: PYTHONPATH=<build>/python python bench/bench_image.py
"""

import json
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np


def ensure_peers():
    try:
        import cv2  # noqa: F401
        import PIL  # noqa: F401
    except ImportError:
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--only-binary", ":all:", "pillow",
                        "opencv-python-headless"], check=True)


def best_of(fn, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def row(name, ours, theirs):
    print(f"  {name:<54} {ours * 1e3:9.1f} ms   peer {theirs * 1e3:9.1f} ms   ratio {ours / theirs:5.2f}")


def photo(n, seed=7):
    """A smooth photo-like gray image with texture and noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:n, 0:n].astype(np.float32) / n
    img = 128 + 70 * np.sin(6 * x + 3 * y) * np.cos(5 * y) + 40 * np.sin(40 * x * y)
    img += rng.normal(0, 12, (n, n)).astype(np.float32)
    return np.clip(img, 0, 255).astype(np.uint8)


def pixels(n):
    from tolvik.image import convert, dither, preprocess, srgb
    import cv2
    from PIL import Image

    gray = photo(n)
    print(f"pixel operations on a {n} x {n} photo")

    pil = Image.fromarray(gray)
    row("Floyd-Steinberg (Pillow convert('1'))", best_of(lambda: dither.apply_floyd_steinberg_dither(gray, False)),
        best_of(lambda: pil.convert("1")))
    row("Otsu binarisation (cv2.threshold OTSU)", best_of(lambda: preprocess.grayscale_to_binary(gray)),
        best_of(lambda: cv2.threshold(gray, 0, 1, cv2.THRESH_BINARY_INV + cv2.THRESH_OTSU)))
    binary = preprocess.grayscale_to_binary(gray)
    row("8-connected component areas (connectedComponentsWithStats)",
        best_of(lambda: preprocess.get_component_areas(binary)),
        best_of(lambda: cv2.connectedComponentsWithStats(binary, connectivity=8)))
    ours = sorted(preprocess.get_component_areas(binary))
    theirs = sorted(cv2.connectedComponentsWithStats(binary, connectivity=8)[2][1:, cv2.CC_STAT_AREA].tolist())
    assert ours == theirs

    lut = srgb.srgb_to_linear(np.arange(256, dtype=np.uint8))
    row("sRGB to linear (numpy lookup table)", best_of(lambda: srgb.srgb_to_linear(gray)), best_of(lambda: lut[gray]))
    linear = lut[gray]
    enc = srgb.linear_to_srgb(np.arange(32769, dtype=np.float32) / 32768)
    row("linear to sRGB (numpy lookup table)", best_of(lambda: srgb.linear_to_srgb(linear)),
        best_of(lambda: enc[np.rint(np.clip(linear, 0, 1) * 32768).astype(np.intp)]))

    bgra = np.empty((n, n, 4), np.uint8)
    bgra[..., :3] = gray[..., None]
    bgra[..., 3] = 255
    flat = bgra.reshape(-1)

    def numpy_gray():
        lin = lut[bgra[..., :3]]
        y = (0.2989 * lin[..., 2] + 0.587 * lin[..., 1]) + 0.114 * lin[..., 0]
        return enc[np.rint(np.clip(y, 0, 1) * 32768).astype(np.intp)]

    row("BGRA to grayscale (numpy lookup tables)", best_of(lambda: convert.rgba_to_grayscale(flat, n, n, n)),
        best_of(numpy_gray))


def compositing():
    from tolvik.image.composite import composite_views_into

    rng = np.random.default_rng(3)
    h, w = 2160, 3840
    views = []
    for k in range(4):
        src = rng.integers(0, 256, (1080, 1920, 4), dtype=np.uint8)
        src[..., :3] = np.minimum(src[..., :3], src[..., 3:4])  # premultiplied
        views.append((src, float(1920 * (k % 2)), float(1080 * (k // 2)), 1.0, 1.0))
    target = np.zeros((h, w, 4), np.uint8)

    def numpy_over():
        out = np.zeros((h, w, 4), np.uint16)
        for src, x, y, _, _ in views:
            x, y = int(x), int(y)
            t = out[y:y + 1080, x:x + 1920]
            a = src[..., 3:4].astype(np.uint16)
            t[:] = src + (t * (255 - a) + 127) // 255
        return out.astype(np.uint8)

    print("compositing four 1920 x 1080 views into a 3840 x 2160 canvas")
    row("composite_views_into (numpy premultiplied over)", best_of(lambda: composite_views_into(target, views)),
        best_of(numpy_over))


# One size in a fresh interpreter: the image is loaded from disk so that the
# peak resident size over the loaded state is what the scan lines and their
# power rows cost (the result included).
SCAN_CHILD = r"""
import json, sys, time
import numpy as np


def hwm_kb():
    # VmHWM starts afresh with the new image; ru_maxrss would keep the parent's peak.
    with open("/proc/self/status") as f:
        return int(next(l for l in f if l.startswith("VmHWM:")).split()[1])


from tolvik.image import scan
gray = np.load(sys.argv[1])
n = gray.shape[0]
lut = np.round((1.0 - np.arange(256) / 255.0) * 255).astype(np.uint8)
base = hwm_kb()
t0 = time.perf_counter()
lines = scan.generate_scan_lines((0, n - 1, 0, n - 1), (n, n), (10.0, 10.0), 0.1)
t_lines = time.perf_counter() - t0
powers = []
for line in lines:
    px = np.array(line.pixels, dtype=np.intp)
    powers.append(lut[gray[px[:, 1], px[:, 0]]].tobytes())
t = time.perf_counter() - t0
peak = hwm_kb() - base
print(json.dumps({"time": t, "lines_time": t_lines, "peak_kb": peak, "lines": len(lines),
                  "pixels": sum(map(len, powers))}))
"""


def scan_series():
    print("scan lines plus power values over the whole image, 10 px/mm, 0.1 mm interval")
    print("  (lines: generate_scan_lines alone; total adds reading each line's pixels and sampling its powers)")
    prev = None
    with tempfile.TemporaryDirectory() as tmp:
        for n in (400, 1265, 4000):
            path = pathlib.Path(tmp) / f"photo{n}.npy"
            np.save(path, photo(n))
            out = subprocess.run([sys.executable, "-c", SCAN_CHILD, str(path)], check=True, capture_output=True,
                                 text=True).stdout
            r = json.loads(out)
            scale = f"   x{r['lines_time'] / prev:5.1f} lines time for x10 pixels" if prev else ""
            print(f"  {n:5d} x {n:<5d} {r['lines']:5d} lines {r['pixels'] / 1e6:5.1f} M px   lines "
                  f"{r['lines_time'] * 1e3:7.1f} ms  total {r['time'] * 1e3:7.1f} ms   peak +{r['peak_kb'] / 1e3:6.1f} MB "
                  f"(image {n * n / 1e6:5.1f} MB){scale}")
            prev = r["lines_time"]


def brush_series():
    """rasterize_scanlines of an engraving with growing brushes, beside drawing the thin map (radius 0) and OpenCV
    dilating it with the same square; the cost of a brush must not grow with its size. A brush past the map's size
    has no peer (OpenCV's kernel would be the brush)."""
    import cv2
    from tolvik.image import rasterize_scanlines
    from tolvik.ops.assembly.raster import raster
    from tolvik.ops.part import Part

    h, w = 400, 600
    gray = photo(600)[:h]
    part = Part(size_mm=(w / 10.0, h / 10.0), pixels_per_mm=(10.0, 10.0))
    part.image = gray
    print(f"rasterize_scanlines of a {w} x {h} px engraving at 10 px/mm, by brush radius")
    for angle in (0.0, 30.0):
        ops = raster(part, alpha=np.full((h, w), 255, np.uint8), mode="power_modulated", line_interval_mm=0.1,
                     sample_interval_mm=0.1, num_power_levels=256, step_power=1.0, angle=angle).ops
        thin = rasterize_scanlines(ops, w, h, (10.0, 10.0)).to_numpy()
        t_thin = best_of(lambda: rasterize_scanlines(ops, w, h, (10.0, 10.0)))
        for r in (1, 3, 30, 300, 10**6):
            ours = best_of(lambda: rasterize_scanlines(ops, w, h, (10.0, 10.0), (0.0, 0.0), r))
            if r <= 300:
                kernel = np.ones((2 * r + 1, 2 * r + 1), np.uint8)
                theirs = t_thin + best_of(lambda: cv2.dilate(thin, kernel, borderType=cv2.BORDER_CONSTANT,
                                                             borderValue=0))
                row(f"{angle:g} deg, radius {r} (radius 0 + cv2.dilate)", ours, theirs)
            else:
                print(f"  {angle:g} deg, radius {r:<47} {ours * 1e3:9.1f} ms")


if __name__ == "__main__":
    ensure_peers()
    pixels(int(sys.argv[1]) if len(sys.argv) > 1 else 4000)
    compositing()
    scan_series()
    brush_series()
