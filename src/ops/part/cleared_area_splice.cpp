// Committing a batch into a clean record by a splice: only the part of the
// record inside a window around the batch goes through the boolean and the
// simplification. Each ring that crosses the window's edge is cut there; its
// pieces outside are kept as they are and joined again to the new pieces
// inside at the same crossing points. A long clearing thus pays per batch for
// the record near the batch, not for the whole record.
//
// Clean means what a union leaves: rings that neither overlap nor cross, each
// with its filled side on its left. Anything the splice cannot read that way
// (a vertex or crossing too near the window's edge, crossings out of turn, a
// piece that does not join) gives up, and the caller takes the whole record.
#include <optional>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/part/cleared_area.hpp"
#include "ops/part/cleared_area_detail.hpp"

namespace tolvik::ops::part::cleared_area {

namespace polygon = geo::shape::polygon;
using detail::kCompactionOverclaim;

// The stock as clean rings (a union, filled side on the left) with their
// boxes, for the window's clip.
struct SpliceStock {
  Polygon boundary;
  Polygons islands;
  Polygons rings;
  std::vector<geo::Rect> boxes;
};

namespace {

// The window grows by this much around the batch (mm); within the outer half
// of the margin the record is kept as it was, so the crossings stay put.
constexpr double kMargin = 1.0;
// Vertices and crossings keep this far from the window's lines and corners,
// and crossings this far apart along its edge (mm).
constexpr double kGuard = 1e-5;
// A chain end is one crossing when it lies this near to it along the edge
// (Clipper's grid moves a point by at most 1e-7).
constexpr double kMatch = 2e-6;
// A joint that lies this near the line through its neighbours is dropped.
constexpr double kCollinear = 2e-7;
constexpr int kAttempts = 4;

double on_grid(double v) { return polygon::GeoScale::to_float(polygon::GeoScale::to_int(v)); }

struct Window {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  double perimeter() const { return 2.0 * (width() + height()); }
  bool inside(Point p) const { return p.x > x0 && p.x < x1 && p.y > y0 && p.y < y1; }
  bool meets(const geo::Rect& r) const { return r.x_max >= x0 && r.x_min <= x1 && r.y_max >= y0 && r.y_min <= y1; }
  // Position along the edge, counter-clockwise from (x0, y0), of a point on side
  // 0 (bottom), 1 (right), 2 (top) or 3 (left).
  double param(int side, Point p) const {
    switch (side) {
      case 0:
        return p.x - x0;
      case 1:
        return width() + (p.y - y0);
      case 2:
        return width() + height() + (x1 - p.x);
      default:
        return 2.0 * width() + height() + (y1 - p.y);
    }
  }
  // The side a point of the grid lies on exactly, or -1.
  int side_of(Point p) const {
    if (p.y == y0 && p.x >= x0 && p.x <= x1) return 0;
    if (p.x == x1 && p.y >= y0 && p.y <= y1) return 1;
    if (p.y == y1 && p.x >= x0 && p.x <= x1) return 2;
    if (p.x == x0 && p.y >= y0 && p.y <= y1) return 3;
    return -1;
  }
  Point corner(int k) const {
    switch (k) {
      case 0:
        return {x1, y0};
      case 1:
        return {x1, y1};
      case 2:
        return {x0, y1};
      default:
        return {x0, y0};
    }
  }
  double corner_param(int k) const {
    const double p[4] = {width(), width() + height(), 2.0 * width() + height(), 0.0};
    return p[k];
  }
  Polygon ring() const { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }
};

Window window_of(const geo::Rect& r, double grow) {
  return {on_grid(r.x_min - grow), on_grid(r.y_min - grow), on_grid(r.x_max + grow), on_grid(r.y_max + grow)};
}

struct Crossing {
  Point p;
  double t = 0.0;  // along the window's edge
  bool entry = false;
};

// A piece of a ring between two crossings.
struct Chain {
  std::vector<Point> pts;
  std::size_t from = 0, to = 0;  // crossing ids
  std::size_t source = 0;        // the ring it was cut from
};

struct Cuts {
  std::vector<Crossing> crossings;
  std::vector<Chain> inside;   // entry to exit
  std::vector<Chain> outside;  // exit to entry
};

// Where a ring meets the window.
enum class Meets { Not, Inside, Crosses, Degenerate };

bool near_edge(const Window& w, Point v) {
  const bool in_x = v.x > w.x0 - kGuard && v.x < w.x1 + kGuard;
  const bool in_y = v.y > w.y0 - kGuard && v.y < w.y1 + kGuard;
  return (in_y && (std::fabs(v.x - w.x0) < kGuard || std::fabs(v.x - w.x1) < kGuard)) ||
         (in_x && (std::fabs(v.y - w.y0) < kGuard || std::fabs(v.y - w.y1) < kGuard));
}

// A ring's edge where it meets the window's edge.
struct Event {
  std::size_t edge;
  double s;  // along the edge
  Point p;
  int side;
  bool entry;
};

// Most edges of a long ring lie wholly beyond one side of the window and
// its guard: they neither meet it nor put a vertex near its edge.
bool beyond_one_side(const Window& w, Point a, Point b) {
  return (a.x < w.x0 - kGuard && b.x < w.x0 - kGuard) || (a.x > w.x1 + kGuard && b.x > w.x1 + kGuard) ||
         (a.y < w.y0 - kGuard && b.y < w.y0 - kGuard) || (a.y > w.y1 + kGuard && b.y > w.y1 + kGuard);
}

// Liang-Barsky: the part [s0, s1] of the edge a + s (dx, dy) within the
// window, and the sides where it comes in and goes out (-1: it starts or
// ends inside). False when the edge misses the window.
bool clip_edge(const Window& w, Point a, double dx, double dy, double& s0, double& s1, int& side0, int& side1) {
  const double ps[4] = {-dy, dx, dy, -dx};
  const double qs[4] = {a.y - w.y0, w.x1 - a.x, w.y1 - a.y, a.x - w.x0};
  bool hit = true;
  for (int k = 0; k < 4 && hit; ++k) {
    const double p = ps[k], q = qs[k];
    if (p == 0.0) {
      hit = q >= 0.0;
      continue;
    }
    const double s = q / p;
    if (p < 0.0) {
      if (s > s1) hit = false;
      else if (s > s0) s0 = s, side0 = k;
    } else {
      if (s < s0) hit = false;
      else if (s < s1) s1 = s, side1 = k;
    }
  }
  return hit;
}

// The point at `s` along the edge, put exactly on the window's side.
Point on_side(const Window& w, Point a, double dx, double dy, double s, int side) {
  Point p{a.x + s * dx, a.y + s * dy};
  switch (side) {
    case 0:
      p.y = w.y0;
      break;
    case 1:
      p.x = w.x1;
      break;
    case 2:
      p.y = w.y1;
      break;
    default:
      p.x = w.x0;
      break;
  }
  return p;
}

// The crossings of the ring's edges with the window's edge, in ring order.
// `all_inside` ends true when every vertex is inside.
Meets edge_events(const Polygon& ring, const Window& w, std::vector<Event>& events, bool& all_inside) {
  const std::size_t n = ring.size();
  all_inside = true;
  for (std::size_t i = 0; i < n; ++i) {
    const Point a = ring[i], b = ring[(i + 1) % n];
    if (beyond_one_side(w, a, b)) {
      all_inside = false;
      continue;
    }
    if (near_edge(w, a)) return Meets::Degenerate;
    const bool in_a = w.inside(a), in_b = w.inside(b);
    all_inside &= in_a;
    double s0 = 0.0, s1 = 1.0;
    int side0 = -1, side1 = -1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const bool hit = clip_edge(w, a, dx, dy, s0, s1, side0, side1);
    if (!hit || (in_a && in_b)) continue;
    if (!in_a && in_b) {
      events.push_back({i, s0, on_side(w, a, dx, dy, s0, side0), side0, true});
    } else if (in_a && !in_b) {
      events.push_back({i, s1, on_side(w, a, dx, dy, s1, side1), side1, false});
    } else if (s1 > s0) {
      // Through the window: both crossings need a side.
      if (side0 < 0 || side1 < 0) return Meets::Degenerate;
      events.push_back({i, s0, on_side(w, a, dx, dy, s0, side0), side0, true});
      events.push_back({i, s1, on_side(w, a, dx, dy, s1, side1), side1, false});
    }
  }
  return Meets::Crosses;
}

// The index of the first exit, or the count of events when the crossings do
// not alternate between entries and exits (or a crossing cannot be read on
// one side).
std::size_t first_exit(const Window& w, const std::vector<Event>& events) {
  const std::size_t m = events.size();
  for (const Event& e : events) {
    if (e.side < 0) return m;
    // A crossing next to a corner could be read on either side.
    for (int k = 0; k < 4; ++k)
      if (geo::distance(e.p, w.corner(k)) < kGuard) return m;
  }
  std::size_t first = m;
  for (std::size_t k = 0; k < m; ++k) {
    if (events[k].entry == events[(k + 1) % m].entry) return m;
    if (!events[k].entry && first == m) first = k;
  }
  return first;
}

// The ring's pieces between crossings, from the first exit on, so that the
// pieces run outside, inside, outside, ...
void cut_chains(const Polygon& ring, std::size_t source, const Window& w, const std::vector<Event>& events,
                std::size_t first, Cuts& cuts) {
  const std::size_t n = ring.size(), m = events.size();
  const std::size_t base = cuts.crossings.size();
  for (const Event& e : events) cuts.crossings.push_back({e.p, w.param(e.side, e.p), e.entry});
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t a = (first + k) % m, b = (first + k + 1) % m;
    const Event& from = events[a];
    const Event& to = events[b];
    Chain c;
    c.from = base + a;
    c.to = base + b;
    c.source = source;
    c.pts.push_back(from.p);
    std::size_t count = (to.edge + n - from.edge) % n;
    if (count == 0 && !(to.s > from.s)) count = n;
    for (std::size_t j = 1; j <= count; ++j) c.pts.push_back(ring[(from.edge + j) % n]);
    c.pts.push_back(to.p);
    (from.entry ? cuts.inside : cuts.outside).push_back(std::move(c));
  }
}

// Cuts a ring at the window's edge into Cuts (the crossing ids continue the
// ones already there).
Meets cut_ring(const Polygon& ring, std::size_t source, const Window& w, Cuts& cuts) {
  if (ring.size() < 3) return Meets::Not;
  std::vector<Event> events;
  bool all_inside = true;
  if (edge_events(ring, w, events, all_inside) == Meets::Degenerate) return Meets::Degenerate;
  if (events.empty()) return all_inside ? Meets::Inside : Meets::Not;
  // Crossings alternate along a ring; the pieces start at an exit.
  const std::size_t first = first_exit(w, events);
  if (first == events.size()) return Meets::Degenerate;
  cut_chains(ring, source, w, events, first, cuts);
  return Meets::Crosses;
}

// Winding number of the rings around p.
int winding(const std::vector<const Polygon*>& rings, Point p) {
  int w = 0;
  for (const Polygon* r : rings) {
    const std::size_t n = r->size();
    if (n < 3) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = (*r)[i], b = (*r)[(i + 1) % n];
      if (a.y <= p.y) {
        if (b.y > p.y && geo::cross(b - a, p - a) > 0.0) ++w;
      } else if (b.y <= p.y && geo::cross(b - a, p - a) < 0.0) {
        --w;
      }
    }
  }
  return w;
}

