"""Reading outline Ops back as plain values for the assembler tests."""


def commands(ops):
    """(command type name, end point) per command."""
    return [(ops.command_type(i).name, ops.endpoint(i)) for i in range(len(ops))]


def subpaths(ops):
    """The end points of each subpath (a MOVE_TO and the moves after it)."""
    out = []
    for name, p in commands(ops):
        if name == "MOVE_TO":
            out.append([p])
        elif name in ("LINE_TO", "ARC_TO", "BEZIER_TO"):
            out[-1].append(p)
    return out


def signed_area(points):
    return 0.5 * sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(points, points[1:] + points[:1]))


def bbox(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return (min(xs), min(ys), max(xs), max(ys))
