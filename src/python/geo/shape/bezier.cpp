// tolvik.geo.shape.bezier: cubic Bézier queries and conversions.
#include "geo/shape/bezier.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <cstdio>
#include <string>

#include "lib/error.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace bz = geo::shape::bezier;
using geo::Point;
using geo::Point3;

namespace {

// Type name for error messages. It is copied into a std::string within the same expression,
// because the character pointer belongs to a temporary Python string that is gone when the
// statement ends.
std::string obj_type_name(nb::handle h) { return nb::type_name(h.type()).c_str(); }

// A flattening tolerance: 0 is allowed (the depth cap bounds the halving);
// a negative or NaN one is refused.
void non_negative(double v, const char* name) {
  // Written as a negated comparison because NaN fails every ordering test: `v < 0.0` would let it
  // pass. Zero and positive infinity are accepted. A tolerance of -0.5 raises "tolerance must be
  // non-negative, got -0.5".
  if (!(v >= 0.0)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    throw lib::ValueError(std::string(name) + " must be non-negative, got " + buf);
  }
}

// Pair reader for the functions whose points are strictly two values; the other bindings go
// through to_point2d or to_point3d. It reports no argument name, so callers wrap it in arg() where
// one is wanted.
Point pair_point(nb::handle h) {
  auto [x, y] = to_pair(h);
  return {x, y};
}

// A list or tuple of (x, y) tuples or 2-element lists, or a float (N, 2) array.
std::vector<Point> pair_points(nb::handle h) {
  std::vector<Point> out;
  // Arrays are tried first, since they are neither lists nor tuples and would be refused by the
  // check below. When this succeeds, out is already complete.
  if (point_array(h, out)) return out;
  // Only real lists and tuples pass. A generator or a set raises the TypeError, although the loop
  // below works through iteration.
  if (!PyList_Check(h.ptr()) && !PyTuple_Check(h.ptr()))
    raise_type_error("'" + obj_type_name(h) + "' object is not an instance of 'Sequence'");
  out.reserve(reserve_hint(h));
  iterate_items(h, [&](nb::handle item) { out.push_back(ring_point(item, pair_point)); });
  return out;
}

// Accepts exactly a tuple of four points; a list of four is refused. Both checks come before the
// reads, so the indices 0 to 3 are valid. PyTuple_GetItem returns borrowed references, which the
// tuple keeps alive for the duration of the call.
bz::Cubic to_cubic(nb::handle h) {
  if (!PyTuple_Check(h.ptr())) raise_type_error("'" + obj_type_name(h) + "' object is not an instance of 'tuple'");
  if (PyTuple_Size(h.ptr()) != 4) raise_type_error("expected a tuple of 4 points");
  return {pair_point(PyTuple_GetItem(h.ptr(), 0)), pair_point(PyTuple_GetItem(h.ptr(), 1)),
          pair_point(PyTuple_GetItem(h.ptr(), 2)), pair_point(PyTuple_GetItem(h.ptr(), 3))};
}

// The py:: prefix is required: inside this unnamed namespace the function's own name hides the
// outer to_py overloads, so an unqualified call would not find the one for points. The result is
// (p0, c1, c2, p3), the same shape that to_cubic reads back.
nb::tuple to_py(const bz::Cubic& c) { return nb::make_tuple(py::to_py(c.p0), py::to_py(c.p1), py::to_py(c.p2), py::to_py(c.p3)); }

// Converted 2D arguments of one curve: p0 and p3 are its ends, p1 and p2 its controls.
struct P2 {
  Point p0, p1, p2, p3;
};
// Shared argument conversion for the planar functions, with the Python parameter name attached to
// each point for error messages. A braced list is evaluated from left to right, so when several
// points are bad, p0 is reported before p1.
P2 points2(nb::handle a, nb::handle b, nb::handle c, nb::handle d) {
  return {arg("p0", to_point2d, a), arg("p1", to_point2d, b), arg("p2", to_point2d, c), arg("p3", to_point2d, d)};
}
// Spatial counterpart of P2, for the functions whose results keep z.
struct P3 {
  Point3 p0, p1, p2, p3;
};
// Same order and naming as points2, but through to_point3d. Choosing between the two helpers
// decides whether a function works in the plane or in space.
P3 points3(nb::handle a, nb::handle b, nb::handle c, nb::handle d) {
  return {arg("p0", to_point3d, a), arg("p1", to_point3d, b), arg("p2", to_point3d, c), arg("p3", to_point3d, d)};
}

}  // namespace

