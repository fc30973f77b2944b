// Small loops of a ring: where a ring meets itself within a tolerance.
#include <algorithm>
#include <optional>
#include <vector>

#include "geo/shape/polygon_loops.hpp"

namespace tolvik::geo::shape::polygon {

namespace {

// Vertices one loop may span; a loop smaller than a tolerance drawn with more
// of them is a dense curve of its own, not a slip of the pen.
constexpr std::size_t kMaxLoopVertices = 256;
// Loops are cut one at a time round the ring; a ring with more of them than
// this keeps the rest (each pass takes as many as do not overlap).
constexpr std::size_t kMaxPasses = 16;

double orient(Point a, Point b, Point c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

bool in_box(Point p, Point a, Point b) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

bool opposite(double u, double v) { return (u > 0.0 && v < 0.0) || (u < 0.0 && v > 0.0); }

// Where segments a-b and c-d meet (cross, or touch at an end), if they do.
std::optional<Point> meeting_point(Point a, Point b, Point c, Point d) {
  const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  if (opposite(o1, o2) && opposite(o3, o4)) {
    const double t = o3 / (o3 - o4);
    return Point{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  }
  if (o1 == 0.0 && in_box(c, a, b)) return c;
  if (o4 == 0.0 && in_box(b, c, d)) return b;
  if (o2 == 0.0 && in_box(d, a, b)) return d;
  if (o3 == 0.0 && in_box(a, c, d)) return a;
  return std::nullopt;
}

// Whether the loop from vertex s+1 to s+k, closed at its meeting point p,
// encloses any area: a vertex drawn twice or a stretch that runs straight back
// is no loop, and Clipper2 reads such a ring as it is.
bool encloses_area(const Polygon& ring, std::size_t s, std::size_t k, Point p) {
  const std::size_t n = ring.size();
  const Point o = ring[(s + 1) % n];
  double twice = 0.0;
  Point prev{0.0, 0.0};
  for (std::size_t i = 2; i <= k; ++i) {
    const Point q{ring[(s + i) % n].x - o.x, ring[(s + i) % n].y - o.y};
    twice += prev.x * q.y - q.x * prev.y;
    prev = q;
  }
  const Point last{p.x - o.x, p.y - o.y};
  twice += prev.x * last.y - last.x * prev.y;
  return twice != 0.0;
}

struct Box {
  double x_min, x_max, y_min, y_max;
  explicit Box(Point p) : x_min(p.x), x_max(p.x), y_min(p.y), y_max(p.y) {}
  void add(Point p) {
    x_min = std::min(x_min, p.x);
    x_max = std::max(x_max, p.x);
    y_min = std::min(y_min, p.y);
    y_max = std::max(y_max, p.y);
  }
  double extent() const { return std::max(x_max - x_min, y_max - y_min); }
};

// One pass round the ring: every loop found is marked for removal, none
// overlapping another. False when there is none.
bool cut_loops_once(Polygon& ring, double tolerance) {
  const std::size_t n = ring.size();
  if (n < 4) return false;
  std::vector<char> dropped(n, 0);
  std::vector<std::optional<Point>> after(n);
  bool found = false;
  for (std::size_t s = 0; s < n; ++s) {
    if (dropped[s] || dropped[(s + 1) % n]) continue;
    const Point a = ring[s], b = ring[(s + 1) % n];
    Box box(b);
    std::size_t best = 0;
    Point at{};
    // The loop runs from edge s to edge j = s + k: its vertices s+1 .. j lie
    // in the box. Edge j must not be the one before s.
    for (std::size_t k = 2; k + 2 <= n && k <= kMaxLoopVertices; ++k) {
      const std::size_t j = (s + k) % n;
      if (dropped[j] || after[j]) break;
      box.add(ring[j]);
      if (!(box.extent() < tolerance)) break;
      if (const std::optional<Point> p = meeting_point(a, b, ring[j], ring[(j + 1) % n])) {
        Box with = box;
        with.add(*p);
        if (with.extent() < tolerance && encloses_area(ring, s, k, *p)) {
          best = k;
          at = *p;
        }
      }
    }
    if (best == 0) continue;
    for (std::size_t k = 1; k <= best; ++k) dropped[(s + k) % n] = 1;
    after[s] = at;
    found = true;
    s += best;
  }
  if (!found) return false;
  Polygon out;
  out.reserve(n);
  auto push = [&](Point p) {
    if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!dropped[i]) push(ring[i]);
    if (after[i]) push(*after[i]);
  }
  while (out.size() > 1 && out.back().x == out.front().x && out.back().y == out.front().y) out.pop_back();
  ring = std::move(out);
  return true;
}

}  // namespace

std::optional<Polygon> remove_small_loops(const Polygon& ring, double tolerance) {
  const std::size_t n = ring.size();
  if (n < 4 || !(tolerance > 0.0)) return std::nullopt;
  // A loop of two or more vertices within a box of side t has an edge between
  // them no longer than the box's diagonal: without one there is no loop.
  const double short2 = 2.0 * tolerance * tolerance;
  bool any_short = false;
  for (std::size_t i = 0; i < n && !any_short; ++i) {
    const Point a = ring[i], b = ring[i + 1 < n ? i + 1 : 0];
    const double dx = b.x - a.x, dy = b.y - a.y;
    any_short = dx * dx + dy * dy <= short2;
  }
  if (!any_short) return std::nullopt;
  Polygon out = ring;
  bool changed = false;
  for (std::size_t pass = 0; pass < kMaxPasses && cut_loops_once(out, tolerance); ++pass) changed = true;
  if (!changed || out.size() < 3) return std::nullopt;
  return out;
}

Polygon without_small_loops(Polygon ring, double tolerance) {
  if (std::optional<Polygon> clean = remove_small_loops(ring, tolerance)) return std::move(*clean);
  return ring;
}

}  // namespace tolvik::geo::shape::polygon
