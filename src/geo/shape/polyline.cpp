/*
 * Works on open polylines through two measures. Distance work goes through one search, which
 * yields an edge index, a fraction t along that edge and the point itself; trimming cuts between
 * two such hits, and the closest-point query passes on index and fraction. Corner work compares
 * interior angles, where pi is straight and a small value is sharp: the splitter cuts at sharp
 * vertices and hands the pieces to the end trimmer. Resampling adds points on long edges and keeps
 * the old vertices.
 */
#include "geo/shape/polyline.hpp"

#include <algorithm>
#include <cmath>

#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::shape::polyline {

namespace {

struct EdgeHit {
  std::size_t edge = 0;
  double t = 0.0;
  Point point;
};

// Clamping keeps the result on the segment: for a = (0, 0), b = (10, 0), p = (12, 3) the quotient
// is 120 / 100 = 1.2 and becomes 1. Edges shorter than 1e-6 give 0 instead of a division by almost
// nothing.
double project_t(Point p, Point a, Point b) {
  Point ab = b - a;
  double len2 = dot(ab, ab);
  if (len2 < 1e-12) return 0.0;
  return std::clamp(dot(p - a, ab) / len2, 0.0, 1.0);
}

// The first strictly closest edge; the polyline has at least two points.
EdgeHit closest_edge(const Polyline& line, Point p) {
  EdgeHit best;
  double best_d2 = 0.0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    double t = project_t(p, line[i], line[i + 1]);
    Point q = line[i] + t * (line[i + 1] - line[i]);
    Point d = p - q;
    double d2 = dot(d, d);
    // best_d2 starts at 0, which no distance can beat, so the first edge has to be taken
    // unconditionally.
    if (i == 0 || d2 < best_d2) {
      best = {i, t, q};
      best_d2 = d2;
    }
  }
  return best;
}

}  // namespace

double interior_angle(Point p, Point v, Point q) {
  Point a = p - v;
  Point b = q - v;
  double den = dot(a, a) * dot(b, b);
  // A vanishing arm has no direction; the corner then reads as 0, the sharpest value.
  if (den < 1e-18) return 0.0;
  // Rounding can push the cosine just past 1 or -1, where acos would return NaN.
  return std::acos(std::clamp(dot(a, b) / std::sqrt(den), -1.0, 1.0));
}

Polyline trim_polyline_at(const Polyline& polyline, Point a, Point b) {
  if (polyline.size() < 2) return polyline;
  EdgeHit ha = closest_edge(polyline, a);
  EdgeHit hb = closest_edge(polyline, b);
  bool a_first = ha.edge < hb.edge || (ha.edge == hb.edge && ha.t <= hb.t);
  const EdgeHit& first = a_first ? ha : hb;
  const EdgeHit& second = a_first ? hb : ha;

  Polyline out;
  // Two end points plus the vertices between them: hits on edges 1 and 3 keep vertices 2 and 3, so
  // 4 points.
  out.reserve(second.edge - first.edge + 2);
  auto push = [&out](Point p) {
    if (!out.empty()) {
      Point d = p - out.back();
      // Drops a point within 1e-6 of the last one kept, as when a hit falls on a vertex. If a and
      // b project to the same place, a single point is left.
      if (dot(d, d) < 1e-12) return;
    }
    out.push_back(p);
  };
  push(first.point);
  for (std::size_t i = first.edge + 1; i <= second.edge; ++i) push(polyline[i]);
  push(second.point);
  return out;
}

Polyline resample_polyline(const Polyline& polyline, double max_len) {
  if (polyline.size() < 2 || !(max_len > 0.0)) return polyline;
  // Count first so that a tiny max_len is refused before anything is allocated.
  double total = static_cast<double>(polyline.size());
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
    double len = distance(polyline[i], polyline[i + 1]);
    // An edge of length 10 with max_len 3 needs ceil(3.33) = 4 pieces, hence 3 extra points.
    if (max_len < len) total += std::ceil(len / max_len) - 1.0;
  }
  lib::require_count_at_most(total, kMaxResamplePoints, "resample_polyline point count");

  Polyline out;
  out.reserve(static_cast<std::size_t>(total));
  out.push_back(polyline.front());
  for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
    Point a = polyline[i];
    Point b = polyline[i + 1];
    double len = distance(a, b);
    if (max_len < len) {
      auto n = static_cast<std::size_t>(std::ceil(len / max_len));
      for (std::size_t j = 1; j < n; ++j) out.push_back(a + (static_cast<double>(j) / n) * (b - a));
    }
    // The old vertex is pushed itself, not computed, so it stays exact.
    out.push_back(b);
  }
  return out;
}

