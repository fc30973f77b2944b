// tolvik.geo.algo.nest2d.nfp and .ifp: no-fit and inner-fit polygons.
#include "geo/algo/nest2d/nfp.hpp"

#include <nanobind/nanobind.h>

#include "geo/algo/nest2d/ifp.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/geo/algo/nest2d/modules.hpp"

namespace tolvik::py::nest {

namespace core_nest = geo::algo::nest2d;

// Binds the no-fit and inner-fit polygon routines, split over two modules that share the same
// pattern: convert each argument under its own name, call the core, turn the result back into
// Python objects. The two no-fit calculations also run under an Interrupt, so that Ctrl-C can stop
// them; the remaining functions take no cancel callback and run straight through. Nothing is
// cached or kept between calls.
void fill_nfp(Module& m) {
  def(
      m, "no_fit_polygon",
      [](nb::handle static_poly, nb::handle orbiting) {
        const auto s = arg("static_poly", to_point2d_seq, static_poly);
        const auto o = arg("orbiting", to_point2d_seq, orbiting);
        // The run holds the interpreter lock, so it checks for Ctrl-C itself.
        Interrupt interrupt;
        // Captures interrupt by reference, so the callback is valid only within this call and must
        // not be stored by anything that outlives it.
        const auto cancel = [&interrupt] { return interrupt.check_signals(); };
        // The conversion to Python sits outside the interruptible run and starts only once the
        // core has returned a complete result.
        return to_py(run_interruptible(interrupt, [&] { return core_nest::no_fit_polygon(s, o, cancel); }));
      },
      nb::arg("static_poly").none(), nb::arg("orbiting").none(), nb::sig("def no_fit_polygon(static_poly, orbiting)"));
  def(
      m, "nfp_minkowski",
      [](nb::handle static_poly, nb::handle orbiting) {
        const auto s = arg("static_poly", to_point2d_seq, static_poly);
        const auto o = arg("orbiting", to_point2d_seq, orbiting);
        // The run holds the interpreter lock, so it checks for Ctrl-C itself.
        Interrupt interrupt;
        const auto cancel = [&interrupt] { return interrupt.check_signals(); };
        return to_py(run_interruptible(interrupt, [&] { return core_nest::nfp_minkowski(s, o, cancel); }));
      },
      nb::arg("static_poly").none(), nb::arg("orbiting").none(), nb::sig("def nfp_minkowski(static_poly, orbiting)"));
  def(
      m, "normalize_polygon",
      [](nb::handle poly) {
        // The core returns the polygon together with two offsets. All three are passed on, so the
        // caller keeps dx and dy alongside the normalized shape.
        const auto [p, dx, dy] = core_nest::normalize_polygon(arg("poly", to_point2d_seq, poly));
        return nb::make_tuple(to_py(p), dx, dy);
      },
      nb::arg("poly").none(), nb::sig("def normalize_polygon(poly)"));
  def(
      m, "polygon_to_key",
      [](nb::handle poly) {
        nb::list out;
        // The key comes back as a list of (x, y) tuples. Python lists are not hashable, so a
        // caller who wants it as a dict key has to turn it into a tuple first.
        for (const auto& [x, y] : core_nest::polygon_to_key(arg("poly", to_point2d_seq, poly)))
          out.append(nb::make_tuple(x, y));
        return out;
      },
      nb::arg("poly").none(), nb::sig("def polygon_to_key(poly)"));
}

void fill_ifp(Module& m) {
  def(
      m, "inner_fit_polygon",
      [](nb::handle bin, nb::handle part) {
        const auto b = arg("bin", to_point2d_seq, bin);
        const auto p = arg("part", to_point2d_seq, part);
        // The order matters: the bin comes first and the part second, as in the Python signature.
        return to_py(core_nest::inner_fit_polygon(b, p));
      },
      nb::arg("bin").none(), nb::arg("part").none(), nb::sig("def inner_fit_polygon(bin, part)"));
  def(
      m, "build_no_go_zones",
      [](nb::handle bin, nb::handle part_neg) {
        const auto b = arg("bin", to_point2d_seq, bin);
        const auto p = arg("part_neg", to_point2d_seq, part_neg);
        // part_neg is handed on with its coordinates as given; nothing on this side negates or
        // shifts them.
        return to_py(core_nest::build_no_go_zones(b, p));
      },
      nb::arg("bin").none(), nb::arg("part_neg").none(), nb::sig("def build_no_go_zones(bin, part_neg)"));
  def(
      m, "sweep_hull_for_edge",
      [](nb::handle p1, nb::handle p2, nb::handle part_neg) {
        // The two ends of the edge are converted separately, so an error can name p1 or p2.
        const auto a = arg("p1", to_point2d, p1);
        const auto b = arg("p2", to_point2d, p2);
        const auto p = arg("part_neg", to_point2d_seq, part_neg);
        return to_py(core_nest::sweep_hull_for_edge(a, b, p));
      },
      nb::arg("p1").none(), nb::arg("p2").none(), nb::arg("part_neg").none(),
      nb::sig("def sweep_hull_for_edge(p1, p2, part_neg)"));
}

}  // namespace tolvik::py::nest
