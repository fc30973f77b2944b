/*
 * Steers a cut step toward zero area error and tells whether a point lies in a valid area. Each
 * evaluated trial goes to add, which holds at most two samples ordered by error; interpolate reads
 * them to propose the next angle, or returns a bound while a slot is empty. ValidArea answers like
 * point_in_valid_area from ring orientations and an edge grid built once, and uses the plain test
 * when the grid is unusable.
 */
#include "ops/cut/interp.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::cut::interp {

namespace polygon = geo::shape::polygon;

void Interpolation::add(double error, double angle, Point pos) {
  TOLVIK_PROF("tolvik::ops::cut::interp::add");
  const InterpItem n{angle, error, pos};
  if (!min) {
    min = n;
    return;
  }
  if (!max) {
    max = n;
    // interpolate and joint_is_valid rely on min having the smaller error, so a second sample of
    // -0.3 after 0.2 swaps the slots.
    if (min->error > error) std::swap(*min, *max);
    return;
  }
  if (joint_is_valid()) {
    // Keep the sample nearest zero on each side; NaN matches neither test.
    if (error < 0.0) {
      if (error >= min->error) min = n;
    } else if (error >= 0.0) {
      if (error <= max->error) max = n;
    }
    return;
  }
  // Same side of zero: keep the two smallest magnitudes (stable for ties).
  InterpItem all[3] = {*min, *max, n};
  // With errors 0.5 and 0.9 held, a new 0.2 sorts to 0.2, 0.5, 0.9 and the 0.9 sample is dropped.
  for (int i = 1; i < 3; ++i)
    for (int j = i; j > 0 && std::fabs(all[j].error) < std::fabs(all[j - 1].error); --j) std::swap(all[j], all[j - 1]);
  // Magnitude order is not error order: -0.2 and -0.5 must swap so that min holds -0.5.
  if (all[1].error < all[0].error) std::swap(all[0], all[1]);
  min = all[0];
  max = all[1];
}

double Interpolation::interpolate() const {
  TOLVIK_PROF("tolvik::ops::cut::interp::interpolate");
  if (!min) return min_bound;
  if (!max) return max_bound;
  // Errors -0.1 and 0.3 give t = 0.25; 0.2 and 0.6, both on one side, give -0.5, which the clamp
  // raises to 0.2.
  double t = (0.0 - min->error) / (max->error - min->error);
  t = std::clamp(t, 0.2, 0.8);
  return t * max->angle + (1.0 - t) * min->angle;
}

bool Interpolation::joint_is_valid() const { return min && max && min->error < 0.0 && 0.0 <= max->error; }

bool Interpolation::has_pos(Point pos) const { return (min && min->pos == pos) || (max && max->pos == pos); }

double Interpolation::clamp_angle(double angle, double max_deflection) {
  // Negated so that NaN also throws; std::clamp is undefined when its lower limit exceeds the
  // upper.
  if (!(max_deflection >= 0.0))
    throw lib::TolvikError(lib::ErrorKind::InternalError,
                           "clamp window [" + std::to_string(-max_deflection) + ", " + std::to_string(max_deflection) +
                               "] is empty or NaN");
  if (std::isnan(angle)) return angle;
  return std::clamp(angle, -max_deflection, max_deflection);
}

bool point_in_valid_area(Point p, const Polygons& area) {
  bool in_shell = false;
  for (const auto& ring : area) {
    if (ring.size() < 3) continue;
    if (!polygon::is_point_in_polygon(ring, p.x, p.y)) continue;
    if (polygon::get_polygon_signed_area(ring) > 0.0)
      in_shell = true;
    else
      return false;
  }
  return in_shell;
}

ValidArea::ValidArea(const Polygons& area, bool remember_cells)
    : source_(&area), shell_(area.size(), 0), grid_(area) {
  for (std::size_t k = 0; k < area.size(); ++k)
    shell_[k] = area[k].size() >= 3 && polygon::get_polygon_signed_area(area[k]) > 0.0;
  if (remember_cells && grid_.usable() && grid_.cell_count() > 0) {
    cells_ = std::make_unique<std::atomic<std::uint8_t>[]>(grid_.cell_count());
    for (std::size_t c = 0; c < grid_.cell_count(); ++c) cells_[c].store(0, std::memory_order_relaxed);
  }
}

bool ValidArea::contains(Point p) const {
  if (!grid_.usable()) return point_in_valid_area(p, *source_);
  if (!cells_) return cast(p);
  const std::size_t cell = grid_.edge_free_cell(p);
  if (cell == geo::shape::polygon::RingGrid::kNoCell) return cast(p);
  // Relaxed order is enough because the byte publishes no other data.
  const std::uint8_t known = cells_[cell].load(std::memory_order_relaxed);
  if (known != 0) return known == 2;
  const bool in = cast(p);
  cells_[cell].store(in ? 2 : 1, std::memory_order_relaxed);
  return in;
}

bool ValidArea::cast(Point p) const {
  thread_local std::vector<std::uint32_t> inside;
  grid_.rings_containing(p, inside);
  bool in_shell = false;
  for (const std::uint32_t k : inside) {
    // One containing ring that is not counter-clockwise settles the answer, whatever the ring
    // order.
    if (!shell_[k]) return false;
    in_shell = true;
  }
  return in_shell;
}

Point rotate(Point v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

}  // namespace tolvik::ops::cut::interp
