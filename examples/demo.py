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


POCKET_SVG = pathlib.Path(__file__).resolve().parent / "pocket.svg"


def svg_in_mm(text):
    """The document's shapes as one Geometry in millimetres with y up, so that it comes out as drawn.

    The page is laid out as a renderer lays it out (its size in any unit, or the viewBox at 96
    user units per inch, fitted by preserveAspectRatio); y, which points down in SVG, is turned up,
    and the page's bottom left corner becomes (0, 0). Returns the geometry and the page size in mm.
    """
    from tolvik.geo import Matrix
    from tolvik.svg import svg_page_mapping, svg_string_to_geometry

    scale_x, scale_y, offset, size = svg_page_mapping(text)
    pocket = svg_string_to_geometry(text, scale_x=scale_x, scale_y=scale_y)
    return pocket.transform(Matrix.translation(*offset)), size


def svg_pocket():
    from tolvik.svg import svg_string_to_geometries
    from tolvik.svg.metadata import extract_svg_metadata

    text = POCKET_SVG.read_text()
    meta = extract_svg_metadata(text)
    pocket, (w, h) = svg_in_mm(text)
    parts = svg_string_to_geometries(text)
    print(f"svg: pocket.svg, {w:.0f} x {h:.0f} mm drawn in a viewBox of {meta.viewbox[2]:.0f} x "
          f"{meta.viewbox[3]:.0f} units, {len(parts)} contours (outline and {len(parts) - 1} islands), "
          f"bounds in mm with y up {tuple(round(v, 3) for v in pocket.rect())}")
    return {"pocket": pocket.to_dict()}


def contour_pocket():
    from tolvik.ops.assembly.contour import contour
    from tolvik.ops.part import Part

    pocket, size = svg_in_mm(POCKET_SVG.read_text())
    ops = contour(Part(pocket, size_mm=size), offset_mm=1.5, cut_side="outside", overcut=1.0).ops
    seconds = ops.estimate_time()
    print(f"contour: pocket.svg cut 1.5 mm outside, holes first, 1 mm overcut -> {len(ops)} commands, "
          f"{ops.cut_distance():.1f} mm cut, estimated {seconds:.1f} s")
    return {"commands": len(ops), "seconds": seconds}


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


def nesting():
    from tolvik.geo.algo.nest2d import genetic, placement
    from tolvik.geo.shape import polygon as P

    # Ten copies of the pocket outline above on a 250 x 250 mm sheet, rotations bred by the GA.
    pocket = [(0, 0), (40, 0), (40, 16.85), (60, 16.85), (60, 10), (80, 10), (80, 30), (60, 30), (60, 23.15),
              (40, 23.15), (40, 40), (0, 40)]
    parts = [[pocket] for _ in range(10)]
    hulls = [[P.get_polygon_convex_hull(pocket)] for _ in range(10)]
    sheet = [(0, 0), (250, 0), (250, 250), (0, 250)]
    ga = genetic.GeneticAlgorithm(10, {"rotation_count": 4, "population_size": 6})
    best = None
    for _ in range(3):
        for i in range(len(ga)):
            rotations, flips_h, flips_v, _ = ga.get_individual(i)
            [layout] = placement.place_parts(parts, hulls, [sheet], [(0.0, 0.0)], rotations, flips_h, flips_v)
            ga.set_fitness(i, layout["fitness"])
            if best is None or layout["fitness"] < best["fitness"]:
                best = layout
        ga.generation()
    rings = [r for p in best["placements"] for r in p["polygons"]]
    x0, y0, x1, y1 = P.get_polygon_group_bounds(rings)
    used = (x1 - x0) * (y1 - y0)
    placed = sum(P.get_polygon_area(r) for r in rings)
    print(f"nesting: {len(best['placements'])} of 10 pocket outlines on a 250 x 250 sheet, "
          f"utilisation {placed / used:.3f} of the used {x1 - x0:.0f} x {y1 - y0:.0f} mm, "
          f"fitness {best['fitness']:.4f}")
    return {"placed": len(best["placements"]), "utilisation": placed / used, "fitness": best["fitness"]}


