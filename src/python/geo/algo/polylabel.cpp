// tolvik.geo.algo.polylabel: the pole of inaccessibility and the largest
// inscribed circle around it.
#include "geo/algo/polylabel.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace core_polylabel = geo::algo::polylabel;

// Exposes the pole of inaccessibility to Python, alone or with the radius of the circle around it.
// Both callables read their arguments through one shared reader and ask the core for the pole; the
// circle variant then measures the distance from the pole to the nearest ring. Both return None
// when the core finds no pole.
geo::Polygons to_holes(nb::handle obj) {
  geo::Polygons holes;
  if (obj.is_none()) return holes;
  return sequence_of<geo::Polygon>(obj, to_tuple_point2d_seq);
}

// Holds the converted arguments that the two callables share; precision has no initial value until
// read_args sets it.
struct Args {
  geo::Polygon shell;
  geo::Polygons holes;
  double precision;
};

// Converts in signature order, so with several bad arguments the shell is reported first.
Args read_args(nb::handle shell, nb::handle holes, nb::handle precision) {
  Args a;
  a.shell = arg("shell", to_tuple_point2d_seq, shell);
  a.holes = arg("holes", to_holes, holes);
  a.precision = arg("precision", to_float, precision);
  return a;
}

}  // namespace

void register_geo_algo_polylabel(Module& algo) {
  Module m = new_module("polylabel", "Pole-of-inaccessibility computation via Polylabel.");

  // The return type is spelled out because the branches return different types, nb::object and
  // nb::tuple, which a lambda cannot deduce.
  def(
      m, "find_largest_circle",
      [](nb::handle shell, nb::handle holes, nb::handle precision) -> nb::object {
        const Args a = read_args(shell, holes, precision);
        const auto p = core_polylabel::get_polylabel(a.shell, a.holes, a.precision);
        if (!p) return nb::none();
        // Starts at the largest double so that the first measured ring replaces it. Squared
        // distances are compared and the root is taken once at the end: with 9 for the shell and 4
        // for a hole, best is 4 and the radius 2.
        double best = std::numeric_limits<double>::max();
        auto visit = [&](const geo::Polygon& ring) {
          if (const auto c = geo::shape::polygon::get_polygon_closest_point(ring, p->x, p->y))
            best = std::min(best, c->distance_squared);
        };
        visit(a.shell);
        // Holes bound the circle just as the shell does, so they are measured too.
        for (const geo::Polygon& hole : a.holes) visit(hole);
        return nb::make_tuple(to_py(*p), std::sqrt(best));
      },
      nb::arg("shell").none(), nb::arg("holes").none() = nb::none(), nb::arg("precision").none() = 0.5,
      nb::sig("def find_largest_circle(shell, holes=None, precision=0.5)"));


  def(
      m, "get_polylabel",
      [](nb::handle shell, nb::handle holes, nb::handle precision) -> nb::object {
        const Args a = read_args(shell, holes, precision);
        const auto p = core_polylabel::get_polylabel(a.shell, a.holes, a.precision);
        if (!p) return nb::none();
        return to_py(*p);
      },
      nb::arg("shell").none(), nb::arg("holes").none() = nb::none(), nb::arg("precision").none() = 0.5,
      nb::sig("def get_polylabel(shell, holes=None, precision=0.5)"));

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.polylabel", m);
}

}  // namespace tolvik::py