// Ascending positions along the window's edge of the crossings, with their ids.
std::vector<std::size_t> by_param(const Cuts& cuts) {
  std::vector<std::size_t> order(cuts.crossings.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return cuts.crossings[a].t < cuts.crossings[b].t; });
  return order;
}

// The rings' part inside the window: the inside pieces joined along the edge,
// counter-clockwise from each exit to the next crossing, which is an entry.
bool clip_inside(const Window& w, const Cuts& cuts, const std::vector<std::size_t>& order, Polygons& out) {
  const std::size_t m = order.size();
  if (m == 0) return true;
  const double per = w.perimeter();
  std::vector<std::size_t> next(cuts.crossings.size());
  for (std::size_t k = 0; k < m; ++k) {
    const std::size_t a = order[k], b = order[(k + 1) % m];
    const double gap = k + 1 < m ? cuts.crossings[b].t - cuts.crossings[a].t
                                 : cuts.crossings[b].t + per - cuts.crossings[a].t;
    if (gap < kGuard) return false;
    if (!cuts.crossings[a].entry) {
      if (!cuts.crossings[b].entry) return false;
      next[a] = b;
    }
  }
  std::vector<std::size_t> chain_at(cuts.crossings.size(), SIZE_MAX);
  for (std::size_t c = 0; c < cuts.inside.size(); ++c) chain_at[cuts.inside[c].from] = c;
  std::vector<char> used(cuts.inside.size(), 0);
  for (std::size_t start = 0; start < cuts.inside.size(); ++start) {
    if (used[start]) continue;
    Polygon ring;
    std::size_t c = start;
    while (!used[c]) {
      used[c] = 1;
      const Chain& ch = cuts.inside[c];
      ring.insert(ring.end(), ch.pts.begin(), ch.pts.end());
      const std::size_t e = next[ch.to];
      const double ta = cuts.crossings[ch.to].t;
      double span = cuts.crossings[e].t - ta;
      if (span < 0.0) span += per;
      std::pair<double, int> corners[4];
      int nc = 0;
      for (int k = 0; k < 4; ++k) {
        double d = w.corner_param(k) - ta;
        if (d < 0.0) d += per;
        if (d < span) corners[nc++] = {d, k};
      }
      std::sort(corners, corners + nc);
      for (int k = 0; k < nc; ++k) ring.push_back(w.corner(corners[k].second));
      c = chain_at[e];
      if (c == SIZE_MAX) return false;
    }
    if (c != start) return false;
    out.push_back(std::move(ring));
  }
  return true;
}