def gcode():
    from tolvik.geo import Geometry
    from tolvik.ops import Ops
    from tolvik.ops.convert import GcodeDialectSpec

    pocket = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
    ops = Ops()
    ops.job_start()
    ops.layer_start("engrave")
    ops.set_power(0.6)
    ops.set_feed_rate(1200)
    for k in range(1, 6):
        ring = pocket.copy().grow(-3.0 * k)
        if len(ring):
            ops.extend(Ops.from_geometry(ring))
    ops.layer_end("engrave")
    ops.job_end()
    context = {
        "default_head_uid": "laser",
        "heads": [{"uid": "laser", "tool_number": 1, "max_power": 1000}],
        "path_vars": {"job.name": "demo pocket"},
        "macros": {"layer_start": {"name": "start", "code": ["; layer of {job.name}"]}},
    }
    dialect = GcodeDialectSpec(preamble=["G21", "G90"], postscript=["M2"])
    out = ops.to_gcode(dialect, context)
    (OUT / "demo.gcode").write_text(out["text"])
    lines = len(out["machine_code_to_op"]) // 4
    print(f"gcode: {len(ops)} commands -> {lines} lines, wrote {OUT / 'demo.gcode'}")
    return {"lines": lines}


def mesh_spiral():
    import math

    from tolvik.mesh.build import build_triangle_mesh
    from tolvik.mesh.laplace import solve_laplace_with_history
    from tolvik.mesh.pde import trace_spiral

    outer = [(0.0, 0.0), (60.0, 0.0), (60.0, 40.0), (0.0, 40.0)]
    island = [(25.0, 15.0), (35.0, 15.0), (35.0, 25.0), (25.0, 25.0)]
    mesh = build_triangle_mesh(outer, [island], tool_radius=3.0)
    u, history = solve_laplace_with_history(mesh)
    spiral = trace_spiral(mesh, u, 3.0)
    length = sum(math.dist(a[:2], b[:2]) for a, b in zip(spiral, spiral[1:]))
    print(f"mesh: pocket 60 x 40 mm with one island -> {len(mesh.vertices)} vertices, {len(mesh.triangles)} triangles; "
          f"Laplace solved in {len(history) - 1} CG iterations; spiral of {len(spiral)} points, {length:.1f} mm")
    return {"vertices": len(mesh.vertices), "triangles": len(mesh.triangles), "cg_iterations": len(history) - 1,
            "spiral_points": len(spiral), "spiral_length_mm": round(length, 3)}


def material():
    import numpy as np

    from tolvik.geo import Matrix
    from tolvik.ops.material import RasterEffect, VectorEffect
    from tolvik.ops.material.fold import fold_effects
    from tolvik.ops.material.spec import FoldEntry, MaterialFoldSpec, PrismaticStock

    stock = PrismaticStock([[(0.0, 0.0), (100.0, 0.0), (100.0, 60.0), (0.0, 60.0)]], 6.0)
    pocket = [(0.0, 0.0), (60.0, 0.0), (60.0, 40.0), (0.0, 40.0)]
    cut = VectorEffect([pocket], z_to=-6.0)  # the pocket's through-cut
    burn = RasterEffect(np.full((50, 100), 12.5, np.float32), (0.0, 0.0), (10.0, 10.0))  # a 10 x 5 mm mark
    spec = MaterialFoldSpec(stock, [FoldEntry("pocket", Matrix.translation(20, 10), [cut]),
                                    FoldEntry("mark", Matrix.translation(85, 50), [burn])])
    state = fold_effects(spec)
    print(f"material: {state!r}, surface map {state.grid.size_px} px, "
          f"peak {state.surface_map.to_numpy().max():.1f} J/cm^2")
    return {"state": repr(state), "voids": state.void_polygons, "provenance": state.provenance}


