// tolvik.geo.shape.point: single-point operations.
#include "geo/shape/point.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/vector.h>

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace pt = geo::shape::point;
using geo::Point3;

namespace {

// Works on any object with the sequence protocol, not just lists. PySequence_GetItem returns a new
// reference, which steal takes over without raising the count again; borrowing it would leak one
// reference per call. On failure it returns null with a Python error set, and python_error carries
// that error on, for example IndexError past the end.
nb::object item(nb::handle seq, Py_ssize_t i) {
  PyObject* o = PySequence_GetItem(seq.ptr(), i);
  if (!o) throw nb::python_error();
  return nb::steal(o);
}

// matrix[r][c] of a row-major Python matrix into the core's column-major form.
pt::Matrix4 to_matrix(nb::handle matrix) {
  // The full 4 by 4 block is read, so a matrix of three rows raises IndexError even though the
  // transform ignores the fourth. Further rows or columns are not looked at.
  pt::Matrix4 m{};
  for (int r = 0; r < 4; ++r) {
    nb::object row = item(matrix, r);
    // Column c starts at index 4 * c, so matrix[1][2] lands in m[9] and the x translation
    // matrix[0][3] in m[12]. Swapping r and c would transpose the matrix and lose the translation.
    for (int c = 0; c < 4; ++c) m[static_cast<std::size_t>(4 * c + r)] = to_float(item(row, c));
  }
  return m;
}

}  // namespace

