// tolvik.geo.shape.polygon3d: 3D polygons and polylines.
#include "geo/shape/polygon3d.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace p3 = geo::shape::polygon3d;

namespace {

// Exposes the core's 3D polygon and polyline functions to Python as tolvik.geo.shape.polygon3d.
// Each binding converts its Python arguments, calls one core function in p3 and turns the result
// back into Python objects. Polygons come in by two routes: to_point3d_seq run under arg(), or the
// iterate-based extractors called directly. Many parameters arrive as raw handles and are
// converted in the lambda body, so the order of statements there decides which error a caller with
// several bad arguments sees. The registration function fills the module first and then attaches
// it to its parent and to sys.modules.
std::string item_type_name(nb::handle obj) {
  nb::object t = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())));
  return class_name(t);
}

// A tuple (or tuple subclass) of exactly three numbers.
geo::Point3 tuple_point3(nb::handle obj) {
  const auto v = to_exact_tuple<3>(obj);
  return {v[0], v[1], v[2]};
}

// A Python bool or a numpy bool scalar; nothing else is taken as a flag.
bool to_flag(nb::handle obj) {
  // True and False are singletons, so two pointer comparisons settle the common case. An int such
  // as 1 fails both and goes on to the type test.
  if (obj.ptr() == Py_True) return true;
  if (obj.ptr() == Py_False) return false;
  nb::object tp = nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())));
  // The None default stands in when the type has no readable __module__; None then fails the str
  // test below, so display_text only ever sees a str.
  nb::object mod = nb::getattr(tp, "__module__", nb::none());
  std::string name = item_type_name(obj);
  // The numpy scalar type is called "bool_" in numpy 1 and "bool" in numpy 2, so both names pass.
  // Matching on names means that numpy need not be imported here.
  if (nb::isinstance<nb::str>(mod) && display_text(mod) == "numpy" && (name == "bool" || name == "bool_")) {
    // The result is 1, 0 or -1, the last with a Python error pending. The -1 must be dealt with
    // first, since v != 0 would turn it into true.
    int v = PyObject_IsTrue(obj.ptr());
    if (v < 0) throw nb::python_error();
    return v != 0;
  }
  // None gets its own wording; other values are described by their type, so the int 1 gives "'int'
  // object is not an instance of 'bool'".
  std::string msg = obj.is_none() ? std::string("'None' is not an instance of 'bool'")
                                  : "'" + name + "' object is not an instance of 'bool'";
  // The error has to be set before the throw, because nb::python_error takes over whatever Python
  // error is pending when it is constructed.
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw nb::python_error();
}

// Collects item(o) for each element of a Python iterable, in order; an empty iterable gives an
// empty vector. An exception thrown by item leaves at once and drops what was gathered, while the
// nb::object locals release their references.
template <class T, class Item>
std::vector<T> iterate(nb::handle obj, Item&& item) {
  PyObject* it = PyObject_GetIter(obj.ptr());
  if (!it) throw nb::python_error();
  // Owns the new reference from PyObject_GetIter, so it is released on each way out. The loop goes
  // on using the raw pointer, which stays valid only while iter lives.
  nb::object iter = nb::steal(it);
  std::vector<T> out;
  while (PyObject* raw = PyIter_Next(it)) {
    nb::object o = nb::steal(raw);
    out.push_back(item(o));
  }
  // PyIter_Next returns null both at the end and on an exception, and only this check tells them
  // apart. Without it, a generator that fails after two points would pass as a two-point polygon.
  if (PyErr_Occurred()) throw nb::python_error();
  return out;
}

// Tuple polygons and tuple groups: their errors reach the caller unchanged.
geo::Polygon3 extract_polygon3d(nb::handle obj) { return iterate<geo::Point3>(obj, tuple_point3); }
// Nests the same loop: the outer level walks polygons, the inner one points. [[(0, 0, 0), (1, 0,
// 0), (1, 1, 0)]] becomes one polygon of three points. Both containers may be any iterable, but
// the points themselves must be tuples.
p3::Polygons3 extract_polygons3d(nb::handle obj) { return iterate<geo::Polygon3>(obj, extract_polygon3d); }

// Turns each edge into a 2-tuple of converted end points, in the order the core gave them; no
// edges give an empty list.
nb::list edges_to_py(const std::vector<std::pair<geo::Point3, geo::Point3>>& edges) {
  nb::list out;
  for (const auto& [a, b] : edges) out.append(nb::make_tuple(to_py(a), to_py(b)));
  return out;
}

}  // namespace