def trace_file():
    from tolvik.ops import Ops
    from tolvik.ops.assembly import AssemblyResult
    from tolvik.trace import TraceFile
    print("trace file of one assembly")
    ops = Ops()
    ops.move_to(0, 0)
    for x, y in [(20, 0), (20, 10), (0, 10), (0, 0)]:
        ops.line_to(x, y)
    result = AssemblyResult.from_ops(ops, (0, 0, 0), (0, 0, 0))
    path = OUT / "trace.bin"
    result.write_trace(str(path), "demo", "Rectangle")
    tf = TraceFile(str(path))
    for span in tf.spans:
        print(f"  {span!r}")
    print(f"  {len(tf)} events, written to {path}")
    return {"spans": [s.label for s in tf.spans], "events": len(tf)}


def holding_tabs():
    from tolvik.geo import Geometry
    from tolvik.ops import Ops
    from tolvik.ops.transform.tabs import TabsSpec
    from tolvik.ops.types import SectionType

    outline = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
    ops = Ops()
    ops.ops_section_start(SectionType.VECTOR_OUTLINE, "part")
    ops.set_power(0.8)
    ops.extend(Ops.from_geometry(outline))
    ops.ops_section_end(SectionType.VECTOR_OUTLINE)
    tabs = [(30, 0, 3), (60, 20, 3), (30, 40, 3), (0, 20, 3)]

    def travels(o):
        return sum(c["type"] == "MOVE_TO" for c in o.to_dict()["commands"])

    before, cut = travels(ops), ops.cut_distance()
    ops.apply_transformers([TabsSpec(0.0, 0.8, tabs)])
    print(f"tabs: {len(tabs)} holding tabs 3 mm wide on the 60 x 40 outline -> {travels(ops) - before} gaps, "
          f"cut length {cut:.1f} -> {ops.cut_distance():.1f} mm")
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


def linked_passes():
    from tolvik.geo import Geometry
    from tolvik.ops import Ops
    from tolvik.ops.transform.link import LinkStrategy, link_passes
    from tolvik.ops.transform.multipass import MultiPassSpec
    from tolvik.ops.transform.tabs import TabsSpec
    from tolvik.ops.types import CommandType, SectionType

    outline = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
    ops = Ops()
    ops.ops_section_start(SectionType.VECTOR_OUTLINE, "part")
    ops.extend(Ops.from_geometry(outline))
    ops.ops_section_end(SectionType.VECTOR_OUTLINE)
    before = len(ops)
    ops.apply_transformers([MultiPassSpec(3, 1.0), TabsSpec(0.0, 0.8, [(30, 0, 3), (30, 40, 3)])])
    passes = ops.split_at(CommandType.OPS_SECTION_START)
    linked = link_passes(passes, 5.0, LinkStrategy.RETRACT)
    print(f"passes: tabs and 3 passes 1 mm apart on the outline, {before} -> {len(ops)} commands; "
          f"{len(passes)} passes linked with retracts to z 5 -> {len(linked)} commands")
    return {"before": before, "after": len(ops), "linked": len(linked)}


