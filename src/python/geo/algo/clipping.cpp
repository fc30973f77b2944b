// tolvik.geo.algo.clipping: segments against rectangles and polygon regions,
// and the fixed-point polygon conversion.
#include "geo/algo/clipping.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace algo = geo::algo;

namespace {

// Serves 2D and 3D pieces alike, as P decides which to_py is used. Order is kept, and no pieces
// give an empty list, never None.
template <class P>
nb::list segments_to_py(const std::vector<std::pair<P, P>>& segs) {
  nb::list out;
  for (const auto& [a, b] : segs) out.append(nb::make_tuple(to_py(a), to_py(b)));
  return out;
}

// For operations that leave at most one piece: a rectangle is convex, so a segment meets it in one
// stretch or not at all. Absence is None here, unlike the empty list of segments_to_py.
template <class P>
nb::object segment_to_py(const std::optional<std::pair<P, P>>& seg) {
  if (!seg) return nb::none();
  return nb::make_tuple(to_py(seg->first), to_py(seg->second));
}

}  // namespace

// The segment bindings come in pairs, one for 3D points and a "_2d" one for flat points, that
// differ in the point converter and the core function called. Rectangle clipping goes out through
// segment_to_py, polygon operations through segments_to_py, so a change to a result's shape
// belongs in those two helpers.
void register_geo_algo_clipping(Module& algo_module) {
  Module m = new_module("clipping",
                        "Line and polygon clipping operations.\n\n"
                        "Clipping segments against rectangles and polygon regions, and converting\n"
                        "between float and Clipper integer coordinate systems.");

  def(
      m, "clip_line_segment_with_rect",
      [](nb::handle p1, nb::handle p2, nb::handle rect) {
        // For example (0, 0, 0) to (10, 0, 10) against the rectangle (2, -1, 6, 1) gives ((2, 0,
        // 2), (6, 0, 6)). All three arguments are converted inside one call, and C++ does not fix
        // the order, so which of several bad ones is reported first is open.
        return segment_to_py(algo::clip_line_segment_with_rect(
            arg("p1", to_tuple_point3d, p1), arg("p2", to_tuple_point3d, p2), arg("rect", to_tuple_rect, rect)));
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("rect").none(), nb::sig("def clip_line_segment_with_rect(p1, p2, rect)"),
      "Clip a 3D segment to a rectangle in XY (Cohen-Sutherland).\n\n"
      "z stays linear along the XY projection of the segment.\n\n"
      ":param p1: First end point (x, y, z).\n"
      ":param p2: Second end point (x, y, z).\n"
      ":param rect: Rectangle (x_min, y_min, x_max, y_max).\n"
      ":returns: ((x, y, z), (x, y, z)), or None when the segment lies wholly outside.\n"
      ":complexity: O(1)");

  def(
      m, "clip_line_segment_with_polygons",
      [](nb::handle p1, nb::handle p2, nb::handle regions) {
        // Declared one after the other, so p1 is checked before p2, and both before the regions.
        const geo::Point3 a = arg("p1", to_tuple_point3d, p1), b = arg("p2", to_tuple_point3d, p2);
        // The result may hold several pieces: a segment along x from 0 to 10 that crosses one
        // region from 2 to 4 and another from 6 to 8 gives the pieces 2 to 4 and 6 to 8.
        return segments_to_py(algo::clip_line_segment_with_polygons(a, b, extract_polygons_arg("regions", regions)));
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("regions").none(), nb::sig("def clip_line_segment_with_polygons(p1, p2, regions)"),
      "Keep the pieces of a 3D segment that lie inside the regions.\n\n"
      "Every ring is a region of its own; a point on a ring counts as inside.\n"
      "z is interpolated along the pieces.\n\n"
      ":param p1: First end point (x, y, z).\n"
      ":param p2: Second end point (x, y, z).\n"
      ":param regions: Polygons (numpy arrays or sequences of points).\n"
      ":returns: List of ((x, y, z), (x, y, z)) pieces in the segment's direction.\n"
      ":complexity: O(k * n) for k crossings and n vertices");

  def(
      m, "subtract_polygons_from_line_segment",
      [](nb::handle p1, nb::handle p2, nb::handle regions) {
        const geo::Point3 a = arg("p1", to_tuple_point3d, p1), b = arg("p2", to_tuple_point3d, p2);
        // The complement of the clipping above: with the same regions, 2 to 4 and 6 to 8, the
        // segment from 0 to 10 leaves 0 to 2, 4 to 6 and 8 to 10.
        return segments_to_py(algo::subtract_polygons_from_line_segment(a, b, extract_polygons_arg("regions", regions)));
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("regions").none(),
      nb::sig("def subtract_polygons_from_line_segment(p1, p2, regions)"),
      "Keep the pieces of a 3D segment that lie outside every region.\n\n"
      "z is interpolated along the pieces.\n\n"
      ":param p1: First end point (x, y, z).\n"
      ":param p2: Second end point (x, y, z).\n"
      ":param regions: Polygons (numpy arrays or sequences of points).\n"
      ":returns: List of ((x, y, z), (x, y, z)) pieces in the segment's direction.\n"
      ":complexity: O(k * n) for k crossings and n vertices");

  def(
      m, "clip_line_segment_with_rect_2d",
      [](nb::handle p1, nb::handle p2, nb::handle rect) {
        // The rectangle is given by its corners, not by width and height: (2, -1, 6, 1) spans x
        // from 2 to 6, so (0, 0) to (10, 0) becomes ((2, 0), (6, 0)).
        return segment_to_py(algo::clip_line_segment_with_rect_2d(
            arg("p1", to_tuple_point2d, p1), arg("p2", to_tuple_point2d, p2), arg("rect", to_tuple_rect, rect)));
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("rect").none(), nb::sig("def clip_line_segment_with_rect_2d(p1, p2, rect)"),
      "Clip a 2D segment to a rectangle (Cohen-Sutherland).\n\n"
      "The rectangle's boundary counts as inside.\n\n"
      ":param p1: First end point (x, y).\n"
      ":param p2: Second end point (x, y).\n"
      ":param rect: Rectangle (x_min, y_min, x_max, y_max).\n"
      ":returns: ((x, y), (x, y)), or None when the segment lies wholly outside.\n"
      ":complexity: O(1)");

  def(
      m, "clip_line_segment_with_polygons_2d",
      [](nb::handle p1, nb::handle p2, nb::handle regions) {
        const geo::Point a = arg("p1", to_tuple_point2d, p1), b = arg("p2", to_tuple_point2d, p2);
        // Regions accept the same forms as in the 3D version, numpy arrays or sequences of points,
        // because both use extract_polygons_arg.
        return segments_to_py(algo::clip_line_segment_with_polygons_2d(a, b, extract_polygons_arg("regions", regions)));
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("regions").none(),
      nb::sig("def clip_line_segment_with_polygons_2d(p1, p2, regions)"),
      "Keep the pieces of a 2D segment that lie inside the regions.\n\n"
      "Every ring is a region of its own; a point on a ring counts as inside.\n\n"
      ":param p1: First end point (x, y).\n"
      ":param p2: Second end point (x, y).\n"
      ":param regions: Polygons (numpy arrays or sequences of points).\n"
      ":returns: List of ((x, y), (x, y)) pieces in the segment's direction.\n"
      ":complexity: O(k * n) for k crossings and n vertices");

  def(
      m, "subtract_polygons_from_line_segment_2d",
      [](nb::handle p1, nb::handle p2, nb::handle regions) {
        const geo::Point a = arg("p1", to_tuple_point2d, p1), b = arg("p2", to_tuple_point2d, p2);
        // A list is returned even when a single piece remains, so callers can loop over it without
        // a special case.
        return segments_to_py(algo::subtract_polygons_from_line_segment_2d(a, b, extract_polygons_arg("regions", regions)));
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("regions").none(),
      nb::sig("def subtract_polygons_from_line_segment_2d(p1, p2, regions)"),
      "Keep the pieces of a 2D segment that lie outside every region.\n\n"
      ":param p1: First end point (x, y).\n"
      ":param p2: Second end point (x, y).\n"
      ":param regions: Polygons (numpy arrays or sequences of points).\n"
      ":returns: List of ((x, y), (x, y)) pieces in the segment's direction.\n"
      ":complexity: O(k * n) for k crossings and n vertices");

  def(
      m, "to_clipper",
      [](nb::handle polygon) {
        nb::list out;
        // Truncation drops whatever lies beyond seven decimals, toward zero on both sides: 1.5
        // becomes 15000000, and -0.00000019 scales to -1.9 and becomes -1. The polygon is read by
        // extract_polygon directly, with no argument name passed along.
        for (const auto& [x, y] : algo::to_clipper(extract_polygon(polygon))) out.append(nb::make_tuple(x, y));
        return out;
      },
      nb::arg("polygon").none(), nb::sig("def to_clipper(polygon)"),
      "Convert a polygon to Clipper integer coordinates.\n\n"
      "Each coordinate is multiplied by 1e7 and truncated toward zero (saturating).\n\n"
      ":param polygon: Numpy array or sequence of (x, y) points.\n"
      ":returns: List of (int, int).\n"
      ":complexity: O(n)");

  // Here nanobind's own vector and pair casters read the argument, so a float coordinate, None or
  // an int beyond 64 bits is refused before the lambda runs, with nanobind's message and not one
  // from arg.
  def(
      m, "from_clipper",
      [](const std::vector<std::pair<std::int64_t, std::int64_t>>& polygon) {
        // Undoes the scaling but not the truncation: 0.123456789 goes to 1234567 and comes back as
        // 0.1234567.
        return to_py(algo::from_clipper(polygon));
      },
      nb::arg("polygon"), nb::sig("def from_clipper(polygon)"),
      "Convert a polygon from Clipper integer coordinates.\n\n"
      "Each integer is divided by 1e7.\n\n"
      ":param polygon: List of (int, int) tuples.\n"
      ":returns: List of (float, float).\n"
      ":complexity: O(n)");

  add_submodule(algo_module, m);
  enter_sys_modules("tolvik.geo.algo.clipping", m);
}

}  // namespace tolvik::py
