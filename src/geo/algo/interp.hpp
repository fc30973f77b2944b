#pragma once
// Closed-form helpers: parameters along 3D segments, scan-line byte slicing,
// barycentric weights and interpolation, quadratic roots.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::geo::algo::interp {

// (dx, dy, dz, len_sq) of the segment start -> end.
std::array<double, 4> compute_segment_delta_3d(Point3 start, Point3 end);
// Parameter of `point` projected onto the segment, clamped to [0, 1]; 0 for a
// segment of squared length <= 1e-9.
double project_t_along_segment(Point3 origin, Point3 point, const std::array<double, 4>& delta);
// Parameters of a sub-segment's ends, each clamped; (0, 1) for a degenerate segment.
std::pair<double, double> compute_t_range(Point3 origin, Point3 new_start, Point3 new_end,
                                          const std::array<double, 4>& delta);
// Bytes [t_start * n, t_end * n) of a scan line. Throws lib::ValueError when
// the index range is reversed or runs past the end.
std::vector<std::uint8_t> slice_scanline_data(const std::vector<std::uint8_t>& data, double t_start,
                                              double t_end);
// Roots of a x^2 + b x + c = 0, ascending; linear when |a| <= 1e-9.
std::pair<std::optional<double>, std::optional<double>> solve_quadratic(double a, double b, double c);
// Unclamped weights (r, s, t) for (va, vb, vc); (0, 0, 0) for a degenerate triangle.
std::array<double, 3> get_barycentric_weights(Point p, Point va, Point vb, Point vc);
// Field value at p from the vertex values; clamped, renormalised weights keep
// the value within the vertex range outside the triangle.
double barycentric_interpolate(Point p, Point va, Point vb, Point vc, double ua, double ub, double uc);

}  // namespace tolvik::geo::algo::interp
