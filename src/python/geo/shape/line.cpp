// tolvik.geo.shape.line: line and segment queries.
#include "geo/shape/line.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace ln = geo::shape::line;
using geo::Point;

namespace {

// c_str() points into the temporary Python string that type_name returns. The std::string return
// value copies the text before that temporary is destroyed, so returning the bare pointer instead
// would leave it dangling.
std::string obj_type_name(nb::handle h) { return nb::type_name(h.type()).c_str(); }

// Point converter handed by name to py::arg and ring_point, so its form of one handle in and one
// Point out has to stay. The pair is unpacked in the order x, y.
Point pt(nb::handle h) {
  auto [x, y] = to_pair(h);
  return {x, y};
}

// A list or tuple of items, each converted by `conv`.
template <class T, class Conv>
std::vector<T> seq(nb::handle h, Conv conv) {
  // Only lists, tuples and their subclasses pass. Strings, sets and generators are refused here,
  // before any item is converted, and the message names the type received, as in "'set' object is
  // not an instance of 'list'".
  if (!PyList_Check(h.ptr()) && !PyTuple_Check(h.ptr()))
    raise_type_error("'" + obj_type_name(h) + "' object is not an instance of 'list'");
  std::vector<T> out;
  // Reserving changes capacity and not size, so a hint that is too low costs reallocations but
  // cannot alter the result.
  out.reserve(reserve_hint(h));
  // Items are appended in the order they are visited. An exception from conv leaves the function
  // and discards the partly built vector.
  iterate_items(h, [&](nb::handle item) { out.push_back(conv(item)); });
  return out;
}

// Tries point_array first, which fills out directly and reports whether it did. When it returns
// false, out is abandoned and a fresh vector is built item by item through seq, so nothing left in
// out can leak into the result. Only this second path demands a list or tuple.
geo::Polygon ring(nb::handle h) {
  geo::Polygon out;
  if (point_array(h, out)) return out;
  return seq<Point>(h, [](nb::handle p) { return ring_point(p, pt); });
}
// The outer container always goes through seq and must be a list or tuple, even though each ring
// inside it may take the point_array path. For example, [[(0, 0), (1, 0), (1, 1)]] becomes one
// ring of three points, and an empty list becomes an empty group.
geo::Polygons ring_group(nb::handle h) { return seq<geo::Polygon>(h, ring); }

// Maps an empty optional to None, so that a missing intersection cannot be mistaken for a point
// such as (0.0, 0.0).
nb::object opt_point(const std::optional<Point>& p) {
  if (!p) return nb::none();
  return to_py(*p);
}

}  // namespace