struct Pieces {
  std::vector<Chain> chains;  // from an entry crossing to an exit crossing
  Polygons closed;            // rings clear of the window's edge
};

// The crossing a new piece's end point `p` is, by its place along the
// window's edge: the nearest of the crossings on either side, if it is
// near enough and of the same kind.
bool match_crossing(const Window& w, const Cuts& cuts, const std::vector<std::size_t>& order, Point p, bool entry,
                    std::size_t& id) {
  const double per = w.perimeter();
  const int side = w.side_of(p);
  if (side < 0 || order.empty()) return false;
  const double t = w.param(side, p);
  auto it = std::lower_bound(order.begin(), order.end(), t,
                             [&](std::size_t a, double v) { return cuts.crossings[a].t < v; });
  double best = std::numeric_limits<double>::infinity();
  for (auto cand : {it == order.begin() ? order.back() : *(it - 1), it == order.end() ? order.front() : *it}) {
    double d = std::fabs(cuts.crossings[cand].t - t);
    d = std::min(d, per - d);
    if (d < best) best = d, id = cand;
  }
  return best < kMatch && cuts.crossings[id].entry == entry;
}

// Whether the ring's edge from vertex `i` lies along the window's edge.
bool along_edge(const Window& w, const Polygon& r, std::size_t i) {
  const std::size_t n = r.size();
  const Point a = r[i], b = r[(i + 1) % n];
  return (a.y == w.y0 && b.y == w.y0) || (a.x == w.x1 && b.x == w.x1) || (a.y == w.y1 && b.y == w.y1) ||
         (a.x == w.x0 && b.x == w.x0);
}