void register_geo_shape_polygon3d(Module& shape) {
  Module m = new_module("polygon3d");
  def(
      m, "deduplicate_polyline_3d",
      [](nb::handle polyline) { return to_py(p3::deduplicate_polyline_3d(arg("polyline", to_point3d_seq, polyline))); },
      nb::arg("polyline"), nb::sig("def deduplicate_polyline_3d(polyline)"));
  def(
      m, "fillet_polyline_3d",
      [](nb::handle polyline, double radius) {
        // radius is declared double, so nanobind converts it before the lambda runs. A bad radius
        // is therefore refused before the polyline is looked at.
        return to_py(p3::fillet_polyline_3d(arg("polyline", to_point3d_seq, polyline), radius));
      },
      nb::arg("polyline"), nb::arg("radius"), nb::sig("def fillet_polyline_3d(polyline, radius)"));
  def(
      m, "get_polygons_closest_point_3d",
      [](nb::handle polygons, double x, double y, double z) -> nb::object {
        auto hit = p3::get_polygons_closest_point_3d(extract_polygons3d(polygons), {x, y, z});
        // The core result is optional, and an empty one becomes None, so Python callers must test
        // for None before they unpack the four values.
        if (!hit) return nb::none();
        return nb::make_tuple(nb::int_(hit->polygon_index), hit->t, to_py(hit->point), hit->distance_sq);
      },
      nb::arg("polygons"), nb::arg("x"), nb::arg("y"), nb::arg("z"),
      nb::sig("def get_polygons_closest_point_3d(polygons, x, y, z)"));
  def(
      m, "get_polygons_union_3d",
      [](nb::handle polygons) { return to_py(p3::get_polygons_union_3d(extract_polygons3d(polygons))); },
      nb::arg("polygons"), nb::sig("def get_polygons_union_3d(polygons)"));
  def(
      m, "walk_along_polygon_3d",
      [](nb::handle polygon, nb::handle start, nb::handle forward, nb::handle distance) {
        // Each argument is converted in a statement of its own, because C++ does not fix the order
        // in which the arguments of one call are evaluated. With both polygon and start bad, the
        // error is thus the one for polygon.
        auto ring = arg("polygon", to_point3d_seq, polygon);
        auto s = arg("start", tuple_point3, start);
        // The .none() on this parameter lets None past nanobind's own check, so that to_flag can
        // refuse it with its own message.
        bool fwd = arg("forward", to_flag, forward);
        double d = arg("distance", to_float, distance);
        return to_py(p3::walk_along_polygon_3d(ring, s, fwd, d));
      },
      nb::arg("polygon"), nb::arg("start"), nb::arg("forward").none(), nb::arg("distance"),
      nb::sig("def walk_along_polygon_3d(polygon, start, forward, distance)"));
  def(
      m, "walk_along_polyline_3d",
      [](nb::handle polyline, nb::handle start, nb::handle forward, nb::handle distance) {
        auto path = arg("polyline", to_point3d_seq, polyline);
        auto s = arg("start", tuple_point3, start);
        bool fwd = arg("forward", to_flag, forward);
        double d = arg("distance", to_float, distance);
        // path and s are converted by different rules: start must be an exact 3-tuple, while the
        // polyline may be whatever to_point3d_seq takes.
        return to_py(p3::walk_along_polyline_3d(path, s, fwd, d));
      },
      nb::arg("polyline"), nb::arg("start"), nb::arg("forward").none(), nb::arg("distance"),
      nb::sig("def walk_along_polyline_3d(polyline, start, forward, distance)"));
  def(
      m, "get_polygons_intersection_3d",
      [](nb::handle poly1, nb::handle poly2) {
        // poly1 is read in full before poly2. Its errors come first, and if one generator is
        // passed for both, a gets all the points and poly2 turns out empty.
        auto a = extract_polygon3d(poly1);
        return to_py(p3::get_polygons_intersection_3d(a, extract_polygon3d(poly2)));
      },
      nb::arg("poly1"), nb::arg("poly2"), nb::sig("def get_polygons_intersection_3d(poly1, poly2)"));
  def(
      m, "get_polygons_difference_3d",
      [](nb::handle poly1, nb::handle poly2) {
        // A difference depends on the order of its operands, so poly1 must stay the first argument
        // of the core call as well as the first to be read.
        auto a = extract_polygon3d(poly1);
        return to_py(p3::get_polygons_difference_3d(a, extract_polygon3d(poly2)));
      },
      nb::arg("poly1"), nb::arg("poly2"), nb::sig("def get_polygons_difference_3d(poly1, poly2)"));
  def(
      m, "get_polygons_group_intersection_3d",
      [](nb::handle subject, nb::handle clip) {
        // The subject is consumed before the clip group, since walking either iterable can run
        // Python code and raise.
        auto s = extract_polygons3d(subject);
        return to_py(p3::get_polygons_group_intersection_3d(s, extract_polygons3d(clip)));
      },
      nb::arg("subject"), nb::arg("clip"), nb::sig("def get_polygons_group_intersection_3d(subject, clip)"));
  def(
      m, "get_polygons_group_difference_3d",
      [](nb::handle subject, nb::handle clip) {
        auto s = extract_polygons3d(subject);
        return to_py(p3::get_polygons_group_difference_3d(s, extract_polygons3d(clip)));
      },
      nb::arg("subject"), nb::arg("clip"), nb::sig("def get_polygons_group_difference_3d(subject, clip)"));
  def(
      m, "offset_polygon_3d",
      [](nb::handle polygon, double offset) {
        return to_py(p3::offset_polygon_3d(extract_polygon3d(polygon), offset));
      },
      nb::arg("polygon"), nb::arg("offset"), nb::sig("def offset_polygon_3d(polygon, offset)"));
  def(
      m, "offset_polyline_3d",
      [](nb::handle polyline, double distance, nb::handle closed) {
        auto path = arg("polyline", to_point3d_seq, polyline);
        // The Python order (polyline, distance, closed) differs from the core order (path, closed,
        // distance). bool and double convert into each other silently, so a swap would still
        // compile: distance 2.5 with closed False would arrive as closed = true and distance 0.0.
        return to_py(p3::offset_polyline_3d(path, arg("closed", to_flag, closed), distance));
      },
      nb::arg("polyline"), nb::arg("distance"), nb::arg("closed").none() = false,
      nb::sig("def offset_polyline_3d(polyline, distance, closed=False)"));
  def(
      m, "get_polygon_perimeter_3d",
      [](nb::handle polygon) { return p3::get_polygon_perimeter_3d(arg("polygon", to_point3d_seq, polygon)); },
      nb::arg("polygon"), nb::sig("def get_polygon_perimeter_3d(polygon)"));
  def(
      m, "get_polygon_area_3d",
      [](nb::handle polygon) { return p3::get_polygon_area_3d(arg("polygon", to_point3d_seq, polygon)); },
      nb::arg("polygon"), nb::sig("def get_polygon_area_3d(polygon)"));
  def(
      m, "get_polygon_signed_area_3d",
      [](nb::handle polygon) { return p3::get_polygon_signed_area_3d(arg("polygon", to_point3d_seq, polygon)); },
      nb::arg("polygon"), nb::sig("def get_polygon_signed_area_3d(polygon)"));
  def(
      m, "get_polygon_bounds_3d",
      [](nb::handle polygon) { return to_py(p3::get_polygon_bounds_3d(arg("polygon", to_point3d_seq, polygon))); },
      nb::arg("polygon"), nb::sig("def get_polygon_bounds_3d(polygon)"));
  def(
      m, "get_polygon_group_bounds_3d",
      [](nb::handle polygons) { return to_py(p3::get_polygon_group_bounds_3d(extract_polygons3d(polygons))); },
      nb::arg("polygons"), nb::sig("def get_polygon_group_bounds_3d(polygons)"));
  def(
      m, "get_polygon_centroid_3d",
      [](nb::handle polygon) { return to_py(p3::get_polygon_centroid_3d(arg("polygon", to_point3d_seq, polygon))); },
      nb::arg("polygon"), nb::sig("def get_polygon_centroid_3d(polygon)"));
  def(
      m, "get_polygon_edges_3d",
      [](nb::handle polygon) { return edges_to_py(p3::get_polygon_edges_3d(arg("polygon", to_point3d_seq, polygon))); },
      nb::arg("polygon"), nb::sig("def get_polygon_edges_3d(polygon)"));
  def(
      m, "get_polygon_convex_hull_3d",
      [](nb::handle polygon) {
        return to_py(p3::get_polygon_convex_hull_3d(arg("polygon", to_point3d_seq, polygon)));
      },
      nb::arg("polygon"), nb::sig("def get_polygon_convex_hull_3d(polygon)"));
  def(
      m, "get_polyline_end_tangent_3d",
      [](nb::handle polyline) {
        return to_py(p3::get_polyline_end_tangent_3d(arg("polyline", to_point3d_seq, polyline)));
      },
      nb::arg("polyline"), nb::sig("def get_polyline_end_tangent_3d(polyline)"));
  def(
      m, "translate_polygon_3d",
      [](nb::handle polygon, double dx, double dy, nb::handle dz) {
        auto ring = arg("polygon", to_point3d_seq, polygon);
        // dz is taken as a handle so that its conversion runs under arg() with the name "dz"; dx
        // and dy have already been converted by nanobind at this point.
        return to_py(p3::translate_polygon_3d(ring, dx, dy, arg("dz", to_float, dz)));
      },
      nb::arg("polygon"), nb::arg("dx"), nb::arg("dy"), nb::arg("dz").none() = 0.0,
      nb::sig("def translate_polygon_3d(polygon, dx, dy, dz=0.0)"));
  def(
      m, "translate_polygons_3d",
      [](nb::handle polygons, double dx, double dy, nb::handle dz) {
        // Here dz is converted before the polygons, the reverse of translate_polygon_3d. When both
        // are bad the caller sees the error for dz, so moving this line would change which one is
        // raised.
        double z = arg("dz", to_float, dz);
        return to_py(p3::translate_polygons_3d(extract_polygons3d(polygons), dx, dy, z));
      },
      nb::arg("polygons"), nb::arg("dx"), nb::arg("dy"), nb::arg("dz").none() = 0.0,
      nb::sig("def translate_polygons_3d(polygons, dx, dy, dz=0.0)"));
  def(
      m, "scale_polygon_3d",
      [](nb::handle polygon, double scale, std::optional<double> scale_y, std::optional<double> scale_z) {
        auto ring = arg("polygon", to_point3d_seq, polygon);
        // A factor left as None falls back to scale: scale 2.0 alone gives (2, 2, 2), and adding
        // scale_z=1.0 gives (2, 2, 1). An explicit 0.0 is kept, as value_or replaces only a
        // missing value.
        return to_py(p3::scale_polygon_3d(ring, scale, scale_y.value_or(scale), scale_z.value_or(scale)));
      },
      nb::arg("polygon"), nb::arg("scale"), nb::arg("scale_y") = nb::none(), nb::arg("scale_z") = nb::none(),
      nb::sig("def scale_polygon_3d(polygon, scale, scale_y=None, scale_z=None)"));
  def(
      m, "flip_polygon_3d",
      [](nb::handle polygon, nb::handle flip_h, nb::handle flip_v, nb::handle flip_z) {
        auto ring = arg("polygon", to_point3d_seq, polygon);
        // Initialisers within one declaration run from left to right, so a bad flip_h is reported
        // before flip_v and flip_z.
        bool h = arg("flip_h", to_flag, flip_h), v = arg("flip_v", to_flag, flip_v), z = arg("flip_z", to_flag, flip_z);
        return to_py(p3::flip_polygon_3d(ring, h, v, z));
      },
      nb::arg("polygon"), nb::arg("flip_h").none() = false, nb::arg("flip_v").none() = false, nb::arg("flip_z").none() = false,
      nb::sig("def flip_polygon_3d(polygon, flip_h=False, flip_v=False, flip_z=False)"));
  def(
      m, "flip_polygons_3d",
      [](nb::handle polygons, nb::handle flip_h, nb::handle flip_v, nb::handle flip_z) {
        // The flags are checked before the polygons are walked, so a bad flag is raised without
        // consuming a generator passed as polygons.
        bool h = arg("flip_h", to_flag, flip_h), v = arg("flip_v", to_flag, flip_v), z = arg("flip_z", to_flag, flip_z);
        return to_py(p3::flip_polygons_3d(extract_polygons3d(polygons), h, v, z));
      },
      nb::arg("polygons"), nb::arg("flip_h").none() = false, nb::arg("flip_v").none() = false, nb::arg("flip_z").none() = false,
      nb::sig("def flip_polygons_3d(polygons, flip_h=False, flip_v=False, flip_z=False)"));
  def(
      m, "rotate_polygon_3d",
      [](nb::handle polygon, double angle) {
        return to_py(p3::rotate_polygon_3d(arg("polygon", to_point3d_seq, polygon), angle));
      },
      nb::arg("polygon"), nb::arg("angle"), nb::sig("def rotate_polygon_3d(polygon, angle)"));
  def(
      m, "rotate_polygons_3d",
      [](nb::handle polygons, double angle) {
        return to_py(p3::rotate_polygons_3d(extract_polygons3d(polygons), angle));
      },
      nb::arg("polygons"), nb::arg("angle"), nb::sig("def rotate_polygons_3d(polygons, angle)"));
  def(
      m, "resample_polyline_3d",
      [](nb::handle points, nb::handle max_segment_length, nb::handle is_closed) {
        auto path = arg("points", to_point3d_seq, points);
        double max_len = arg("max_segment_length", to_float, max_segment_length);
        bool closed = arg("is_closed", to_flag, is_closed);
        // The core function writes into this polyline instead of returning one, and takes closed
        // ahead of the length, unlike the Python signature.
        geo::Polyline3 out;
        p3::resample_polyline_3d(path, closed, out, max_len);
        return to_py(out);
      },
      nb::arg("points"), nb::arg("max_segment_length"), nb::arg("is_closed").none(),
      nb::sig("def resample_polyline_3d(points, max_segment_length, is_closed)"));
  add_submodule(shape, m);
  // The module was created under its leaf name and has no file of its own. The entry under the
  // full dotted name is what lets an import statement for that path find it.
  enter_sys_modules("tolvik.geo.shape.polygon3d", m);
}

}  // namespace tolvik::py
