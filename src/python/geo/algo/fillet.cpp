// tolvik.geo.algo.fillet: fillet arcs at the ends of cutting paths.
#include <nanobind/nanobind.h>

#include <optional>
#include <utility>

#include "geo/algo/fillet.hpp"
#include "geo/shape/arc.hpp"
#include "geo/shape/polygon.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace fl = geo::algo::fillet;

// The path, its boundary and obstacles as the collision-checked functions take them.
struct Checked {
  geo::Polyline path;
  geo::Polygon boundary;
  // Stays empty when the caller passes None, so None and an empty list mean the same to the
  // functions that use it.
  geo::Polygons obstacles;
  // Turn sign of path, worked out here and not taken from Python. The collision-checked functions
  // use it as the side factor of their fillets.
  double side;
};

// The names are parameters because the Python functions call the same inputs differently, such as
// polyline or arc, and outer_boundary or pocket_boundary. Each name stands before its value and
// must match the one in the Python signature, since arg() is given it along with the value.
Checked read_checked(const char* path_name, nb::handle path, const char* boundary_name, nb::handle boundary,
                     const char* obstacles_name, nb::handle obstacles) {
  Checked c;
  c.path = arg(path_name, to_point2d_seq, path);
  c.boundary = arg(boundary_name, to_point2d_seq, boundary);
  // None is caught before the conversion, which expects a sequence of polygons.
  if (!obstacles.is_none()) c.obstacles = arg(obstacles_name, to_point2d_seq_seq, obstacles);
  // The sign is taken from the converted path, so this has to follow the conversion of path.
  c.side = geo::shape::get_polyline_turn_sign(c.path);
  return c;
}

// Turns a missing span into None and keeps the order of the pair otherwise: the enter point first,
// then the exit point.
nb::object span_to_py(const std::optional<std::pair<geo::Point, geo::Point>>& span) {
  if (!span) return nb::none();
  return nb::make_tuple(to_py(span->first), to_py(span->second));
}

// Shared by trim_to_safe_fillet_span and find_safe_sweep_end, which differ only in their argument
// names. Here the three names come last, whereas read_checked wants each name before its value,
// and as all of them are plain strings the compiler would not notice two being swapped.
nb::object safe_span(nb::handle arc, nb::handle boundary, nb::handle obstacles, double radius, double margin,
                     const char* arc_name, const char* boundary_name, const char* obstacles_name) {
  const Checked c = read_checked(arc_name, arc, boundary_name, boundary, obstacles_name, obstacles);
  // The bounds are derived from the same obstacle list that is passed next to them, so the list
  // must not change between this line and the call.
  const auto bounds = geo::shape::polygon::compute_polygon_bounds(c.obstacles);
  // The function takes two side factors. Both receive the turn sign of the path, so a Python
  // caller cannot choose them separately.
  return span_to_py(
      fl::trim_to_safe_fillet_span(c.path, c.boundary, c.obstacles, bounds, radius, margin, c.side, c.side));
}

}  // namespace