// A new ring with no edge along the window's edge: the window's own outline
// when it lies wholly on the edge (left out), else kept whole if it is clear
// of the edge. False when it touches the edge at a vertex only.
bool keep_closed(const Window& w, const Polygon& r, Pieces& out) {
  const std::size_t n = r.size();
  bool any_along = false;
  for (std::size_t i = 0; i < n && !any_along; ++i) any_along = along_edge(w, r, i);
  if (any_along) return true;
  for (const Point& p : r)
    if (w.side_of(p) >= 0) return false;
  out.closed.push_back(r);
  return true;
}

// The runs of edges off the window's edge, starting at `first` (just after
// an edge along it), each ended exactly at the crossing points its ends
// match, which the pieces outside end at.
bool cut_runs(const Window& w, const Polygon& r, std::size_t first, const Cuts& cuts,
              const std::vector<std::size_t>& order, Pieces& out) {
  const std::size_t n = r.size();
  std::size_t i = first;
  for (std::size_t done = 0; done < n;) {
    if (along_edge(w, r, i)) {
      i = (i + 1) % n;
      ++done;
      continue;
    }
    Chain c;
    c.pts.push_back(r[i]);
    while (!along_edge(w, r, i) && done < n) {
      i = (i + 1) % n;
      ++done;
      c.pts.push_back(r[i]);
    }
    if (!match_crossing(w, cuts, order, c.pts.front(), true, c.from) ||
        !match_crossing(w, cuts, order, c.pts.back(), false, c.to))
      return false;
    c.pts.front() = cuts.crossings[c.from].p;
    c.pts.back() = cuts.crossings[c.to].p;
    out.chains.push_back(std::move(c));
  }
  return true;
}

// The new part inside the window cut at its edge: the runs of edges that do
// not lie along it, each matched at its ends to the crossings it starts and
// ends at.
bool cut_new(const Window& w, const Polygons& inner, const Cuts& cuts, const std::vector<std::size_t>& order,
             Pieces& out) {
  for (const Polygon& r : inner) {
    const std::size_t n = r.size();
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i)
      if (along_edge(w, r, i) && !along_edge(w, r, (i + 1) % n)) {
        first = (i + 1) % n;
        break;
      }
    if (first == n) {
      if (!keep_closed(w, r, out)) return false;
      continue;
    }
    if (!cut_runs(w, r, first, cuts, order, out)) return false;
  }
  return true;
}

