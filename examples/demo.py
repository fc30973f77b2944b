"""tolvik demo: what the engine does today, on a built-in example.

Prints a summary of the module tree and runs the geometry that exists so far;
writes its outputs to out/.
"""
import json
import pathlib
import sys

import tolvik

OUT = pathlib.Path(__file__).resolve().parent.parent / "out"


def content(mod):
    """Names of a module that are not child modules."""
    return sorted({n for n in getattr(mod, "__all__", [])
                   if hasattr(mod, n) and not isinstance(getattr(mod, n), type(sys))})


def module_tree():
    mods = sorted(k for k in sys.modules if k.startswith("tolvik."))
    filled = [k for k in mods if content(sys.modules[k])]
    print(f"tolvik: {len(mods) + 1} modules, top level: {', '.join(tolvik.__all__)}")
    print(f"modules with content: {len(filled)}")
    for k in filled:
        print(f"  {k}: {len(content(sys.modules[k]))} names")
    return {"modules": len(mods) + 1, "with_content": filled}


def paths():
    from tolvik.geo import Geometry, Matrix

    g = (Geometry().move_to(0, 0).line_to(40, 0).arc_to(40, 20, 0, 10, clockwise=False)
         .bezier_to(0, 20, 30, 30, 10, 30).close_path())
    m = Matrix.translation(5, 5) @ Matrix.rotation(30)
    end = g.get_last_point()
    print(f"geometry: {g!r}, last point {end}")
    print(f"matrix: translate (5, 5) after rotating 30 deg maps (40, 0) to {tuple(round(v, 3) for v in m.transform_point((40, 0)))}")
    return {"geometry": g.to_dict(), "matrix": m.to_list()}


def polygons():
    from tolvik.geo.shape import polygon as P

    a = [(0, 0), (10, 0), (10, 10), (0, 10)]
    b = [(5, 5), (15, 5), (15, 15), (5, 15)]
    grown = P.offset_polygon(a, 2.0, P.JoinStyle.ROUND)
    union = P.get_polygons_union([a, b])
    print(f"polygons: area of a {P.get_polygon_area(a):.1f}, offset by 2 (round) "
          f"{sum(P.get_polygon_area(r) for r in grown):.2f}, union of a and b "
          f"{sum(P.get_polygon_area(r) for r in union):.1f}")
    return {"offset": grown, "union": union}


def main():
    OUT.mkdir(exist_ok=True)
    report = {"tree": module_tree(), "paths": paths(), "polygons": polygons()}
    (OUT / "demo.json").write_text(json.dumps(report, indent=2))
    print(f"wrote {OUT / 'demo.json'}")


if __name__ == "__main__":
    main()
