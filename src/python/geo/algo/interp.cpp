// tolvik.geo.algo.interp: segment parameters, scan-line slicing, barycentric
// interpolation and quadratic roots.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/vector.h>

#include <array>
#include <cstdint>
#include <vector>

#include "geo/algo/interp.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace ip = geo::algo::interp;

// Binds small numeric helpers for segments, scan lines, quadratics and triangles. Points come in
// as handles and are converted through arg, while plain scalars and the byte list use nanobind's
// casters. The segment functions form a chain: the delta tuple made by the first is passed back by
// the caller to the projection and range functions, so the squared length is computed once per
// segment. No state is kept between calls.
nb::tuple delta_to_py(const std::array<double, 4>& d) { return nb::make_tuple(d[0], d[1], d[2], d[3]); }

}  // namespace

// The arguments here carry no .none() flag, unlike those of the sibling modules, so nanobind
// refuses None during dispatch and the lambdas do not run.
void register_geo_algo_interp(Module& algo) {
  Module m = new_module("interp");

  def(
      m, "compute_segment_delta_3d",
      [](nb::handle start, nb::handle end) {
        // Both conversions are arguments of one call, and C++ leaves their order open, so with two
        // bad points either may be the one reported. For (0, 0, 0) to (3, 4, 0) the result is (3,
        // 4, 0, 25).
        return delta_to_py(ip::compute_segment_delta_3d(arg("start", to_tuple_point3d, start),
                                                        arg("end", to_tuple_point3d, end)));
      },
      nb::arg("start"), nb::arg("end"), nb::sig("def compute_segment_delta_3d(start, end)"),
      "Compute the delta and squared length of a 3D segment.\n\n"
      ":param start: Segment start (x, y, z).\n"
      ":param end: Segment end (x, y, z).\n"
      ":returns: (dx, dy, dz, len_sq).\n"
      ":complexity: O(1) time and space");

  def(
      m, "project_t_along_segment",
      [](nb::handle origin, nb::handle point, nb::handle delta) {
        // The fourth element of delta must be the squared length of the first three; nothing here
        // checks that they match. With origin (0, 0, 0), delta (10, 0, 0, 100) and point (4, 3,
        // 0), the dot product 40 over 100 gives t = 0.4.
        return ip::project_t_along_segment(arg("origin", to_tuple_point3d, origin),
                                           arg("point", to_tuple_point3d, point),
                                           arg("delta", to_float_tuple<4>, delta));
      },
      nb::arg("origin"), nb::arg("point"), nb::arg("delta"),
      nb::sig("def project_t_along_segment(origin, point, delta)"),
      "Project a point onto a segment and return its parameter.\n\n"
      ":param origin: Segment start (x, y, z).\n"
      ":param point: Point to project (x, y, z).\n"
      ":param delta: (dx, dy, dz, len_sq) from compute_segment_delta_3d.\n"
      ":returns: Parameter t clamped to [0, 1]; 0.0 for a degenerate segment.\n"
      ":complexity: O(1) time and space");

  def(
      m, "compute_t_range",
      [](nb::handle origin, nb::handle new_start, nb::handle new_end, nb::handle delta) {
        // Delta describes the full original segment, not the clipped piece, because both results
        // are fractions of the original. Clipping a segment of length 10 to the stretch from 2 to
        // 7 gives (0.2, 0.7).
        return ip::compute_t_range(arg("origin", to_tuple_point3d, origin),
                                   arg("new_start", to_tuple_point3d, new_start),
                                   arg("new_end", to_tuple_point3d, new_end),
                                   arg("delta", to_float_tuple<4>, delta));
      },
      nb::arg("origin"), nb::arg("new_start"), nb::arg("new_end"), nb::arg("delta"),
      nb::sig("def compute_t_range(origin, new_start, new_end, delta)"),
      "Compute the parameter range of a clipped sub-segment.\n\n"
      ":param origin: Segment start (x, y, z).\n"
      ":param new_start: Start of the sub-segment (x, y, z).\n"
      ":param new_end: End of the sub-segment (x, y, z).\n"
      ":param delta: (dx, dy, dz, len_sq) from compute_segment_delta_3d.\n"
      ":returns: (t_start, t_end), each clamped to [0, 1]; (0.0, 1.0) for a degenerate segment.\n"
      ":complexity: O(1) time and space");

  def(
      m, "slice_scanline_data",
      [](const std::vector<std::uint8_t>& data, double t_start, double t_end) {
        // The vector caster has already converted the whole list by now, so a call costs time in
        // the full length of data, not just the slice. An element such as 256 does not fit a byte
        // and fails before this line. With 10 bytes and the range 0.25 to 0.75, the bounds
        // truncate to 2 and 7, keeping the five bytes 2 to 6.
        return ip::slice_scanline_data(data, t_start, t_end);
      },
      nb::arg("data"), nb::arg("t_start"), nb::arg("t_end"),
      nb::sig("def slice_scanline_data(data, t_start, t_end)"),
      "Slice scan-line power bytes to a parameter range.\n\n"
      ":param data: Power bytes, one int (0 to 255) per pixel.\n"
      ":param t_start: Start parameter of the kept range.\n"
      ":param t_end: End parameter of the kept range (exclusive).\n"
      ":returns: The bytes from int(t_start * n) up to int(t_end * n).\n"
      ":raises ValueError: When the byte range is reversed or runs past the end.\n"
      ":complexity: O(n) in the length of the slice");

  // Each root is returned separately as a float or None, so callers must test both before using
  // them. With a = 1, b = -3, c = 2 the roots are 1 and 2; with a = 0, b = 2, c = -4 the equation
  // is linear and has the single root 2.
  def(
      m, "solve_quadratic", [](double a, double b, double c) { return ip::solve_quadratic(a, b, c); },
      nb::arg("a"), nb::arg("b"), nb::arg("c"), nb::sig("def solve_quadratic(a, b, c)"),
      "Solve a*x^2 + b*x + c = 0.\n\n"
      ":param a: Quadratic coefficient (|a| <= 1e-9 is treated as linear).\n"
      ":param b: Linear coefficient.\n"
      ":param c: Constant term.\n"
      ":returns: (root1, root2) in ascending order, each a float or None.\n"
      ":complexity: O(1) time and space");

  def(
      m, "barycentric_interpolate",
      [](nb::handle p, nb::handle va, nb::handle vb, nb::handle vc, double ua, double ub, double uc) {
        // Values pair with vertices by position, ua with va and so on, so reordering one group
        // means reordering the other. For the triangle (0, 0), (10, 0), (0, 10) with values 0, 10,
        // 20, the point (2, 3) has weights 0.5, 0.2, 0.3 and gives 0 + 2 + 6 = 8.
        return ip::barycentric_interpolate(arg("p", to_tuple_point2d, p), arg("va", to_tuple_point2d, va),
                                           arg("vb", to_tuple_point2d, vb), arg("vc", to_tuple_point2d, vc),
                                           ua, ub, uc);
      },
      nb::arg("p"), nb::arg("va"), nb::arg("vb"), nb::arg("vc"), nb::arg("ua"), nb::arg("ub"), nb::arg("uc"),
      nb::sig("def barycentric_interpolate(p, va, vb, vc, ua, ub, uc)"),
      "Interpolate a scalar field inside a triangle.\n\n"
      ":param p: Query point (x, y).\n"
      ":param va: First vertex (x, y).\n"
      ":param vb: Second vertex (x, y).\n"
      ":param vc: Third vertex (x, y).\n"
      ":param ua: Value at va.\n"
      ":param ub: Value at vb.\n"
      ":param uc: Value at vc.\n"
      ":returns: The interpolated value; clamped weights keep it within the vertex values.\n"
      ":complexity: O(1) time and space");

  def(
      m, "get_barycentric_weights",
      [](nb::handle p, nb::handle va, nb::handle vb, nb::handle vc) {
        // Weights of a real triangle add up to 1 and one goes negative outside it, which makes
        // them usable as an inside test. An all-zero result adds up to 0 instead, so the sum tells
        // a degenerate triangle apart.
        const auto w = ip::get_barycentric_weights(arg("p", to_tuple_point2d, p), arg("va", to_tuple_point2d, va),
                                                   arg("vb", to_tuple_point2d, vb),
                                                   arg("vc", to_tuple_point2d, vc));
        // The tuple is built by hand because nanobind's std::array caster would produce a list.
        return nb::make_tuple(w[0], w[1], w[2]);
      },
      nb::arg("p"), nb::arg("va"), nb::arg("vb"), nb::arg("vc"),
      nb::sig("def get_barycentric_weights(p, va, vb, vc)"),
      "Compute the barycentric weights of a point.\n\n"
      ":param p: Query point (x, y).\n"
      ":param va: First vertex (x, y).\n"
      ":param vb: Second vertex (x, y).\n"
      ":param vc: Third vertex (x, y).\n"
      ":returns: (r, s, t), unclamped; (0, 0, 0) for a degenerate triangle.\n"
      ":complexity: O(1) time and space");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.interp", m);
}

}  // namespace tolvik::py
