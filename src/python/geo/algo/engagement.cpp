// tolvik.geo.algo.engagement: engagement of a tool disk against cleared
// material or a straight boundary.
#include "geo/algo/engagement.hpp"

#include <nanobind/nanobind.h>

#include "geo/shape/polygon.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace eng = geo::algo::engagement;

geo::Polygons to_fragments(nb::handle obj) {
  // Each element is one polygon, itself a sequence of points, so a single polygon still has to be
  // wrapped in a list.
  return sequence_of<geo::Polygon>(obj, to_tuple_point2d_seq);
}

// Python gets a bare tuple, so the order angle, area, chord_depth is part of the interface.
nb::tuple to_py(const eng::Engagement& e) { return nb::make_tuple(e.angle, e.area, e.chord_depth); }

}  // namespace

void register_geo_algo_engagement(Module& algo) {
  Module m = new_module("engagement", "Circle-boundary overlap (engagement) metrics.\n");

  def(
      m, "get_point_engagement",
      [](nb::handle center, nb::handle radius, nb::handle fragments) {
        // Separate statements fix the order of conversion: with several bad arguments, center is
        // reported before radius and radius before fragments.
        const geo::Point c = arg("center", to_tuple_point2d, center);
        const double r = arg("radius", to_float, radius);
        const geo::Polygons frags = arg("fragments", to_fragments, fragments);
        // All fragments are reduced to one signed distance at the centre, and the metrics are
        // computed from that number and the radius alone.
        const double d = geo::shape::polygon::get_signed_boundary_distance(frags, c.x, c.y);
        return to_py(eng::compute_engagement(d, r));
      },
      nb::arg("center").none(), nb::arg("radius").none(), nb::arg("fragments").none(),
      nb::sig("def get_point_engagement(center, radius, fragments)"));

  def(
      m, "get_disk_segment_area",
      [](nb::handle x, nb::handle r) {
        // Both conversions stand in one argument list, whose evaluation order C++ leaves open, so
        // nothing may depend on which of two bad arguments is reported.
        return eng::get_disk_segment_area(arg("x", to_float, x), arg("r", to_float, r));
      },
      nb::arg("x").none(), nb::arg("r").none(), nb::sig("def get_disk_segment_area(x, r)"));

  def(
      m, "get_angular_engagement",
      [](nb::handle center, nb::handle radius, nb::handle fragments) {
        const geo::Point c = arg("center", to_tuple_point2d, center);
        const double r = arg("radius", to_float, radius);
        const geo::Polygons frags = arg("fragments", to_fragments, fragments);
        // Unlike get_point_engagement, this hands over the fragments themselves and returns the
        // result as it is, not as the three-part tuple.
        return eng::get_angular_engagement(frags, c, r);
      },
      nb::arg("center").none(), nb::arg("radius").none(), nb::arg("fragments").none(),
      nb::sig("def get_angular_engagement(center, radius, fragments)"));

  def(
      m, "compute_engagement",
      [](nb::handle d, nb::handle radius) {
        // This is the second half of get_point_engagement with the distance supplied by the
        // caller; the same distance and radius give the same tuple.
        return to_py(eng::compute_engagement(arg("d_to_boundary", to_float, d), arg("radius", to_float, radius)));
      },
      nb::arg("d_to_boundary").none(), nb::arg("radius").none(),
      nb::sig("def compute_engagement(d_to_boundary, radius)"));

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.engagement", m);
}

}  // namespace tolvik::py