def pipeline_run():
    from tolvik.cnc.execution.specs import (AggregateGroup, AggregateInput, AggregateSpec, EncodeSpec, LinkMode,
                                            MachineParams, MachineTransformSpec, Marker)
    from tolvik.geo import Matrix
    from tolvik.ops.convert import Encoder, GcodeDialectSpec, GcodeSpec
    from tolvik.ops.material import VectorEffect
    from tolvik.ops.material.spec import FoldEntry, MaterialFoldSpec, PrismaticStock
    from tolvik.pipeline.execute import Pipeline
    from tolvik.pipeline.request import NodeRequest
    from tolvik.pipeline.stage import StageSpec

    eye = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
    shifted = [[1, 0, 0, 50], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]

    def layer(uid):
        return AggregateSpec([Marker.LayerStart(uid, _tag=True)], [], [Marker.LayerEnd(uid, _tag=True)],
                             MachineParams())

    job = AggregateSpec([Marker.JobStart(_tag=True)],
                        [AggregateGroup([], [AggregateInput("layer-a", eye), AggregateInput("layer-b", shifted)], [],
                                        LinkMode.sequential(5.0))],
                        [Marker.JobEnd(_tag=True)], MachineParams(1000.0, 3000.0, 500.0))
    stock = PrismaticStock([[(0, 0), (100, 0), (100, 60), (0, 60)]], 3.0)
    cut = VectorEffect([[(10, 10), (30, 10), (30, 30), (10, 30)]])
    steps = [
        NodeRequest("layer-a", 1, StageSpec.Aggregate(layer("a"))),
        NodeRequest("layer-b", 1, StageSpec.Aggregate(layer("b"))),
        NodeRequest("job", 1, StageSpec.Aggregate(job)),
        NodeRequest("machine", 1, MachineTransformSpec("job", False, eye, (0, 0, 0), [], True, [])),
        NodeRequest("gcode", 1, EncodeSpec("machine", Encoder(GcodeSpec(GcodeDialectSpec(), "{}")))),
        NodeRequest("material", 1, MaterialFoldSpec(stock, [FoldEntry("layer-a", Matrix(), [cut])])),
    ]
    pipeline = Pipeline(1 << 20)
    report = {}
    for run in (1, 2):
        done, batches = {}, []
        pipeline.execute(steps, lambda c: done.__setitem__(c.key, c), lambda f, m: batches.append((f, m)))
        # Restored nodes report no progress of their own: their stages did not run.
        ran = sorted({m.split("\t")[0] for f, m in batches if m and not m.startswith("\t")})
        print(f"pipeline run {run}: {len(done)} nodes, batch progress "
              + " ".join(f"{f:.2f}" for f, m in batches if m.startswith("\t"))
              + f"; stages reporting: {', '.join(ran) or 'none'}"
              + f"; cache {pipeline.cache_used_bytes} of {pipeline.cache_budget_bytes} bytes")
        report[f"run{run}"] = {k: (c.error or type(c.output).__name__) for k, c in sorted(done.items())}
    print(f"  job: {done['job'].output!r}; material voids: {len(done['material'].output.void_polygons)}")
    return report


