"""Small shapes and area helpers shared by the tests of tolvik.ops.part."""


def square(x0, y0, size, cw=False):
    ring = [(x0, y0), (x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size)]
    return ring[::-1] if cw else ring


def ring_area(ring):
    n = len(ring)
    return 0.5 * sum(ring[i][0] * ring[(i + 1) % n][1] - ring[(i + 1) % n][0] * ring[i][1] for i in range(n))


def group_area(rings):
    return sum(ring_area(r) for r in rings if len(r) >= 3)


def rings_geometry(*rings, closed=True):
    """A Geometry of the rings as lines, each closed unless ``closed`` is false."""
    from tolvik.geo import Geometry

    g = Geometry()
    for ring in rings:
        g.move_to(*ring[0])
        for p in ring[1:]:
            g.line_to(*p)
        if closed:
            g.close_path()
    return g
