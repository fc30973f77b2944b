// tolvik.geo.shape.polygon: converts arguments, calls the core polygon
// operations and converts their results. No geometry happens here.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace P = geo::shape::polygon;
using geo::Point;
using geo::Polygon;
using geo::Polygons;

constexpr const char* kModuleName = "tolvik.geo.shape.polygon";

// The three enumerations are plain classes: one shared instance per member,
// compared by identity, int() gives the value, no constructor.
struct JoinStyleBox {
  P::JoinStyle value;
};
struct EndStyleBox {
  P::EndStyle value;
};
struct CornerTypeBox {
  P::CornerType value;
};

std::string obj_type_name(nb::handle obj) {
  return nb::cast<std::string>(nb::getattr(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))), "__name__"));
}

[[noreturn]] void argument_type_error(const char* name, const std::string& msg) {
  throw lib::TypeError("argument '" + std::string(name) + "': " + msg);
}

template <class Box>
auto member(const char* name, const char* cls, nb::handle obj) {
  if (!nb::isinstance<Box>(obj)) argument_type_error(name, std::string("expected ") + cls + ", got '" + obj_type_name(obj) + "'");
  return nb::cast<Box&>(obj).value;
}

double number(const char* name, nb::handle obj) { return arg(name, to_float, obj); }

double optional_number(const char* name, nb::handle obj, double fallback) {
  return obj.is_none() ? fallback : number(name, obj);
}

// A tuple of exactly two numbers.
Point exact_pair(nb::handle obj) {
  if (!PyTuple_Check(obj.ptr())) {
    PyErr_SetString(PyExc_TypeError, ("'" + obj_type_name(obj) + "' object is not an instance of 'tuple'").c_str());
    throw nb::python_error();
  }
  const Py_ssize_t n = PyTuple_Size(obj.ptr());
  if (n != 2) throw lib::ValueError("expected tuple of length 2, but got tuple of length " + std::to_string(n));
  return {to_float(PyTuple_GetItem(obj.ptr(), 0)), to_float(PyTuple_GetItem(obj.ptr(), 1))};
}

Point pair_arg(const char* name, nb::handle obj) { return arg(name, exact_pair, obj); }

Polygon point_list(const char* name, nb::handle obj) { return arg(name, to_point2d_seq, obj); }

// The sequence rule of point-sequence parameters (str refused).
void check_sequence(nb::handle obj) {
  if (PyUnicode_Check(obj.ptr())) throw lib::TypeError("a str cannot be taken as a sequence of points");
  if (obj.is_none()) throw lib::TypeError("'None' is not an instance of 'Sequence'");
  if (!PySequence_Check(obj.ptr())) throw lib::TypeError("'" + obj_type_name(obj) + "' object is not an instance of 'Sequence'");
}

template <class Item>
void for_each_item(nb::handle seq, Item&& item) {
  nb::object it = nb::steal(PyObject_GetIter(seq.ptr()));
  if (!it) throw nb::python_error();
  while (PyObject* raw = PyIter_Next(it.ptr())) item(nb::steal(raw));
  if (PyErr_Occurred()) throw nb::python_error();
}

// Polygon arrays: float64 numpy arrays of exactly two dimensions.
void check_polygon_array(const char* name, nb::handle obj) {
  Float64Buffer buf(obj);
  if (!buf || buf.view().ndim != 2)
    argument_type_error(name, "expected a float64 numpy array with 2 dimensions, got '" + obj_type_name(obj) + "'");
}

Polygon read_polygon_array(const char* name, nb::handle obj) {
  Float64Buffer buf(obj);
  if (!buf || buf.view().ndim != 2)
    argument_type_error(name, "expected a float64 numpy array with 2 dimensions, got '" + obj_type_name(obj) + "'");
  const Float64View& v = buf.view();
  Polygon out;
  if (v.shape[0] == 0) return out;
  if (v.shape[1] < 2)
    throw lib::ValueError("argument '" + std::string(name) + "': a polygon array needs at least 2 columns, got " +
                          std::to_string(v.shape[1]));
  out.resize(v.shape[0]);
  for (std::size_t i = 0; i < v.shape[0]; ++i) out[i] = {v.at(i, 0), v.at(i, 1)};
  return out;
}

