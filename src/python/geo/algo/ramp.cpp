// tolvik.geo.algo.ramp: ramp entry polylines.
#include <nanobind/nanobind.h>

#include "geo/algo/ramp.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/enum.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

using geo::algo::RampStyle;

// Exposes ramp entry generation to Python together with its style enum. The enum is registered
// first, because one of its members becomes the default of the generator's style argument. On a
// call, the points and the style are converted by hand, nanobind handles the plain numbers, and
// the core's points go back through to_py. This struct gives the Python enum a C++ type of its own
// that carries the core value.
struct RampStyleBox {
  RampStyle value;
};

}  // namespace

void register_geo_algo_ramp(Module& algo) {
  Module m = new_module("ramp",
                        "Ramp entry path generation for milling.\n\n"
                        "Provides linear and zig-zag ramp generation for tool entry into material,\n"
                        "with automatic extension when the ramp angle exceeds the maximum.");

  member_enum::add<RampStyleBox, RampStyle>(m, "tolvik.geo.algo.ramp", "RampStyle",
                                            {{"LINEAR", RampStyle::LINEAR}, {"ZIG_ZAG", RampStyle::ZIG_ZAG}});
  // Reads the member back as a Python object, so it must follow the add call above; without the
  // class the attribute lookup would raise.
  nb::object linear = m.attr("RampStyle").attr("LINEAR");

  // The double parameters are cast by nanobind before the body runs, so a bad z_start is reported
  // ahead of a bad start point.
  def(
      m, "generate_ramp_3d",
      [](nb::handle start, nb::handle end, double z_start, double z_end, double max_ramp_angle_deg,
         nb::handle style, double lateral_amplitude) {
        const geo::Point a = arg("start", to_tuple_point2d, start);
        const geo::Point b = arg("end", to_tuple_point2d, end);
        const RampStyle s = member_enum::value_of<RampStyleBox>("style", "RampStyle", style);
        // The core takes the amplitude before the style, while the Python signature has the style
        // first.
        return to_py(geo::algo::generate_ramp_3d(a, b, z_start, z_end, max_ramp_angle_deg, lateral_amplitude, s));
      },
      nb::arg("start").none(), nb::arg("end").none(), nb::arg("z_start"), nb::arg("z_end"),
      nb::arg("max_ramp_angle_deg") = 45.0,
      nb::arg("style").none() = linear, nb::arg("lateral_amplitude") = 1.0,
      nb::sig("def generate_ramp_3d(start, end, z_start, z_end, max_ramp_angle_deg=45.0, style=RampStyle.LINEAR, "
              "lateral_amplitude=1.0)"),
      "Generate a ramp entry polyline.\n\n"
      "If the direct ramp angle exceeds max_ramp_angle_deg, the ramp is\n"
      "extended in both directions along the same line.\n\n"
      ":param start: Start XY position.\n"
      ":param end: End XY position.\n"
      ":param z_start: Starting Z height.\n"
      ":param z_end: Ending Z height (must be lower than z_start).\n"
      ":param max_ramp_angle_deg: Maximum allowed ramp angle in degrees (default 45).\n"
      ":param style: Ramp style — LINEAR or ZIG_ZAG (default LINEAR).\n"
      ":param lateral_amplitude: Lateral oscillation amplitude for ZigZag (default 1.0).\n"
      ":returns: List of (x, y, z) points along the ramp.");

  add_submodule(algo, m);
  // The name matches the module name given to the enum above; keep the two the same.
  enter_sys_modules("tolvik.geo.algo.ramp", m);
}

}  // namespace tolvik::py
