// tolvik.geo.shape.circle: circle intersection, containment and projection queries.
#include <nanobind/nanobind.h>

#include <array>
#include <string>

#include "geo/shape/circle.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace shape = geo::shape;

}  // namespace

// Builds the Python module for circle queries and hangs it under shape_mod. Each binding takes
// points, rectangles and sequences as raw handles, converts them by name through arg, calls the
// geo::shape function of the same name and turns the answer back into Python objects. Radii and
// flags are typed parameters, so nanobind converts those before the lambda runs. The bindings
// share no state, and their order here does not matter.
void register_geo_shape_circle(Module& shape_mod) {
  Module m = new_module("circle",
                        "Circle geometry queries.\n\n"
                        "- circle-circle and circle-rectangle intersection detection\n"
                        "- segment-versus-circle intersection points\n"
                        "- circle-in-rectangle containment\n"
                        "- segment-versus-circle tests\n"
                        "- point projection onto a circle");

  // The .none() marks let None past nanobind's own argument check, so it reaches the named
  // conversion inside the lambda. Without them nanobind would refuse the call first, with its
  // generic message. The nb::arg entries match the lambda's parameters by position and set the
  // real keyword names. The nb::sig text is only displayed, so a rename has to be made in both.
  def(m, "get_circle_circle_intersections",
      [](nb::handle c1, double r1, nb::handle c2, double r2) {
        // The points are converted in separate statements, so c1 is finished before c2 is looked
        // at. For centres (0, 0) and (6, 0) with both radii 5, the points are (3, -4) and (3, 4),
        // and (3, -4) comes first because it lies right of the direction c1 -> c2.
        auto a = arg("c1", to_tuple_point2d, c1);
        auto b = arg("c2", to_tuple_point2d, c2);
        return to_py(shape::get_circle_circle_intersections(a, r1, b, r2));
      },
      nb::arg("c1").none(), nb::arg("r1"), nb::arg("c2").none(), nb::arg("r2"),
      nb::sig("def get_circle_circle_intersections(c1, r1, c2, r2)"),
      "Intersection points of two circles.\n\n"
      ":param c1: first centre (x, y).\n"
      ":param r1: first radius.\n"
      ":param c2: second centre (x, y).\n"
      ":param r2: second radius.\n"
      ":returns: list of 0, 1 (touching) or 2 (x, y) points, the one right of c1 -> c2 first;\n"
      "    empty for concentric circles.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  // Only crossings of the outline count. With centre (0, 0) and radius 3, the segment (-5, 0) to
  // (5, 0) gives (-3, 0) then (3, 0), while (-1, 0) to (1, 0) gives an empty list although it lies
  // in the disk. Use line_segment_intersects_circle when the inside should count.
  def(m, "get_line_circle_intersections",
      [](nb::handle p1, nb::handle p2, nb::handle center, double radius) {
        auto a = arg("p1", to_tuple_point2d, p1);
        auto b = arg("p2", to_tuple_point2d, p2);
        auto c = arg("center", to_tuple_point2d, center);
        return to_py(shape::get_line_circle_intersections(a, b, c, radius));
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("center").none(), nb::arg("radius"),
      nb::sig("def get_line_circle_intersections(p1, p2, center, radius)"),
      "Points where a segment crosses a circle.\n\n"
      ":param p1: segment start (x, y).\n"
      ":param p2: segment end (x, y).\n"
      ":param center: circle centre (x, y).\n"
      ":param radius: circle radius.\n"
      ":returns: list of 0, 1 or 2 (x, y) points on the segment, in order from p1.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  // This is the complement of does_circle_intersect_rect for circles within the box. Radius 1 at
  // (5, 5) in (0, 0, 10, 10) gives True here and False there.
  def(m, "is_circle_inside_rect",
      [](nb::handle center, double radius, nb::handle rect) {
        auto c = arg("center", to_tuple_point2d, center);
        auto r = arg("rect", to_tuple_rect, rect);
        return shape::is_circle_inside_rect(c, radius, r);
      },
      nb::arg("center").none(), nb::arg("radius"), nb::arg("rect").none(), nb::sig("def is_circle_inside_rect(center, radius, rect)"),
      "Whether a circle lies inside a rectangle.\n\n"
      ":param center: centre (x, y).\n"
      ":param radius: radius.\n"
      ":param rect: (x_min, y_min, x_max, y_max).\n"
      ":returns: True when the circle lies inside; touching the sides from inside counts.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  // False does not mean that the two shapes are disjoint, since one may hold the other. A caller
  // that wants any overlap has to test for containment as well.
  def(m, "does_circle_intersect_rect",
      [](nb::handle center, double radius, nb::handle rect) {
        auto c = arg("center", to_tuple_point2d, center);
        auto r = arg("rect", to_tuple_rect, rect);
        return shape::does_circle_intersect_rect(c, radius, r);
      },
      nb::arg("center").none(), nb::arg("radius"), nb::arg("rect").none(),
      nb::sig("def does_circle_intersect_rect(center, radius, rect)"),
      "Whether a circle's outline meets a closed rectangle.\n\n"
      ":param center: centre (x, y).\n"
      ":param radius: radius.\n"
      ":param rect: (x_min, y_min, x_max, y_max).\n"
      ":returns: True when the outline meets the rectangle; False when the circle lies inside\n"
      "    it, apart from it, or encloses it.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  // The whole disk counts here, so a segment that never reaches the outline still gives True when
  // it lies inside.
  def(m, "line_segment_intersects_circle",
      [](nb::handle p1, nb::handle p2, nb::handle circle_center, double circle_radius) {
        auto a = arg("p1", to_tuple_point2d, p1);
        auto b = arg("p2", to_tuple_point2d, p2);
        auto c = arg("circle_center", to_tuple_point2d, circle_center);
        return shape::line_segment_intersects_circle(a, b, c, circle_radius);
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("circle_center").none(), nb::arg("circle_radius"),
      nb::sig("def line_segment_intersects_circle(p1, p2, circle_center, circle_radius)"),
      "Whether a segment comes within a disk.\n\n"
      ":param p1: segment start (x, y).\n"
      ":param p2: segment end (x, y).\n"
      ":param circle_center: centre (x, y).\n"
      ":param circle_radius: radius.\n"
      ":returns: True when the segment's nearest point lies in the closed disk (inside or tangent).\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  // The result lies on the ray from the centre through the point: (3, 4) with centre (0, 0) and
  // radius 10 goes to (6, 8). A point at the centre fixes no direction, hence the optional result.
  def(m, "project_point_onto_circle",
      [](nb::handle point, nb::handle center, double radius) -> nb::object {
        auto p = arg("point", to_tuple_point2d, point);
        auto c = arg("center", to_tuple_point2d, center);
        auto r = shape::project_point_onto_circle(p, c, radius);
        // The optional must be tested before it is dereferenced, as reading an empty one is
        // undefined behaviour.
        if (!r) return nb::none();
        return to_py(*r);
      },
      nb::arg("point").none(), nb::arg("center").none(), nb::arg("radius"),
      nb::sig("def project_point_onto_circle(point, center, radius)"),
      "Projection of a point onto a circle.\n\n"
      ":param point: the point (x, y).\n"
      ":param center: centre (x, y).\n"
      ":param radius: radius, used as given.\n"
      ":returns: (x, y), or None for a point at the centre.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  // A centre has to be one radius away from both the point and the segment's line. It therefore
  // lies on one of two parallels to the line, and a circle of that radius about the point cuts
  // each parallel at most twice, which gives the limit of four.
  def(m, "find_tangent_circle_centers",
      [](nb::handle pass_through, nb::handle seg_a, nb::handle seg_b, double radius) {
        auto p = arg("pass_through", to_tuple_point2d, pass_through);
        auto a = arg("seg_a", to_tuple_point2d, seg_a);
        auto b = arg("seg_b", to_tuple_point2d, seg_b);
        nb::list out;
        // With the segment (-10, 0) to (10, 0) and radius 1, the point (0, 1) gives centres (-1,
        // 1) and (1, 1), touching at (-1, 0) and (1, 0). The point (0, 2) gives the single centre
        // (0, 1) twice. The loop keeps such repeats and the core's order, so a caller that needs
        // distinct circles must drop duplicates itself.
        for (const auto& c : shape::find_tangent_circle_centers(p, a, b, radius))
          out.append(nb::make_tuple(to_py(c.center), to_py(c.tangent)));
        return out;
      },
      nb::arg("pass_through").none(), nb::arg("seg_a").none(), nb::arg("seg_b").none(), nb::arg("radius"),
      nb::sig("def find_tangent_circle_centers(pass_through, seg_a, seg_b, radius)"),
      "Circles of a radius through a point that touch a segment.\n\n"
      ":param pass_through: the point the circles pass through (x, y).\n"
      ":param seg_a: segment start (x, y).\n"
      ":param seg_b: segment end (x, y).\n"
      ":param radius: circle radius.\n"
      ":returns: list of up to four ((cx, cy), (tx, ty)) centre and tangent point pairs, the\n"
      "    left side first; a tangential solution is listed twice.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(1).");

  // The return type is spelled out because the branches differ: nb::none() gives an nb::object and
  // nb::make_tuple an nb::tuple, which a lambda cannot deduce as one type.
  def(m, "nearest_tangent_circle_on_polyline",
      [](nb::handle point, nb::handle polyline, double radius, bool from_end, nb::handle containment) -> nb::object {
        auto p = arg("point", to_tuple_point2d, point);
        auto line = arg("polyline", to_tuple_point2d_seq, polyline);
        auto ring = arg("containment", to_tuple_point2d_seq, containment);
        // The core takes from_end and the ring before the radius, unlike the Python signature,
        // where the radius comes third. Keep the two orders apart when adding a parameter.
        auto r = shape::nearest_tangent_circle_on_polyline(p, line, from_end, ring, radius);
        if (!r) return nb::none();
        // The segment index goes out as a plain integer beside the two points, so the caller can
        // tell which piece of the polyline is touched.
        return nb::make_tuple(to_py(r->center), to_py(r->tangent), r->segment);
      },
      nb::arg("point").none(), nb::arg("polyline").none(), nb::arg("radius"), nb::arg("from_end"), nb::arg("containment").none(),
      nb::sig("def nearest_tangent_circle_on_polyline(point, polyline, radius, from_end, containment)"),
      "Tangent circle through a point nearest to one end of a polyline.\n\n"
      ":param point: the point the circle passes through (x, y).\n"
      ":param polyline: sequence of (x, y) vertices.\n"
      ":param radius: circle radius.\n"
      ":param from_end: measure from the last vertex instead of the first.\n"
      ":param containment: ring of (x, y) points that must hold the centre (edges included).\n"
      ":returns: ((cx, cy), (tx, ty), segment index), or None when no candidate qualifies.\n"
      ":raises TypeError: when an argument does not convert.\n"
      ":complexity: O(n) segments, stopping early once a candidate is found.");

  // The module is attached only after every def has succeeded, so an exception above leaves no
  // half-filled module on the parent.
  add_submodule(shape_mod, m);
  // Python's import statement looks modules up by full dotted name, so this string has to agree
  // with the place of the module under its parent.
  enter_sys_modules("tolvik.geo.shape.circle", m);
}

}  // namespace tolvik::py
