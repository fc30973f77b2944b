"""Tracing the outlines of a large drawn mask: find_external_contours (then simplify_polyline at 0.7 px) beside
OpenCV's findContours (then approxPolyDP at 0.7 px), process CPU time, best of several runs, alternating."""
import time

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

from tolvik.geo.algo.simplify import simplify_polyline
from tolvik.geo.algo.trace import find_external_contours

N = 8000
EPS = 0.7


def drawing(n=N):
    """Disks with holes, thick strokes and bold text scattered over an n x n mask."""
    im = Image.new("L", (n, n), 0)
    d = ImageDraw.Draw(im)
    rng = np.random.default_rng(7)
    for _ in range(300):
        x, y = (int(v) for v in rng.integers(0, n, 2))
        r = int(rng.integers(n // 200, n // 40))
        d.ellipse((x - r, y - r, x + r, y + r), fill=255)
        d.ellipse((x - r // 3, y - r // 3, x + r // 3, y + r // 3), fill=0)
    for _ in range(100):
        x0, y0, x1, y1 = (int(v) for v in rng.integers(0, n, 4))
        d.line((x0, y0, x1, y1), fill=255, width=int(rng.integers(3, 12)))
    font = ImageFont.truetype("DejaVuSans-Bold.ttf", n // 40)
    for k in range(20):
        d.text((n // 20, k * n // 20), "Tolvik laser knife A8 @ %", font=font, fill=255)
    return (np.asarray(im) > 127).astype(np.uint8)


def ours(mask, simplify):
    cs = find_external_contours(mask)
    if simplify:
        cs = [simplify_polyline(c, EPS) for c in cs]
    return cs


def opencv(mask, simplify):
    cs, _ = cv2.findContours(mask, cv2.RETR_CCOMP, cv2.CHAIN_APPROX_NONE)
    if simplify:
        cs = [cv2.approxPolyDP(c, EPS, True) for c in cs]
    return cs


def main(reps=5):
    mask = drawing()
    print(f"mask {N} x {N}, {int(mask.sum())} foreground pixels")
    for simplify in (False, True):
        best, count = {"ours": 1e9, "opencv": 1e9}, {}
        for _ in range(reps):
            for name, fn in (("ours", ours), ("opencv", opencv)):
                t0 = time.process_time()
                out = fn(mask, simplify)
                best[name] = min(best[name], time.process_time() - t0)
                count[name] = f"{len(out)} contours, {sum(len(c) for c in out)} points"
        label = "trace + simplify" if simplify else "trace only"
        print(f"{label:17s} ours {best['ours']:.3f} s, OpenCV {best['opencv']:.3f} s, "
              f"ratio ours/OpenCV {best['ours'] / best['opencv']:.2f} (ours {count['ours']}; OpenCV {count['opencv']})")


if __name__ == "__main__":
    main()