std::pair<std::size_t, std::size_t> trim_polyline_angular_ends(const Polygon& polygon, std::size_t start,
                                                               std::size_t length, double angle_threshold) {
  TOLVIK_PROF("tolvik::geo::shape::polyline::trim_polyline_angular_ends");
  const std::size_t n = polygon.size();
  if (n < 3 || length < 3) return {start, length};
  start %= n;
  if (length == 3) return {start, 3};
  auto angle_at = [&](std::size_t i) {
    i %= n;
    return interior_angle(polygon[(i + n - 1) % n], polygon[i], polygon[(i + 1) % n]);
  };
  bool trimmed = true;
  while (trimmed && length > 3) {
    trimmed = false;
    // If the third vertex is wider than the second by more than the threshold, the first is
    // dropped and the sharp second one becomes the new end.
    if (angle_at(start + 2) > angle_at(start + 1) + angle_threshold) {
      start = (start + 1) % n;
      --length;
      trimmed = true;
    }
    // Runs even when the front step has just reached length 3, so the result can be 2.
    if (angle_at(start + length - 3) > angle_at(start + length - 2) + angle_threshold) {
      --length;
      trimmed = true;
    }
  }
  return {start, length};
}

std::vector<Polyline> split_polyline_at_v_junctions(const Polyline& polyline, double angle_threshold) {
  TOLVIK_PROF("tolvik::geo::shape::polyline::split_polyline_at_v_junctions");
  const std::size_t n = polyline.size();
  if (n <= 4) return {polyline};
  auto angle_at = [&](std::size_t i) { return interior_angle(polyline[i - 1], polyline[i], polyline[i + 1]); };
  std::vector<std::size_t> cuts;
  // These bounds keep j - 1 and j + 1 off the two end points, which have no interior angle.
  for (std::size_t j = 2; j + 3 <= n; ++j) {
    double aj = angle_at(j);
    if (angle_at(j - 1) > aj + angle_threshold && angle_at(j + 1) > aj + angle_threshold) cuts.push_back(j);
  }
  if (cuts.empty()) return {polyline};

  cuts.insert(cuts.begin(), 0);
  cuts.push_back(n - 1);
  std::vector<Polyline> out;
  Polyline piece;
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    piece.assign(polyline.begin() + static_cast<std::ptrdiff_t>(cuts[c]),
                 polyline.begin() + static_cast<std::ptrdiff_t>(cuts[c + 1]) + 1);
    auto [s, len] = trim_polyline_angular_ends(piece, 0, piece.size(), angle_threshold);
    // Trimming can leave two points, too few to keep as a piece.
    if (len < 3) continue;
    Polyline kept;
    kept.reserve(len);
    for (std::size_t i = 0; i < len; ++i) kept.push_back(piece[(s + i) % piece.size()]);
    out.push_back(std::move(kept));
  }
  // With no piece left the whole polyline is returned, so the result is not empty.
  if (out.empty()) return {polyline};
  return out;
}

Rect get_polyline_bounds(const Polyline& polyline) {
  TOLVIK_PROF("tolvik::geo::shape::polyline::get_polyline_bounds");
  if (polyline.empty()) return {};
  // Seeded from a real point, since a zero rectangle would pull the origin into the bounds.
  Rect r{polyline[0].x, polyline[0].y, polyline[0].x, polyline[0].y};
  for (Point p : polyline) {
    r.x_min = std::min(r.x_min, p.x);
    r.y_min = std::min(r.y_min, p.y);
    r.x_max = std::max(r.x_max, p.x);
    r.y_max = std::max(r.y_max, p.y);
  }
  return r;
}

std::optional<std::pair<std::size_t, double>> get_polyline_closest_point(const Polyline& polyline, Point point) {
  if (polyline.size() < 2) return std::nullopt;
  EdgeHit h = closest_edge(polyline, point);
  return std::make_pair(h.edge, h.t);
}

}  // namespace tolvik::geo::shape::polyline
