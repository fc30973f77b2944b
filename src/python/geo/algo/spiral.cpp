// tolvik.geo.algo.spiral: flat Archimedean spirals.
#include <nanobind/nanobind.h>

#include "geo/algo/spiral.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/geo/algo/helix.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Registers a module with one function, which converts its arguments, runs the C++ generator and
// turns the resulting points into Python objects.
void register_geo_algo_spiral(Module& algo) {
  Module m = new_module("spiral",
                        "Flat Archimedean spiral path generation.\n\n"
                        "Produces a constant-Z spiral from a start radius to an end radius with\n"
                        "configurable direction, revolutions, and angular resolution. Used for\n"
                        "widening after a helical entry (EntryStrategy.Helix expand_to_diameter).");

  // The plain numbers are converted by nanobind from the lambda's double parameters. center and
  // direction arrive as raw handles marked none(), so even None reaches the body and is judged by
  // the converters there.
  def(
      m, "generate_spiral_3d",
      [](nb::handle center, double z, double start_radius, double end_radius, double revolutions,
         nb::handle direction, double angular_step, double start_angle) {
        // center is converted before direction, so its error wins when both are bad, and the
        // generator runs only once both have passed.
        const geo::Point c = arg("center", to_tuple_point2d, center);
        const geo::algo::HelixDirection dir = helix_direction_arg("direction", direction);
        // The numeric arguments are passed on without range checks here. With the default
        // angular_step of 0.1 radians, one full turn takes about 63 steps (6.283 / 0.1).
        return to_py(geo::algo::generate_spiral_3d(c, z, start_radius, end_radius, revolutions, dir, angular_step,
                                                   start_angle));
      },
      nb::arg("center").none(), nb::arg("z"), nb::arg("start_radius"), nb::arg("end_radius"), nb::arg("revolutions"),
      nb::arg("direction").none(), nb::arg("angular_step") = 0.1, nb::arg("start_angle") = 0.0,
      nb::sig("def generate_spiral_3d(center, z, start_radius, end_radius, revolutions, direction, "
              "angular_step=0.1, start_angle=0.0)"),
      "Generate a flat Archimedean spiral at constant Z.\n\n"
      "The spiral sweeps linearly from `start_radius` to `end_radius`\n"
      "over the requested number of revolutions.\n\n"
      ":param center: Center (x, y) of the spiral.\n"
      ":param z: Constant Z height of the spiral.\n"
      ":param start_radius: Starting radius.\n"
      ":param end_radius: Ending radius.\n"
      ":param revolutions: Total turns (may be fractional).\n"
      ":param direction: CW or CCW revolution.\n"
      ":param angular_step: Angular step in radians per vertex (default 0.1).\n"
      ":param start_angle: Starting angle in radians, 0 = +X axis (default 0.0).\n"
      ":returns: List of (x, y, z) points approximating the spiral.");

  add_submodule(algo, m);
  // Python's import system looks in sys.modules by full dotted name, so this entry makes the
  // module importable by its path as well as reachable as an attribute of algo.
  enter_sys_modules("tolvik.geo.algo.spiral", m);
}

}  // namespace tolvik::py
