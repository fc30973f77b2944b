// tolvik.geo.algo.smooth: Gaussian polyline smoothing and obstacle-aware travel paths.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <optional>

#include "geo/algo/smooth.hpp"
#include "geo/shape/polygon.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace sm = geo::algo::smooth;
using geo::shape::polygon::compute_polygon_bounds;

// A sequence of polygons, each a sequence of (x, y) tuples.
geo::Polygons to_tuple_polygons(nb::handle obj) {
  return sequence_of<geo::Polygon>(obj, to_tuple_point2d_seq);
}

// None stands for an empty list.
geo::Polygons to_optional_polygons(nb::handle obj) { return obj.is_none() ? geo::Polygons{} : to_tuple_polygons(obj); }
// The counterpart for a single point list, used for optional waypoints. Both branches yield a
// value of the same type, so None and an empty sequence look the same to the core.
geo::Polyline to_optional_points(nb::handle obj) { return obj.is_none() ? geo::Polyline{} : to_tuple_point2d_seq(obj); }

}  // namespace

// The bindings convert sequences into local C++ values, call the core and return through to_py, so
// the caller's lists are not changed. Arguments declared as plain numbers are cast by nanobind
// before a body runs, and their errors therefore come before those of the converted sequences.
void register_geo_algo_smooth(Module& algo) {
  Module m = new_module("smooth",
                        "Polyline smoothing using Gaussian kernels.\n\n"
                        "Provides Gaussian kernel computation and circular/linear polyline\n"
                        "smoothing with configurable corner angle thresholds to preserve\n"
                        "sharp features.");

  // An amount outside the std::int32_t range, such as 2**31, is refused by nanobind with a
  // TypeError; range checks within int32 are left to the core.
  def(
      m, "compute_gaussian_kernel",
      [](std::int32_t amount) {
        // Stored in a local because two fields of the one result are needed for the tuple.
        sm::GaussianKernel k = sm::compute_gaussian_kernel(amount);
        return nb::make_tuple(nb::cast(k.weights), k.sigma);
      },
      nb::arg("amount"), nb::sig("def compute_gaussian_kernel(amount)"),
      "Compute a normalised, symmetric Gaussian kernel.\n\n"
      ":param amount: Kernel size (smoothing amount), 0 for the identity kernel.\n"
      ":returns: Tuple of (kernel weights, sigma).\n"
      ":raises ValueError: If amount is negative or too large.\n"
      ":complexity: O(k) time and space, k being the kernel size");

  // Here obstacles are required: they go through to_tuple_polygons, which has no special case for
  // None, unlike the optional converter used further down.
  def(
      m, "shortcut_path",
      [](nb::handle points, nb::handle obstacles, double clearance) {
        const auto pts = arg("points", to_tuple_point2d_seq, points);
        const auto obs = arg("obstacles", to_tuple_polygons, obstacles);
        // The bounds are computed from the same obs that is passed beside them. Keep the two in
        // step; bounds taken from another list would not describe these polygons.
        return to_py(sm::shortcut_path(pts, obs, compute_polygon_bounds(obs), clearance));
      },
      nb::arg("points").none(), nb::arg("obstacles").none(), nb::arg("clearance"),
      nb::sig("def shortcut_path(points, obstacles, clearance)"),
      "Shortcut a path around obstacles.\n\n"
      "Iteratively removes interior waypoints whose direct connection\n"
      "(prev -> next) is collision-free until none can be removed. The end\n"
      "points are preserved.\n\n"
      ":param points: Sequence of (x, y) points.\n"
      ":param obstacles: Sequence of obstacle polygons.\n"
      ":param clearance: Minimum distance to keep from the obstacles.\n"
      ":returns: Shortcut list of (x, y) points.\n"
      ":complexity: O(n^2) worst-case time");

  // The kernel is supplied by the caller, so one result of compute_gaussian_kernel can serve many
  // calls; its first tuple item is the list to pass here.
  def(
      m, "smooth_circularly",
      [](nb::handle points, nb::handle kernel) {
        const auto pts = arg("points", to_point3d_seq, points);
        const auto k = arg("kernel", to_float_seq, kernel);
        // The core writes its result through this reference and does not return it, so it is
        // declared first and converted after the call.
        geo::Polyline3 out;
        sm::smooth_circularly(pts, k, out);
        return to_py(out);
      },
      nb::arg("points").none(), nb::arg("kernel").none(), nb::sig("def smooth_circularly(points, kernel)"),
      "Smooth a closed ring of points, wrapping round.\n\n"
      "The result is closed by repeating its first point; z is kept per point.\n\n"
      ":param points: Sequence of (x, y, z) points, without a closing point.\n"
      ":param kernel: Gaussian kernel values.\n"
      ":returns: List of (x, y, z) points.\n"
      ":complexity: O(n * k) time and O(n) space, k being the kernel size");

  // The optional bool has three states: True and False are passed on as given, and None becomes an
  // empty optional that leaves the choice to the core. A plain bool could not tell False from not
  // given.
  def(
      m, "smooth_polyline_3d",
      [](nb::handle points, std::int32_t amount, double corner_angle_threshold, std::optional<bool> is_closed) {
        const auto pts = arg("points", to_point3d_seq, points);
        // Takes the amount and not a ready kernel, unlike the two functions that smooth with a
        // kernel argument.
        return to_py(sm::smooth_polyline_3d(pts, amount, corner_angle_threshold, is_closed));
      },
      nb::arg("points").none(), nb::arg("amount"), nb::arg("corner_angle_threshold"),
      nb::arg("is_closed").none() = nb::none(),
      nb::sig("def smooth_polyline_3d(points, amount, corner_angle_threshold, is_closed=None)"),
      "Smooth a 3D polyline while keeping its corners in place.\n\n"
      "The polyline is resampled, split at the vertices sharper than the\n"
      "threshold and each stretch is smoothed on its own; z is never averaged.\n\n"
      ":param points: Sequence of (x, y, z) points.\n"
      ":param amount: Kernel size (smoothing amount), 0 to 200.\n"
      ":param corner_angle_threshold: Corner angle threshold in degrees.\n"
      ":param is_closed: True, False or None to detect it from the end points.\n"
      ":returns: List of (x, y, z) points.\n"
      ":raises ValueError: If amount is negative or too large.\n"
      ":complexity: O(n * k) time and O(n) space, k being the kernel size");

  // Same arguments and output handling as smooth_circularly; the choice of core function decides
  // whether the points are treated as a ring or as an open run.
  def(
      m, "smooth_sub_segment",
      [](nb::handle points, nb::handle kernel) {
        const auto pts = arg("points", to_point3d_seq, points);
        const auto k = arg("kernel", to_float_seq, kernel);
        geo::Polyline3 out;
        sm::smooth_sub_segment(pts, k, out);
        return to_py(out);
      },
      nb::arg("points").none(), nb::arg("kernel").none(), nb::sig("def smooth_sub_segment(points, kernel)"),
      "Smooth an open run of points; the two end points stay fixed.\n\n"
      ":param points: Sequence of (x, y, z) points.\n"
      ":param kernel: Gaussian kernel values.\n"
      ":returns: List of (x, y, z) points.\n"
      ":complexity: O(n * k) time and O(n) space, k being the kernel size");

  // None is let through for points and obstacles so that their converters deal with it; the two
  // numbers lack that mark, so nanobind refuses None for them.
  def(
      m, "smooth_path",
      [](nb::handle points, nb::handle obstacles, double clearance, std::int32_t smoothing_amount) {
        const auto pts = arg("points", to_tuple_point2d_seq, points);
        const auto obs = arg("obstacles", to_tuple_polygons, obstacles);
        // The core takes the amount before the clearance, the reverse of the Python order. Both
        // are numbers that convert into each other, so a swap would still compile: clearance 1.0
        // and amount 50 would turn into clearance 50.0 and amount 1. This call also passes no
        // bounds, unlike shortcut_path.
        return to_py(sm::smooth_path(pts, obs, smoothing_amount, clearance));
      },
      nb::arg("points").none(), nb::arg("obstacles").none(), nb::arg("clearance"), nb::arg("smoothing_amount") = 50,
      nb::sig("def smooth_path(points, obstacles, clearance, smoothing_amount=50)"),
      "Shortcut a path, then relax it with a Gaussian kernel around obstacles.\n\n"
      "Every smoothed point is tested against the obstacles and keeps its\n"
      "position when its move would collide. The end points are preserved.\n\n"
      ":param points: Sequence of (x, y) points.\n"
      ":param obstacles: Sequence of obstacle polygons.\n"
      ":param clearance: Minimum distance to keep from the obstacles.\n"
      ":param smoothing_amount: Smoothing amount, 0 to 200; 0 applies the shortcut only.\n"
      ":returns: Smoothed list of (x, y) points.\n"
      ":raises ValueError: If smoothing_amount is negative or too large.\n"
      ":complexity: O(n^2) time for the shortcut, O(n * k) per relaxation pass");

  // The iteration count is unsigned, so nanobind turns away -1 with a TypeError before the body
  // runs.
  def(
      m, "chaikin_corner_cut",
      [](nb::handle points, nb::handle obstacles, double clearance, std::uint64_t iterations) {
        const auto pts = arg("points", to_tuple_point2d_seq, points);
        // With None this is an empty list, and the bounds computed from it below describe no
        // obstacles.
        const auto obs = arg("obstacles", to_optional_polygons, obstacles);
        return to_py(sm::chaikin_corner_cut(pts, obs, compute_polygon_bounds(obs), clearance, iterations));
      },
      nb::arg("points").none(), nb::arg("obstacles").none() = nb::none(), nb::arg("clearance") = 1.0,
      nb::arg("iterations") = 6,
      nb::sig("def chaikin_corner_cut(points, obstacles=None, clearance=1.0, iterations=6)"),
      "Round sharp corners by Chaikin's corner cutting.\n\n"
      "Corners sharper than 45 degrees are cut, gently curving sections are\n"
      "left untouched, and a cut that would collide with an obstacle keeps\n"
      "the corner. The end points never move.\n\n"
      ":param points: Sequence of (x, y) points.\n"
      ":param obstacles: Sequence of obstacle polygons, or None.\n"
      ":param clearance: Minimum distance to keep from the obstacles.\n"
      ":param iterations: Non-negative number of cutting iterations.\n"
      ":returns: List of (x, y) points.\n"
      ":complexity: O(n * iterations) sweep tests");

  // With the defaults for waypoints and uncleared, both lists are empty and the core receives just
  // the two end points, the clearance and the amount.
  def(
      m, "build_smoothed_path",
      [](nb::handle last, nb::handle first, nb::handle waypoints, nb::handle uncleared, double clearance,
         std::int32_t smoothing_amount) {
        // The ends are single points and use to_tuple_point2d, while the waypoints between them
        // use a sequence converter.
        const auto a = arg("last", to_tuple_point2d, last);
        const auto b = arg("first", to_tuple_point2d, first);
        const auto wps = arg("waypoints", to_optional_points, waypoints);
        const auto obs = arg("uncleared", to_optional_polygons, uncleared);
        // Here the clearance comes before the amount, opposite to the smooth_path call above.
        // Check the order when copying a call from one to the other, because the compiler accepts
        // both.
        return to_py(sm::build_smoothed_path(a, b, wps, obs, compute_polygon_bounds(obs), clearance, smoothing_amount));
      },
      nb::arg("last").none(), nb::arg("first").none(), nb::arg("waypoints").none() = nb::none(),
      nb::arg("uncleared").none() = nb::none(),
      nb::arg("clearance") = 1.0, nb::arg("smoothing_amount") = 120,
      nb::sig("def build_smoothed_path(last, first, waypoints=None, uncleared=None, clearance=1.0, "
              "smoothing_amount=120)"),
      "Build a smoothed travel path from last to first through waypoints.\n\n"
      "The route is shortcut, resampled and relaxed aggressively while keeping\n"
      "the clearance from the uncleared regions.\n\n"
      ":param last: Start point (x, y).\n"
      ":param first: End point (x, y).\n"
      ":param waypoints: Sequence of (x, y) waypoints, or None.\n"
      ":param uncleared: Sequence of obstacle polygons, or None.\n"
      ":param clearance: Minimum distance to keep from the obstacles.\n"
      ":param smoothing_amount: Smoothing amount, 0 to 200.\n"
      ":returns: List of (x, y) points from last to first.\n"
      ":raises ValueError: If smoothing_amount is too large.\n"
      ":complexity: O(n^2) time for the shortcut, O(n * k) per relaxation pass");

  // The only binding here whose core call edits its input in place, which is why the link is
  // converted into a variable that can be changed.
  def(
      m, "blend_tangent",
      [](nb::handle link, nb::handle prev_tail, nb::handle next_head, double margin) {
        // Deliberately not const, unlike prev and next: blend_tangent modifies it. It is a local
        // C++ value, so the Python sequence given as link stays as it was.
        auto l = arg("link", to_tuple_point2d_seq, link);
        const auto prev = arg("prev_tail", to_tuple_point2d_seq, prev_tail);
        const auto next = arg("next_head", to_tuple_point2d_seq, next_head);
        sm::blend_tangent(l, prev, next, margin);
        // Must follow the blend call, since it converts the edited link; the call's own return
        // value is not used.
        return to_py(l);
      },
      nb::arg("link").none(), nb::arg("prev_tail").none(), nb::arg("next_head").none(), nb::arg("margin"),
      nb::sig("def blend_tangent(link, prev_tail, next_head, margin)"),
      "Insert tangent points at the ends of a connecting polyline.\n\n"
      "Gives G1 continuity with the neighbouring polylines: the link leaves\n"
      "along the preceding polyline's direction and joins the following one\n"
      "along its direction.\n\n"
      ":param link: Sequence of (x, y) points of the connecting polyline.\n"
      ":param prev_tail: The last two or more points of the preceding polyline.\n"
      ":param next_head: The first two or more points of the following polyline.\n"
      ":param margin: Extension distance along the tangent (at least 2.0).\n"
      ":returns: The link with its tangent points inserted.\n"
      ":complexity: O(n)");

  // Comes after the last definition, so a failure while defining a function leaves the parent
  // without a half-filled submodule.
  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.smooth", m);
}

}  // namespace tolvik::py
