"""The general no-fit polygon of non-convex outlines: the same region as the
union of every convolution piece, and stopped by Ctrl-C (its cost is measured
in bench/bench_nest.py)."""
import math
import random
import time

import pytest
from shapely.affinity import translate
from shapely.geometry import MultiPolygon
from shapely.geometry import Polygon as Shape
from shapely.ops import unary_union

from tolvik.geo.algo.nest2d import nfp

from tests.test_interrupts import ctrl_c_after


def gear(s, teeth):
    r0, r1 = s * 0.42, s * 0.5
    n = teeth * 8
    return [((r1 if (i // 4) % 2 else r0) * math.cos(2 * math.pi * i / n) + s / 2,
             (r1 if (i // 4) % 2 else r0) * math.sin(2 * math.pi * i / n) + s / 2) for i in range(n)]


def star(rng, n, cx=0.0, cy=0.0):
    return [(cx + rng.uniform(3, 10) * math.cos(2 * math.pi * k / n), cy + rng.uniform(3, 10) * math.sin(2 * math.pi * k / n))
            for k in range(n)]


def filled(shape):
    parts = shape.geoms if isinstance(shape, MultiPolygon) else [shape]
    return unary_union([Shape(p.exterior) for p in parts])


def every_piece(a, b):
    """The sum as the union of all n x m convolution pieces and both polygons, holes filled."""
    neg = [(-x, -y) for x, y in b]
    pieces = [Shape([(a[i - 1][0] + neg[j][0], a[i - 1][1] + neg[j][1]),
                     (a[i - 1][0] + neg[j - 1][0], a[i - 1][1] + neg[j - 1][1]),
                     (a[i][0] + neg[j - 1][0], a[i][1] + neg[j - 1][1]),
                     (a[i][0] + neg[j][0], a[i][1] + neg[j][1])]).buffer(0)
              for i in range(len(a)) for j in range(len(neg))]
    pieces.append(Shape([(x + neg[0][0], y + neg[0][1]) for x, y in a]).buffer(0))
    pieces.append(Shape([(x + a[0][0], y + a[0][1]) for x, y in neg]).buffer(0))
    return filled(translate(unary_union(pieces), b[0][0], b[0][1]))


@pytest.mark.parametrize("seed", range(6))
def test_no_fit_polygon_is_the_union_of_every_piece(seed):
    rng = random.Random(seed)
    for _ in range(8):
        a = star(rng, rng.randint(4, 14))
        b = star(rng, rng.randint(4, 14), 1.0, 2.0)
        a = a[::-1] if rng.random() < 0.5 else a
        b = b[::-1] if rng.random() < 0.5 else b
        got = unary_union([Shape(r) for r in nfp.nfp_minkowski(a, b)])
        want = every_piece(a, b)
        assert got.symmetric_difference(want).area < 1e-6 * want.area


def test_two_gears_of_240_vertices():
    a, b = gear(100.0, 30), gear(80.0, 30)
    rings = nfp.nfp_minkowski(a, b)
    assert len(rings) == 1
    # The teeth mesh: the sum lies between the discs of the root and tip radii.
    assert math.pi * 75.6 ** 2 < Shape(rings[0]).area < math.pi * 90.0 ** 2


def test_ctrl_c_stops_nfp_minkowski():
    a, b = gear(100.0, 150), gear(80.0, 150)  # a few seconds uninterrupted

    start = time.perf_counter()
    with ctrl_c_after(0.2), pytest.raises(KeyboardInterrupt):
        nfp.nfp_minkowski(a, b)
    # Within half a second of the signal (the call runs seconds uninterrupted).
    assert time.perf_counter() - start < 0.2 + 0.5