void register_geo_algo_fillet(Module& algo) {
  Module m = new_module("fillet",
                        "Pure-geometry fillet operations.\n\n"
                        "Domain-neutral utilities for creating circular fillet arcs, appending\n"
                        "them to polylines and trimming to safe spans.\n\n"
                        "- create_fillet_polyline: a circular fillet arc tangent to a direction at a point.\n"
                        "- append_end_fillets: fillet arcs at both ends of an open polyline.\n"
                        "- trim_to_safe_fillet_span: the longest sub-span whose end fillets avoid obstacles.\n"
                        "- get_descending_radius_fillet: fillets at descending radii until one fits.");

  // The plain double and bool parameters are converted by nanobind before the lambda runs, so a
  // wrong type there raises its TypeError about incompatible arguments. The handles p and dir are
  // converted inside, through arg().
  def(
      m, "create_fillet_polyline",
      [](nb::handle p, nb::handle dir, double radius, double sweep_angle, double side, bool reverse) {
        // side is passed on without being normalised to 1 or -1. For p (0, 0), dir (1, 0), radius
        // 3 and side 1.0 the centre lies to the left, at (0, 3); with side -1.0 it lies at (0,
        // -3).
        auto [centre, pts] = fl::create_fillet_polyline(arg("p", to_tuple_point2d, p),
                                                        arg("dir", to_tuple_point2d, dir), radius, sweep_angle, side,
                                                        reverse);
        // The centre is one point and pts a list of points, so two different to_py conversions are
        // at work in this line.
        return nb::make_tuple(to_py(centre), to_py(pts));
      },
      nb::arg("p"), nb::arg("dir"), nb::arg("radius"), nb::arg("sweep_angle"), nb::arg("side"), nb::arg("reverse"),
      nb::sig("def create_fillet_polyline(p, dir, radius, sweep_angle, side, reverse)"),
      "Create a circular fillet arc tangent to *dir* at *p*.\n\n"
      ":param p: Point (x, y) where the fillet starts.\n"
      ":param dir: Direction (x, y) the fillet is tangent to at *p*.\n"
      ":param radius: Fillet radius.\n"
      ":param sweep_angle: Sweep in radians.\n"
      ":param side: +1.0 for a centre left of *dir*, -1.0 for right (a factor, not a sign).\n"
      ":param reverse: Leave *p* against *dir* instead of along it.\n"
      ":returns: ((cx, cy), [(x, y), ...]): the centre and the fillet points starting at *p*.");

  def(
      m, "append_end_fillets",
      [](nb::handle polyline, double radius, double sweep_angle, double start_side, double end_side) {
        // No boundary or obstacles are involved, so nothing is checked for collisions. Both side
        // factors come from the caller and may differ, unlike in the functions built on
        // read_checked, which derive one factor from the path.
        return to_py(fl::append_end_fillets(arg("polyline", to_point2d_seq, polyline), radius, sweep_angle,
                                            start_side, end_side));
      },
      nb::arg("polyline"), nb::arg("radius"), nb::arg("sweep_angle"), nb::arg("start_side"), nb::arg("end_side"),
      nb::sig("def append_end_fillets(polyline, radius, sweep_angle, start_side, end_side)"),
      "Append fillet arcs to both ends of an open polyline.\n\n"
      ":param polyline: Sequence of (x, y) points.\n"
      ":param radius: Fillet radius.\n"
      ":param sweep_angle: Sweep of each fillet in radians.\n"
      ":param start_side: Side factor of the start fillet.\n"
      ":param end_side: Side factor of the end fillet.\n"
      ":returns: [(x, y), ...]: the start fillet, the polyline, the end fillet.");

  // The default values stand twice, in nb::arg, where they take effect, and in the nb::sig text,
  // which only documents them. Both have to change together, here and in the functions below.
  def(
      m, "trim_to_safe_fillet_span",
      [](nb::handle polyline, nb::handle outer_boundary, nb::handle inner_obstacles, double radius, double margin) {
        // The three strings are the Python names of this function's own arguments and follow the
        // order arc, boundary, obstacles that safe_span expects.
        return safe_span(polyline, outer_boundary, inner_obstacles, radius, margin, "polyline", "outer_boundary",
                         "inner_obstacles");
      },
      nb::arg("polyline"), nb::arg("outer_boundary"), nb::arg("inner_obstacles").none() = nb::none(),
      nb::arg("radius") = 3.0, nb::arg("margin") = 0.0,
      nb::sig("def trim_to_safe_fillet_span(polyline, outer_boundary, inner_obstacles=None, radius=3.0, margin=0.0)"),
      "Find the longest sub-span whose end fillets avoid obstacles.\n\n"
      ":param polyline: Sequence of (x, y) points.\n"
      ":param outer_boundary: Boundary polygon the tool must stay inside.\n"
      ":param inner_obstacles: Sequence of obstacle polygons, or None.\n"
      ":param radius: Fillet (tool) radius.\n"
      ":param margin: Extra clearance beyond the radius.\n"
      ":returns: ((x, y), (x, y)): the enter and exit points, or None.");

  def(
      m, "fillet_arc_ends",
      [](nb::handle arc, nb::handle pocket_boundary, nb::handle islands, double tool_radius, double wall_margin) {
        // islands takes the place of the obstacles: as None it yields an empty list, and the
        // bounds below are then computed from that empty list.
        const Checked c = read_checked("arc", arc, "pocket_boundary", pocket_boundary, "islands", islands);
        const auto bounds = geo::shape::polygon::compute_polygon_bounds(c.obstacles);
        // Only one side factor is passed, in contrast to the two in safe_span and
        // try_fillet_one_end. The result is a list of points even when no fillet could be added,
        // so a caller who needs to know has to compare it with the input.
        return to_py(fl::fillet_arc_ends(c.path, c.boundary, c.obstacles, bounds, tool_radius, wall_margin, c.side));
      },
      nb::arg("arc"), nb::arg("pocket_boundary"), nb::arg("islands").none() = nb::none(), nb::arg("tool_radius") = 3.0,
      nb::arg("wall_margin") = 0.0,
      nb::sig("def fillet_arc_ends(arc, pocket_boundary, islands=None, tool_radius=3.0, wall_margin=0.0)"),
      "Round both ends of a cutting arc with quarter-circle fillets.\n\n"
      ":param arc: Sequence of (x, y) points.\n"
      ":param pocket_boundary: Pocket boundary polygon.\n"
      ":param islands: Sequence of island polygons, or None.\n"
      ":param tool_radius: Tool radius, used as the fillet radius.\n"
      ":param wall_margin: Extra clearance beyond the tool radius.\n"
      ":returns: [(x, y), ...]: the filleted arc, or the arc unchanged when no safe span exists.");

  def(
      m, "find_safe_sweep_end",
      [](nb::handle arc, nb::handle pocket_boundary, nb::handle islands, double tool_radius, double wall_margin) {
        // The call is the same as in trim_to_safe_fillet_span apart from the names, so equal
        // inputs give equal spans. A change to safe_span reaches both functions.
        return safe_span(arc, pocket_boundary, islands, tool_radius, wall_margin, "arc", "pocket_boundary",
                         "islands");
      },
      nb::arg("arc"), nb::arg("pocket_boundary"), nb::arg("islands").none() = nb::none(), nb::arg("tool_radius") = 3.0,
      nb::arg("wall_margin") = 0.0,
      nb::sig("def find_safe_sweep_end(arc, pocket_boundary, islands=None, tool_radius=3.0, wall_margin=0.0)"),
      "Find the longest safe sub-arc by iterative sweep shortening.\n\n"
      ":param arc: Sequence of (x, y) points.\n"
      ":param pocket_boundary: Pocket boundary polygon.\n"
      ":param islands: Sequence of island polygons, or None.\n"
      ":param tool_radius: Tool radius, used as the fillet radius.\n"
      ":param wall_margin: Extra clearance beyond the tool radius.\n"
      ":returns: ((x, y), (x, y)): the enter and exit points, or None when no usable safe sub-arc remains.");

  def(
      m, "try_fillet_one_end",
      [](nb::handle arc, nb::handle outer_boundary, nb::handle inner_obstacles, double radius, double margin) {
        // The obstacles may be left out, but the boundary is converted unconditionally and has no
        // default in the signature.
        const Checked c =
            read_checked("arc", arc, "outer_boundary", outer_boundary, "inner_obstacles", inner_obstacles);
        const auto bounds = geo::shape::polygon::compute_polygon_bounds(c.obstacles);
        // Both side factors are the turn sign of the arc, whichever end receives the fillet. When
        // neither end takes one the points come back unchanged, not as None.
        return to_py(
            fl::try_fillet_one_end(c.path, c.boundary, c.obstacles, bounds, radius, margin, c.side, c.side));
      },
      nb::arg("arc"), nb::arg("outer_boundary"), nb::arg("inner_obstacles").none() = nb::none(),
      nb::arg("radius") = 3.0,
      nb::arg("margin") = 0.0,
      nb::sig("def try_fillet_one_end(arc, outer_boundary, inner_obstacles=None, radius=3.0, margin=0.0)"),
      "Try a fillet at just one end of an arc when both ends don't fit.\n\n"
      ":param arc: Sequence of (x, y) points.\n"
      ":param outer_boundary: Boundary polygon the tool must stay inside.\n"
      ":param inner_obstacles: Sequence of obstacle polygons, or None.\n"
      ":param radius: Fillet (tool) radius.\n"
      ":param margin: Extra clearance beyond the radius.\n"
      ":returns: [(x, y), ...]: the arc with a fillet at its start or end, or an unchanged copy.");

  def(
      m, "get_descending_radius_fillet",
      [](nb::handle arc, nb::handle outer_boundary, nb::handle inner_obstacles, double radius, double margin) {
        // Failure looks different across this module: the span functions return None,
        // fillet_arc_ends and try_fillet_one_end return the path without fillets, and this one
        // returns an empty list. Callers have to test for the form that belongs to the function
        // they use.
        const Checked c =
            read_checked("arc", arc, "outer_boundary", outer_boundary, "inner_obstacles", inner_obstacles);
        // This function takes no obstacle bounds, so none are computed here. The margin is handed
        // over separately from the radius: a start at radius 3.0 with margin 0.5 keeps a safety
        // distance of 3.5 while smaller radii are tried.
        return to_py(
            fl::get_descending_radius_fillet(c.path, c.boundary, c.obstacles, radius, margin, c.side, c.side));
      },
      nb::arg("arc"), nb::arg("outer_boundary"), nb::arg("inner_obstacles").none() = nb::none(),
      nb::arg("radius") = 3.0,
      nb::arg("margin") = 0.0,
      nb::sig("def get_descending_radius_fillet(arc, outer_boundary, inner_obstacles=None, radius=3.0, "
              "margin=0.0)"),
      "Try fillets at descending radii until one fits.\n\n"
      "The safety distance radius + margin stays fixed while the radius shrinks.\n\n"
      ":param arc: Sequence of (x, y) points.\n"
      ":param outer_boundary: Boundary polygon the tool must stay inside.\n"
      ":param inner_obstacles: Sequence of obstacle polygons, or None.\n"
      ":param radius: Starting fillet radius.\n"
      ":param margin: Extra clearance beyond the radius.\n"
      ":returns: [(x, y), ...]: the filleted arc, or an empty list when no radius down to 0.1 fits.");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.fillet", m);
}

}  // namespace tolvik::py
