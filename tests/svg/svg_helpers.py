"""Small helpers shared by the SVG tests."""


def cmds(g):
    """The commands of a Geometry as [kind, x, y, z, ...] lists."""
    return g.to_dict()["commands"]


def ends(g):
    """(x, y) of every command end point."""
    return [(c[1], c[2]) for c in cmds(g)]


def doc(body, **root):
    """An SVG document with the SVG and XLink namespaces around `body`."""
    attrs = "".join(f' {k}="{v}"' for k, v in root.items())
    return (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"{attrs}>'
            f'{body}</svg>')
