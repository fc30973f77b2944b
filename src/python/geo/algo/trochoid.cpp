// tolvik.geo.algo.trochoid: trochoidal paths along a carrier polyline.
#include <nanobind/nanobind.h>

#include "geo/algo/trochoid.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Both functions follow the same path: the carrier is converted to a 2D polyline, the C++
// generator runs on it, and the points go back through to_py. They differ in how height is given:
// one z for the whole path, or a start and an end value.
void register_geo_algo_trochoid(Module& algo) {
  Module m = new_module("trochoid",
                        "Trochoidal path generation along a carrier polyline.\n\n"
                        "Provides generation of trochoidal paths with configurable diameter,\n"
                        "engagement angle, and step-over ratio.");

  // The defaults stand twice, in the nb::arg list that nanobind applies and in the nb::sig text
  // that Python users see. Change both together, or the shown signature will no longer match the
  // behaviour.
  def(
      m, "get_trochoid_along_3d",
      [](nb::handle carrier, double diameter, double engagement_angle_deg, double step_over_ratio,
         double min_loop_radius, double z) {
        // Carrier points are (x, y) only; height comes solely from the separate z argument.
        const geo::Polyline c = arg("carrier", to_tuple_point2d_seq, carrier);
        return to_py(
            geo::algo::get_trochoid_along_3d(c, diameter, engagement_angle_deg, step_over_ratio, min_loop_radius, z));
      },
      nb::arg("carrier").none(), nb::arg("diameter"), nb::arg("engagement_angle_deg") = 90.0,
      nb::arg("step_over_ratio") = 0.2, nb::arg("min_loop_radius") = 0.5, nb::arg("z") = 0.0,
      nb::sig("def get_trochoid_along_3d(carrier, diameter, engagement_angle_deg=90.0, step_over_ratio=0.2, "
              "min_loop_radius=0.5, z=0.0)"),
      "Generate a trochoidal path along a carrier polyline.\n\n"
      ":param carrier: Sequence of (x, y) points defining the centerline.\n"
      ":param diameter: Trochoid generating circle diameter.\n"
      ":param engagement_angle_deg: Engagement angle in degrees (default 90).\n"
      ":param step_over_ratio: Forward advance per loop as fraction of diameter (default 0.2).\n"
      ":param min_loop_radius: Minimum trochoid loop radius in mm (default 0.5).\n"
      ":param z: Z height for all points (default 0.0).\n"
      ":returns: List of (x, y, z) points forming the trochoidal path.");

  // The positional order differs from get_trochoid_along_3d: the two heights are required and come
  // straight after diameter. The call (c, 6, 90, 0.2) means angle 90 and step-over 0.2 there, but
  // z_start 90 and z_end 0.2 here.
  def(
      m, "get_trochoid_along_3d_ramped",
      [](nb::handle carrier, double diameter, double z_start, double z_end, double engagement_angle_deg,
         double step_over_ratio, double min_loop_radius) {
        const geo::Polyline c = arg("carrier", to_tuple_point2d_seq, carrier);
        // Both heights are passed on as given; nothing here requires z_end to lie below z_start.
        return to_py(geo::algo::get_trochoid_along_3d_ramped(c, diameter, z_start, z_end, engagement_angle_deg,
                                                             step_over_ratio, min_loop_radius));
      },
      nb::arg("carrier").none(), nb::arg("diameter"), nb::arg("z_start"), nb::arg("z_end"),
      nb::arg("engagement_angle_deg") = 90.0, nb::arg("step_over_ratio") = 0.2, nb::arg("min_loop_radius") = 0.5,
      nb::sig("def get_trochoid_along_3d_ramped(carrier, diameter, z_start, z_end, engagement_angle_deg=90.0, "
              "step_over_ratio=0.2, min_loop_radius=0.5)"),
      "Generate a trochoidal path with Z ramped along the carrier.\n\n"
      "The Z coordinate descends linearly from ``z_start`` to ``z_end``\n"
      "as a function of cumulative arc-length along the carrier.\n\n"
      ":param carrier: Sequence of (x, y) points defining the centerline.\n"
      ":param diameter: Trochoid generating circle diameter.\n"
      ":param z_start: Z height at the start of the carrier.\n"
      ":param z_end: Z height at the end of the carrier.\n"
      ":param engagement_angle_deg: Engagement angle in degrees (default 90).\n"
      ":param step_over_ratio: Forward advance per loop as fraction of diameter (default 0.2).\n"
      ":param min_loop_radius: Minimum trochoid loop radius in mm (default 0.5).\n"
      ":returns: List of (x, y, z) points forming the ramped trochoidal path.");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.trochoid", m);
}

}  // namespace tolvik::py
