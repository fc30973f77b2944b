"""Reading assembler results back as plain values."""
import math


def commands(result):
    """The result's Ops as (type, payload) pairs: the end point of moves, the value of states."""
    out = []
    for c in result.ops.to_dict()["commands"]:
        kind = c["type"]
        if "end" in c:
            out.append((kind, c["end"]))
        elif kind == "SET_POWER":
            out.append((kind, c["power"]))
        elif kind == "SET_FEED_RATE":
            out.append((kind, c["speed"]))
        else:
            out.append((kind, None))
    return out


def near(a, b, tol=1e-9):
    return len(a) == len(b) and all(math.isclose(x, y, abs_tol=tol) for x, y in zip(a, b))


def ring_area(ring):
    return abs(sum(ring[i - 1][0] * ring[i][1] - ring[i][0] * ring[i - 1][1] for i in range(len(ring)))) / 2


def same_ring(ring, expected, tol=1e-7):
    """Equal rings up to the start vertex and the direction."""
    if len(ring) != len(expected):
        return False
    for seq in (ring, ring[::-1]):
        for k in range(len(seq)):
            if all(near(seq[(k + i) % len(seq)], expected[i], tol) for i in range(len(expected))):
                return True
    return False


def swept_like(fragments, path, r):
    """Whether the recorded fragments are the disk of radius r swept along path (x, y points), judged with
    shapely: they claim nothing beyond the sweep and miss only the rounding of its arcs."""
    from shapely.geometry import LineString, Polygon
    from shapely.ops import unary_union

    record = unary_union([Polygon(f).buffer(0) for f in fragments])
    sweep = LineString([p[:2] for p in path]).buffer(r, quad_segs=64)
    return record.difference(sweep.buffer(1e-3)).area < 1e-6 and sweep.difference(record).area < 2e-3 * sweep.area
