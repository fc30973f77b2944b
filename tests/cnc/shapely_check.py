"""Toolpaths checked against the pocket with shapely, independently of tolvik's own polygon code."""
import math

import shapely
from shapely.geometry import LineString, Point, Polygon


def motions(ops):
    """(type, start, end) of every motion command after the first."""
    out, pos = [], None
    for c in ops.to_dict()["commands"]:
        if "end" not in c:
            continue
        end = tuple(c["end"])
        if pos is not None:
            out.append((c["type"], pos, end))
        pos = end
    return out


def worst_gouge(ops, boundary, islands, r, top=0.0):
    """How far (mm) the tool disk of radius r, swept along the feed moves below `top`, reaches past the walls."""
    pocket = Polygon(boundary, [list(i) for i in islands]).buffer(0)
    walls = pocket.boundary
    worst = 0.0
    for kind, a, b in motions(ops):
        if kind != "LINE_TO" or min(a[2], b[2]) >= top:
            continue
        seg = LineString([a[:2], b[:2]]) if math.dist(a[:2], b[:2]) > 1e-12 else Point(a[:2])
        outside = seg.difference(pocket)
        if outside.is_empty:
            worst = max(worst, r - seg.distance(walls))
        else:
            pts = shapely.get_coordinates(shapely.segmentize(outside, 0.01))
            worst = max(worst, r + max(pocket.distance(Point(q)) for q in pts))
    return worst