// Builds the Python module for single-point operations and hangs it under shape. Points and
// sequences pass through py::arg with a converter, the matrix goes through to_matrix, and scalars
// are converted by nanobind. Here pt is the namespace of the core functions, and after the
// using-declaration plain arg means nanobind's annotation, so conversions are written py::arg.
void register_geo_shape_point(Module& shape) {
  Module m = new_module("point",
                        "Individual point operations.\n\n"
                        "Equality testing within a tolerance, the midpoint of two points, the\n"
                        "circumcentre of three points in 2D and 3D, a 4x4 affine matrix applied to\n"
                        "one point, interpolation along a point sequence and moving-average smoothing.");
  using nb::arg;

  def(m, "get_midpoint_3d",
      [](nb::handle p1, nb::handle p2) {
        return to_py(pt::get_midpoint_3d(py::arg("p1", to_point3d, p1), py::arg("p2", to_point3d, p2)));
      },
      arg("p1"), arg("p2"), nb::sig("def get_midpoint_3d(p1, p2)"),
      "Midpoint of two points.\n\n:param p1, p2: (x, y, z) or (x, y)\n:returns: (x, y, z)\n:complexity: O(1)");

  def(m, "are_points_equal_3d",
      [](nb::handle p1, nb::handle p2, double tolerance) {
        return pt::are_points_equal_3d(py::arg("p1", to_tuple_point3d, p1), py::arg("p2", to_tuple_point3d, p2), tolerance);
      },
      arg("p1"), arg("p2"), arg("tolerance"), nb::sig("def are_points_equal_3d(p1, p2, tolerance)"),
      "Whether every coordinate differs by at most the tolerance.\n\n:param p1, p2: (x, y, z)\n"
      ":param tolerance: per-axis tolerance\n:returns: bool\n:complexity: O(1)");

  // The matrix does not pass through py::arg, so an IndexError raised by item reaches the caller
  // as it is.
  def(m, "transform_point_3d",
      [](nb::handle matrix, double x, double y, double z) {
        return to_py(pt::transform_point_3d(to_matrix(matrix), {x, y, z}));
      },
      arg("matrix"), arg("x"), arg("y"), arg("z"), nb::sig("def transform_point_3d(matrix, x, y, z)"),
      "Applies a 4x4 affine matrix (rows of numbers) to a point; the fourth row is ignored.\n\n"
      ":param matrix: sequence of 4 rows of at least 4 numbers\n:param x, y, z: the point\n"
      ":returns: (x, y, z)\n:raises IndexError: fewer than 4 rows or columns\n:complexity: O(1)");

  // Failure is signalled by the radius and not by None, unlike the 3D version. Check for a
  // negative radius before using the centre, because (0.0, 0.0) is also a valid centre. The points
  // (0, 0), (2, 0) and (0, 2) give centre (1, 1) and a radius of about 1.414.
  def(m, "get_circumcenter",
      [](nb::handle a, nb::handle b, nb::handle c) {
        auto [centre, r] = pt::get_circumcenter(py::arg("a", to_point2d, a), py::arg("b", to_point2d, b),
                                                py::arg("c", to_point2d, c));
        return nb::make_tuple(to_py(centre), r);
      },
      arg("a"), arg("b"), arg("c"), nb::sig("def get_circumcenter(a, b, c)"),
      "Circle through three points.\n\n:param a, b, c: (x, y)\n"
      ":returns: ((x, y), radius); ((0.0, 0.0), -1.0) for collinear points\n:complexity: O(1)");

  def(m, "get_circumcenter_3d",
      [](nb::handle a, nb::handle b, nb::handle c) -> nb::object {
        auto r = pt::get_circumcenter_3d(py::arg("a", to_point3d, a), py::arg("b", to_point3d, b),
                                         py::arg("c", to_point3d, c));
        if (!r) return nb::none();
        return to_py(*r);
      },
      arg("a"), arg("b"), arg("c"), nb::sig("def get_circumcenter_3d(a, b, c)"),
      "Centre of the circle through three points in 3D.\n\n:param a, b, c: (x, y, z)\n"
      ":returns: (x, y, z), or None for collinear or coincident points\n:complexity: O(1)");

  def(m, "rotate_point",
      [](nb::handle point, double angle) {
        return to_py(pt::rotate_point(py::arg("point", to_point2d, point), angle));
      },
      arg("point"), arg("angle"), nb::sig("def rotate_point(point, angle)"),
      "Rotates a point about the origin.\n\n:param point: (x, y)\n:param angle: radians, counter-clockwise\n"
      ":returns: (x, y)\n:complexity: O(1)");

  // The fraction counts points and not length. For (0, 0), (1, 0) and (10, 0), 0.5 gives the
  // middle point (1, 0) and not (5, 0).
  def(m, "get_point_at_fraction",
      [](nb::handle points, double fraction) {
        return to_py(pt::get_point_at_fraction(py::arg("points", to_point2d_seq, points), fraction));
      },
      arg("points"), arg("fraction"), nb::sig("def get_point_at_fraction(points, fraction)"),
      "Interpolates over the point indices (0.0 the first point, 1.0 the last).\n\n"
      ":param points: sequence of (x, y)\n:param fraction: position over the indices\n:returns: (x, y)\n"
      ":raises IndexError: an empty sequence, or a fraction beyond the last point\n:complexity: O(n)");

  // Near the ends the mean is taken over fewer points. With radius 1 the x values 0, 3 and 9
  // become 1.5, 4 and 6. The unsigned parameter makes nanobind refuse a negative radius.
  def(m, "get_points_moving_average",
      [](nb::handle points, std::uint64_t radius) {
        return to_py(pt::get_points_moving_average(py::arg("points", to_point2d_seq, points), radius));
      },
      arg("points"), arg("radius"), nb::sig("def get_points_moving_average(points, radius)"),
      "Window mean of each point with radius neighbours on each side, cut off at the ends.\n\n"
      ":param points: sequence of (x, y)\n:param radius: neighbours per side (n - 1 or more averages all points)\n"
      ":returns: list of (x, y)\n:complexity: O(n * min(radius, n))");

  add_submodule(shape, m);
  // Uses the full dotted name, as that is the key under which Python looks up an imported module.
  enter_sys_modules("tolvik.geo.shape.point", m);
}

}  // namespace tolvik::py
