#include "geo/algo/nest2d/nfp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <clipper2/clipper.h>

#include "geo/algo/minkowski2d.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_clipper.hpp"
#include "lib/error.hpp"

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

Polygons no_fit_polygon(const Polygon& static_poly, const Polygon& orbiting, const std::function<bool()>& cancel) {
  if (static_poly.size() < 3 || orbiting.size() < 3) return {};
  if (is_nfp_convex(static_poly) && is_nfp_convex(orbiting))
    return minkowski2d::get_no_fit_polygon(static_poly, orbiting);
  return nfp_minkowski(static_poly, orbiting, cancel);
}

namespace {

namespace clipper = Clipper2Lib;

Point edge(const Polygon& p, std::size_t i) {
  const std::size_t n = p.size();
  return p[i] - p[(i + n - 1) % n];
}


// Whether direction d lies in the turn at vertex k of a counter-clockwise
// ring, from its incoming to its outgoing edge; a reflex vertex has none. The
// test leans to yes on rounding: a piece too many costs time, one too few
// loses part of the boundary.
bool in_turn(const Polygon& p, std::size_t k, Point d) {
  const Point in = edge(p, k);
  const Point out = edge(p, (k + 1) % p.size());
  const double tol = 1e-9 * std::sqrt(dot(d, d)) * (std::sqrt(dot(in, in)) + std::sqrt(dot(out, out)));
  if (cross(in, out) < -tol) return false;
  return cross(in, d) >= -tol && cross(d, out) >= -tol && (dot(d, in) > -tol || dot(d, out) > -tol);
}

Polygon counter_clockwise(const Polygon& p) {
  Polygon out = p;
  if (poly::get_polygon_signed_area(out) < 0.0) std::reverse(out.begin(), out.end());
  return out;
}

void poll(const std::function<bool()>& cancel) {
  if (cancel && cancel()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
}

}  // namespace

Polygons nfp_minkowski(const Polygon& static_poly, const Polygon& orbiting, const std::function<bool()>& cancel) {
  if (static_poly.size() < 3 || orbiting.size() < 3) return {};
  const Point ref = orbiting.front();
  Polygon neg;
  neg.reserve(orbiting.size());
  for (const Point p : orbiting) neg.push_back({-p.x, -p.y});

  // The boundary of the sum lies on the reduced convolution: an edge of one
  // polygon moved to a vertex of the other whose turn holds the edge's
  // direction. Only the convolution pieces carrying such a segment are kept;
  // with both polygons themselves (moved) they cover the outer boundary, and
  // holes are dropped below. This keeps a few pieces per edge instead of one
  // per pair of edges.
  const Polygon a = counter_clockwise(static_poly);
  const Polygon b = counter_clockwise(neg);
  const std::size_t n = a.size(), m = b.size();
  Polygons pieces;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 16 == 0) poll(cancel);
    const std::size_t ip = (i + n - 1) % n;
    const Point e = edge(a, i);
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t jp = (j + m - 1) % m;
      const Point f = edge(b, j);
      if (!(in_turn(b, jp, e) || in_turn(b, j, e) || in_turn(a, ip, f) || in_turn(a, i, f))) continue;
      Polygon piece = minkowski2d::convolve_two_segments(a[ip], a[i], b[jp], b[j]);
      if (poly::get_polygon_signed_area(piece) < 0.0) std::reverse(piece.begin(), piece.end());
      pieces.push_back(std::move(piece));
    }
  }
  pieces.push_back(poly::translate_polygon(a, b.front().x, b.front().y));
  pieces.push_back(poly::translate_polygon(b, a.front().x, a.front().y));

  // United in batches, so a host's Ctrl-C is seen between them.
  constexpr std::size_t kBatch = 1500;
  clipper::Paths64 merged;
  for (std::size_t lo = 0; lo < pieces.size(); lo += kBatch) {
    poll(cancel);
    const std::size_t hi = std::min(pieces.size(), lo + kBatch);
    clipper::Clipper64 c;
    c.AddSubject(poly::polygons_to_paths(Polygons(pieces.begin() + static_cast<std::ptrdiff_t>(lo),
                                                  pieces.begin() + static_cast<std::ptrdiff_t>(hi))));
    c.AddSubject(merged);
    clipper::Paths64 next;
    if (!c.Execute(clipper::ClipType::Union, clipper::FillRule::NonZero, next)) return {};
    merged = std::move(next);
  }
  // Only the outer rings: whatever lies in a hole (islands of the reduced
  // pieces included) is inside the outer ring anyway.
  clipper::Clipper64 c;
  c.AddSubject(merged);
  clipper::PolyTree64 tree;
  if (!c.Execute(clipper::ClipType::Union, clipper::FillRule::NonZero, tree)) return {};
  Polygons out;
  for (std::size_t k = 0; k < tree.Count(); ++k) {
    Polygon ring = poly::path_to_polygon(tree[k]->Polygon());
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
