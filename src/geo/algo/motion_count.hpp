#pragma once
// Point counts of the motion generators (helix, spiral, ramp, trochoid).
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

#include "lib/error.hpp"

namespace tolvik::geo::algo {

// The most segments one generated motion may have: the point lists stay far
// below what would exhaust memory, whatever the caller's numbers.
inline constexpr std::size_t kMaxMotionSegments = 1'000'000;

// ceil(x) as an unsigned count with saturation (NaN and negatives give 0).
inline std::size_t saturating_ceil(double x) {
  const double c = std::ceil(x);
  if (!(c > 0.0)) return 0;
  if (c >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(c);
}

// A sizing number of a generator (pitch, step, turns, diameter): 0 or below
// makes no path (false, an empty result); NaN and +infinity are refused, as
// they would only give garbage points.
inline bool sizing_number(double v, const char* name) {
  if (v <= 0.0) return false;
  if (!std::isfinite(v)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    throw lib::ValueError(std::string(name) + " must be finite, got " + buf);
  }
  return true;
}

// Segment count for `x` = sweep / step: at least 1, and refused above the cap.
inline std::size_t capped_segments(double x, const char* what) {
  std::size_t n = saturating_ceil(x);
  if (n == 0) n = 1;
  lib::require_count_at_most(static_cast<double>(n), static_cast<double>(kMaxMotionSegments), what);
  return n;
}

}  // namespace tolvik::geo::algo
