"""Laser-cut box parts as a shop draws them: rectangular panels whose sides
carry finger joints (5 to 40 fingers a side, 3 mm deep, cut in on one pair of
sides and standing out on the other), with slots for a shelf and round holes
for screws and cables. Each part is its outline followed by its holes."""
import math
import random

DEPTH = 3.0


def fingered_side(a, b, fingers, outward, depth=DEPTH):
    """The points from a (included) towards b (excluded) of a side split into
    2 * fingers + 1 equal steps, every second one moved by depth to the
    outside (outward) or the inside of a counter-clockwise outline."""
    (ax, ay), (bx, by) = a, b
    length = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / length, (by - ay) / length
    nx, ny = (uy, -ux) if outward else (-uy, ux)  # right of the direction is outside
    steps = 2 * fingers + 1
    pts = [a]
    for k in range(1, steps):
        t = length * k / steps
        x, y = ax + ux * t, ay + uy * t
        if k % 2:  # a finger begins
            pts += [(x, y), (x + nx * depth, y + ny * depth)]
        else:
            pts += [(x + nx * depth, y + ny * depth), (x, y)]
    return pts


def circle(cx, cy, r, n):
    # Clockwise, as a hole.
    return [(cx + r * math.cos(-2 * math.pi * k / n), cy + r * math.sin(-2 * math.pi * k / n)) for k in range(n)]


def slot(x, y, w, h):
    return [(x, y), (x, y + h), (x + w, y + h), (x + w, y)]


def panel(w, h, pitch, rng):
    """One panel w x h: fingers about `pitch` apart cut in along the bottom
    and top, standing out along the right and left; a row of shelf slots and
    a few round holes."""
    fx = min(40, max(5, round(w / pitch)))
    fy = min(40, max(5, round(h / pitch)))
    corners = [(0.0, 0.0), (w, 0.0), (w, h), (0.0, h)]
    outline = []
    for side in range(4):
        a, b = corners[side], corners[(side + 1) % 4]
        outline += fingered_side(a, b, fx if side % 2 == 0 else fy, outward=side % 2 == 1)
    holes = []
    band = None  # the y range the slots take
    if h > 60 and rng.random() < 0.6:
        n = rng.randint(2, 6)
        y = rng.uniform(0.3, 0.7) * h
        sw = (w - 20.0) / (2 * n)
        band = (y - 2.0, y + DEPTH + 2.0)
        for k in range(n):
            holes.append(slot(10.0 + sw * (2 * k + 0.5), y, sw, DEPTH))
    centres = []
    for _ in range(rng.randint(0, 6)):
        r = rng.uniform(2.0, max(2.0, min(10.0, w / 10, h / 10)))
        cx, cy = rng.uniform(8 + r, w - 8 - r), rng.uniform(8 + r, h - 8 - r)
        if band and band[0] - r < cy < band[1] + r:
            continue
        if any(math.hypot(cx - x, cy - y) < r + q + 2.0 for x, y, q in centres):
            continue
        centres.append((cx, cy, r))
        holes.append(circle(cx, cy, r, rng.choice([24, 32, 48])))
    return [outline] + holes


def box_parts(seed=1, drawings=8, copies=(2, 2, 2, 2, 2, 2, 2, 3)):
    """The six panels of each of `drawings` boxes (sides of 40 to 170 mm,
    fingers 4 to 12 mm apart), each drawing cut `copies[i]` times: 102 parts
    with the defaults."""
    rng = random.Random(seed)
    parts = []
    for d in range(drawings):
        length, width, height = (rng.uniform(40.0, 170.0) for _ in range(3))
        pitch = rng.uniform(4.0, 12.0)
        drawing = []
        for w, h in ((length, height), (width, height), (length, width)):
            p = panel(w, h, pitch, rng)
            drawing += [p, p]
        parts += drawing * copies[d]
    return parts
