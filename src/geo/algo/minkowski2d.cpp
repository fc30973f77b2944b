#include "geo/algo/minkowski2d.hpp"

#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo::minkowski2d {

namespace poly = geo::shape::polygon;

Polygon convolve_two_segments(Point a_prev, Point a_cur, Point b_prev, Point b_cur) {
  return {a_prev + b_cur, a_prev + b_prev, a_cur + b_prev, a_cur + b_cur};
}

Polygons convolve_point_sequences(const Polygon& seq_a, const Polygon& seq_b) {
  const std::size_t n = seq_a.size();
  const std::size_t m = seq_b.size();
  if (n < 2 || m < 2) return {};
  Polygons out;
  out.reserve(n * m);
  for (std::size_t i = 0; i < n; ++i) {
    const Point a_prev = seq_a[(i + n - 1) % n];
    for (std::size_t j = 0; j < m; ++j)
      out.push_back(convolve_two_segments(a_prev, seq_a[i], seq_b[(j + m - 1) % m], seq_b[j]));
  }
  return out;
}

namespace {

// The vertices of the sum of two convex counter-clockwise rings that both
// start at their lowest-leftmost vertex (the one extreme in the same
// direction for each): their edges merged in turn order.
std::vector<Point> merged_hull_sums(const Polygon& a, const Polygon& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<Point> sums;
  sums.reserve(n + m);
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    sums.push_back(a[i % n] + b[j % m]);
    const double c = cross(a[(i + 1) % n] - a[i % n], b[(j + 1) % m] - b[j % m]);
    if (i < n && (j >= m || c > 0.0)) {
      ++i;
    } else if (j < m && (i >= n || c < 0.0)) {
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  return sums;
}

}  // namespace

// Pairs of vertices up to which every sum is formed: the hull then keeps the
// sums that rounding puts just off a straight edge (points spread along an
// edge), as it always has; beyond it the sums come from the two hulls.
constexpr std::size_t kAllPairSums = 65536;

namespace {

std::vector<Point> all_pair_sums(const Polygon& a, const Polygon& b) {
  std::vector<Point> sums;
  sums.reserve(a.size() * b.size());
  for (const Point p : a)
    for (const Point q : b) sums.push_back(p + q);
  return sums;
}

Polygons hull_of(const std::vector<Point>& sums) {
  Polygon hull = poly::get_polygon_convex_hull(sums);
  if (hull.size() <= 2) return {};
  return {std::move(hull)};
}

}  // namespace

Polygons get_polygon_minkowski_sum_convex(const Polygon& poly_a, const Polygon& poly_b) {
  if (poly_a.empty() || poly_b.empty()) return {};
  if (poly_a.size() * poly_b.size() <= kAllPairSums) return hull_of(all_pair_sums(poly_a, poly_b));
  // The hull of every vertex sum is the sum of the two hulls, whose vertices
  // come from merging the hulls' edges: n + m sums rather than n * m (hulls
  // of outlines flattened from curves have thousands of vertices).
  const Polygon ha = poly::get_polygon_convex_hull(poly_a);
  const Polygon hb = poly::get_polygon_convex_hull(poly_b);
  return hull_of(ha.size() >= 3 && hb.size() >= 3 ? merged_hull_sums(ha, hb) : all_pair_sums(ha, hb));
}

Polygons get_no_fit_polygon(const Polygon& subject, const Polygon& tool) {
  if (subject.size() < 3 || tool.size() < 3) return {};
  Polygon neg;
  neg.reserve(tool.size());
  for (const Point p : tool) neg.push_back({-p.x, -p.y});
  Polygons out = get_polygon_minkowski_sum_convex(subject, neg);
  for (auto& ring : out)
    for (Point& p : ring) p = p + tool.front();
  return out;
}

Polygons get_inner_fit_polygon(const Polygon& outer, const Polygon& inner) {
  if (outer.empty() || inner.empty()) return {};
  const Rect o = poly::get_polygon_bounds(outer);
  const Rect i = poly::get_polygon_bounds(inner);
  if (o.x_max - o.x_min + 1e-9 < i.x_max - i.x_min || o.y_max - o.y_min + 1e-9 < i.y_max - i.y_min) return {};
  const Point lo{o.x_min - i.x_min, o.y_min - i.y_min};
  const Point hi{o.x_max - i.x_max, o.y_max - i.y_max};
  if (hi.x < lo.x || hi.y < lo.y) return {};
  return {{{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}}};
}

}  // namespace tolvik::geo::algo::minkowski2d
