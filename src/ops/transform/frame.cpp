/*
 * Traces the bounding box of an Ops as a closed path of one move and four lines, after the
 * optional power and feed rate.
 */
#include "ops/transform/frame.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvik::ops::transform {

namespace {

std::int32_t saturate_i32(double v) {
  using L = std::numeric_limits<std::int32_t>;
  // NaN fails both range tests below, and casting NaN or an out-of-range double to an integer is
  // undefined, so these checks precede the cast.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(L::min())) return L::min();
  if (v >= static_cast<double>(L::max())) return L::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace

container::Ops get_frame(const container::Ops& ops, std::optional<double> power, std::optional<double> feed_rate) {
  container::Ops out;
  const auto r = ops.rect(false);
  if (!r) return out;
  if (power) out.set_power(*power);
  if (feed_rate) out.set_feed_rate(saturate_i32(*feed_rate));
  out.move_to(r->x_min, r->y_min, 0.0);
  out.line_to(r->x_min, r->y_max, 0.0);
  out.line_to(r->x_max, r->y_max, 0.0);
  out.line_to(r->x_max, r->y_min, 0.0);
  out.line_to(r->x_min, r->y_min, 0.0);
  out.set_last_move_to({});
  return out;
}

}  // namespace tolvik::ops::transform
