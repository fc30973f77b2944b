#include "ops/part/crescent.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "geo/shape/circle.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::ops::part::crescent {

namespace {

using geo::Point;
using geo::Polygon;
using geo::Polygons;
using geo::Rect;
namespace polygon = geo::shape::polygon;

bool boxes_touch(const Rect& a, const Rect& b) {
  return a.x_min <= b.x_max && b.x_min <= a.x_max && a.y_min <= b.y_max && b.y_min <= a.y_max;
}

// Sutherland-Hodgman clip of a ring to an axis-aligned box into `out`
// (`tmp` and `reduced` are scratch). Inside the box the clipped ring bounds
// the same region, and its new edges lie on the box boundary. Returns the
// signed area of the whole ring, summed on the same pass.
double clip_to_box(const Polygon& ring, const Rect& box, Polygon& out, Polygon& tmp, Polygon& reduced,
                   const RingBlocks* blocks = nullptr) {
  auto pass = [](const Polygon& in, Polygon& res, auto inside, auto cut) {
    res.clear();
    const std::size_t n = in.size();
    if (n == 0) return;
    Point a = in[n - 1];
    bool ia = inside(a);
    for (std::size_t i = 0; i < n; ++i) {
      const Point b = in[i];
      const bool ib = inside(b);
      if (ia != ib) res.push_back(cut(a, b));
      if (ib) res.push_back(b);
      a = b;
      ia = ib;
    }
  };
  auto at_x = [](Point a, Point b, double x) { return Point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
  auto at_y = [](Point a, Point b, double y) { return Point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
  // Runs of vertices in one outside region (left, right, below, above or a
  // corner: each convex) clip to the same result when only their first and
  // last vertices are kept, so a long ring far from the box shrinks first.
  auto code = [&](Point p) {
    return (p.x < box.x_min ? 1 : 0) | (p.x > box.x_max ? 2 : 0) | (p.y < box.y_min ? 4 : 0) |
           (p.y > box.y_max ? 8 : 0);
  };
  const std::size_t n = ring.size();
  reduced.clear();
  int prev = code(ring[n - 1]), cur = code(ring[0]);
  bool mixed = false;
  double twice_area = 0.0;
  if (blocks && !blocks->boxes.empty() && blocks->boxes.size() == (n + kRingBlock - 1) / kRingBlock) {
    // The same reduction, vertex by vertex except inside a block whose box
    // lies in one outside region: there every vertex but the block's first
    // and last has the code of both neighbours and is dropped.
    twice_area = blocks->twice_area;
    auto visit = [&](std::size_t i) {
      const int c = code(ring[i]);
      const int before = code(ring[i == 0 ? n - 1 : i - 1]);
      const int after = code(ring[i + 1 < n ? i + 1 : 0]);
      if (c == 0 || c != before || c != after) reduced.push_back(ring[i]);
      mixed = mixed || c != after;
    };
    for (std::size_t k = 0; k < blocks->boxes.size(); ++k) {
      const std::size_t i0 = k * kRingBlock, i1 = std::min(n, i0 + kRingBlock);
      const Rect& b = blocks->boxes[k];
      // Each bit of the code, when the same for every vertex of the block.
      auto bit = [](bool all, bool none, int value) { return all ? value : none ? 0 : -1; };
      const int bits[4] = {bit(b.x_max < box.x_min, b.x_min >= box.x_min, 1),
                           bit(b.x_min > box.x_max, b.x_max <= box.x_max, 2),
                           bit(b.y_max < box.y_min, b.y_min >= box.y_min, 4),
                           bit(b.y_min > box.y_max, b.y_max <= box.y_max, 8)};
      const bool uniform = bits[0] >= 0 && bits[1] >= 0 && bits[2] >= 0 && bits[3] >= 0;
      if (!uniform || (bits[0] | bits[1] | bits[2] | bits[3]) == 0) {
        // The plain pass over the block, one code per vertex.
        int before = code(ring[i0 == 0 ? n - 1 : i0 - 1]), c = code(ring[i0]);
        for (std::size_t i = i0; i < i1; ++i) {
          const int after = code(ring[i + 1 < n ? i + 1 : 0]);
          if (c == 0 || c != before || c != after) reduced.push_back(ring[i]);
          mixed = mixed || c != after;
          before = c;
          c = after;
        }
      } else {
        visit(i0);
        if (i1 - 1 > i0) visit(i1 - 1);
      }
    }
    prev = code(ring[n - 1]);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const Point p = ring[i], q = i + 1 < n ? ring[i + 1] : ring[0];
      twice_area += p.x * q.y - q.x * p.y;
      const int next = code(q);
      if (cur == 0 || cur != prev || cur != next) reduced.push_back(p);
      mixed = mixed || cur != next;
      prev = cur;
      cur = next;
    }
  }
  out.clear();
  if (!mixed && prev != 0) return twice_area / 2.0;  // the whole ring lies in one outside region
  pass(reduced, out, [&](Point p) { return p.x >= box.x_min; }, [&](Point a, Point b) { return at_x(a, b, box.x_min); });
  pass(out, tmp, [&](Point p) { return p.x <= box.x_max; }, [&](Point a, Point b) { return at_x(a, b, box.x_max); });
  pass(tmp, out, [&](Point p) { return p.y >= box.y_min; }, [&](Point a, Point b) { return at_y(a, b, box.y_min); });
  pass(out, tmp, [&](Point p) { return p.y <= box.y_max; }, [&](Point a, Point b) { return at_y(a, b, box.y_max); });
  out.swap(tmp);
  return twice_area / 2.0;
}

struct SweepContext {
  Polygons polys;             // kept fragments, then kept valid rings
  std::vector<bool> is_hole;  // per kept fragment
  std::vector<bool> encloses;
  Point c1, c2;
  double radius = 0.0;
  std::size_t n_fragments = 0;
  std::size_t n_valid = 0;
  std::int32_t base_winding = 0;
};

struct SweepEdge {
  Point p, q;
  double x_min = 0.0, x_max = 0.0;
  std::size_t poly_index = 0;
  std::size_t edge_index = 0;
  double dy = 0.0;
};

struct Crossing {
  double y = 0.0;
  std::size_t owner = 0;
  std::size_t tag = 0;
  const SweepEdge* edge = nullptr;  // the ring edge met, for owners below n
};

// x of the crossings of segment a-b with the circle (c, r).
void segment_circle_xs(Point a, Point b, Point c, double r, std::vector<double>& out) {
  const Point d = b - a;
  const Point f = a - c;
  const double A = geo::dot(d, d);
  const double Bq = 2.0 * geo::dot(f, d);
  const double Cq = geo::dot(f, f) - r * r;
  const double D = Bq * Bq - 4.0 * A * Cq;
  if (D < 0.0) return;
  const double s = std::sqrt(D);
  const double t1 = (-Bq - s) / (2.0 * A);
  const double t2 = (-Bq + s) / (2.0 * A);
  if (t1 >= 0.0 && t1 <= 1.0) out.push_back(a.x + t1 * d.x);
  if (s >= 1e-10 && t2 >= 0.0 && t2 <= 1.0) out.push_back(a.x + t2 * d.x);
}

std::vector<double> build_xcoords(const SweepContext& ctx) {
  const double r = ctx.radius;
  const Point C1 = ctx.c1, C2 = ctx.c2;
  const Rect box1{C1.x - r, C1.y - r, C1.x + r, C1.y + r};
  std::vector<double> xs;
  for (const Polygon& ring : ctx.polys) {
    for (const Point& p : ring) xs.push_back(p.x);
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = ring[i], b = ring[(i + 1) % n];
      const Point d = b - a;
      if (geo::dot(d, d) < 1e-20) continue;
      segment_circle_xs(a, b, C2, r, xs);
      const Rect eb{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      if (boxes_touch(eb, box1)) segment_circle_xs(a, b, C1, r, xs);
    }
  }
  for (const Point& p : geo::shape::get_circle_circle_intersections(C1, r, C2, r)) xs.push_back(p.x);
  xs.insert(xs.end(), {C1.x - r, C1.x + r, C2.x - r, C2.x + r, C2.x});

  const double lo = C2.x - r, hi = C2.x + r;
  std::erase_if(xs, [&](double x) { return !(x >= lo && x <= hi); });
  std::stable_sort(xs.begin(), xs.end(), [](double a, double b) { return a < b; });
  std::vector<double> kept;
  kept.reserve(xs.size());
  for (double x : xs)
    if (kept.empty() || !(std::fabs(x - kept.back()) < 1e-12)) kept.push_back(x);
  return kept;
}

// Integral over [xa, xb] of an arc of the circle (c, r): s = +1 upper, -1 lower.
double arc_integral(Point c, double r, double s, double xa, double xb) {
  const double w = xb - xa;
  auto u = [&](double x) { return std::clamp((x - c.x) / r, -1.0, 1.0); };
  auto y = [&](double x) { return c.y + s * std::sqrt(std::max(0.0, r * r - (x - c.x) * (x - c.x))); };
  const double sector = r * r / 2.0 * std::fabs(std::acos(u(xb)) - std::acos(u(xa)));
  const double ya = y(xa), yb = y(xb);
  const double L = std::hypot(w, yb - ya);
  const double xm = (xa + xb) / 2.0;
  const double d = std::hypot(xm - c.x, (ya + yb) / 2.0 - c.y);
  const double segment = sector - L * d / 2.0;
  return w * (ya + yb) / 2.0 + s * segment;
}

std::pair<double, double> sweep_area(const SweepContext& ctx, const std::vector<double>& xs) {
  TOLVIK_PROF("tolvik::ops::part::crescent::sweep_area");
  const std::size_t n = ctx.polys.size();
  const double r = ctx.radius;
  std::vector<SweepEdge> edges;
  for (std::size_t k = 0; k < n; ++k) {
    if (k < ctx.n_fragments && ctx.encloses[k]) continue;
    const Polygon& ring = ctx.polys[k];
    const std::size_t m = ring.size();
    for (std::size_t i = 0; i < m; ++i) {
      const Point p = ring[i], q = ring[(i + 1) % m];
      edges.push_back({p, q, std::min(p.x, q.x), std::max(p.x, q.x), k, i, q.y - p.y});
    }
  }
  std::stable_sort(edges.begin(), edges.end(),
                   [](const SweepEdge& a, const SweepEdge& b) { return a.x_min < b.x_min; });

  std::vector<const SweepEdge*> active;
  std::vector<Crossing> crossings;
  std::vector<std::uint8_t> state(n + 2, 1);
  std::size_t cursor = 0;
  double total = 0.0, left = 0.0;

  auto add_disk = [&](Point c, std::size_t owner, double xm) {
    if (xm >= c.x - r && xm <= c.x + r && std::fabs(xm - c.x) < r) {
      const double h = std::sqrt(r * r - (xm - c.x) * (xm - c.x));
      crossings.push_back({c.y + h, owner, 0, nullptr});
      crossings.push_back({c.y - h, owner, 1, nullptr});
    }
  };

  for (std::size_t s = 0; s + 1 < xs.size(); ++s) {
    const double xa = xs[s], xb = xs[s + 1];
    if (!(xa < xb)) continue;
    const double xm = (xa + xb) / 2.0, w = xb - xa;
    while (cursor < edges.size() && xm >= edges[cursor].x_min) active.push_back(&edges[cursor++]);
    std::erase_if(active, [&](const SweepEdge* e) { return e->x_max <= xm; });

    crossings.clear();
    for (const SweepEdge* e : active)
      if (e->x_min < xm && xm < e->x_max)
        crossings.push_back(
            {e->p.y + (xm - e->p.x) * e->dy / (e->q.x - e->p.x), e->poly_index, e->edge_index, e});
    add_disk(ctx.c2, n, xm);
    add_disk(ctx.c1, n + 1, xm);
    // Stable insertion sort: a slab holds a handful of crossings, and
    // std::stable_sort would allocate a buffer for every slab.
    for (std::size_t i = 1; i < crossings.size(); ++i) {
      const Crossing c = crossings[i];
      std::size_t j = i;
      for (; j > 0 && c.y < crossings[j - 1].y; --j) crossings[j] = crossings[j - 1];
      crossings[j] = c;
    }

    std::fill(state.begin(), state.end(), 1);
    for (std::size_t k = 0; k < ctx.n_fragments; ++k)
      if (ctx.encloses[k]) state[k] = 0;
    std::int32_t winding = ctx.base_winding;
    std::int64_t count = static_cast<std::int64_t>(ctx.n_valid) + 1;
    bool inside = winding == 0 && count == 0;

    for (const Crossing& c : crossings) {
      const std::uint8_t old = state[c.owner];
      state[c.owner] = 1 - old;
      const int enter = old == 1 ? 1 : -1;
      if (c.owner < ctx.n_fragments) {
        winding += ctx.is_hole[c.owner] ? -enter : enter;
      } else if (c.owner <= n) {
        count -= enter;  // a valid ring or the disk at c2
      } else {
        count += enter;  // the disk at c1
      }
      const bool now = winding == 0 && count == 0;
      if (now == inside) continue;
      const double sign = now ? -1.0 : 1.0;
      double I;
      if (c.owner < n) {
        const SweepEdge& e = *c.edge;
        const double slope = (e.q.y - e.p.y) / (e.q.x - e.p.x);
        const double ya = e.p.y + (xa - e.p.x) * slope, yb = e.p.y + (xb - e.p.x) * slope;
        I = w * (ya + yb) / 2.0;
      } else {
        I = arc_integral(c.owner == n ? ctx.c2 : ctx.c1, r, c.tag == 0 ? 1.0 : -1.0, xa, xb);
      }
      total += sign * I;
      if (xm < ctx.c2.x) left += sign * I;
      inside = now;
    }
  }
  return {total, left};
}

}  // namespace

namespace {
// The clip's working rings, kept per thread: a clip is asked for every step
// and probe, and growing three fresh rings each time cost more than the clip.
struct ClipScratch {
  Polygon out, tmp, reduced;
};
ClipScratch& clip_scratch() {
  thread_local ClipScratch scratch;
  return scratch;
}
}  // namespace

Polygon clip_ring_to_box(const Polygon& ring, const Rect& box) {
  if (ring.empty()) return {};
  ClipScratch& s = clip_scratch();
  clip_to_box(ring, box, s.out, s.tmp, s.reduced);
  return Polygon(s.out.begin(), s.out.end());
}

RingBlocks index_ring_blocks(const Polygon& ring) {
  RingBlocks out;
  const std::size_t n = ring.size();
  if (n < 8 * kRingBlock) return out;
  for (const Point p : ring)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return out;
  out.boxes.reserve((n + kRingBlock - 1) / kRingBlock);
  for (std::size_t i0 = 0; i0 < n; i0 += kRingBlock) {
    Rect b{ring[i0].x, ring[i0].y, ring[i0].x, ring[i0].y};
    for (std::size_t i = i0 + 1; i < std::min(n, i0 + kRingBlock); ++i) {
      b.x_min = std::min(b.x_min, ring[i].x);
      b.x_max = std::max(b.x_max, ring[i].x);
      b.y_min = std::min(b.y_min, ring[i].y);
      b.y_max = std::max(b.y_max, ring[i].y);
    }
    out.boxes.push_back(b);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = ring[i], q = i + 1 < n ? ring[i + 1] : ring[0];
    out.twice_area += p.x * q.y - q.x * p.y;
  }
  return out;
}

Polygon clip_ring_to_box(const Polygon& ring, const RingBlocks& blocks, const Rect& box) {
  if (ring.empty()) return {};
  ClipScratch& s = clip_scratch();
  clip_to_box(ring, box, s.out, s.tmp, s.reduced, &blocks);
  return Polygon(s.out.begin(), s.out.end());
}

std::pair<double, double> cut_area(Point c1, Point c2, double radius, const Polygons& fragments,
                                   const Polygons& valid_area) {
  if (geo::distance(c1, c2) < 1e-9) return {0.0, 0.0};
  const double theta = std::numbers::pi / 2.0 - std::atan2(c2.y - c1.y, c2.x - c1.x);
  const double ct = std::cos(theta), st = std::sin(theta);
  auto rot = [&](Point p) { return Point{p.x * ct - p.y * st, p.x * st + p.y * ct}; };
  const double theta_deg = theta * 180.0 / std::numbers::pi;

  // A radius that is not positive leaves fewer than two slab coordinates.
  if (!(radius > 0.0)) return {0.0, 0.0};
  SweepContext ctx;
  ctx.c1 = rot(c1);
  ctx.c2 = rot(c2);
  ctx.radius = radius;
  const double r = radius;
  const Rect B{ctx.c2.x - r, ctx.c2.y - r, ctx.c2.x + r, ctx.c2.y + r};

  // Each ring is first clipped to a box a little larger than the disk at c2
  // (in the input frame): what lies inside the disk, and so the area, is
  // unchanged, and a long ring costs one linear pass instead of its whole
  // edge list in every slab. A ring that misses the box cannot reach the disk.
  const double margin = 1e-6 + 1e-3 * r;
  const Rect near{c2.x - r - margin, c2.y - r - margin, c2.x + r + margin, c2.y + r + margin};
  thread_local ClipScratch area_scratch;
  Polygon& clipped = area_scratch.out;
  Polygon& scratch = area_scratch.tmp;
  Polygon& reduced = area_scratch.reduced;
  double ring_area = 0.0;
  auto prepare = [&](const Polygon& ring, Rect& box) -> bool {
    ring_area = clip_to_box(ring, near, clipped, scratch, reduced);
    if (clipped.size() < 3) return false;
    Polygon rotated = polygon::rotate_polygon(clipped, theta_deg);
    box = polygon::get_polygon_bounds(rotated);
    if (!boxes_touch(box, B)) return false;
    ctx.polys.push_back(std::move(rotated));
    return true;
  };

  std::vector<Rect> boxes;
  bool has_nearby_hole = false;
  for (const Polygon& ring : fragments) {
    if (ring.size() < 3) continue;
    Rect box;
    if (!prepare(ring, box)) continue;
    const bool hole = ring_area < 0.0;
    has_nearby_hole = has_nearby_hole || hole;
    ctx.is_hole.push_back(hole);
    boxes.push_back(box);
  }
  ctx.n_fragments = ctx.polys.size();
  ctx.encloses.assign(ctx.n_fragments, false);
  for (std::size_t k = 0; k < ctx.n_fragments; ++k) {
    if (!polygon::does_polygon_enclose_circle_impl(ctx.polys[k], boxes[k], ctx.c2, r)) continue;
    if (!has_nearby_hole && !ctx.is_hole[k]) return {0.0, 0.0};
    ctx.encloses[k] = true;
    ctx.base_winding += ctx.is_hole[k] ? -1 : 1;
  }

  if (!valid_area.empty()) {
    bool kept_any = false;
    for (const Polygon& ring : valid_area) {
      if (ring.size() < 3) continue;
      // Whether the ring takes part is decided on the whole ring; one that
      // takes part but misses the disk leaves no point inside every ring.
      Rect whole{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
      for (const Point& p : ring) {
        const Point q = rot(p);
        whole = {std::min(whole.x_min, q.x), std::min(whole.y_min, q.y), std::max(whole.x_max, q.x),
                 std::max(whole.y_max, q.y)};
      }
      if (!boxes_touch(whole, B)) continue;
      kept_any = true;
      Rect box;
      if (!prepare(ring, box)) return {0.0, 0.0};
      ++ctx.n_valid;
    }
    if (!kept_any) return {0.0, 0.0};
  }

  const std::vector<double> xs = build_xcoords(ctx);
  if (xs.size() < 2) return {0.0, 0.0};
  return sweep_area(ctx, xs);
}

}  // namespace tolvik::ops::part::crescent