bool collinear(Point a, Point p, Point b) {
  return geo::shape::line::point_segment_distance(p, a, b) < kCollinear;
}

// The rings made of the pieces outside and the new pieces inside, joined at
// the crossings; a crossing that became a plain point on a straight edge is
// dropped.
bool join(const Cuts& cuts, const Pieces& fresh, std::vector<Polygon>& rings, std::vector<std::size_t>& sources) {
  const std::size_t nx = cuts.crossings.size();
  std::vector<std::size_t> out_at(nx, SIZE_MAX), new_at(nx, SIZE_MAX);
  for (std::size_t k = 0; k < cuts.outside.size(); ++k) out_at[cuts.outside[k].from] = k;
  for (std::size_t k = 0; k < fresh.chains.size(); ++k) {
    if (new_at[fresh.chains[k].from] != SIZE_MAX) return false;
    new_at[fresh.chains[k].from] = k;
  }
  std::vector<char> seen_exit(nx, 0);
  for (const Chain& c : fresh.chains) {
    if (seen_exit[c.to]) return false;
    seen_exit[c.to] = 1;
  }
  for (std::size_t k = 0; k < nx; ++k)
    if (cuts.crossings[k].entry ? new_at[k] == SIZE_MAX : (!seen_exit[k] || out_at[k] == SIZE_MAX)) return false;
  std::vector<char> used(cuts.outside.size(), 0);
  for (std::size_t start = 0; start < cuts.outside.size(); ++start) {
    if (used[start]) continue;
    Polygon ring;
    std::vector<std::size_t> joints;
    std::size_t k = start;
    while (!used[k]) {
      used[k] = 1;
      const Chain& o = cuts.outside[k];
      joints.push_back(ring.size());
      ring.insert(ring.end(), o.pts.begin(), o.pts.end() - 1);
      const Chain& in = fresh.chains[new_at[o.to]];
      joints.push_back(ring.size());
      ring.insert(ring.end(), in.pts.begin(), in.pts.end() - 1);
      k = out_at[in.to];
    }
    if (k != start) return false;
    const std::size_t n = ring.size();
    std::vector<char> drop(n, 0);
    for (std::size_t j : joints)
      if (n > 3 && collinear(ring[(j + n - 1) % n], ring[j], ring[(j + 1) % n])) drop[j] = 1;
    Polygon kept;
    kept.reserve(n);
    for (std::size_t j = 0; j < n; ++j)
      if (!drop[j]) kept.push_back(ring[j]);
    rings.push_back(std::move(kept));
    sources.push_back(cuts.outside[start].source);
  }
  return true;
}

