#include "geo/algo/nest2d/nfp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/algo/minkowski2d.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

bool is_nfp_convex(const Polygon& p) noexcept {
  const std::size_t n = p.size();
  if (n == 3) return true;
  int sign = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = p[i];
    const Point b = p[(i + 1) % n];
    const Point c = p[(i + 2) % n];
    const double cross = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (std::fabs(cross) < 1e-10) continue;
    const int s = cross > 0 ? 1 : -1;
    if (sign == 0)
      sign = s;
    else if (s != sign)
      return false;
  }
  return true;
}

Polygons no_fit_polygon(const Polygon& static_poly, const Polygon& orbiting) {
  if (static_poly.size() < 3 || orbiting.size() < 3) return {};
  if (is_nfp_convex(static_poly) && is_nfp_convex(orbiting))
    return minkowski2d::get_no_fit_polygon(static_poly, orbiting);
  return nfp_minkowski(static_poly, orbiting);
}

Polygons nfp_minkowski(const Polygon& static_poly, const Polygon& orbiting) {
  if (static_poly.size() < 3 || orbiting.size() < 3) return {};
  const Point ref = orbiting.front();
  Polygon neg;
  neg.reserve(orbiting.size());
  for (const Point p : orbiting) neg.push_back({-p.x, -p.y});

  Polygons pieces = minkowski2d::convolve_point_sequences(static_poly, neg);
  pieces.push_back(poly::translate_polygon(static_poly, neg.front().x, neg.front().y));
  pieces.push_back(poly::translate_polygon(neg, static_poly.front().x, static_poly.front().y));
  // The sum is the union of the pieces as regions: a clockwise piece would
  // cancel a counter-clockwise one under the non-zero rule.
  for (auto& piece : pieces)
    if (poly::get_polygon_signed_area(piece) < 0.0) std::reverse(piece.begin(), piece.end());

  Polygons out;
  for (auto& ring : poly::get_polygons_union(pieces)) {
    if (ring.size() <= 2) continue;
    for (Point& p : ring) p = p + ref;
    if (poly::get_polygon_signed_area(ring) > 0.0) out.push_back(std::move(ring));
  }
  return out;
}

namespace {

std::int64_t key_coordinate(double v) noexcept {
  const double r = std::round(v * 10000.0);
  if (std::isnan(r)) return 0;
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> polygon_to_key(const Polygon& p) {
  std::vector<std::pair<std::int64_t, std::int64_t>> key;
  key.reserve(p.size());
  for (const Point q : p) key.emplace_back(key_coordinate(q.x), key_coordinate(q.y));
  return key;
}

std::tuple<Polygon, double, double> normalize_polygon(const Polygon& p) {
  if (p.empty()) return {Polygon{}, 0.0, 0.0};
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = min_x;
  for (const Point q : p) {
    if (q.x < min_x) min_x = q.x;
    if (q.y < min_y) min_y = q.y;
  }
  Polygon out;
  out.reserve(p.size());
  for (const Point q : p) out.push_back({q.x - min_x, q.y - min_y});
  return {std::move(out), min_x, min_y};
}

}  // namespace tolvik::geo::algo::nest2d
