"""Offsets of rings that make a tiny loop where they meet themselves keep their distance everywhere.

A drawing program closes a subpath a hair beside its start: the closing edge, a fraction of a micrometre long,
crosses the first edge and leaves a loop turning the other way. Clipper2 offsets such a loop inside out and pulls
the outline onto it. Judged with shapely: the offset ring keeps the distance from the ring closed exactly.
"""
import math

import pytest
from shapely.geometry import Polygon

from tolvik.geo.shape.polygon import JoinStyle, offset_polygon


def apex_ring(angle_deg, gap, side=1.0):
    """A triangle with its apex at (20, 28), whose ring comes back `gap` beside the apex before it closes."""
    h = min(18.0, 14.0 / math.tan(math.radians(angle_deg / 2)))
    half = h * math.tan(math.radians(angle_deg / 2))
    return [(20.0, 28.0), (20.0 + half, 28.0 - h), (20.0 - half, 28.0 - h), (20.0 + side * gap, 28.0)]


@pytest.mark.parametrize("join", [JoinStyle.MITER, JoinStyle.ROUND])
@pytest.mark.parametrize("offset", [1.0, 0.5, 0.1])
@pytest.mark.parametrize("gap", [1e-4, 3e-4, 1e-3, 1e-2])
@pytest.mark.parametrize("angle", [20, 45, 67.4, 90, 120])
def test_offset_keeps_its_distance_from_a_ring_closed_a_hair_beside_its_apex(angle, gap, offset, join):
    ring = apex_ring(angle, gap)
    drawn = Polygon(ring[:3])
    # The ring crosses itself this far below the apex: the loop (its depth or its gap) is all it may lose.
    loop = max(gap, gap / (2 * math.tan(math.radians(angle / 2))))
    grown = offset_polygon(ring, offset, join)
    assert len(grown) == 1
    assert Polygon(grown[0]).exterior.distance(drawn) >= offset * (1 - 0.003) - 1.2 * loop
    shrunk = offset_polygon(ring, -offset, join)
    assert len(shrunk) == 1
    assert Polygon(shrunk[0]).exterior.distance(drawn.exterior) >= offset * (1 - 0.003)


def test_rings_without_a_small_loop_offset_as_before():
    # The gap placed so that the ring does not cross itself: the tiny edge is kept and offset as drawn.
    ring = apex_ring(67.4, 3e-4, side=-1.0)
    assert Polygon(ring).is_valid
    grown = offset_polygon(ring, 1.0, JoinStyle.MITER)
    assert Polygon(grown[0]).exterior.distance(Polygon(ring)) >= 0.997
