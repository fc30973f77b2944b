"""Drawing helpers the examples share: an Ops's moves as matplotlib lines, coloured by kind.

Copy this file beside an example that imports it.
"""
import matplotlib

matplotlib.use("Agg")  # the examples write pictures; they need no screen
import matplotlib.pyplot as plt  # noqa: E402

COLOURS = {"travel": "#9aa5b1", "cut": "#1f6feb", "plunge": "#d1242f"}


def runs(ops):
    """The moves of an Ops as runs of (x, y) points: ("travel", points) for a move-to, ("plunge", points) for a
    feed move that goes down, ("cut", points) for the other feed moves. Arcs and curves come as their chords."""
    flat = ops.copy()
    flat.linearize_all()
    out, at = [], None
    for command in flat.to_dict()["commands"]:
        kind, end = command["type"], command.get("end")
        if end is None:
            continue  # a state command or marker
        if at is not None:
            if kind == "MOVE_TO":
                what = "travel"
            elif end[2] < at[2] - 1e-9:
                what = "plunge"
            else:
                what = "cut"
            if out and out[-1][0] == what and out[-1][1][-1] == at[:2]:
                out[-1][1].append(end[:2])
            else:
                out.append((what, [at[:2], end[:2]]))
        at = end
    return out


def plot_ops(ax, ops, outline=(), title=None):
    """Draws the moves of ``ops`` on ``ax``, over the rings of ``outline`` (lists of (x, y))."""
    for ring in outline:
        xs, ys = zip(*(list(ring) + [ring[0]]))
        ax.plot(xs, ys, color="#57606a", lw=0.8, zorder=1)
    seen = set()
    for kind, points in runs(ops):
        xs, ys = zip(*points)
        ax.plot(xs, ys, color=COLOURS[kind], lw=0.5 if kind == "travel" else 0.8,
                ls=":" if kind == "travel" else "-", label=None if kind in seen else kind, zorder=2)
        seen.add(kind)
    ax.set_aspect("equal")
    ax.legend(loc="upper right", fontsize="small")
    if title:
        ax.set_title(title)
    return ax


def figure(width=7.0, height=4.5):
    fig, ax = plt.subplots(figsize=(width, height), dpi=100)
    return fig, ax
