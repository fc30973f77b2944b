// tolvik.geo.algo.helix: helical entry polylines.
#include "python/geo/algo/helix.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include <cstdint>
#include <optional>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/enum.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

using geo::algo::HelixDirection;

// Exposes the helix generator and its direction enum to Python as one submodule. Registration
// creates the module, adds HelixDirection and the generator function, then attaches the result to
// its parent and to sys.modules. At call time the center and direction arrive as raw handles and
// are converted in the lambda, while nanobind converts the numbers and the optional revolution
// count. The direction lookup has external linkage so that other bindings can accept the same enum
// class.
HelixDirection helix_direction_arg(const char* name, nb::handle obj) {
  return member_enum::value_of<HelixDirectionBox>(name, "HelixDirection", obj);
}

void register_geo_algo_helix(Module& algo) {
  Module m = new_module("helix",
                        "Helical and conical helical path generation.\n\n"
                        "Provides generation of 3D helical polylines (cylindrical or conical)\n"
                        "with configurable direction (CW/CCW), pitch, and expansion/reduction.");

  // HelixDirectionBox is the type that ties this class to helix_direction_arg: both calls into
  // member_enum must name the same box, or the lookup would search for a different class.
  member_enum::add<HelixDirectionBox, HelixDirection>(m, "tolvik.geo.algo.helix", "HelixDirection",
                                                      {{"CW", HelixDirection::CW}, {"CCW", HelixDirection::CCW}});

  def(
      m, "generate_helix_3d",
      [](nb::handle center, double start_radius, double end_radius, double z_start, double z_end, double pitch,
         nb::handle direction, double angular_step, std::optional<std::uint32_t> min_revolutions) {
        // The center has its own statement ahead of the direction, so a call with both wrong
        // reports the center. The .none() flags below let None past nanobind's own check, which
        // leaves it to these converters.
        const geo::Point c = arg("center", to_tuple_point2d, center);
        const HelixDirection dir = helix_direction_arg("direction", direction);
        return to_py(geo::algo::generate_helix_3d(c, start_radius, end_radius, z_start, z_end, pitch, dir,
                                                  angular_step, min_revolutions));
      },
      nb::arg("center").none(), nb::arg("start_radius"), nb::arg("end_radius"), nb::arg("z_start"), nb::arg("z_end"),
      nb::arg("pitch"), nb::arg("direction").none(), nb::arg("angular_step") = 0.1,
      nb::arg("min_revolutions") = nb::none(),
      nb::sig("def generate_helix_3d(center, start_radius, end_radius, z_start, z_end, pitch, direction, "
              "angular_step=0.1, min_revolutions=None)"),
      "Generate a 3D helical polyline.\n\n"
      ":param center: Center (x, y) of the helix.\n"
      ":param start_radius: Starting radius at z_start.\n"
      ":param end_radius: Ending radius at z_end.\n"
      ":param z_start: Starting Z height.\n"
      ":param z_end: Ending Z height (must be lower than z_start).\n"
      ":param pitch: Z descent per full revolution.\n"
      ":param direction: CW or CCW revolution.\n"
      ":param angular_step: Angular step in radians per vertex (default 0.1).\n"
      ":param min_revolutions: Minimum number of revolutions (optional).\n"
      ":returns: List of (x, y, z) points approximating the helix.");

  // Attribute access finds the submodule through its parent, while an import by dotted name looks
  // in sys.modules, so registration does both.
  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.helix", m);
}

}  // namespace tolvik::py
