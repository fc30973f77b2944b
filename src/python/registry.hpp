#pragma once
// Register functions of the module tree. Each takes its parent module, builds
// its own module, attaches it and enters it in sys.modules; the `fill_`
// functions instead fill a module their parent created. Each is defined in the
// binding file that mirrors its core module.
#include <nanobind/nanobind.h>

namespace tolvik::py {

namespace nb = nanobind;
using Module = nb::module_;

void register_compressed_array(Module& top);
void register_cnc(Module& top);
// Adds tolvik.cnc.tool to the package tolvik.cnc.
void register_cnc_tool(Module& cnc);
// Fill the children of tolvik.cnc that tolvik.cnc creates (each enters its
// module in sys.modules).
void fill_cnc_execution_intent(Module& intent);
void fill_cnc_plan(Module& plan);
void register_fstring(Module& top);
void register_geo(Module& top);
void register_image(Module& top);
// Adds the function rasterize_scanlines to the package tolvik.image.
void register_image_rasterize_scanlines(Module& image);
void register_ops(Module& top);
void register_svg(Module& top);
void register_trace(Module& top);
void register_pipeline(Module& top);

void register_mesh_build(Module& mesh);
void register_mesh_gradient(Module& mesh);
void register_mesh_laplace(Module& mesh);
void register_mesh_pde(Module& mesh);
void register_mesh_remesh(Module& mesh);
void register_mesh_solid(Module& mesh);
void register_mesh_types(Module& mesh);

void register_geo_shape(Module& geo);
void register_geo_shape_arc(Module& shape);
void register_geo_shape_bezier(Module& shape);
void register_geo_shape_circle(Module& shape);
void register_geo_shape_line(Module& shape);
void register_geo_shape_point(Module& shape);
void register_geo_shape_polygon(Module& shape);
void register_geo_shape_polygon3d(Module& shape);
void register_geo_shape_polyline(Module& shape);
void register_geo_shape_rect(Module& shape);
void register_geo_shape_text(Module& shape);

void register_geo_algo(Module& geo);
void register_geo_algo_analysis(Module& algo);
void register_geo_algo_astar(Module& algo);
void register_geo_algo_clipping(Module& algo);
void register_geo_algo_cylindrical(Module& algo);
void register_geo_algo_engagement(Module& algo);
void register_geo_algo_fillet(Module& algo);
void register_geo_algo_fitting(Module& algo);
void register_geo_algo_helix(Module& algo);
void register_geo_algo_hull(Module& algo);
void register_geo_algo_medial_axis(Module& algo);
void register_geo_algo_interp(Module& algo);
void register_geo_algo_intersect(Module& algo);
void register_geo_algo_minkowski2d(Module& algo);
void register_geo_algo_narrow(Module& algo);
void register_geo_algo_nest2d(Module& algo);
void register_geo_algo_offset(Module& algo);
void register_geo_algo_ordering(Module& algo);
void register_geo_algo_overcut(Module& algo);
void register_geo_algo_polylabel(Module& algo);
void register_geo_algo_ramp(Module& algo);
void register_geo_algo_rootfind(Module& algo);
void register_geo_algo_simplify(Module& algo);
void register_geo_algo_smooth(Module& algo);
void register_geo_algo_spatial_grid2d(Module& algo);
void register_geo_algo_spiral(Module& algo);
void register_geo_algo_trace(Module& algo);
void register_geo_algo_trochoid(Module& algo);

void fill_geo_types(Module& types);

void fill_ops_types(Module& types);
void fill_ops_axis(Module& axis);
void fill_ops_state(Module& state);
void register_ops_cut(Module& ops);
void register_ops_part(Module& ops);
void register_ops_transform(Module& ops);
void register_ops_assembly(Module& ops);
void register_ops_material(Module& ops);
void register_ops_convert(Module& ops);
void register_ops_convert_view(Module& convert);
void register_ops_feature(Module& ops);
// Adds the Ops classes to tolvik.ops, after its child modules.
void add_ops_classes(Module& ops);
// Adds VertexGroup, LayerInfo, CompiledScene3D to tolvik.ops (after Ops and its record classes).
void add_scene_classes(Module& ops);

}  // namespace tolvik::py

namespace tolvik::py {
// Adds Geometry, Matrix, Move, Line, Arc, Bezier to tolvik.geo, in this order.
void add_geo_classes(Module& geo);
}  // namespace tolvik::py
