#include "ops/assembly/short_moves.hpp"

#include <algorithm>
#include <cstddef>

namespace tolvik::ops::assembly {

namespace {

using geo::Point3;

// Squared distance of p from the segment a-b.
double segment_distance2(Point3 p, Point3 a, Point3 b) {
  const Point3 ab = b - a, ap = p - a;
  const double len2 = geo::dot(ab, ab);
  const double t = len2 > 0.0 ? std::clamp(geo::dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
  const Point3 d = ap - t * ab;
  return geo::dot(d, d);
}

// Whether every point strictly between a and b stays within dev of the chord a-b.
bool chord_holds(const std::vector<Point3>& p, std::size_t a, std::size_t b, double dev2) {
  for (std::size_t k = a + 1; k < b; ++k)
    if (segment_distance2(p[k], p[a], p[b]) > dev2) return false;
  return true;
}

// A run of coincident or back-and-forth points never reaches the length; the
// window bounds the work of one merged move.
constexpr std::size_t kMaxWindow = 256;

}  // namespace

std::vector<Point3> merge_short_moves(const std::vector<Point3>& points, double min_length, double max_deviation) {
  const std::size_t n = points.size();
  if (n < 3 || !(min_length > 0.0)) return points;
  const double len2 = min_length * min_length;
  const double dev2 = max_deviation > 0.0 ? max_deviation * max_deviation : 0.0;
  std::vector<std::size_t> kept;
  kept.reserve(n);
  kept.push_back(0);
  std::size_t a = 0;
  for (std::size_t j = 1; j < n;) {
    const Point3 d = points[j] - points[a];
    if (!chord_holds(points, a, j, dev2)) {
      // The chord to j cuts a turn: the move to the point before it is as long as the curve allows. Where
      // that move is short (the tip of a slot or a ramp, reached a hair past the last kept point), the
      // point before it goes where the chord over both holds.
      const Point3 tip = points[j - 1] - points[a];
      if (kept.size() >= 2 && geo::dot(tip, tip) < len2 && chord_holds(points, kept[kept.size() - 2], j - 1, dev2))
        kept.pop_back();
      a = j - 1;
      kept.push_back(a);
      continue;
    }
    if (geo::dot(d, d) >= len2 || j - a >= kMaxWindow) {
      a = j;
      kept.push_back(a);
    }
    ++j;
  }
  if (kept.back() != n - 1) kept.push_back(n - 1);
  // A short last move goes into the one before it where that chord holds.
  const std::size_t m = kept.size();
  if (m >= 3) {
    const Point3 d = points[kept[m - 1]] - points[kept[m - 2]];
    if (geo::dot(d, d) < len2 && chord_holds(points, kept[m - 3], kept[m - 1], dev2)) kept.erase(kept.end() - 2);
  }
  std::vector<Point3> out;
  out.reserve(kept.size());
  for (const std::size_t k : kept) out.push_back(points[k]);
  return out;
}

}  // namespace tolvik::ops::assembly
