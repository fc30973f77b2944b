#pragma once
// What every caller of the CDT triangulation shares: points keyed by exact
// coordinates (CDT refuses duplicates) and the coordinate range its exact
// predicates handle without underflow or overflow.
#include <cmath>
#include <cstddef>
#include <functional>

namespace tolvik::geo::algo::cdt_point {

struct PointKey {
  double x, y;
  bool operator==(const PointKey& o) const noexcept { return x == o.x && y == o.y; }
};
struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const noexcept {
    return std::hash<double>{}(k.x) * 1000003u ^ std::hash<double>{}(k.y);
  }
};

inline bool in_range(double v) {
  if (std::isnan(v)) return false;
  const double a = std::fabs(v);
  return a == 0.0 || (a >= std::ldexp(1.0, -142) && a <= std::ldexp(1.0, 201));
}

}  // namespace tolvik::geo::algo::cdt_point