Polygons read_polygon_arrays(const char* name, nb::handle obj) {
  try {
    check_sequence(obj);
  } catch (const lib::TypeError& e) {
    argument_type_error(name, e.what());
  }
  Polygons out;
  for_each_item(obj, [&](nb::handle item) { out.push_back(read_polygon_array(name, item)); });
  return out;
}

nb::list arrays_to_py(const Polygons& polys) {
  nb::list out;
  for (const auto& p : polys) out.append(polygon_to_array(p));
  return out;
}

// A sequence of tuple paths (each a sequence of exact pairs).
Polygons tuple_paths(nb::handle obj) {
  check_sequence(obj);
  Polygons out;
  for_each_item(obj, [&](nb::handle path) {
    check_sequence(path);
    Polygon poly;
    for_each_item(path, [&](nb::handle p) { poly.push_back(exact_pair(p)); });
    out.push_back(std::move(poly));
  });
  return out;
}

// Members live in their class's dict and refer to their class: the collector
// must see that cycle, or the types would outlive the interpreter.
int member_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  return 0;
}
int member_clear(PyObject*) { return 0; }
PyType_Slot member_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(member_traverse)},
                              {Py_tp_clear, reinterpret_cast<void*>(member_clear)},
                              {0, nullptr}};

template <class Box, class Enum>
nb::object add_enum(nb::module_& m, const char* name, const char* doc,
                    std::initializer_list<std::pair<const char*, Enum>> members, const char* default_member) {
  auto cls = nb::class_<Box>(m, name, doc, nb::type_slots(member_slots));
  added_class(m, name);
  cls.attr("__module__") = kModuleName;
  std::string prefix = std::string(name) + ".";
  nb::object names = nb::dict();
  for (const auto& [member_name, value] : members) names[nb::int_(static_cast<int>(value))] = prefix + member_name;
  cls.def("__int__", [](const Box& b) { return static_cast<int>(b.value); });
  auto text = [names](const Box& b) { return nb::cast<std::string>(names[nb::int_(static_cast<int>(b.value))]); };
  cls.def("__str__", text);
  cls.def("__repr__", text);
  nb::object fallback;
  for (const auto& [member_name, value] : members) {
    nb::object obj = nb::cast(Box{value}, nb::rv_policy::move);
    cls.attr(member_name) = obj;
    if (std::string(member_name) == default_member) fallback = obj;
  }
  return fallback;
}

nb::tuple closest_to_py(const P::ClosestPoint& c) { return nb::make_tuple(c.t, to_py(c.point), c.distance_squared); }

}  // namespace