// Builds the module and attaches it at the end. The function-level `using nb::arg` makes a bare
// arg(...) mean nanobind's argument annotation; the conversion helper of the same name is hidden
// here and has to be written py::arg.
void register_geo_shape_bezier(Module& shape) {
  Module m = new_module("bezier",
                        "Cubic bezier curve queries and conversions.\n\n"
                        "Point evaluation at a parameter t, splitting into two halves, bounding\n"
                        "rectangle, flattening both fixed-step and adaptive, rectangle clipping,\n"
                        "flatness testing, perpendicular distance, conversion from cubic to\n"
                        "quadratic form.");
  using nb::arg;

  def(m, "get_bezier_point_at",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, double t) {
        auto c = points2(p0, p1, p2, p3);
        // For (0, 0), (0, 1), (1, 1), (1, 0) and t = 0.5 the weights are 1/8, 3/8, 3/8, 1/8, which
        // gives (0.5, 0.75).
        return to_py(bz::point_at(c.p0, c.p1, c.p2, c.p3, t));
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("t"), nb::sig("def get_bezier_point_at(p0, p1, p2, p3, t)"),
      "Point of the curve at parameter t (not clamped; values outside [0, 1] extrapolate).\n\n"
      ":param p0, p1, p2, p3: start, controls and end, (x, y)\n:param t: curve parameter\n"
      ":returns: (x, y)\n:complexity: O(1)");

  def(m, "split_bezier",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, double t) {
        auto c = points2(p0, p1, p2, p3);
        // Both halves keep the direction of the input and share the split point. Splitting (0, 0),
        // (0, 1), (1, 1), (1, 0) at 0.5 gives (0, 0), (0, 0.5), (0.25, 0.75), (0.5, 0.75) and then
        // (0.5, 0.75), (0.75, 0.75), (1, 0.5), (1, 0).
        auto [l, r] = bz::split_bezier(c.p0, c.p1, c.p2, c.p3, t);
        return nb::make_tuple(to_py(l), to_py(r));
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("t"), nb::sig("def split_bezier(p0, p1, p2, p3, t)"),
      "Splits the curve at t by de Casteljau.\n\n:param p0, p1, p2, p3: start, controls and end, (x, y)\n"
      ":param t: split parameter (not clamped)\n:returns: ((p0, a, b, m), (m, c, d, p3))\n:complexity: O(1)");

  def(m, "get_bezier_bounds",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3) {
        auto c = points2(p0, p1, p2, p3);
        // The box fits the curve, not its control polygon: for (0, 0), (0, 1), (1, 1), (1, 0) the
        // top is 0.75, although both controls lie at y = 1.
        return to_py(bz::get_bezier_bounds(c.p0, c.p1, c.p2, c.p3));
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), nb::sig("def get_bezier_bounds(p0, p1, p2, p3)"),
      "Exact bounding rectangle of the curve.\n\n:param p0, p1, p2, p3: start, controls and end, (x, y)\n"
      ":returns: (x_min, y_min, x_max, y_max)\n:complexity: O(1)");

  def(m, "get_bezier_rect_intersections",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, nb::handle rect) {
        auto c = points2(p0, p1, p2, p3);
        auto r = py::arg("rect", to_tuple_rect, rect);
        // The returned vector becomes a Python list through the nanobind/stl/vector.h caster, so
        // that include is needed even though no name from it appears here. The edges count as
        // endless lines, so a parameter in the list may belong to a point beyond the rectangle's
        // corners.
        return bz::get_bezier_rect_intersections(c.p0, c.p1, c.p2, c.p3, r);
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("rect"),
      nb::sig("def get_bezier_rect_intersections(p0, p1, p2, p3, rect)"),
      "Parameters at which the curve crosses the rectangle's edge lines.\n\n"
      ":param p0, p1, p2, p3: start, controls and end, (x, y)\n:param rect: (x_min, y_min, x_max, y_max)\n"
      ":returns: ascending list of floats, always holding 0.0 and 1.0\n:complexity: O(1)");

  def(m, "clip_bezier_with_rect",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, nb::handle rect) {
        auto c = points2(p0, p1, p2, p3);
        auto r = py::arg("rect", to_tuple_rect, rect);
        nb::list out;
        // The pieces are complete cubics, not parameter ranges. Clipping (0, 0), (0, 1), (1, 1),
        // (1, 0) with (-1, -1, 0.5, 2) leaves the first half, since the curve crosses x = 0.5 at t
        // = 0.5. A curve wholly outside gives an empty list.
        for (const auto& piece : bz::clip_bezier_with_rect(c.p0, c.p1, c.p2, c.p3, r)) out.append(to_py(piece));
        return out;
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("rect"),
      nb::sig("def clip_bezier_with_rect(p0, p1, p2, p3, rect)"),
      "Pieces of the curve inside the rectangle.\n\n:param p0, p1, p2, p3: start, controls and end, (x, y)\n"
      ":param rect: (x_min, y_min, x_max, y_max)\n:returns: list of (p0, c1, c2, p3) in parameter order\n"
      ":complexity: O(1)");

  def(m, "convert_cubic_bezier_to_quadratic",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3) {
        auto c = points2(p0, p1, p2, p3);
        // Only the middle control is computed. The ends are put back from the input, so the
        // quadratic meets neighbouring curves at the same points as the cubic did.
        return nb::make_tuple(to_py(c.p0), to_py(bz::convert_cubic_bezier_to_quadratic(c.p0, c.p1, c.p2, c.p3)),
                              to_py(c.p3));
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), nb::sig("def convert_cubic_bezier_to_quadratic(p0, p1, p2, p3)"),
      "Quadratic approximation of the cubic.\n\n:param p0, p1, p2, p3: start, controls and end, (x, y)\n"
      ":returns: (p0, q, p3)\n:complexity: O(1)");

  def(m, "is_bezier_flat",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, double tolerance_sq) {
        auto c = points2(p0, p1, p2, p3);
        // The tolerance is a squared distance: to allow a deviation of 0.1, pass 0.01.
        return bz::is_bezier_flat(c.p0, c.p1, c.p2, c.p3, tolerance_sq);
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("tolerance_sq"),
      nb::sig("def is_bezier_flat(p0, p1, p2, p3, tolerance_sq)"),
      "Whether both controls lie within the tolerance of the chord.\n\n"
      ":param p0, p1, p2, p3: start, controls and end, (x, y)\n:param tolerance_sq: squared distance\n"
      ":returns: bool\n:complexity: O(1)");

  def(m, "is_bezier_inside_polygons",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, nb::handle polygons) {
        auto c = points2(p0, p1, p2, p3);
        auto polys = extract_polygons_arg("polygons", polygons);
        // The samples are judged one by one, so they may lie in different polygons of the list.
        // The answer speaks for those seven points and not for the stretches between them.
        return bz::is_bezier_inside_polygons(c.p0, c.p1, c.p2, c.p3, polys);
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("polygons"),
      nb::sig("def is_bezier_inside_polygons(p0, p1, p2, p3, polygons)"),
      "Whether seven sample points of the curve each lie inside some polygon.\n\n"
      ":param p0, p1, p2, p3: start, controls and end, (x, y)\n"
      ":param polygons: list of polygons (arrays or point sequences)\n:returns: bool\n"
      ":raises TypeError: a polygon that is neither an array nor a sequence of points\n"
      ":complexity: O(total polygon points)");

  def(m, "linearize_bezier",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, std::size_t num_steps) {
        auto c = points3(p0, p1, p2, p3);
        // The step count is an unsigned type, so nanobind refuses a negative number before this
        // lambda runs. With num_steps = 4 the parameters are 0, 0.25, 0.5, 0.75 and 1, which makes
        // four segments regardless of how curved each stretch is.
        auto segs = bz::linearize_bezier(c.p0, c.p1, c.p2, c.p3, num_steps);
        nb::list out;
        for (const auto& [a, b] : segs) out.append(nb::make_tuple(to_py(a), to_py(b)));
        return out;
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("num_steps"),
      nb::sig("def linearize_bezier(p0, p1, p2, p3, num_steps)"),
      "Segments between num_steps + 1 equally spaced parameters.\n\n"
      ":param p0, p1, p2, p3: start, controls and end, (x, y, z)\n:param num_steps: number of segments\n"
      ":returns: list of ((x, y, z), (x, y, z))\n:raises ValueError: num_steps above 1000000\n"
      ":complexity: O(num_steps)");

  def(m, "linearize_bezier_adaptive",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, double tolerance_sq,
         unsigned max_subdivisions) {
        auto c = points2(p0, p1, p2, p3);
        // Checked before the flattening starts, so a bad tolerance costs no work. Zero passes and
        // then leaves the depth limit as what ends the halving on a curved input; at 20 levels
        // that is up to 1048576 pieces.
        non_negative(tolerance_sq, "tolerance_sq");
        return to_py(bz::linearize_bezier_adaptive(c.p0, c.p1, c.p2, c.p3, tolerance_sq, max_subdivisions));
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("tolerance_sq"), arg("max_subdivisions") = 20u,
      nb::sig("def linearize_bezier_adaptive(p0, p1, p2, p3, tolerance_sq, max_subdivisions=20)"),
      "Flattens by halving until each piece is flat or max_subdivisions deep.\n\n"
      ":param p0, p1, p2, p3: start, controls and end, (x, y)\n:param tolerance_sq: squared flatness tolerance\n"
      ":param max_subdivisions: halving depth limit (at most 20)\n:returns: list of (x, y) from p0 to p3\n"
      ":raises ValueError: tolerance_sq negative or NaN, or max_subdivisions above 20\n"
      ":complexity: O(2^max_subdivisions) at worst");

  def(m, "linearize_bezier_segment",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, double tolerance) {
        auto c = points3(p0, p1, p2, p3);
        // Unlike tolerance_sq in linearize_bezier_adaptive, this tolerance is a plain distance:
        // 0.1 means 0.1, not its square. Ten halvings allow at most 1024 pieces.
        non_negative(tolerance, "tolerance");
        return to_py(bz::linearize_bezier_segment(c.p0, c.p1, c.p2, c.p3, tolerance));
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("tolerance") = 0.1,
      nb::sig("def linearize_bezier_segment(p0, p1, p2, p3, tolerance=0.1)"),
      "Flattens by recursive halving to a distance tolerance (at most 10 halvings).\n\n"
      ":param p0, p1, p2, p3: start, controls and end, (x, y, z)\n:param tolerance: distance tolerance\n"
      ":returns: list of (x, y, z) from p0 to p3\n:raises ValueError: tolerance negative or NaN\n"
      ":complexity: O(1024) at worst");

  def(m, "flatten_bezier",
      [](nb::handle p0, nb::handle p1, nb::handle p2, nb::handle p3, double tolerance, unsigned max_subdivisions,
         nb::list pts) {
        auto c = points3(p0, p1, p2, p3);
        non_negative(tolerance, "tolerance");
        // The points are gathered in a local vector first, so an exception from the conversion,
        // the check or the flattening leaves the caller's list unchanged.
        std::vector<Point3> out;
        bz::flatten_bezier(c.p0, c.p1, c.p2, c.p3, tolerance, max_subdivisions, out);
        // pts refers to the caller's own list, so the appends are visible there and nothing is
        // returned. As p0 is left out, curves joined end to end can be flattened into one list
        // without repeated joints; the caller adds the very first point.
        for (const Point3& p : out) pts.append(to_py(p));
      },
      arg("p0"), arg("p1"), arg("p2"), arg("p3"), arg("tolerance"), arg("max_subdivisions"), arg("pts"),
      nb::sig("def flatten_bezier(p0, p1, p2, p3, tolerance, max_subdivisions, pts)"),
      "Appends the flattened curve, without p0, to pts.\n\n"
      ":param p0, p1, p2, p3: start, controls and end, (x, y, z)\n"
      ":param tolerance: squared flatness tolerance, used as given\n"
      ":param max_subdivisions: depth the curve starts at (10 or more appends only p3)\n"
      ":param pts: list to append (x, y, z) tuples to\n:returns: None\n"
      ":raises ValueError: tolerance negative or NaN\n:complexity: O(1024) at worst");

  def(m, "get_bezier_flatness_sq",
      [](nb::handle a, nb::handle b, nb::handle c, nb::handle d) {
        // The larger of the two control distances counts. For (0, 0, 0), (1, 2, 0), (2, -1, 0),
        // (3, 0, 0) the controls lie 2 and 1 from the chord line, so the result is 4.
        return bz::get_bezier_flatness_sq(py::arg("a", to_point3d, a), py::arg("b", to_point3d, b),
                                          py::arg("c", to_point3d, c), py::arg("d", to_point3d, d));
      },
      arg("a"), arg("b"), arg("c"), arg("d"), nb::sig("def get_bezier_flatness_sq(a, b, c, d)"),
      "Larger squared distance of the controls from the chord line.\n\n"
      ":param a, b, c, d: start, controls and end, (x, y, z)\n:returns: float\n:complexity: O(1)");

  def(m, "get_perpendicular_dist_sq",
      [](nb::handle pt, nb::handle origin, double vx, double vy, double vz, double norm_sq) {
        // norm_sq has to equal the squared length of (vx, vy, vz) for the result to be a squared
        // distance. With pt (1, 2, 0), origin (0, 0, 0), direction (3, 0, 0) and norm_sq 9, the
        // cross product has length 6 and the result is 36 / 9 = 4. Taking the divisor as an
        // argument lets a caller compute it once for many points.
        return bz::get_perpendicular_dist_sq(py::arg("pt", to_point3d, pt), py::arg("origin", to_point3d, origin),
                                             {vx, vy, vz}, norm_sq);
      },
      arg("pt"), arg("origin"), arg("vx"), arg("vy"), arg("vz") = 0.0, arg("norm_sq") = 0.0,
      nb::sig("def get_perpendicular_dist_sq(pt, origin, vx, vy, vz=0.0, norm_sq=0.0)"),
      "|(pt - origin) x v|^2 / norm_sq, norm_sq used as given.\n\n"
      ":param pt: (x, y, z)\n:param origin: (x, y, z)\n:param vx, vy, vz: direction\n"
      ":param norm_sq: divisor, normally |v|^2\n:returns: float\n:complexity: O(1)");

  def(m, "get_bezier_length",
      [](nb::handle p0, nb::handle c1, nb::handle c2, nb::handle p1) {
        // In this signature p1 is the end of the curve, not its first control as in the functions
        // above. A control polygon (0, 0), (0, 1), (1, 1), (1, 0) is 3 long and so takes about 30
        // steps.
        return bz::get_bezier_length(py::arg("p0", pair_point, p0), py::arg("c1", pair_point, c1),
                                     py::arg("c2", pair_point, c2), py::arg("p1", pair_point, p1));
      },
      arg("p0"), arg("c1"), arg("c2"), arg("p1"), nb::sig("def get_bezier_length(p0, c1, c2, p1)"),
      "Arc length in XY, a chord sum with one step per 0.1 of control-polygon length.\n\n"
      ":param p0, c1, c2, p1: start, controls and end, (x, y) tuples\n:returns: float\n"
      ":complexity: O(control-polygon length / 0.1), at most 1000000 steps");

  def(m, "fit_cubic_bezier",
      [](nb::handle points) -> nb::object {
        // pair_points accepts a list, a tuple or a float array, and its errors are reported under
        // the name `points`. The fit is optional: it has to be tested before it is dereferenced,
        // and an empty one becomes None.
        auto fit = bz::fit_cubic_bezier(py::arg("points", pair_points, points));
        if (!fit) return nb::none();
        return to_py(*fit);
      },
      arg("points"), nb::sig("def fit_cubic_bezier(points)"),
      "Least-squares cubic through the first and last point.\n\n"
      ":param points: list or tuple of (x, y) tuples\n:returns: (p0, c1, c2, p3), or None for fewer than 2 points\n"
      ":complexity: O(n)");

  def(m, "nearest_tangent_circle_on_bezier",
      [](nb::handle point, nb::handle bezier, double radius) -> nb::object {
        auto p = py::arg("point", pair_point, point);
        // The curve arrives as one tuple, in the shape that fit_cubic_bezier, split_bezier and
        // clip_bezier_with_rect return for a piece, so their results can be passed in directly.
        auto c = py::arg("bezier", to_cubic, bezier);
        auto hit = bz::nearest_tangent_circle_on_bezier(p, c, radius);
        // Finding no circle is an ordinary outcome and gives None, so callers must test for it
        // before unpacking. The limit grows with the radius: for radius 10 it is 3.
        if (!hit) return nb::none();
        return nb::make_tuple(to_py(hit->centre), to_py(hit->tangent_point), hit->t);
      },
      arg("point"), arg("bezier"), arg("radius"),
      nb::sig("def nearest_tangent_circle_on_bezier(point, bezier, radius)"),
      "Circle of the radius tangent to the curve that passes closest to point.\n\n"
      ":param point: (x, y)\n:param bezier: (p0, c1, c2, p3) of (x, y) tuples\n:param radius: circle radius\n"
      ":returns: (centre, tangent_point, t), or None when no sample comes within 0.3 * radius\n"
      ":complexity: O(201)");

  def(m, "get_bezier_closest_point",
      [](nb::handle start, nb::handle control1, nb::handle control2, nb::handle end, double x, double y) {
        // The points are read as 3D and then lose their z through xy(), so (1, 2, 5) counts as (1,
        // 2) and the distance is measured in the plane. Unlike get_arc_closest_point, this binding
        // has no None case: the tuple is always built.
        auto r = bz::get_bezier_closest_point(
            py::arg("start", to_point3d, start).xy(), py::arg("control1", to_point3d, control1).xy(),
            py::arg("control2", to_point3d, control2).xy(), py::arg("end", to_point3d, end).xy(), x, y);
        return nb::make_tuple(r.t, to_py(r.point), r.dist_sq);
      },
      arg("start"), arg("control1"), arg("control2"), arg("end"), arg("x"), arg("y"),
      nb::sig("def get_bezier_closest_point(start, control1, control2, end, x, y)"),
      "Closest point of the curve to (x, y).\n\n:param start, control1, control2, end: the curve\n"
      ":param x, y: query point\n:returns: (t, (x, y), squared distance)\n:complexity: O(1)");

  // Attached only after the functions above have been added, so the parent does not expose a
  // half-filled module.
  add_submodule(shape, m);
  // As with the arc module, the string has to equal the dotted path used in import statements.
  enter_sys_modules("tolvik.geo.shape.bezier", m);
}

}  // namespace tolvik::py
