# Shapes and measures shared by the pocket-feature tests.
import math


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def dumbbell(width, mirrored=False):
    # A 40 x 40 chamber and a 20 x 20 chamber joined by a 20 mm channel of the given width along y = 20.
    h = width / 2
    ring = [(0, 0), (40, 0), (40, 20 - h), (60, 20 - h), (60, 10), (80, 10), (80, 30), (60, 30), (60, 20 + h),
            (40, 20 + h), (40, 40), (0, 40)]
    if mirrored:
        ring = [(80 - x, y) for x, y in reversed(ring)]
    return ring


def segment_distance(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2))
    return math.hypot(a[0] + t * dx - p[0], a[1] + t * dy - p[1])


def ring_distance(p, ring):
    return min(segment_distance(p, ring[i], ring[(i + 1) % len(ring)]) for i in range(len(ring)))


def signed_area(ring):
    n = len(ring)
    return sum(ring[i][0] * ring[(i + 1) % n][1] - ring[(i + 1) % n][0] * ring[i][1] for i in range(n)) / 2