def write_png(r, path):
    """Writes a render result's premultiplied BGRA bitmap as a PNG; returns (width, height)."""
    import struct
    import zlib

    bgra = r.bitmap.astype("u4")
    a = bgra[:, :, 3]
    rgba = bgra[:, :, [2, 1, 0, 3]]
    rgba[:, :, :3] = (rgba[:, :, :3] * 255 + a[:, :, None] // 2) // a.clip(1)[:, :, None]
    h, w, _ = rgba.shape
    raw = b"".join(b"\0" + rgba[y].astype("u1").tobytes() for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    path.write_bytes(png)
    return w, h


def ops_preview():
    from tolvik.geo import Geometry
    from tolvik.ops import Ops
    from tolvik.ops.convert import ViewSpec
    from tolvik.ops.convert.view import render_ops

    pocket = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
    ops = Ops()
    ops.set_power(0.8)
    for k in range(1, 6):
        ring = pocket.copy().grow(-3.0 * k)
        if len(ring):
            ops.extend(Ops.from_geometry(ring))
    for row in range(40):  # an engraved gradient band in the middle
        y = 18.0 + row * 0.1
        ops.move_to(20.0, y)
        ops.scan_to(40.0, y, 0.0, bytes(range(0, 250, 5)) * 4)
    # Premultiplied B, G, R, A colours: cuts red by power, engraving dark by power.
    cut_lut = [(0, 0, v, 255) for v in range(256)]
    engrave_lut = [(0, 0, 0, v) for v in range(256)]
    spec = ViewSpec((10.0, 10.0), (-2.0, -2.0, 62.0, 42.0), (0, 0, 255, 255), (160, 160, 160, 255),
                    (0, 160, 0, 255), cut_lut, engrave_lut)
    r = render_ops(ops, spec)
    path = OUT / "preview.png"
    w, h = write_png(r, path)
    print(f"preview: {len(ops)} commands rendered at {r.effective_ppm[0]:.1f} px/mm -> {w} x {h} px, wrote {path}")
    return {"preview_png": path.name, "size_px": [w, h]}


def pocket_milling():
    from tolvik.geo import Geometry
    from tolvik.ops.assembly.helix import generate_helix
    from tolvik.ops.assembly.profile import profile_inner
    from tolvik.ops.part import Part
    from tolvik.ops.state import State

    pocket = Geometry().move_to(0, 0).line_to(60, 0).line_to(60, 40).line_to(0, 40).close_path()
    part = Part(pocket, size_mm=(60.0, 40.0))
    entry = generate_helix(part, (30.0, 20.0), 2.0, 1.0, -4.0, 1.0, "CCW", state=State(power=0.0, feed_rate=300))
    walls = profile_inner(part, tool_radius=3.0, step_length=1.0, target_z=-4.0, cut_feed_rate=1200)
    cuts = sum(e["kind"] == "move" for e in walls.trace["events"])
    print(f"pocket milling: helix entry of {len(entry.ops)} commands down to {entry.end.pos[2]:.1f} mm, "
          f"wall profile of {cuts} steps, cleared {part.cleared.total_area():.1f} mm^2")
    return {"helix_commands": len(entry.ops), "profile_commands": len(walls.ops), "profile_steps": cuts,
            "cleared": part.cleared.total_area()}


def adaptive_pocket():
    import math
    import time

    from tolvik.ops.assembly.adaptive import adaptive_clearing
    from tolvik.ops.part import Part

    def circle(cx, cy, r, n=64):
        return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]

    # A 100 x 60 pocket with a round island, entered at a 5 mm disk left of it.
    part = Part.from_polygons([(0, 0), (100, 0), (100, 60), (0, 60)], islands=[circle(50, 30, 10)[::-1]],
                              initial=[circle(25, 30, 5)])
    t0 = time.perf_counter()
    res = adaptive_clearing(part, tool_radius=3.0, step_over=1.2)
    seconds = time.perf_counter() - t0
    cmds = res.ops.to_dict()["commands"]
    cuts = sum(c["type"] == "LINE_TO" for c in cmds)
    travels = sum(c["type"] == "MOVE_TO" for c in cmds)
    resumes = sum(e["kind"] == "resume" for e in res.trace["events"])
    cleared = part.cleared.total_area()
    left = part.cleared.actionable_remaining(part.face("").stock_region, 0.9)
    print(f"adaptive clearing: {cuts} cuts, {travels} travels, {resumes} resumes, cleared {cleared:.1f} mm^2, "
          f"{left:.2f} mm^2 actionable left, {seconds:.2f} s")
    return {"cuts": cuts, "travels": travels, "resumes": resumes, "cleared": cleared, "actionable_left": left,
            "seconds": round(seconds, 3)}


# A milling controller's program: millimetres, absolute coordinates, the XY plane, and the tool
# raised to a safe height before the first sideways move; it ends with M2. The spindle words
# are the dialect's defaults (M3 S{rpm} to start, M5 to stop); laser words are never written,
# since a milling job sets no power.
MILL = {"preamble": ["G21", "G90", "G17", "G0 Z10"], "postscript": ["M2"], "modal_feedrate": True}
SPINDLE_RPM = 12000
FEED_MM_PER_MIN = 1200


def pocket_program(svg=None):
    """A drawing (pocket.svg by default) planned, run and encoded: every pocket of it a face, all
    faces in one job. Returns (the plans by face id, the job's Ops, its G-code program)."""
    from concurrent.futures import ThreadPoolExecutor

    from tolvik.cnc.execution.intent import create_intent, run_intents
    from tolvik.cnc.plan.clearing import plan_clearing
    from tolvik.ops import Ops
    from tolvik.ops.convert import GcodeDialectSpec
    from tolvik.ops.part import Part

    drawing, size = svg_in_mm(svg if svg is not None else POCKET_SVG.read_text())
    part = Part.from_geometry_multi_face(drawing, size_mm=size)
    job = Ops()  # the job markers carry the dialect's preamble and postscript
    job.job_start()
    # The plans' steps carry no feed or spindle: the host sets them on the job, before the steps.
    job.set_spindle_rpm(SPINDLE_RPM)
    job.set_feed_rate(FEED_MM_PER_MIN)
    def face_plan(face_id):  # planning lets go of the interpreter lock: the faces plan side by side
        return plan_clearing(part, face_id, tool_radius=1.5, step_over=1.0, target_z=-3.0, finishing=True)

    with ThreadPoolExecutor() as pool:
        plans = dict(zip(part.face_ids, pool.map(face_plan, part.face_ids)))
        intents = list(pool.map(lambda f: create_intent(plans[f], part, 1), part.face_ids))
    # Every face in one job, in face order: the faces run side by side on the worker pool, each
    # one's steps in plan order, and the program is the one of the faces run one after another.
    for ops in run_intents(intents):
        job.extend(ops)
    job.job_end()
    return plans, job, job.to_gcode(GcodeDialectSpec(**MILL), {})["text"]


def planned_pocket():
    from tolvik.ops.convert import ViewSpec
    from tolvik.ops.convert.view import render_ops

    plans, ops, program = pocket_program()
    (OUT / "pocket.gcode").write_text(program)
    x0, y0, x1, y1 = ops.rect()
    spec = ViewSpec((10.0, 10.0), (x0 - 3, y0 - 3, x1 + 3, y1 + 3), (0, 0, 255, 255), (160, 160, 160, 255),
                    (0, 160, 0, 255), [(0, 0, v, 255) for v in range(256)], [(0, 0, 0, v) for v in range(256)])
    w, h = write_png(render_ops(ops, spec), OUT / "pocket.png")
    travel = ops.distance() - ops.cut_distance()
    seconds = ops.estimate_time()
    steps = {face_id or '""': [s.kind for s in plan.steps] for face_id, plan in plans.items()}
    faces = "; ".join(f"face {f}: {len(kinds)} steps ({', '.join(kinds)})" for f, kinds in steps.items())
    print(f"planned pocket: {len(plans)} face(s) in one job, {faces}: {len(ops)} commands, "
          f"travel {travel:.1f} mm, about {seconds:.0f} s at {FEED_MM_PER_MIN} mm/min and {SPINDLE_RPM} rpm; "
          f"wrote {OUT / 'pocket.gcode'} and {OUT / 'pocket.png'}")
    return {"faces": steps, "commands": len(ops), "travel_mm": travel, "seconds": seconds}


def main():
    OUT.mkdir(exist_ok=True)
    report = {"tree": module_tree(), "paths": paths(), "polygons": polygons(), "text": text(), "ops": motion(),
              "features": pocket_features(), "preview": preview(),
              "svg": svg_pocket(),
              "workpiece": workpiece(),
              "transforms": transforms(),
              "nesting": nesting(),
              "gcode": gcode(),
              "mesh": mesh_spiral(),
              "material": material(),
              "trace": trace_file(),
              "tabs": holding_tabs(),
              "travel": travel(),
              "contour": contour_pocket(),
              "passes": linked_passes(),
              "pipeline": pipeline_run(),
              "ops_preview": ops_preview(),
              "pocket_milling": pocket_milling(),
              "adaptive": adaptive_pocket(),
              "planned_pocket": planned_pocket()}
    (OUT / "demo.json").write_text(json.dumps(report, indent=2))
    print(f"wrote {OUT / 'demo.json'}")


if __name__ == "__main__":
    main()
