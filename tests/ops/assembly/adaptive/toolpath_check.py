"""Replays a toolpath against its pocket with shapely, an oracle independent of tolvik's own geometry."""
import math

import shapely
from shapely.geometry import LineString, Point, Polygon
from shapely.strtree import STRtree

MOTIONS = ("LINE_TO", "MOVE_TO")


def pocket_shape(boundary, islands=()):
    shape = Polygon(boundary)
    for island in islands:
        shape = shape.difference(Polygon(island))
    return shape


def moves(commands):
    """(kind, start, end) of every straight motion, kind 'feed' or 'travel'."""
    pos = None
    for c in commands:
        if "end" not in c:
            continue
        assert c["type"] in MOTIONS, c["type"]
        end = tuple(c["end"])
        if pos is not None:
            yield ("travel" if c["type"] == "MOVE_TO" else "feed"), pos, end
        pos = end


def _path(a, b):
    return LineString([a[:2], b[:2]]) if math.dist(a[:2], b[:2]) > 1e-9 else Point(a[:2])


def _gouge(path, pocket, r):
    if pocket.contains(path):
        return r - path.distance(pocket.boundary)
    outside = shapely.segmentize(path.difference(pocket), 0.02)
    return r + max(Point(p).distance(pocket) for g in getattr(outside, "geoms", [outside]) for p in g.coords)


class _Swept:
    """The feed disks so far, in blocks with a spatial index each."""

    BLOCK = 256

    def __init__(self):
        self.blocks, self.open = [], []

    def add(self, shape):
        self.open.append(shape)
        if len(self.open) == self.BLOCK:
            self.blocks.append((STRtree(self.open), self.open))
            self.open = []

    def near(self, shape):
        found = [items[i] for tree, items in self.blocks for i in tree.query(shape)]
        box = shape.envelope
        return found + [s for s in self.open if s.intersects(box)]


def check(commands, pocket, r, top=0.0):
    """Worst gouge (mm, how far the tool disk reaches past the walls and islands) of the feed moves and of
    the travels below the stock top, and worst travel below the top through area no earlier feed move swept
    (radial mm: twice the largest disk inside what it crosses), each with the move that gives it."""
    gouge, gouge_at = 0.0, None
    travel_gouge, travel_gouge_at = 0.0, None
    stock, stock_at = 0.0, None
    swept = _Swept()
    for kind, a, b in moves(commands):
        if min(a[2], b[2]) >= top - 1e-9:
            continue
        path = _path(a, b)
        g = _gouge(path, pocket, r)
        if kind == "feed":
            if g > gouge:
                gouge, gouge_at = g, (a, b)
            swept.add(path.buffer(r, quad_segs=16))
            continue
        if g > travel_gouge:
            travel_gouge, travel_gouge_at = g, (a, b)
        disk = path.buffer(r, quad_segs=16).intersection(pocket)
        near = swept.near(disk)
        left = disk.difference(shapely.union_all(near)) if near else disk
        if left.area < 1e-6:
            continue
        depth = 2 * max(shapely.maximum_inscribed_circle(p, 0.005).length for p in getattr(left, "geoms", [left]))
        if depth > stock:
            stock, stock_at = depth, (a, b)
    return {"gouge": gouge, "gouge_at": gouge_at, "travel_gouge": travel_gouge, "travel_gouge_at": travel_gouge_at,
            "stock": stock, "stock_at": stock_at}
