"""Pocket outlines shared by the adaptive clearing tests, the recorded corpus and bench/bench_adaptive.py."""
import math


def wavy(w, h, n):
    """A w x h rectangle with n vertices whose edges wave inward by 0 to 1 mm (0.5 mm about an inset of 0.5)."""
    pts, per = [], 2 * (w + h)
    for i in range(n):
        t = per * i / n
        if t < w:
            x, y, nx, ny = t, 0.0, 0.0, 1.0
        elif t < w + h:
            x, y, nx, ny = w, t - w, -1.0, 0.0
        elif t < 2 * w + h:
            x, y, nx, ny = w - (t - w - h), h, 0.0, -1.0
        else:
            x, y, nx, ny = 0.0, h - (t - 2 * w - h), 1.0, 0.0
        d = 0.5 + 0.5 * math.sin(t / 7.0)
        pts.append((x + nx * d, y + ny * d))
    return pts
