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


def blobs(n=6000):
    """Smooth blobs of every size: coarse noise scaled up and thresholded."""
    rng = np.random.default_rng(11)
    noise = Image.fromarray((rng.random((n // 40, n // 40)) * 255).astype(np.uint8))
    return (np.asarray(noise.resize((n, n), Image.BICUBIC)) > 127).astype(np.uint8)


def text(w=8000, h=3000):
    """Lines of small text: thousands of glyph outlines and counters."""
    im = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(im)
    font = ImageFont.truetype("DejaVuSans.ttf", 48)
    line = "Tolvik engraves signs, plates & labels: 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz "
    for k in range(h // 60):
        d.text((10, 5 + 60 * k), line * 2, font=font, fill=255)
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


def same_outlines(a, b):
    """Our loops against OpenCV's, each as its set of pixels (OpenCV's one-pixel specks we leave out)."""
    ka = sorted(tuple(sorted(set(map(tuple, c)))) for c in a)
    kb = sorted(tuple(sorted(set((int(x), int(y)) for x, y in c.reshape(-1, 2)))) for c in b if len(c) >= 2)
    return ka == kb


def main(reps=5):
    masks = [("drawing", drawing()), ("blobs", blobs()), ("text", text())]
    for name, mask in masks:
        h, w = mask.shape
        print(f"mask {name} {w} x {h}, {int(mask.sum())} foreground pixels")
        for simplify in (False, True):
            best, count, out = {"ours": 1e9, "opencv": 1e9}, {}, {}
            for _ in range(reps):
                for who, fn in (("ours", ours), ("opencv", opencv)):
                    out[who] = None  # the last run's outlines are freed outside the timing
                    t0 = time.process_time()
                    out[who] = fn(mask, simplify)
                    best[who] = min(best[who], time.process_time() - t0)
                    count[who] = f"{len(out[who])} contours, {sum(len(c) for c in out[who])} points"
            label = "trace + simplify" if simplify else "trace only"
            same = "" if simplify else f", same pixels as OpenCV: {same_outlines(out['ours'], out['opencv'])}"
            print(f"  {label:17s} ours {best['ours']:.3f} s, OpenCV {best['opencv']:.3f} s, "
                  f"ratio ours/OpenCV {best['ours'] / best['opencv']:.2f} (ours {count['ours']}; "
                  f"OpenCV {count['opencv']}){same}")


if __name__ == "__main__":
    main()
