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
    print(f"geometry: {g!r}, bounds {tuple(round(v, 3) for v in g.rect())}, length {g.distance():.3f}")
    print(f"  dict form: {g.to_dict()['commands'][:3]} ...")
    moved = g.copy().transform(m)
    print(f"matrix: translate (5, 5) after rotating 30 deg; transformed bounds "
          f"{tuple(round(v, 3) for v in moved.rect())}")
    polys = g.to_polygons(0.05)
    print(f"  as polygons: {len(polys)} ring(s), {len(polys[0])} vertices")
    return {"geometry": g.to_dict(), "transformed": moved.to_dict(), "matrix": m.to_list()}


def text():
    from tolvik.geo.shape import text as T

    cfg = T.FontConfig(family="DejaVu Sans", size=12.0)
    outline = T.text_to_geometry("tolvik", cfg)
    print(f"text: 'tolvik' in {cfg.family} 12 pt -> {outline!r}, bounds "
          f"{tuple(round(v, 2) for v in outline.rect())}")
    return {"text": outline.to_dict()}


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


def motion():
    from tolvik.geo import Geometry
    from tolvik.ops import Ops

    pocket = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
    rings = [pocket.copy().grow(-3.0 * k) for k in range(1, 6)]
    ops = Ops()
    ops.set_feed_rate(1200)
    for ring in rings:
        if len(ring):
            ops.extend(Ops.from_geometry(ring))
    print(f"ops: {len(rings)} inset rings of a 60 x 40 pocket -> {len(ops)} commands, "
          f"cut length {ops.cut_distance():.1f} mm, estimated {ops.estimate_time():.1f} s")
    return {"ops": ops.to_dict()}


def pocket_features():
    from tolvik.ops.feature import narrow, ramp, region

    # Two chambers joined by a 6.3 mm channel, the large one with an island.
    pocket = [(0, 0), (40, 0), (40, 16.85), (60, 16.85), (60, 10), (80, 10), (80, 30), (60, 30), (60, 23.15),
              (40, 23.15), (40, 40), (0, 40)]
    islands = [[(8, 8), (16, 8), (16, 16), (8, 16)]]
    passages = narrow.analyze_pocket(pocket, islands, tool_radius=3.0)
    for polygon, cls, width, entry in passages:
        print(f"feature: passage {cls:<11} min width {width:.2f} mm, {len(polygon)} vertices, entry edges {entry}")
    regions = region.find_regions(pocket, islands, tool_radius=3.0)
    for polygon, area, (x, y), r_max in regions:
        print(f"feature: region of {area:.1f} mm^2, entry point ({x:.2f}, {y:.2f}), inscribed radius {r_max:.2f}")
    carrier = ramp.find_ramp_carrier(regions[0][0], islands, tool_radius=3.0)
    (x1, y1), (x2, y2) = carrier
    print(f"feature: ramp carrier in the largest region ({x1:.2f}, {y1:.2f}) -> ({x2:.2f}, {y2:.2f})")
    return {"passages": passages, "regions": regions, "ramp_carrier": carrier}


def preview():
    from tolvik.geo import Geometry
    from tolvik.image.render import geometry_to_image

    pocket = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
    rings = Geometry()
    for k in range(1, 6):
        ring = pocket.copy().grow(-3.0 * k)
        for seg in ring.segments():
            rings.move_to(*seg[0][:2])
            for x, y, _ in seg[1:]:
                rings.line_to(x, y)
    rgba = geometry_to_image(rings, pocket, (64.0, 44.0), dpi=150.0)
    h, w, _ = rgba.shape
    path = OUT / "pocket.ppm"
    # Binary PPM: the header, then the RGB bytes row by row from the top.
    path.write_bytes(b"P6\n%d %d\n255\n" % (w, h) + rgba[:, :, :3].tobytes())
    print(f"preview: pocket and its inset rings rendered at 150 dpi -> {w} x {h} px, wrote {path}")
    return {"preview": str(path.name), "size_px": [w, h]}


def svg_pocket():
    from tolvik.svg import svg_string_to_geometries, svg_string_to_geometry
    from tolvik.svg.metadata import extract_svg_metadata

    text = (pathlib.Path(__file__).resolve().parent / "pocket.svg").read_text()
    meta = extract_svg_metadata(text)
    pocket = svg_string_to_geometry(text)
    parts = svg_string_to_geometries(text)
    print(f"svg: pocket.svg, {meta.width_mm():.0f} x {meta.height_mm():.0f} mm, {len(parts)} contours "
          f"(outline and {len(parts) - 1} islands), bounds {tuple(round(v, 3) for v in pocket.rect())}")
    return {"pocket": pocket.to_dict()}


def workpiece():
    from tolvik.geo import Geometry
    from tolvik.ops.part import Part

    pocket = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
    part = Part(pocket, size_mm=(60.0, 40.0))
    cleared, region = part.cleared, part.stock_region
    steps = [(10.0 + 4.0 * k, 20.0) for k in range(11)]
    fresh = [cleared.cut_area(a, b, 3.0) for a, b in zip(steps, steps[1:])]
    cleared.begin_batch()
    for a, b in zip(steps, steps[1:]):
        cleared.expand_batched(a, b, 3.0)
    cleared.commit_batch_local()
    print(f"workpiece: {len(steps) - 1} tool steps of a 6 mm tool in the 60 x 40 pocket, "
          f"{sum(fresh):.1f} mm^2 fresh by crescent, cleared {cleared.total_area():.1f} mm^2, "
          f"remaining {cleared.remaining_area(region):.1f} mm^2")
    return {"cleared": cleared.total_area(), "remaining": cleared.remaining_area(region)}


def transforms():
    from tolvik.ops import Ops
    from tolvik.ops.transform.multipass import MultiPassSpec

    ops = Ops()
    ops.move_to(0, 0)
    ops.set_power(0.8)
    ops.line_to(20, 0)
    ops.arc_to(20, 10, 0, 5, clockwise=False)
    ops.bezier_to((10, 15, 0), (5, 5, 0), (0, 10, 0))
    print("transforms: a small Ops")
    ops.dump()
    ops.rotate(90, 10, 5)
    ops.apply_transformers([MultiPassSpec(2, 1.5)])
    print("  rotated 90 deg about (10, 5), then two passes 1.5 mm apart")
    ops.dump()
    return {"ops": ops.to_dict()}


def travel():
    import random

    from tolvik.ops import Ops

    rng = random.Random(7)
    ops = Ops()
    ops.set_power(0.6)
    for _ in range(400):
        x, y = rng.uniform(0, 200), rng.uniform(0, 200)
        ops.move_to(x, y)
        ops.line_to(x + rng.uniform(-5, 5), y + rng.uniform(-5, 5))
    before = ops.distance() - ops.cut_distance()
    ops.optimize_travel()
    after = ops.distance() - ops.cut_distance()
    print(f"travel: 400 scattered strokes, travel {before:.0f} mm before optimize_travel, {after:.0f} mm after")
    return {"travel_before": before, "travel_after": after}


def main():
    OUT.mkdir(exist_ok=True)
    report = {"tree": module_tree(), "paths": paths(), "polygons": polygons(), "text": text(), "ops": motion(),
              "features": pocket_features(), "preview": preview(),
              "svg": svg_pocket(),
              "workpiece": workpiece(),
              "transforms": transforms(),
              "travel": travel()}
    (OUT / "demo.json").write_text(json.dumps(report, indent=2))
    print(f"wrote {OUT / 'demo.json'}")


if __name__ == "__main__":
    main()