// Moves a grid entry from the cells of one box to those of another, touching
// only the cells that differ.
void regrid(geo::algo::spatial_grid2d::SpatialGrid& grid, std::size_t index, const geo::Rect& from,
            const geo::Rect& to) {
  using geo::algo::spatial_grid2d::cell_index;
  using geo::algo::spatial_grid2d::CellKey;
  const double cs = grid.cell_size;
  const std::int32_t ax0 = cell_index(from.x_min, cs), ax1 = cell_index(from.x_max, cs);
  const std::int32_t ay0 = cell_index(from.y_min, cs), ay1 = cell_index(from.y_max, cs);
  const std::int32_t bx0 = cell_index(to.x_min, cs), bx1 = cell_index(to.x_max, cs);
  const std::int32_t by0 = cell_index(to.y_min, cs), by1 = cell_index(to.y_max, cs);
  if (ax0 == bx0 && ax1 == bx1 && ay0 == by0 && ay1 == by1) return;
  auto in_a = [&](std::int64_t x, std::int64_t y) { return x >= ax0 && x <= ax1 && y >= ay0 && y <= ay1; };
  auto in_b = [&](std::int64_t x, std::int64_t y) { return x >= bx0 && x <= bx1 && y >= by0 && y <= by1; };
  for (std::int64_t x = ax0; x <= ax1; ++x)
    for (std::int64_t y = ay0; y <= ay1; ++y) {
      if (in_b(x, y)) continue;
      const auto it = grid.cells.find(CellKey{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
      if (it == grid.cells.end()) continue;
      auto& list = it->second;
      list.erase(std::remove(list.begin(), list.end(), index), list.end());
    }
  for (std::int64_t x = bx0; x <= bx1; ++x)
    for (std::int64_t y = by0; y <= by1; ++y)
      if (!in_a(x, y)) grid.cells[CellKey{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}].push_back(index);
}

std::size_t point_count(const Polygons& rings) {
  std::size_t n = 0;
  for (const Polygon& r : rings) n += r.size();
  return n;
}

// The record near one window: its rings cut at the window's edge, the ones
// consumed (crossing it or inside) with their boxes, the ones wholly inside,
// and every ring whose box meets the window (for the winding at a corner).
struct Near {
  Cuts cuts;
  std::vector<std::size_t> consumed;
  std::vector<geo::Rect> consumed_boxes;
  Polygons inner;
  std::vector<const Polygon*> rings;
};

// False when a ring cannot be read at this window.
bool cut_record(const Window& w, const Polygons& fragments, const SpatialGrid& grid, Near& out) {
  const geo::Rect wr{w.x0, w.y0, w.x1, w.y1};
  for (std::size_t i : grid.query(wr)) {
    if (i >= fragments.size()) continue;
    const Polygon& f = fragments[i];
    const geo::Rect box = polygon::get_polygon_bounds(f);
    if (!w.meets(box)) continue;
    out.rings.push_back(&f);
    const Meets m = cut_ring(f, i, w, out.cuts);
    if (m == Meets::Degenerate) return false;
    if (m == Meets::Not) continue;
    out.consumed.push_back(i);
    out.consumed_boxes.push_back(box);
    if (m == Meets::Inside) out.inner.push_back(f);
  }
  return true;
}

// The window's part of the stock, less a band along the window's edge, where
// the record stays as it was. False when the stock cannot be read at this
// window.
bool stock_clip(const Window& w, const SpliceStock& st, Polygons& clip) {
  Cuts stock_cuts;
  std::vector<const Polygon*> stock_near;
  bool bad = false;
  for (std::size_t k = 0; k < st.rings.size() && !bad; ++k) {
    if (!w.meets(st.boxes[k])) continue;
    stock_near.push_back(&st.rings[k]);
    const Meets m = cut_ring(st.rings[k], k, w, stock_cuts);
    bad = m == Meets::Degenerate;
    if (m == Meets::Inside) clip.push_back(st.rings[k]);
  }
  if (bad || !clip_inside(w, stock_cuts, by_param(stock_cuts), clip)) return false;
  // No crossing: the window lies wholly inside the stock or wholly out of it.
  if (stock_cuts.crossings.empty() && winding(stock_near, {w.x0, w.y0}) != 0) clip.push_back(w.ring());
  const double band = 0.5 * kMargin;
  clip.push_back(w.ring());
  Polygon hole{{w.x0 + band, w.y0 + band}, {w.x0 + band, w.y1 - band}, {w.x1 - band, w.y1 - band},
               {w.x1 - band, w.y0 + band}};
  clip.push_back(std::move(hole));
  return true;
}

// A compacting splice simplifies the new pieces inward, as a compaction does.
void simplify_new(Pieces& pieces, double tol) {
  for (Chain& c : pieces.chains) c.pts = detail::simplify_chain_inward(c.pts, std::fabs(tol), kCompactionOverclaim);
  Polygons kept;
  for (const Polygon& r : pieces.closed) {
    Polygon simple = detail::simplify_inward(r, std::fabs(tol), kCompactionOverclaim);
    if (simple.size() < 3) continue;
    // Dropping a tiny hole would claim its stock; dropping a tiny ring only forgets.
    const double a = polygon::get_polygon_signed_area(simple);
    if (a < 0.0 || a >= 0.01) kept.push_back(std::move(simple));
  }
  pieces.closed = std::move(kept);
}

// The joined rings and the closed new ones, less those left with fewer than
// three points, with the ring each came from (SIZE_MAX: none).
bool new_rings(const Cuts& cuts, Pieces& pieces, std::vector<Polygon>& rings, std::vector<std::size_t>& sources) {
  if (!join(cuts, pieces, rings, sources)) return false;
  for (Polygon& r : pieces.closed) {
    rings.push_back(std::move(r));
    sources.push_back(SIZE_MAX);
  }
  std::size_t kept = 0;
  for (std::size_t r = 0; r < rings.size(); ++r)
    if (rings[r].size() >= 3) {
      if (kept != r) rings[kept] = std::move(rings[r]), sources[kept] = sources[r];
      ++kept;
    }
  rings.resize(kept);
  sources.resize(kept);
  return true;
}

}  // namespace

bool ClearedArea::is_union_within_stock(const StockRegion& region) const {
  return clean_ && within_stock_ && within_of_ && within_of_ == splice_stock_ &&
         detail::same_ring(within_of_->boundary, region.boundary) &&
         detail::same_rings(within_of_->islands, region.islands);
}

void ClearedArea::mark_within_stock(const StockRegion& region) {
  splice_stock(region);
  within_of_ = splice_stock_;
  within_stock_ = true;
}

const SpliceStock& ClearedArea::splice_stock(const StockRegion& region) const {
  if (!splice_stock_ || !detail::same_ring(splice_stock_->boundary, region.boundary) ||
      !detail::same_rings(splice_stock_->islands, region.islands)) {
    auto s = std::make_shared<SpliceStock>();
    s->boundary = region.boundary;
    s->islands = region.islands;
    // A union: the boundary is taken whichever way it runs.
    s->rings = polygon::get_polygons_union(stock(region));
    for (const Polygon& r : s->rings) s->boxes.push_back(polygon::get_polygon_bounds(r));
    splice_stock_ = std::move(s);
  }
  return *splice_stock_;
}

bool ClearedArea::splice(const Polygons& swept, const geo::Rect& around, const StockRegion* region, double tol,
                         geo::Rect& window) {
  // A window the record or the stock cannot be read at is tried again a little larger.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const Window w = window_of(around, kMargin * (1.0 + 0.37 * attempt));
    Near near;
    if (!cut_record(w, fragments, grid, near)) continue;
    const std::vector<std::size_t> order = by_param(near.cuts);
    Polygons subject = near.inner;
    if (!clip_inside(w, near.cuts, order, subject)) continue;
    // No crossing: the window lies wholly inside the record or wholly out of it.
    if (near.cuts.crossings.empty() && winding(near.rings, {w.x0, w.y0}) != 0) subject.push_back(w.ring());
    subject.insert(subject.end(), swept.begin(), swept.end());
    Polygons fresh;
    if (region) {
      Polygons clip;
      if (!stock_clip(w, splice_stock(*region), clip)) continue;
      fresh = polygon::get_polygons_group_intersection(subject, clip);
    } else {
      fresh = polygon::get_polygons_union(subject);
    }
    Pieces pieces;
    if (!cut_new(w, fresh, near.cuts, order, pieces)) continue;
    if (region) simplify_new(pieces, tol);
    std::vector<Polygon> rings;
    std::vector<std::size_t> sources;
    if (!new_rings(near.cuts, pieces, rings, sources)) continue;
    // The new rings take the places of the consumed ones (a joined ring that of
    // the ring its first piece came from), so the grid moves only what changed.
    place(near.consumed, near.consumed_boxes, rings, sources);
    window = geo::Rect{w.x0, w.y0, w.x1, w.y1};
    return true;
  }
  return false;
}