void register_geo_shape_polygon(Module& shape) {
  Module m = new_module("polygon");

  nb::object miter = add_enum<JoinStyleBox, P::JoinStyle>(
      m, "JoinStyle",
      "Corner join style for polygon offset operations.\n\n"
      "MITER: Extends edges until they meet (default).\n"
      "ROUND: Adds a circular arc at the corner.\n"
      "SQUARE: Extends edges by the offset distance.",
      {{"MITER", P::JoinStyle::Miter}, {"ROUND", P::JoinStyle::Round}, {"SQUARE", P::JoinStyle::Square}}, "MITER");
  nb::object end_round = add_enum<EndStyleBox, P::EndStyle>(
      m, "EndStyle",
      "End-cap style for open-path (polyline) offset operations.\n\n"
      "BUTT: Ends squared off without extension.\n"
      "SQUARE: Ends extended by the offset distance.\n"
      "ROUND: Ends capped with a semicircular arc (default).",
      {{"BUTT", P::EndStyle::Butt}, {"SQUARE", P::EndStyle::Square}, {"ROUND", P::EndStyle::Round}}, "ROUND");
  nb::object concave = add_enum<CornerTypeBox, P::CornerType>(
      m, "CornerType",
      "Which corner type find_polygon_corners finds.\n\n"
      "CONVEX: Convex corners (interior angle below 180 degrees).\n"
      "CONCAVE: Concave or reflex corners (default).",
      {{"CONVEX", P::CornerType::Convex}, {"CONCAVE", P::CornerType::Concave}}, "CONCAVE");

  // Functions, in the module's stated order.
  def(
      m, "clean_polygon",
      [](nb::handle polygon, nb::handle tolerance) -> nb::object {
        Polygon ring = point_list("polygon", polygon);
        const double tol = optional_number("tolerance", tolerance, 1e-6);
        auto out = P::clean_polygon(ring, tol);
        if (!out) return nb::none();
        return to_py(*out);
      },
      nb::arg("polygon").none(), nb::arg("tolerance").none() = nb::none(), nb::sig("def clean_polygon(polygon, tolerance=None)"));
  def(
      m, "find_polygon_corners",
      [](nb::handle polygon, nb::handle corner_type, nb::handle threshold_deg) {
        Polygon ring = point_list("polygon", polygon);
        const P::CornerType type = member<CornerTypeBox>("corner_type", "CornerType", corner_type);
        const double threshold = number("threshold_deg", threshold_deg);
        nb::list out;
        for (const auto& c : P::find_polygon_corners(ring, type, threshold))
          out.append(nb::make_tuple(c.index, c.interior_angle_deg));
        return out;
      },
      nb::arg("polygon").none(), nb::arg("corner_type").none() = concave, nb::arg("threshold_deg").none() = nb::float_(90.0),
      nb::sig("def find_polygon_corners(polygon, corner_type=..., threshold_deg=90.0)"));
  def(
      m, "get_polygon_area", [](nb::handle polygon) { return P::get_polygon_area(point_list("polygon", polygon)); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_area(polygon)"));
  def(
      m, "get_polygon_bounds",
      [](nb::handle polygon) { return to_py(P::get_polygon_bounds(point_list("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_bounds(polygon)"));
  def(
      m, "get_polygon_boundary_distance",
      [](nb::handle a, nb::handle b) {
        Polygon pa = point_list("a", a);
        Polygon pb = point_list("b", b);
        return P::get_polygon_boundary_distance(pa, pb);
      },
      nb::arg("a").none(), nb::arg("b").none(), nb::sig("def get_polygon_boundary_distance(a, b)"));
  def(
      m, "get_polygon_centroid",
      [](nb::handle polygon) { return to_py(P::get_polygon_centroid(point_list("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_centroid(polygon)"));
  def(
      m, "get_polygon_closest_point",
      [](nb::handle polygon, nb::handle x, nb::handle y) -> nb::object {
        Polygon ring = point_list("polygon", polygon);
        const double qx = number("x", x);
        const double qy = number("y", y);
        auto c = P::get_polygon_closest_point(ring, qx, qy);
        if (!c) return nb::none();
        return closest_to_py(*c);
      },
      nb::arg("polygon").none(), nb::arg("x").none(), nb::arg("y").none(), nb::sig("def get_polygon_closest_point(polygon, x, y)"));
  def(
      m, "get_polygon_vertex_centroid",
      [](nb::handle polygon) { return to_py(P::get_polygon_vertex_centroid(point_list("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_vertex_centroid(polygon)"));
  def(
      m, "get_polygons_closest_point",
      [](nb::handle polygons, nb::handle x, nb::handle y) -> nb::object {
        const double qx = number("x", x);
        const double qy = number("y", y);
        Polygons group = extract_polygons(polygons);
        auto c = P::get_polygons_closest_point(group, qx, qy);
        if (!c) return nb::none();
        return nb::make_tuple(c->first, c->second.t, to_py(c->second.point), c->second.distance_squared);
      },
      nb::arg("polygons").none(), nb::arg("x").none(), nb::arg("y").none(), nb::sig("def get_polygons_closest_point(polygons, x, y)"));
  def(
      m, "get_polygon_convex_hull",
      [](nb::handle polygon) { return to_py(P::get_polygon_convex_hull(point_list("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_convex_hull(polygon)"));
  def(
      m, "get_polygon_edges",
      [](nb::handle polygon) {
        nb::list out;
        for (const auto& [a, b] : P::get_polygon_edges(point_list("polygon", polygon)))
          out.append(nb::make_tuple(to_py(a), to_py(b)));
        return out;
      },
      nb::arg("polygon").none(), nb::sig("def get_polygon_edges(polygon)"));
  def(
      m, "get_polygon_group_bounds",
      [](nb::handle polygons) { return to_py(P::get_polygon_group_bounds(extract_polygons(polygons))); },
      nb::arg("polygons").none(), nb::sig("def get_polygon_group_bounds(polygons)"));
  def(
      m, "get_polygon_perimeter",
      [](nb::handle polygon) { return P::get_polygon_perimeter(point_list("polygon", polygon)); }, nb::arg("polygon").none(),
      nb::sig("def get_polygon_perimeter(polygon)"));
  def(
      m, "get_polygon_signed_area",
      [](nb::handle polygon) { return P::get_polygon_signed_area(point_list("polygon", polygon)); },
      nb::arg("polygon").none(), nb::sig("def get_polygon_signed_area(polygon)"));
  def(
      m, "get_polygons_difference",
      [](nb::handle poly1, nb::handle poly2) {
        Polygon a = point_list("poly1", poly1);
        Polygon b = point_list("poly2", poly2);
        return to_py(P::get_polygons_difference(a, b));
      },
      nb::arg("poly1").none(), nb::arg("poly2").none(), nb::sig("def get_polygons_difference(poly1, poly2)"));
  def(
      m, "get_polygons_group_difference",
      [](nb::handle subject, nb::handle clip) {
        Polygons s = extract_polygons(subject);
        Polygons c = extract_polygons(clip);
        return to_py(P::get_polygons_group_difference(s, c));
      },
      nb::arg("subject").none(), nb::arg("clip").none(), nb::sig("def get_polygons_group_difference(subject, clip)"));
  def(
      m, "get_polygons_group_intersection",
      [](nb::handle subject, nb::handle clip) {
        Polygons s = extract_polygons(subject);
        Polygons c = extract_polygons(clip);
        return to_py(P::get_polygons_group_intersection(s, c));
      },
      nb::arg("subject").none(), nb::arg("clip").none(), nb::sig("def get_polygons_group_intersection(subject, clip)"));
  def(
      m, "get_polygons_intersection",
      [](nb::handle poly1, nb::handle poly2) {
        Polygon a = point_list("poly1", poly1);
        Polygon b = point_list("poly2", poly2);
        return to_py(P::get_polygons_intersection(a, b));
      },
      nb::arg("poly1").none(), nb::arg("poly2").none(), nb::sig("def get_polygons_intersection(poly1, poly2)"));
  def(
      m, "get_polygons_union", [](nb::handle polygons) { return to_py(P::get_polygons_union(extract_polygons(polygons))); },
      nb::arg("polygons").none(), nb::sig("def get_polygons_union(polygons)"));
  def(
      m, "get_signed_boundary_distance",
      [](nb::handle point, nb::handle polygons) {
        const Point q = pair_arg("point", point);
        Polygons group = arg("polygons", tuple_paths, polygons);
        return P::get_signed_boundary_distance(group, q.x, q.y);
      },
      nb::arg("point").none(), nb::arg("polygons").none(), nb::sig("def get_signed_boundary_distance(point, polygons)"));
  def(
      m, "is_almost_equal",
      [](nb::handle a, nb::handle b, nb::handle tolerance) {
        const double va = number("a", a);
        const double vb = number("b", b);
        const double tol = optional_number("tolerance", tolerance, 1e-9);
        return P::is_almost_equal(va, vb, tol);
      },
      nb::arg("a").none(), nb::arg("b").none(), nb::arg("tolerance").none() = nb::none(),
      nb::sig("def is_almost_equal(a, b, tolerance=None)"));
  def(
      m, "is_point_inside_polygon",
      [](nb::handle point, nb::handle polygon) {
        const Point q = pair_arg("point", point);
        return P::is_point_in_polygon(point_list("polygon", polygon), q.x, q.y);
      },
      nb::arg("point").none(), nb::arg("polygon").none(), nb::sig("def is_point_inside_polygon(point, polygon)"));
  def(
      m, "is_point_strictly_inside_polygon",
      [](nb::handle point, nb::handle polygon) {
        const Point q = pair_arg("point", point);
        return P::is_point_strictly_inside_polygon(point_list("polygon", polygon), q.x, q.y);
      },
      nb::arg("point").none(), nb::arg("polygon").none(), nb::sig("def is_point_strictly_inside_polygon(point, polygon)"));
  def(
      m, "is_polygon_clockwise", [](nb::handle points) { return P::is_polygon_clockwise(point_list("points", points)); },
      nb::arg("points").none(), nb::sig("def is_polygon_clockwise(points)"));
  def(
      m, "is_polygon_convex", [](nb::handle polygon) { return P::is_polygon_convex(point_list("polygon", polygon)); },
      nb::arg("polygon").none(), nb::sig("def is_polygon_convex(polygon)"));
  def(
      m, "normalize_polygons_numpy",
      [](nb::handle polygons) {
        auto [group, min_x, min_y] = P::normalize_polygons(read_polygon_arrays("polygons", polygons));
        return nb::make_tuple(arrays_to_py(group), min_x, min_y);
      },
      nb::arg("polygons").none(), nb::sig("def normalize_polygons_numpy(polygons)"));
  def(
      m, "normalize_polygons",
      [](nb::handle polygons) {
        auto [group, min_x, min_y] = P::normalize_polygons(extract_polygons(polygons));
        return nb::make_tuple(to_py(group), min_x, min_y);
      },
      nb::arg("polygons").none(), nb::sig("def normalize_polygons(polygons)"));
  def(
      m, "offset_polygon",
      [](nb::handle polygon, nb::handle offset, nb::handle join_style) {
        Polygon ring = point_list("polygon", polygon);
        const double d = number("offset", offset);
        const P::JoinStyle join = member<JoinStyleBox>("join_style", "JoinStyle", join_style);
        return to_py(P::offset_polygon(ring, join, d));
      },
      nb::arg("polygon").none(), nb::arg("offset").none(), nb::arg("join_style").none() = miter,
      nb::sig("def offset_polygon(polygon, offset, join_style=...)"));
  def(
      m, "offset_polyline",
      [](nb::handle polyline, nb::handle offset, nb::handle join_style, nb::handle end_style) {
        Polygon path = point_list("polyline", polyline);
        const double d = number("offset", offset);
        const P::JoinStyle join = member<JoinStyleBox>("join_style", "JoinStyle", join_style);
        const P::EndStyle end = member<EndStyleBox>("end_style", "EndStyle", end_style);
        return to_py(P::offset_polyline(path, join, end, d));
      },
      nb::arg("polyline").none(), nb::arg("offset").none(), nb::arg("join_style").none() = miter, nb::arg("end_style").none() = end_round,
      nb::sig("def offset_polyline(polyline, offset, join_style=..., end_style=...)"));
  def(
      m, "point_in_polygon_numpy",
      [](nb::handle point, nb::handle polygon) {
        const Point q = pair_arg("point", point);
        return P::is_point_in_polygon(read_polygon_array("polygon", polygon), q.x, q.y);
      },
      nb::arg("point").none(), nb::arg("polygon").none(), nb::sig("def point_in_polygon_numpy(point, polygon)"));
  def(
      m, "get_point_line_distance",
      [](nb::handle point, nb::handle line_start, nb::handle line_end) {
        const Point p = pair_arg("point", point);
        const Point a = pair_arg("line_start", line_start);
        const Point b = pair_arg("line_end", line_end);
        return P::get_point_line_distance(p, a, b);
      },
      nb::arg("point").none(), nb::arg("line_start").none(), nb::arg("line_end").none(),
      nb::sig("def get_point_line_distance(point, line_start, line_end)"));
  def(
      m, "polygon_area_numpy",
      [](nb::handle polygon) { return P::get_polygon_signed_area(read_polygon_array("polygon", polygon)); },
      nb::arg("polygon").none(), nb::sig("def polygon_area_numpy(polygon)"));
  def(
      m, "polygon_bounds_numpy",
      [](nb::handle polygon) { return to_py(P::get_polygon_bounds(read_polygon_array("polygon", polygon))); },
      nb::arg("polygon").none(), nb::sig("def polygon_bounds_numpy(polygon)"));
  def(
      m, "polygon_group_bounds_numpy",
      [](nb::handle polygons) {
        return to_py(P::get_polygon_group_bounds(read_polygon_arrays("polygons", polygons)));
      },
      nb::arg("polygons").none(), nb::sig("def polygon_group_bounds_numpy(polygons)"));
  def(
      m, "polygon_perimeter_numpy",
      [](nb::handle polygon) { return P::get_polygon_perimeter(read_polygon_array("polygon", polygon)); },
      nb::arg("polygon").none(), nb::sig("def polygon_perimeter_numpy(polygon)"));
  def(
      m, "polygons_intersect_numpy",
      [](nb::handle poly1, nb::handle poly2, nb::handle min_area) {
        check_polygon_array("poly1", poly1);
        check_polygon_array("poly2", poly2);
        const double area = number("min_area", min_area);
        Polygon a = read_polygon_array("poly1", poly1);
        Polygon b = read_polygon_array("poly2", poly2);
        return P::do_polygons_intersect(a, b, area);
      },
      nb::arg("poly1").none(), nb::arg("poly2").none(), nb::arg("min_area").none() = nb::float_(0.0),
      nb::sig("def polygons_intersect_numpy(poly1, poly2, min_area=0.0)"));
  def(
      m, "do_polygons_intersect",
      [](nb::handle p1, nb::handle p2, nb::handle min_area) {
        Polygon a = point_list("p1", p1);
        Polygon b = point_list("p2", p2);
        const double area = number("min_area", min_area);
        return P::do_polygons_intersect(a, b, area);
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("min_area").none() = nb::float_(0.0),
      nb::sig("def do_polygons_intersect(p1, p2, min_area=0.0)"));
  def(
      m, "get_polygon_heading_at",
      [](nb::handle polygon, nb::handle vertex) {
        Polygon ring = point_list("polygon", polygon);
        const Point q = pair_arg("vertex", vertex);
        return P::get_polygon_heading_at(ring, q.x, q.y);
      },
      nb::arg("polygon").none(), nb::arg("vertex").none(), nb::sig("def get_polygon_heading_at(polygon, vertex)"),
      "Outward heading of a polygon at a boundary point.\n\n"
      ":param polygon: The polygon, implicitly closed.\n"
      ":param vertex: The boundary point (x, y), usually a vertex.\n"
      ":returns: The angle of the outward normal in radians, in [-pi, pi]; at a vertex it bisects the\n"
      "    normals of the two adjacent edges; 0.0 for a point off the boundary or fewer than 3 points.\n"
      ":complexity: O(n) for n vertices.");
  def(
      m, "to_clipper_numpy",
      [](nb::handle polygon) {
        nb::list out;
        for (const auto& ring : read_polygon_arrays("polygon", polygon)) {
          nb::list pts;
          for (const Point p : ring) pts.append(nb::make_tuple(P::truncate_to_grid(p.x), P::truncate_to_grid(p.y)));
          out.append(pts);
        }
        return out;
      },
      nb::arg("polygon").none(), nb::sig("def to_clipper_numpy(polygon)"));

  add_submodule(shape, m);
  enter_sys_modules(kModuleName, m);
}

}  // namespace tolvik::py