// Builds the Python module for line and segment queries and hangs it under shape. Each binding
// converts its handles through py::arg with pt, ring, ring_group or to_tuple_rect, calls the core
// function of the same name and wraps the result. The using-declaration below makes plain arg mean
// nanobind's annotation, so the lambdas must write py::arg to reach the converting helper. No
// argument is marked .none(), so nanobind refuses None before a lambda runs.
void register_geo_shape_line(Module& shape) {
  Module m = new_module("line",
                        "Line segment geometry queries.\n\n"
                        "Line-line intersection of infinite lines, segment intersection, closest\n"
                        "points on a line or segment, segment-versus-polygon intersections,\n"
                        "point-on-segment tests, rectangle tests and angles at a vertex.");
  using nb::arg;

  // Lines that are nearly parallel still give a point, possibly a distant one. (0, 0)-(1, 0) and
  // (0, 1)-(1, 0.999) meet at about (1000, 0), far outside the four inputs.
  def(m, "get_line_line_intersection",
      [](nb::handle p1, nb::handle p2, nb::handle p3, nb::handle p4) {
        return opt_point(ln::get_line_line_intersection(py::arg("p1", pt, p1), py::arg("p2", pt, p2),
                                                        py::arg("p3", pt, p3), py::arg("p4", pt, p4)));
      },
      arg("p1"), arg("p2"), arg("p3"), arg("p4"), nb::sig("def get_line_line_intersection(p1, p2, p3, p4)"),
      "Intersection of the infinite lines p1-p2 and p3-p4.\n\n:param p1, p2: first line\n"
      ":param p3, p4: second line\n:returns: (x, y), or None for exactly parallel lines\n:complexity: O(1)");

  // Unlike the infinite-line query above, the crossing has to lie on both segments. The pair that
  // meets near (1000, 0) there gives None here.
  def(m, "get_line_segment_intersection",
      [](nb::handle p1, nb::handle p2, nb::handle p3, nb::handle p4) {
        return opt_point(ln::get_line_segment_intersection(py::arg("p1", pt, p1), py::arg("p2", pt, p2),
                                                           py::arg("p3", pt, p3), py::arg("p4", pt, p4)));
      },
      arg("p1"), arg("p2"), arg("p3"), arg("p4"), nb::sig("def get_line_segment_intersection(p1, p2, p3, p4)"),
      "Crossing point of the segments p1-p2 and p3-p4.\n\n:param p1, p2: first segment\n"
      ":param p3, p4: second segment\n:returns: (x, y), or None when they do not cross or are parallel\n"
      ":complexity: O(1)");

  // The query point arrives as two plain numbers, which nanobind converts, and is put together as
  // {x, y}. The result may lie beyond the given ends: (5, 2) projected onto (0, 0)-(3, 0) is (5,
  // 0).
  def(m, "get_line_closest_point",
      [](nb::handle line_p1, nb::handle line_p2, double x, double y) {
        return to_py(
            ln::get_line_closest_point(py::arg("line_p1", pt, line_p1), py::arg("line_p2", pt, line_p2), {x, y}));
      },
      arg("line_p1"), arg("line_p2"), arg("x"), arg("y"), nb::sig("def get_line_closest_point(line_p1, line_p2, x, y)"),
      "Projection of (x, y) onto the infinite line.\n\n:param line_p1, line_p2: the line\n:param x, y: the point\n"
      ":returns: (x, y)\n:complexity: O(1)");

  // The result stays between the ends, so (5, 2) against (0, 0)-(3, 0) gives the point (3, 0) and
  // not (5, 0).
  def(m, "get_line_segment_closest_point",
      [](nb::handle seg_p1, nb::handle seg_p2, double x, double y) {
        auto r = ln::get_line_segment_closest_point(py::arg("seg_p1", pt, seg_p1), py::arg("seg_p2", pt, seg_p2),
                                                    {x, y});
        // The last element is the square of the distance, 2 * 2 + 2 * 2 = 8 in that example. Take
        // its root before comparing it with the result of get_point_line_distance.
        return nb::make_tuple(r.t, to_py(r.point), r.dist_sq);
      },
      arg("seg_p1"), arg("seg_p2"), arg("x"), arg("y"),
      nb::sig("def get_line_segment_closest_point(seg_p1, seg_p2, x, y)"),
      "Closest point of the segment to (x, y).\n\n:param seg_p1, seg_p2: the segment\n:param x, y: the point\n"
      ":returns: (t, (x, y), squared distance)\n:complexity: O(1)");

  // The distance is to the segment and not to its infinite extension. From (5, 0) to (0, 0)-(3, 0)
  // it is 2, although the point lies on the same line.
  def(m, "get_point_line_distance",
      [](nb::handle point, nb::handle line_p1, nb::handle line_p2) {
        return ln::get_point_line_distance(py::arg("point", pt, point), py::arg("line_p1", pt, line_p1),
                                           py::arg("line_p2", pt, line_p2));
      },
      arg("point"), arg("line_p1"), arg("line_p2"), nb::sig("def get_point_line_distance(point, line_p1, line_p2)"),
      "Distance from the point to the segment line_p1-line_p2.\n\n:param point: (x, y)\n"
      ":param line_p1, line_p2: the segment\n:returns: float\n:complexity: O(1)");

  def(m, "get_segment_segment_distance",
      [](nb::handle a, nb::handle b, nb::handle c, nb::handle d) {
        return ln::get_segment_segment_distance(py::arg("a", pt, a), py::arg("b", pt, b), py::arg("c", pt, c),
                                                py::arg("d", pt, d));
      },
      arg("a"), arg("b"), arg("c"), arg("d"), nb::sig("def get_segment_segment_distance(a, b, c, d)"),
      "Minimum distance between the segments a-b and c-d.\n\n:param a, b: first segment\n"
      ":param c, d: second segment\n:returns: float\n:complexity: O(1)");

  def(m, "is_point_on_line_segment",
      [](nb::handle point, nb::handle seg_p1, nb::handle seg_p2) {
        return ln::is_point_on_line_segment(py::arg("point", pt, point), py::arg("seg_p1", pt, seg_p1),
                                            py::arg("seg_p2", pt, seg_p2));
      },
      arg("point"), arg("seg_p1"), arg("seg_p2"), nb::sig("def is_point_on_line_segment(point, seg_p1, seg_p2)"),
      "Whether the point lies on the segment.\n\n:param point: (x, y)\n:param seg_p1, seg_p2: the segment\n"
      ":returns: bool\n:complexity: O(1)");

  def(m, "does_line_segment_intersect_rect",
      [](nb::handle p1, nb::handle p2, nb::handle rect) {
        return ln::does_line_segment_intersect_rect(py::arg("p1", pt, p1), py::arg("p2", pt, p2),
                                                    py::arg("rect", to_tuple_rect, rect));
      },
      arg("p1"), arg("p2"), arg("rect"), nb::sig("def does_line_segment_intersect_rect(p1, p2, rect)"),
      "Whether the segment touches the closed rectangle.\n\n:param p1, p2: the segment\n"
      ":param rect: (x_min, y_min, x_max, y_max)\n:returns: bool\n:complexity: O(1)");

  // The radius bypasses py::arg because it is typed double, so nanobind checks it before any of
  // the points is converted.
  def(m, "does_line_segment_intersect_circle",
      [](nb::handle p1, nb::handle p2, nb::handle circle_center, double circle_radius) {
        return ln::does_line_segment_intersect_circle(py::arg("p1", pt, p1), py::arg("p2", pt, p2),
                                                      py::arg("circle_center", pt, circle_center), circle_radius);
      },
      arg("p1"), arg("p2"), arg("circle_center"), arg("circle_radius"),
      nb::sig("def does_line_segment_intersect_circle(p1, p2, circle_center, circle_radius)"),
      "Whether the segment touches the closed disk.\n\n:param p1, p2: the segment\n"
      ":param circle_center: (x, y)\n:param circle_radius: radius\n:returns: bool\n:complexity: O(1)");

  // The polygon is a list of rings, converted by ring_group. A single bare ring does not fit,
  // because each of its points would then be read as a ring.
  def(m, "get_line_segment_polygon_intersections",
      [](nb::handle p1, nb::handle p2, nb::handle polygon) {
        auto a = py::arg("p1", pt, p1);
        auto b = py::arg("p2", pt, p2);
        auto group = py::arg("polygon", ring_group, polygon);
        // The core writes into this vector, which is new for each call, so no parameters carry
        // over between calls. The nanobind/stl/vector.h header turns the returned vector into a
        // Python list, which is why to_py is not needed.
        std::vector<double> ts;
        ln::get_line_segment_polygon_intersections_into(a, b, group, ts);
        return ts;
      },
      arg("p1"), arg("p2"), arg("polygon"), nb::sig("def get_line_segment_polygon_intersections(p1, p2, polygon)"),
      "Parameters along p1-p2 at which it crosses the rings' edges.\n\n:param p1, p2: the segment\n"
      ":param polygon: list of rings, each a list of (x, y)\n"
      ":returns: ascending list of floats beginning with 0.0 and ending with 1.0\n"
      ":complexity: O(edges x crossings)");

  // Takes one ring and not a list of rings, unlike get_line_segment_polygon_intersections. Data
  // shaped for one of the two does not fit the other.
  def(m, "does_line_cross_polygon",
      [](nb::handle a, nb::handle b, nb::handle polygon) {
        return ln::does_line_cross_polygon(py::arg("a", pt, a), py::arg("b", pt, b),
                                           py::arg("polygon", ring, polygon));
      },
      arg("a"), arg("b"), arg("polygon"), nb::sig("def does_line_cross_polygon(a, b, polygon)"),
      "Whether the segment meets the ring's boundary strictly between its ends.\n\n:param a, b: the segment\n"
      ":param polygon: list of (x, y)\n:returns: bool\n:complexity: O(edges x crossings)");

  // This and get_interior_angle are not interchangeable when p1 coincides with p0 or p2: here the
  // answer is pi, there it is 0.0. A threshold on the angle would therefore treat repeated
  // vertices in opposite ways.
  def(m, "get_angle_at_vertex",
      [](nb::handle p0, nb::handle p1, nb::handle p2) {
        return ln::get_angle_at_vertex(py::arg("p0", pt, p0), py::arg("p1", pt, p1), py::arg("p2", pt, p2));
      },
      arg("p0"), arg("p1"), arg("p2"), nb::sig("def get_angle_at_vertex(p0, p1, p2)"),
      "Angle at p1 between p1-p0 and p1-p2 (pi when either is degenerate).\n\n:param p0, p1, p2: (x, y)\n"
      ":returns: float, radians\n:complexity: O(1)");

  def(m, "get_interior_angle",
      [](nb::handle p0, nb::handle p1, nb::handle p2) {
        return ln::get_interior_angle(py::arg("p0", pt, p0), py::arg("p1", pt, p1), py::arg("p2", pt, p2));
      },
      arg("p0"), arg("p1"), arg("p2"), nb::sig("def get_interior_angle(p0, p1, p2)"),
      "Angle at p1 in [0, pi] (0.0 when either side is degenerate).\n\n:param p0, p1, p2: (x, y)\n"
      ":returns: float, radians\n:complexity: O(1)");

  def(m, "get_line_segment_length",
      [](nb::handle p1, nb::handle p2) {
        return ln::get_line_segment_length(py::arg("p1", pt, p1), py::arg("p2", pt, p2));
      },
      arg("p1"), arg("p2"), nb::sig("def get_line_segment_length(p1, p2)"),
      "Length of the segment.\n\n:param p1, p2: (x, y)\n:returns: float\n:complexity: O(1)");

  // The start is left out and the end included, so runs can be chained without repeating a point.
  // From (0, 0) to (4, 0) with n = 4 the x values are 1, 2, 3 and 4, all at the given z. As n is
  // unsigned, nanobind refuses a negative value with a TypeError before the core sees it.
  def(m, "interpolated_segment_3d",
      [](double from_x, double from_y, double to_x, double to_y, double z, std::size_t n) {
        return to_py(ln::interpolated_segment_3d({from_x, from_y}, {to_x, to_y}, z, n));
      },
      arg("from_x"), arg("from_y"), arg("to_x"), arg("to_y"), arg("z"), arg("n"),
      nb::sig("def interpolated_segment_3d(from_x, from_y, to_x, to_y, z, n)"),
      "n evenly spaced points after the start, ending at the end point, at height z.\n\n"
      ":param from_x, from_y: start\n:param to_x, to_y: end\n:param z: height\n:param n: number of points\n"
      ":returns: list of (x, y, z)\n:raises ValueError: n above 1000000\n:complexity: O(n)");

  // The lambda's parameter is called p because pt would hide the converter used in its body.
  // Python callers still see the name pt, which comes from the annotation.
  def(m, "longest_line_through_point",
      [](nb::handle p, nb::handle bbox) {
        // For pt (3, 2) and the box (0, 0, 10, 4) the longer side runs along x, so the line is
        // horizontal at y = 2, from x = 0 to x = 10.
        auto [a, b] = ln::longest_line_through_point(py::arg("pt", pt, p), py::arg("bbox", to_tuple_rect, bbox));
        return nb::make_tuple(to_py(a), to_py(b));
      },
      arg("pt"), arg("bbox"), nb::sig("def longest_line_through_point(pt, bbox)"),
      "Axis-aligned line through pt spanning the box along its longer side.\n\n:param pt: (x, y)\n"
      ":param bbox: (x_min, y_min, x_max, y_max)\n:returns: ((x1, y1), (x2, y2))\n:complexity: O(1)");

  // Attaching comes after the last def, so the parent never receives a module that lacks some of
  // its functions because one def threw.
  add_submodule(shape, m);
  enter_sys_modules("tolvik.geo.shape.line", m);
}

}  // namespace tolvik::py