void ClearedArea::place(const std::vector<std::size_t>& consumed, const std::vector<geo::Rect>& boxes,
                        std::vector<Polygon>& rings, const std::vector<std::size_t>& sources) {
  std::vector<std::size_t> slot_of(rings.size(), SIZE_MAX);
  std::vector<char> taken(consumed.size(), 0);
  for (std::size_t r = 0; r < rings.size() && r < sources.size(); ++r) {
    const auto it = std::find(consumed.begin(), consumed.end(), sources[r]);
    if (it == consumed.end()) continue;
    const std::size_t k = static_cast<std::size_t>(it - consumed.begin());
    if (taken[k]) continue;
    taken[k] = 1;
    slot_of[r] = k;
  }
  std::size_t free_k = 0;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    if (slot_of[r] != SIZE_MAX) continue;
    while (free_k < consumed.size() && taken[free_k]) ++free_k;
    if (free_k == consumed.size()) break;
    taken[free_k] = 1;
    slot_of[r] = free_k;
  }
  std::vector<Polygon> appended;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    if (slot_of[r] == SIZE_MAX) {
      appended.push_back(std::move(rings[r]));
      continue;
    }
    const std::size_t k = slot_of[r];
    const geo::Rect box = polygon::get_polygon_bounds(rings[r]);
    regrid(grid, consumed[k], boxes[k], box);
    fragments[consumed[k]] = std::move(rings[r]);
  }
  // Consumed places left over: largest index first, each filled by the last ring.
  std::vector<std::pair<std::size_t, geo::Rect>> spare;
  for (std::size_t k = 0; k < consumed.size(); ++k)
    if (!taken[k]) spare.emplace_back(consumed[k], boxes[k]);
  std::sort(spare.begin(), spare.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [i, box] : spare) {
    grid.remove(i, box);
    const std::size_t last = fragments.size() - 1;
    if (i != last) {
      const geo::Rect lb = polygon::get_polygon_bounds(fragments[last]);
      grid.remove(last, lb);
      grid.insert(i, lb);
      fragments[i] = std::move(fragments[last]);
    }
    fragments.pop_back();
  }
  for (Polygon& r : appended) {
    grid.insert(fragments.size(), polygon::get_polygon_bounds(r));
    fragments.push_back(std::move(r));
  }
}

