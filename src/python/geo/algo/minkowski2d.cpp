// tolvik.geo.algo.minkowski2d: Minkowski-sum primitives on point lists.
#include "geo/algo/minkowski2d.hpp"

#include <nanobind/nanobind.h>

#include <algorithm>
#include <cmath>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/geo/algo/nest2d/args.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace mk = geo::algo::minkowski2d;

// Binds Minkowski-sum and fit-polygon operations, plus the scale factor for turning coordinates
// into integers. The lambdas convert their arguments one statement at a time, so the first bad one
// in signature order is reported. All but the scale function then make a single core call and
// convert its result. This helper serves the convex sum and the sequence convolution: it tries the
// array form first and falls back to reading points one by one.
geo::Polygon pair_list(nb::handle obj) {
  geo::Polygon out;
  if (point_array(obj, out)) return out;
  return nest::to_seq(obj, [](nb::handle p) { return ring_point(p, to_tuple_point2d); });
}

}  // namespace

void register_geo_algo_minkowski2d(Module& algo) {
  Module m = new_module("minkowski2d",
                        "Minkowski sum operations for 2D polygon toolpath generation.\n\n"
                        "Provides convolution of point sequences and segments, Minkowski sums\n"
                        "for convex polygons, and no-fit polygon / inner fit polygon calculations\n"
                        "used in nesting and packing algorithms.\n");

  def(
      m, "get_polygon_minkowski_sum_convex",
      [](nb::handle poly_a, nb::handle poly_b) {
        const auto a = arg("poly_a", pair_list, poly_a);
        const auto b = arg("poly_b", pair_list, poly_b);
        return to_py(mk::get_polygon_minkowski_sum_convex(a, b));
      },
      nb::arg("poly_a").none(), nb::arg("poly_b").none(), nb::sig("def get_polygon_minkowski_sum_convex(poly_a, poly_b)"));
  def(
      m, "get_inner_fit_polygon",
      [](nb::handle outer, nb::handle inner) {
        // The two fit functions read rings with to_point2d_seq, not pair_list, so the accepted
        // input forms are set in a different place from those of the convex sum.
        const auto o = arg("outer", to_point2d_seq, outer);
        const auto i = arg("inner", to_point2d_seq, inner);
        return to_py(mk::get_inner_fit_polygon(o, i));
      },
      nb::arg("outer").none(), nb::arg("inner").none(), nb::sig("def get_inner_fit_polygon(outer, inner)"));
  def(
      m, "get_no_fit_polygon",
      [](nb::handle subject, nb::handle tool) {
        const auto s = arg("subject", to_point2d_seq, subject);
        const auto t = arg("tool", to_point2d_seq, tool);
        return to_py(mk::get_no_fit_polygon(s, t));
      },
      nb::arg("subject").none(), nb::arg("tool").none(), nb::sig("def get_no_fit_polygon(subject, tool)"));
  def(
      m, "calculate_input_scale",
      [](nb::handle polygons, nb::handle max_int) {
        const geo::Polygons polys = arg("polygons", extract_polygons, polygons);
        // The type is tested by hand so that a float such as 1e6 is refused, while a bool passes
        // because it is a subclass of int. The lambda below converts nothing: it just raises, and
        // running it through arg ties the error to max_int.
        if (!PyLong_Check(max_int.ptr()))
          arg("max_int", [](nb::handle o) { raise_type_error(not_instance_message(o, "int")); }, max_int);
        const double mi = PyLong_AsDouble(max_int.ptr());
        // PyLong_AsDouble returns -1.0 on failure, but that is also the honest result for max_int
        // = -1, so the pending error decides. An int too large for a double, such as 10**400, ends
        // here with an OverflowError.
        if (mi == -1.0 && PyErr_Occurred()) throw nb::python_error();
        double largest = 0.0;
        for (const auto& ring : polys)
          for (const auto p : ring) {
            // Absolute values are compared, so a ring reaching -800 counts as 800. A NaN
            // coordinate fails the comparison and leaves the maximum unchanged.
            if (std::fabs(p.x) > largest) largest = std::fabs(p.x);
            if (std::fabs(p.y) > largest) largest = std::fabs(p.y);
          }
        // Scales the largest coordinate to a tenth of max_int, leaving headroom for sums. With the
        // default and a largest coordinate of 500, the factor is 214748364.7 / 500, about
        // 429496.7. The floor of 1.0 avoids division by zero for empty or all-zero input and caps
        // the factor for polygons smaller than one unit.
        return mi * 0.1 / std::max(1.0, largest);
      },
      nb::arg("polygons").none(), nb::arg("max_int").none() = 2147483647,
      nb::sig("def calculate_input_scale(polygons, max_int=2147483647)"));
  def(
      m, "convolve_two_segments",
      [](nb::handle a1, nb::handle a2, nb::handle b1, nb::handle b2) {
        // The first two points span one segment and the last two the other, so the pairs must not
        // be interleaved when calling.
        const auto p1 = arg("a1", to_tuple_point2d, a1);
        const auto p2 = arg("a2", to_tuple_point2d, a2);
        const auto q1 = arg("b1", to_tuple_point2d, b1);
        const auto q2 = arg("b2", to_tuple_point2d, b2);
        return to_py(mk::convolve_two_segments(p1, p2, q1, q2));
      },
      nb::arg("a1").none(), nb::arg("a2").none(), nb::arg("b1").none(), nb::arg("b2").none(),
      nb::sig("def convolve_two_segments(a1, a2, b1, b2)"));
  def(
      m, "convolve_point_sequences",
      [](nb::handle seq_a, nb::handle seq_b) {
        const auto a = arg("seq_a", pair_list, seq_a);
        const auto b = arg("seq_b", pair_list, seq_b);
        return to_py(mk::convolve_point_sequences(a, b));
      },
      nb::arg("seq_a").none(), nb::arg("seq_b").none(), nb::sig("def convolve_point_sequences(seq_a, seq_b)"));

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.minkowski2d", m);
}

}  // namespace tolvik::py
