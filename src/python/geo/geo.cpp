// tolvik.geo, tolvik.geo.shape, tolvik.geo.algo and tolvik.geo.types.
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Builds the geo module from the inside out: classes first, then the shape, algo and types
// submodules, and last the link to the top module and the sys.modules entry.
void register_geo(Module& top) {
  Module geo = new_module("geo",
                          "Geometry types and operations for 2D/3D path data.\n\n"
                          "Paths of moves, lines, arcs and Bezier curves (Geometry and its commands),\n"
                          "2D affine matrices, and the shape and algorithm modules built on them.");
  // These names are listed before they exist on the module: the classes arrive with
  // add_geo_classes and types with add_submodule below. A name added here needs a matching
  // registration.
  set_all(geo, {"Geometry", "Matrix", "Move", "Line", "Arc", "Bezier", "types"});
  add_geo_classes(geo);
  register_geo_shape(geo);
  register_geo_algo(geo);
  // Created with a name alone, because fill_geo_types sets the docstring and also makes the
  // sys.modules entry. Only the link to geo is left to do here.
  Module types = new_module("types");
  fill_geo_types(types);
  add_submodule(geo, types);
  add_submodule(top, geo);
  // Entered in sys.modules like every other module, so that `import tolvik.geo`
  // and `from tolvik.geo import Geometry` work.
  enter_sys_modules("tolvik.geo", geo);
}

// The new module is passed to each shape registration in turn and then linked to geo. A further
// shape module needs its own call in this list.
void register_geo_shape(Module& geo) {
  Module shape = new_module("shape",
                            "Primitive shape operations — arc, bezier, circle, line, point, polygon, rect.\n\n"
                            "Geometric queries on primitive shapes: bounding boxes, intersection tests,\n"
                            "containment checks, linearisation and affine transforms.");
  register_geo_shape_arc(shape);
  register_geo_shape_bezier(shape);
  register_geo_shape_circle(shape);
  register_geo_shape_line(shape);
  register_geo_shape_point(shape);
  register_geo_shape_polygon(shape);
  register_geo_shape_polygon3d(shape);
  register_geo_shape_polyline(shape);
  register_geo_shape_rect(shape);
  register_geo_shape_text(shape);
  add_submodule(geo, shape);
  enter_sys_modules("tolvik.geo.shape", shape);
}

// The algo module is the parent handed to the algorithm registrations. The spiral module, for
// example, links itself to algo and enters sys.modules under its full dotted name, so here only
// algo itself remains to be linked and entered. The children can be added before that, since they
// attach to the module object and not to its path.
void register_geo_algo(Module& geo) {
  Module algo = new_module("algo",
                           "Geometric algorithms for path processing.\n\n"
                           "Clipping, curve fitting, Minkowski sums, nesting, simplification and\n"
                           "smoothing of paths and polygons.");
  register_geo_algo_analysis(algo);
  register_geo_algo_astar(algo);
  register_geo_algo_clipping(algo);
  register_geo_algo_cylindrical(algo);
  register_geo_algo_engagement(algo);
  register_geo_algo_fillet(algo);
  register_geo_algo_fitting(algo);
  register_geo_algo_helix(algo);
  register_geo_algo_hull(algo);
  register_geo_algo_medial_axis(algo);
  register_geo_algo_interp(algo);
  register_geo_algo_intersect(algo);
  register_geo_algo_minkowski2d(algo);
  register_geo_algo_narrow(algo);
  register_geo_algo_nest2d(algo);
  register_geo_algo_offset(algo);
  register_geo_algo_ordering(algo);
  register_geo_algo_overcut(algo);
  register_geo_algo_polylabel(algo);
  register_geo_algo_ramp(algo);
  register_geo_algo_rootfind(algo);
  register_geo_algo_simplify(algo);
  register_geo_algo_smooth(algo);
  register_geo_algo_spatial_grid2d(algo);
  register_geo_algo_spiral(algo);
  register_geo_algo_trace(algo);
  register_geo_algo_trochoid(algo);
  add_submodule(geo, algo);
  enter_sys_modules("tolvik.geo.algo", algo);
}

// The aliases are real typing objects built at import time, equal to what the same expressions
// would give in Python source.
void fill_geo_types(Module& types) {
  nb::setattr(types, "__doc__",
              nb::str("Type aliases used throughout the tolvik API.\n\n"
                      "Point: a 2D coordinate (x, y)\n"
                      "Point3D: a 3D coordinate (x, y, z)\n"
                      "Rect: a bounding rectangle (x_min, y_min, x_max, y_max)\n"
                      "Polygon: a list of points forming a closed shape\n"
                      "Polygon3D: a list of 3D points\n"
                      "Edge: a pair of points ((x1, y1), (x2, y2))\n"
                      "CubicBezier: four control points (p0, p1, p2, p3)\n"
                      "Point2DOr3D: for functions that accept both\n"
                      "Rect3D: 3D bounds (x_min, y_min, x_max, y_max, z_min, z_max)\n"
                      "TransformMatrix: a 4x4 affine transformation matrix for 2D/3D transforms"));
  nb::module_ typing = nb::module_::import_("typing");
  nb::object Tuple = typing.attr("Tuple"), List = typing.attr("List"), Union = typing.attr("Union");
  // A borrowed handle to the interpreter's static float type, which outlives this function, so no
  // reference has to be held.
  nb::handle f = reinterpret_cast<PyObject*>(&PyFloat_Type);
  // Subscripting with a Python tuple is what Tuple[float, float] does in Python source; the key
  // must be one tuple object, not separate arguments.
  nb::object point = Tuple[nb::make_tuple(f, f)];
  nb::object point3 = Tuple[nb::make_tuple(f, f, f)];
  add(types, "Point", point);
  add(types, "Point3D", point3);
  add(types, "Rect", Tuple[nb::make_tuple(f, f, f, f)]);
  // List takes a single parameter, so the point alias is the key itself and is not wrapped in a
  // tuple. The result is List[Tuple[float, float]].
  add(types, "Polygon", List[point]);
  add(types, "Polygon3D", List[point3]);
  add(types, "Edge", Tuple[nb::make_tuple(point, point)]);
  add(types, "CubicBezier", Tuple[nb::make_tuple(point, point, point, point)]);
  // Union, like Tuple, takes its members as one tuple key.
  add(types, "Point2DOr3D", Union[nb::make_tuple(point, point3)]);
  add(types, "Rect3D", Tuple[nb::make_tuple(f, f, f, f, f, f)]);
  enter_sys_modules("tolvik.geo.types", types);
}

}  // namespace tolvik::py