// Ends the open batch: its sweep, or nothing when no point was added.
std::optional<Polygons> ClearedArea::take_batch_swept() {
  const bool open = batch_active && !batch_points.empty();
  batch_active = false;
  if (!open) return std::nullopt;
  const std::vector<Point> points = std::exchange(batch_points, {});
  return detail::batch_swept(points, batch_radius);
}

std::optional<std::vector<geo::Rect>> ClearedArea::changed_since(std::uint64_t since) const {
  const std::uint64_t g = generation.load();
  if (splice_log_start_ == kNoSpliceLog || since < splice_log_start_ || since > g) return std::nullopt;
  std::vector<geo::Rect> out;
  for (const auto& [gen, box] : splice_log_)
    if (gen > since) out.push_back(box);
  return out;
}

void ClearedArea::commit_batch_spliced() {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::commit_batch_local");
  const std::optional<Polygons> taken = take_batch_swept();
  if (!taken) return;
  const Polygons& swept = *taken;
  if (clean_ && commit_spliced(swept, nullptr, 0.0)) return;
  apply_local_merge(swept);
  update_fragments_union(swept);
}

void ClearedArea::commit_batch_compacted(const StockRegion& region, double tol, std::uint64_t threshold) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::commit_batch_local");
  const std::optional<Polygons> taken = take_batch_swept();
  if (!taken) return;
  const Polygons& swept = *taken;
  if (clean_) {
    const bool compact = point_count(fragments) + point_count(swept) >= threshold;
    if (commit_spliced(swept, compact ? &region : nullptr, tol)) return;
  }
  apply_local_merge(swept);
  update_fragments_union(swept);
  TOLVIK_PROF("tolvik::ops::part::cleared_area::compact_if_needed");
  compact_batched(region, tol, threshold);
}

bool ClearedArea::commit_spliced(const Polygons& swept, const StockRegion* region, double tol) {
  TOLVIK_PROF("tolvik::ops::part::cleared_area::splice");
  Polygons rings;
  for (const Polygon& r : swept)
    if (r.size() >= 3) rings.push_back(r);
  if (rings.empty()) return true;
  const std::uint64_t before = generation.load();
  const bool within = within_stock_;
  std::vector<geo::Rect> dirty = std::move(dirty_);
  std::vector<std::pair<std::uint64_t, geo::Rect>> log = std::move(splice_log_);
  std::uint64_t log_start = splice_log_start_;
  dirty_.clear();
  splice_log_.clear();
  std::vector<geo::Rect> windows;
  bool ok = true;
  geo::Rect window;
  // Windows left uncompacted by earlier commits are compacted first, each on its own.
  if (region)
    for (const geo::Rect& d : dirty) {
      ok = ok && splice({}, d, region, tol, window);
      if (ok) windows.push_back(window);
    }
  const geo::Rect around = polygon::get_polygon_group_bounds(rings);
  ok = ok && splice(rings, around, region, tol, window);
  clear_sweep_cache();
  {
    std::lock_guard lock(union_cache.mutex);
    union_cache.value = UnionCache{};
  }
  // Failed: what was spliced so far stays; the caller's whole-record path takes the rest.
  if (!ok) return false;
  windows.push_back(window);
  clean_ = true;
  // A compacting splice clipped its window to the stock it was made for; the
  // record stays within that stock (checked against within_of_ when read).
  within_stock_ = within;
  if (!region) {
    dirty.push_back(around);
    dirty_ = std::move(dirty);
  }
  // The log of the windows changed, for the tiles of remaining_area; a long
  // one is cut short from its old end.
  constexpr std::size_t kLogMax = 64;
  if (log_start == kNoSpliceLog) log_start = before, log.clear();
  const std::uint64_t g = generation.load();
  for (const geo::Rect& w : windows) log.emplace_back(g, geo::Rect{w.x_min - 1e-4, w.y_min - 1e-4, w.x_max + 1e-4, w.y_max + 1e-4});
  if (log.size() > kLogMax) {
    const std::size_t cut = log.size() - kLogMax;
    log_start = log[cut - 1].first;
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  splice_log_ = std::move(log);
  splice_log_start_ = log_start;
  return true;
}

}  // namespace tolvik::ops::part::cleared_area
