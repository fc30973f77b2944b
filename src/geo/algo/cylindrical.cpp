/*
 * Wraps flat segments round a cylinder in two passes. The first turns each segment's sweep into a
 * sub-segment count and stores running totals in cum_subs; the second reads the counts back as
 * differences of those totals and emits the points. Input is checked and the output size bounded
 * before the vertex buffers are reserved.
 */
#include "geo/algo/cylindrical.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "lib/error.hpp"

namespace tolvik::geo::algo::cylindrical {

namespace {

using std::numbers::pi;

// Casting a double outside the int32 range is undefined behaviour, so NaN and both ends are
// handled before the cast.
std::int32_t saturate_count(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

CylinderResult transform_to_cylinder(std::span<const float> vertices, double diameter,
                                     std::optional<std::span<const float>> colours, bool degrees_input,
                                     double radial_offset) {
  CylinderResult out;
  out.cum_subs = {0};
  if (vertices.empty() || diameter <= 0.0) {
    out.vertices.assign(vertices.begin(), vertices.end());
    if (colours) out.colours.emplace(colours->begin(), colours->end());
    return out;
  }
  if (colours) out.colours.emplace();
  const std::size_t n = vertices.size() / 6;
  if (n == 0) return out;
  if (colours && colours->size() < 8 * n) throw std::out_of_range("colour index out of range");

  // Deinterleaved, widened columns.
  std::vector<double> col[6];
  for (auto& c : col) c.resize(n);
  for (std::size_t k = 0; k < n; ++k)
    for (int j = 0; j < 6; ++j) {
      const double v = vertices[6 * k + j];
      // An infinite angle would ask for unbounded subdivision.
      if (!std::isfinite(v))
        throw lib::ValueError("transform_to_cylinder: vertex " + std::to_string(2 * k + j / 3) +
                              " has a non-finite coordinate");
      col[j][k] = v;
    }
  const double r = diameter / 2.0;
  // Radians per input unit. For millimetres this reduces to 2 / diameter: at diameter 100, 1 mm of
  // surface is 0.02 rad.
  const double to_rad = degrees_input ? pi / 180.0 : 360.0 / (pi * diameter) * pi / 180.0;
  // The largest angle whose chord stays within 0.05 of the arc, from r * (1 - cos(step / 2)) =
  // 0.05. At r = 50 it is about 0.0894 rad, so a quarter turn needs ceil(17.56) = 18 pieces. Tiny
  // radii get a fixed 15 degrees, because acos has no value for arguments below -1.
  const double step = r <= 0.05 ? pi / 12.0 : 2.0 * std::acos(1.0 - 0.05 / r);
  const double period = degrees_input ? 360.0 : pi * diameter;

  out.cum_subs.resize(n + 1);
  std::int64_t total = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double sweep = std::abs(col[4][k] * to_rad - col[1][k] * to_rad);
    std::int64_t count = saturate_count(std::ceil(sweep / step));
    if (count < 1) count = 1;
    total += count;  // at most 2^31 per segment: no overflow before the check below
    if (2 * total > kMaxCylinderVertices)
      throw lib::ValueError("transform_to_cylinder: the subdivision exceeds the limit of " +
                            std::to_string(kMaxCylinderVertices) + " output vertices");
    // The limit check above keeps total at 10,000,000 or less, so the narrowing loses nothing.
    out.cum_subs[k + 1] = static_cast<std::int32_t>(total);
  }
  out.vertices.reserve(static_cast<std::size_t>(total) * 6);
  if (out.colours) out.colours->reserve(static_cast<std::size_t>(total) * 8);

  const double rho0 = r + radial_offset;
  for (std::size_t k = 0; k < n; ++k) {
    const double x0 = col[0][k], y0 = col[1][k], z0 = col[2][k];
    const double dx = col[3][k] - x0, dz = col[5][k] - z0;
    double dy = col[4][k] - y0;
    const double dtheta = col[4][k] * to_rad - y0 * to_rad;
    if (dtheta >= 2.0 * pi) dy -= period;
    else if (dtheta <= -2.0 * pi) dy += period;
    const std::int32_t subs = out.cum_subs[k + 1] - out.cum_subs[k];
    // Angle 0 points along +z, so y = 0 lands at (x, 0, rho). Interpolating angle and radius
    // rather than the end points makes the path follow the surface.
    auto emit = [&](double t) {
      const double theta = (y0 + dy * t) * to_rad;
      const double rho = z0 + dz * t + rho0;
      out.vertices.push_back(static_cast<float>(x0 + dx * t));
      out.vertices.push_back(static_cast<float>(rho * std::sin(theta)));
      out.vertices.push_back(static_cast<float>(rho * std::cos(theta)));
    };
    for (std::int32_t j = 0; j < subs; ++j) {
      emit(static_cast<double>(j) / subs);
      emit(static_cast<double>(j + 1) / subs);
      if (out.colours) out.colours->insert(out.colours->end(), colours->begin() + 8 * k, colours->begin() + 8 * k + 8);
    }
  }
  return out;
}

}  // namespace tolvik::geo::algo::cylindrical
