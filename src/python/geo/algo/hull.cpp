// tolvik.geo.algo.hull: convex and shrink-wrap hulls of a boolean image.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "geo/algo/hull.hpp"
#include "geo/geometry.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

// Content is any non-zero pixel.
U8Image extract_bool_image(nb::handle obj) {
  U8Image img = read_u8_image(obj);
  // Normalises in place: 0 stays 0, while 7 or 255 becomes 1. The hull code is therefore given
  // just two pixel values, whatever scale the caller's mask used.
  for (auto& px : img.pixels) px = px != 0 ? 1 : 0;
  return img;
}

// Turns a hull's vertex list into a closed path at z 0. An absent hull, or one with fewer than two
// points, gives nullopt, which reaches Python as None. Two points A and B are accepted and give a
// path out and back: move to A, line to B, line to A.
std::optional<geo::Geometry> points_to_geometry(const std::optional<std::vector<geo::Point>>& hull) {
  if (!hull || hull->size() < 2) return std::nullopt;
  geo::Geometry g;
  for (std::size_t i = 0; i < hull->size(); ++i) {
    const auto& p = (*hull)[i];
    if (i == 0)
      g.move_to(p.x, p.y, 0.0);
    else
      g.line_to(p.x, p.y, 0.0);
  }
  // The hull does not have to repeat its first vertex, so the ring is closed with an explicit
  // line. Three vertices yield one move and three lines.
  g.line_to(hull->front().x, hull->front().y, 0.0);
  // Records the start of the ring, which is also where the closing line ends, so the pen position
  // and the subpath start agree.
  g.last_move_to = {hull->front().x, hull->front().y, 0.0};
  g.uniform_scalable = true;
  return g;
}

}  // namespace

// The three functions share one path: normalise the image, run the core algorithm on the flat
// pixel buffer with its width and height, then convert point lists with points_to_geometry. A
// change to either helper therefore affects all three.
void register_geo_algo_hull(Module& algo) {
  Module m = new_module("hull",
                        "Hull computation from binary images.\n\n"
                        "Provides convex and concave (shrink-wrap) hull generation from boolean images, using "
                        "contour tracing and a vacuum-like pull of the hull toward the content. Coordinates are "
                        "returned in image pixel space (y increases downward).");

  def(
      m, "get_enclosing_hull",
      [](nb::handle boolean_image) {
        const U8Image img = extract_bool_image(boolean_image);
        return points_to_geometry(geo::algo::hull::get_enclosing_hull(img.pixels, img.width, img.height));
      },
      nb::arg("boolean_image").none(), nb::sig("def get_enclosing_hull(boolean_image)"),
      "Compute a single convex hull enclosing all content.\n\n"
      ":param boolean_image: 2D array; non-zero elements are content.\n"
      ":returns: Closed Geometry in pixel coordinates, or None when there is no hull.\n"
      ":complexity: O(w*h) time and space for a w x h image");

  def(
      m, "get_hulls_from_image",
      [](nb::handle boolean_image) {
        const U8Image img = extract_bool_image(boolean_image);
        nb::list out;
        // Hulls that points_to_geometry rejects are left out of the list, so an index in the
        // result need not equal a component's number. Moving out of g hands the geometry to the
        // new Python object instead of copying it.
        for (auto& hull : geo::algo::hull::get_hulls_from_image(img.pixels, img.width, img.height))
          if (auto g = points_to_geometry(std::move(hull))) out.append(nb::cast(std::move(*g)));
        return out;
      },
      nb::arg("boolean_image").none(), nb::sig("def get_hulls_from_image(boolean_image)"),
      "Compute a separate convex hull for each distinct component.\n\n"
      ":param boolean_image: 2D array; non-zero elements are content.\n"
      ":returns: List of closed Geometry objects, one per component.\n"
      ":complexity: O(w*h) time and space for a w x h image");

  def(
      m, "get_concave_hull",
      [](nb::handle boolean_image, double gravity, bool allow_self_intersections) {
        const U8Image img = extract_bool_image(boolean_image);
        // The wrapper does no range check of its own: gravity goes to the core as given, 1.7 just
        // as 0.1.
        return points_to_geometry(geo::algo::hull::get_concave_hull(img.pixels, img.width, img.height, gravity,
                                                                    allow_self_intersections));
      },
      nb::arg("boolean_image").none(), nb::arg("gravity") = 0.1, nb::arg("allow_self_intersections") = false,
      nb::sig("def get_concave_hull(boolean_image, gravity=0.1, allow_self_intersections=False)"),
      "Compute a concave (shrink-wrap) hull around the content.\n\n"
      ":param boolean_image: 2D array; non-zero elements are content.\n"
      ":param gravity: Shrink-wrap factor in 0.0-1.0; 0 gives the convex hull.\n"
      ":param allow_self_intersections: When False the band stops at pinch points instead of crossing itself.\n"
      ":returns: Closed Geometry in pixel coordinates, or None when no content is found.\n"
      ":raises ValueError: gravity is NaN.\n"
      ":complexity: O(passes * n) for a band of n points, at most 1500 passes");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.hull", m);
}

}  // namespace tolvik::py
