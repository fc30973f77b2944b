// Offsetting a ring without Clipper2's closing union. That union sweeps the
// raw offset scan line by scan line and walks every edge crossing each one:
// for a long ring with many arc vertices (a zigzag outline shrunk with round
// joins) that is nearly all of the time, though the raw ring crosses itself
// only a few times, each crossing local. Found with a grid instead, the
// crossings split the raw ring into simple loops whose windings add up to the
// raw ring's, and the loops where the winding steps between filled and empty
// are the union's rings.
#include "geo/shape/polygon_offset_resolve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tolvik::geo::shape::polygon {

namespace clipper = Clipper2Lib;

namespace {

// Beyond this, differences of coordinates (doubled for midpoints) times
// others would not fit the 128-bit turn tests.
constexpr std::int64_t kCoordinateLimit = std::int64_t{1} << 60;
// Grid units a crossing keeps clear of vertices and other edges: its rounding
// to the grid must not change what it meets.
constexpr double kClearance = 4.0;
// Work allowed per raw vertex before InflatePaths is the cheaper road.
constexpr double kMaxCellEntriesPerVertex = 16.0;
constexpr double kMaxPairsPerVertex = 64.0;
constexpr double kMaxCrossingsPerVertex = 0.25;
// Below this many raw vertices Clipper2's union is about as quick.
constexpr std::size_t kMinRawVertices = 8192;

using clipper::Path64;
using clipper::Point64;
using clipper::PointD;

int turn(const Point64& a, const Point64& b, const Point64& c) {
  const __int128 v = static_cast<__int128>(b.x - a.x) * (c.y - a.y) - static_cast<__int128>(b.y - a.y) * (c.x - a.x);
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}

bool on_box(const Point64& a, const Point64& b, const Point64& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

PointD unit_normal(const Point64& a, const Point64& b) {
  if (a == b) return PointD(0.0, 0.0);
  double dx = static_cast<double>(b.x - a.x);
  double dy = static_cast<double>(b.y - a.y);
  const double inverse = 1.0 / std::sqrt(dx * dx + dy * dy);
  dx *= inverse;
  dy *= inverse;
  return PointD(dy, -dx);
}

PointD unit_sum(const PointD& a, const PointD& b) {
  const double x = a.x + b.x, y = a.y + b.y;
  const double h = std::sqrt(x * x + y * y);
  if (std::fabs(h) < 0.001) return PointD(0.0, 0.0);
  const double inverse = 1 / h;
  return PointD(x * inverse, y * inverse);
}

// Clipper2's raw offset of a closed ring, point for point as its offsetter
// builds it before the union.
Path64 raw_offset(const Path64& path, const std::vector<PointD>& norms, double d, clipper::JoinType join,
                  double miter_limit, double arc_tolerance) {
  const double abs_delta = std::fabs(d);
  const RoundSteps rs =
      join == clipper::JoinType::Round ? round_steps(abs_delta, d < 0.0, arc_tolerance) : RoundSteps{};
  const double step_sin = rs.sin, step_cos = rs.cos, steps_per_rad = rs.per_rad;
  const double temp_lim = miter_limit <= 1 ? 2.0 : 2.0 / (miter_limit * miter_limit);
  const std::size_t n = path.size();
  Path64 out;
  out.reserve(3 * n);
  auto perpendicular = [&](const Point64& pt, const PointD& norm) {
    out.emplace_back(pt.x + norm.x * d, pt.y + norm.y * d);
  };
  for (std::size_t j = 0, k = n - 1; j < n; k = j, ++j) {
    const Point64& pt = path[j];
    if (pt == path[k]) continue;
    double sin_a = clipper::CrossProduct(norms[j], norms[k]);
    const double cos_a = clipper::DotProduct(norms[j], norms[k]);
    sin_a = std::clamp(sin_a, -1.0, 1.0);
    if (cos_a > -0.999 && sin_a * d < 0) {
      // A concave join: a loop through the vertex, which the union drops.
      perpendicular(pt, norms[k]);
      out.push_back(pt);
      perpendicular(pt, norms[j]);
    } else if ((cos_a > 0.999 && join != clipper::JoinType::Round) ||
               (join == clipper::JoinType::Miter && cos_a > temp_lim - 1)) {
      const double q = d / (cos_a + 1);
      out.emplace_back(pt.x + (norms[k].x + norms[j].x) * q, pt.y + (norms[k].y + norms[j].y) * q);
    } else if (join == clipper::JoinType::Round) {
      PointD v(norms[k].x * d, norms[k].y * d);
      out.emplace_back(pt.x + v.x, pt.y + v.y);
      const int steps = static_cast<int>(std::ceil(steps_per_rad * std::abs(std::atan2(sin_a, cos_a))));
      for (int i = 1; i < steps; ++i) {
        v = PointD(v.x * step_cos - step_sin * v.y, v.x * step_sin + v.y * step_cos);
        out.emplace_back(pt.x + v.x, pt.y + v.y);
      }
      perpendicular(pt, norms[j]);
    } else {
      // Squared off, as Clipper2 squares a corner.
      const PointD vec = unit_sum(PointD(-norms[k].y, norms[k].x), PointD(norms[j].y, -norms[j].x));
      const PointD q = clipper::TranslatePoint(PointD(pt), abs_delta * vec.x, abs_delta * vec.y);
      const PointD p1 = clipper::TranslatePoint(q, d * vec.y, d * -vec.x);
      const PointD p2 = clipper::TranslatePoint(q, d * -vec.y, d * vec.x);
      const PointD p3(path[k].x + norms[k].x * d, path[k].y + norms[k].y * d);
      const PointD p4(pt.x + norms[k].x * d, pt.y + norms[k].y * d);
      PointD hit = q;
      clipper::GetLineIntersectPt(p1, p2, p3, p4, hit);
      out.emplace_back(hit);
      out.emplace_back(clipper::ReflectPoint(hit, q));
    }
  }
  return out;
}

// Twice the signed area, about the ring's first point (small products).
double twice_area(const Path64& ring) {
  double sum = 0.0;
  const Point64& o = ring.front();
  for (std::size_t i = 1; i + 1 < ring.size(); ++i) {
    const double ax = static_cast<double>(ring[i].x - o.x), ay = static_cast<double>(ring[i].y - o.y);
    const double bx = static_cast<double>(ring[i + 1].x - o.x), by = static_cast<double>(ring[i + 1].y - o.y);
    sum += ax * by - ay * bx;
  }
  return sum;
}

// Drops vertices on the line through their neighbours, as the union does
// when it keeps no collinear points.
void strip_collinear(Path64& ring) {
  bool changed = true;
  while (changed && ring.size() >= 3) {
    changed = false;
    Path64 out;
    out.reserve(ring.size());
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point64& prev = out.empty() ? ring[n - 1] : out.back();
      const Point64& next = ring[i + 1 < n ? i + 1 : 0];
      if (ring[i] == prev || turn(prev, ring[i], next) == 0) {
        changed = true;
        continue;
      }
      out.push_back(ring[i]);
    }
    ring = std::move(out);
  }
}

// A uniform grid of cells holding the ids of the segments whose boxes meet
// them, in one array per cell (counted first, then filled).
struct Grid {
  std::int64_t x0 = 0, y0 = 0, cell = 1;
  std::int64_t nx = 1, ny = 1;
  double inverse = 1.0;  // of the cell size; a product is cheaper than a division, and as monotone
  std::vector<std::uint32_t> start, ids;
  std::vector<std::uint32_t> used;  // the cells holding any segment

  std::int64_t index(std::int64_t v, std::int64_t origin, std::int64_t count) const {
    const double c = static_cast<double>(v - origin) * inverse;
    return c <= 0.0 ? 0 : c >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::int64_t>(c);
  }
  std::int64_t cx(std::int64_t x) const { return index(x, x0, nx); }
  std::int64_t cy(std::int64_t y) const { return index(y, y0, ny); }

  // The cells a segment passes, column by column of cells: its y range over
  // each column's x range, widened by a unit against rounding. Calls
  // visit(cell index) for each.
  template <typename Visit>
  void cells_of(const Point64& a, const Point64& b, Visit&& visit) const {
    const Point64& l = a.x <= b.x ? a : b;
    const Point64& r = a.x <= b.x ? b : a;
    const std::int64_t x_lo = cx(l.x), x_hi = cx(r.x);
    if (x_lo == x_hi) {
      for (std::int64_t y = cy(std::min(a.y, b.y)); y <= cy(std::max(a.y, b.y)); ++y) visit(y * nx + x_lo);
      return;
    }
    const double slope = static_cast<double>(r.y - l.y) / static_cast<double>(r.x - l.x);
    for (std::int64_t x = x_lo; x <= x_hi; ++x) {
      const std::int64_t from = std::max(l.x, x0 + x * cell), to = std::min(r.x, x0 + (x + 1) * cell);
      const double ya = static_cast<double>(l.y) + slope * static_cast<double>(from - l.x);
      const double yb = static_cast<double>(l.y) + slope * static_cast<double>(to - l.x);
      const std::int64_t y_lo = cy(static_cast<std::int64_t>(std::floor(std::min(ya, yb))) - 1);
      const std::int64_t y_hi = cy(static_cast<std::int64_t>(std::ceil(std::max(ya, yb))) + 1);
      for (std::int64_t y = y_lo; y <= y_hi; ++y) visit(y * nx + x);
    }
  }

  // False when the segments would fill more than max_entries cells in all.
  template <typename Seg>
  bool build(std::size_t count, Seg&& seg, double max_entries) {
    const std::size_t cells = static_cast<std::size_t>(nx * ny);
    start.assign(cells + 1, 0);
    used.clear();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // (cell, segment)
    entries.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto [a, b] = seg(i);
      cells_of(a, b, [&](std::int64_t c) {
        if (start[static_cast<std::size_t>(c) + 1]++ == 0) used.push_back(static_cast<std::uint32_t>(c));
        entries.emplace_back(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(i));
      });
      if (static_cast<double>(entries.size()) > max_entries) return false;
    }
    for (std::size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    ids.resize(start[cells]);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (const auto& [c, i] : entries) ids[fill[c]++] = i;
    return true;
  }
};

struct Crossing {
  std::uint32_t e, f;  // edges, e < f
  double te, tf;       // shares along each
  Point64 at;          // rounded to the grid
};

// Where Clipper2's sweep puts the crossing of two edges: on a level edge at
// the other's x there, else from the two bottoms (larger y) up.
Point64 sweep_crossing(const Point64& a, const Point64& b, const Point64& g, const Point64& k) {
  auto x_at = [](const Point64& bot, const Point64& top, std::int64_t y) {
    if (y == top.y || top.x == bot.x) return top.x;
    if (y == bot.y) return bot.x;
    const double dx = static_cast<double>(top.x - bot.x) / static_cast<double>(top.y - bot.y);
    return bot.x + static_cast<std::int64_t>(std::nearbyint(dx * static_cast<double>(y - bot.y)));
  };
  const bool e_bottom = a.y > b.y, f_bottom = g.y > k.y;
  const Point64& eb = e_bottom ? a : b;
  const Point64& et = e_bottom ? b : a;
  const Point64& fb = f_bottom ? g : k;
  const Point64& ft = f_bottom ? k : g;
  if (a.y == b.y) return Point64(x_at(fb, ft, a.y), a.y);
  if (g.y == k.y) return Point64(x_at(eb, et, g.y), g.y);
  Point64 ip;
  clipper::GetLineIntersectPt(eb, et, fb, ft, ip);
  return ip;
}

// Distance from p to the segment a-b, in coordinates relative to p.
double distance_to_segment(const PointD& p, const Point64& a, const Point64& b) {
  const double ax = static_cast<double>(a.x) - p.x, ay = static_cast<double>(a.y) - p.y;
  const double bx = static_cast<double>(b.x) - p.x, by = static_cast<double>(b.y) - p.y;
  const double dx = bx - ax, dy = by - ay;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? -(ax * dx + ay * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double x = ax + t * dx, y = ay + t * dy;
  return std::sqrt(x * x + y * y);
}

}  // namespace

std::optional<clipper::Paths64> offset_without_union(const Path64& ring, double delta, clipper::JoinType join,
                                                     double miter_limit, double arc_tolerance) {
  if (!(std::fabs(delta) >= 1.0) || !(std::fabs(delta) < 1e15)) return std::nullopt;
  if (join != clipper::JoinType::Round && join != clipper::JoinType::Miter && join != clipper::JoinType::Square)
    return std::nullopt;
  // Joins other than round give each vertex three raw points at most.
  if (join != clipper::JoinType::Round && 3 * ring.size() < kMinRawVertices) return std::nullopt;
  // Edges shorter than the offset make the raw ring cross itself about
  // |delta| / (edge length) times per edge, more than pays.
  double length = 0.0;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
    const Point64& a = ring[i];
    const Point64& b = ring[i + 1 < n ? i + 1 : 0];
    if (!(a.x > -kCoordinateLimit / 2 && a.x < kCoordinateLimit / 2 && a.y > -kCoordinateLimit / 2 &&
          a.y < kCoordinateLimit / 2))
      return std::nullopt;
    const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
    length += std::sqrt(dx * dx + dy * dy);
  }
  if (!(std::fabs(delta) * static_cast<double>(ring.size()) <= length)) return std::nullopt;
  Path64 path = ring;
  clipper::StripDuplicates(path, true);
  const std::size_t n = path.size();
  if (n < 3) return std::nullopt;
  const double area = clipper::Area(path);
  if (area == 0.0) return std::nullopt;
  // Clipper2 offsets a clockwise ring by the negated delta and keeps the
  // negative windings, giving rings that run the other way round.
  const int sense = area < 0.0 ? -1 : 1;
  const double d = sense < 0 ? -delta : delta;
  std::vector<PointD> norms(n);
  for (std::size_t i = 0; i < n; ++i) norms[i] = unit_normal(path[i], path[(i + 1) % n]);

  Path64 raw = raw_offset(path, norms, d, join, miter_limit, arc_tolerance);
  clipper::StripDuplicates(raw, true);
  const std::size_t m = raw.size();
  if (m < kMinRawVertices || m >= (std::size_t{1} << 31)) return std::nullopt;

  std::int64_t lo_x = raw[0].x, hi_x = lo_x, lo_y = raw[0].y, hi_y = lo_y;
  double perimeter = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const Point64& a = raw[i];
    const Point64& b = raw[i + 1 < m ? i + 1 : 0];
    if (!(a.x > -kCoordinateLimit / 2 && a.x < kCoordinateLimit / 2 && a.y > -kCoordinateLimit / 2 &&
          a.y < kCoordinateLimit / 2))
      return std::nullopt;
    lo_x = std::min(lo_x, a.x);
    hi_x = std::max(hi_x, a.x);
    lo_y = std::min(lo_y, a.y);
    hi_y = std::max(hi_y, a.y);
    const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
    perimeter += std::sqrt(dx * dx + dy * dy);
  }
  const double w = static_cast<double>(hi_x - lo_x) + 1.0, h = static_cast<double>(hi_y - lo_y) + 1.0;
  const double md = static_cast<double>(m);
  // Cells about an edge long, and no more of them than some four per edge.
  const double cell = std::max({perimeter / md, std::sqrt(w * h / (4.0 * md)), 64.0});
  Grid grid;
  grid.x0 = lo_x;
  grid.y0 = lo_y;
  grid.cell = static_cast<std::int64_t>(std::ceil(cell));
  grid.inverse = 1.0 / static_cast<double>(grid.cell);
  grid.nx = static_cast<std::int64_t>(std::ceil(w / static_cast<double>(grid.cell))) + 1;
  grid.ny = static_cast<std::int64_t>(std::ceil(h / static_cast<double>(grid.cell))) + 1;
  if (static_cast<double>(grid.nx) * static_cast<double>(grid.ny) > 20.0 * md + 64.0) return std::nullopt;
  struct Box {
    std::int64_t x_lo, x_hi, y_lo, y_hi;
  };
  std::vector<Box> boxes(m);
  for (std::size_t i = 0; i < m; ++i) {
    const Point64& a = raw[i];
    const Point64& b = raw[i + 1 < m ? i + 1 : 0];
    boxes[i] = {std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
  }
  // Runs of edges turning the same way, by less than a half turn in all
  // (each edge's direction still on the turning side of the first's), cannot
  // meet but where they join: pairs within one need no test.
  std::vector<std::uint32_t> run(m);
  {
    std::uint32_t id = 0;
    int sign = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
      run[i] = id;
      const Point64& b = raw[i + 1];
      const Point64& c = raw[i + 2 < m ? i + 2 : 0];
      const int s = turn(raw[i], b, c);
      const Point64& f0 = raw[first];
      const Point64& f1 = raw[first + 1];
      const __int128 sweep = static_cast<__int128>(f1.x - f0.x) * (c.y - b.y) -
                             static_cast<__int128>(f1.y - f0.y) * (c.x - b.x);
      if (s == 0 || (sign != 0 && s != sign) || !(s > 0 ? sweep > 0 : sweep < 0)) {
        ++id;
        sign = 0;
        first = i + 1;
      } else {
        sign = s;
      }
    }
    run[m - 1] = id + 1;
  }
  auto edge = [&](std::size_t i) { return std::pair<const Point64&, const Point64&>(raw[i], raw[i + 1 < m ? i + 1 : 0]); };
  if (!grid.build(m, edge, kMaxCellEntriesPerVertex * md)) return std::nullopt;
  std::uint64_t pairs = 0;
  for (const std::uint32_t c : grid.used) {
    const std::uint64_t k = grid.start[c + 1] - grid.start[c];
    pairs += k * (k - 1) / 2;
  }
  if (static_cast<double>(pairs) > kMaxPairsPerVertex * md) return std::nullopt;

  // Every pair of edges in a cell: adjacent ones must not double back,
  // others either cross properly or stay apart.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> crossed;
  const double max_crossings = kMaxCrossingsPerVertex * md;
  for (const std::uint32_t c : grid.used) {
    const std::uint32_t* ids = grid.ids.data() + grid.start[c];
    const std::size_t count = grid.start[c + 1] - grid.start[c];
    for (std::size_t p = 0; p < count; ++p)
      for (std::size_t q = p + 1; q < count; ++q) {
        std::uint32_t e = ids[p], f = ids[q];
        if (run[e] == run[f]) continue;
        const Box& be = boxes[e];
        const Box& bf = boxes[f];
        if (be.x_hi < bf.x_lo || bf.x_hi < be.x_lo || be.y_hi < bf.y_lo || bf.y_hi < be.y_lo) continue;
        if (e > f) std::swap(e, f);
        const auto [a, b] = edge(e);
        const auto [g, k] = edge(f);
        const bool next = f == e + 1, wrap = e == 0 && f == m - 1;
        if (next || wrap) {
          // Joined at one end: they meet elsewhere only running back along
          // one line.
          const Point64& o = next ? a : g;
          const Point64& j = next ? b : a;
          const Point64& t = next ? k : b;
          if (turn(o, j, t) == 0 && (static_cast<double>(j.x - o.x) * static_cast<double>(t.x - j.x) +
                                         static_cast<double>(j.y - o.y) * static_cast<double>(t.y - j.y) <=
                                     0.0))
            return std::nullopt;
          continue;
        }
        const int d1 = turn(a, b, g), d2 = turn(a, b, k), d3 = turn(g, k, a), d4 = turn(g, k, b);
        if ((d1 == 0 && on_box(a, b, g)) || (d2 == 0 && on_box(a, b, k)) || (d3 == 0 && on_box(g, k, a)) ||
            (d4 == 0 && on_box(g, k, b)))
          return std::nullopt;  // touching
        if (d1 * d2 < 0 && d3 * d4 < 0) {
          crossed.emplace_back(e, f);
          if (static_cast<double>(crossed.size()) > 4.0 * max_crossings + 64.0) return std::nullopt;
        }
      }
  }
  std::sort(crossed.begin(), crossed.end());
  crossed.erase(std::unique(crossed.begin(), crossed.end()), crossed.end());
  if (static_cast<double>(crossed.size()) > max_crossings) return std::nullopt;

  std::vector<Crossing> crossings;
  crossings.reserve(crossed.size());
  for (const auto& [e, f] : crossed) {
    const auto [a, b] = edge(e);
    const auto [g, k] = edge(f);
    const double ux = static_cast<double>(b.x - a.x), uy = static_cast<double>(b.y - a.y);
    const double vx = static_cast<double>(k.x - g.x), vy = static_cast<double>(k.y - g.y);
    const double wx = static_cast<double>(g.x - a.x), wy = static_cast<double>(g.y - a.y);
    const double det = ux * vy - uy * vx;
    if (det == 0.0) return std::nullopt;
    const double te = (wx * vy - wy * vx) / det, tf = (wx * uy - wy * ux) / det;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (!(te * lu > kClearance && (1 - te) * lu > kClearance && tf * lv > kClearance && (1 - tf) * lv > kClearance))
      return std::nullopt;
    const PointD exact(static_cast<double>(a.x) + te * ux, static_cast<double>(a.y) + te * uy);
    // No other edge near the crossing, so that rounding it cannot change
    // which edges meet.
    const std::int64_t ex = static_cast<std::int64_t>(std::llround(exact.x));
    const std::int64_t ey = static_cast<std::int64_t>(std::llround(exact.y));
    const std::int64_t reach = static_cast<std::int64_t>(kClearance) + 1;
    for (std::int64_t y = grid.cy(ey - reach); y <= grid.cy(ey + reach); ++y)
      for (std::int64_t x = grid.cx(ex - reach); x <= grid.cx(ex + reach); ++x) {
        const std::size_t c = static_cast<std::size_t>(y * grid.nx + x);
        for (std::uint32_t s = grid.start[c]; s < grid.start[c + 1]; ++s) {
          const std::uint32_t id = grid.ids[s];
          if (id == e || id == f) continue;
          const Box& bx = boxes[id];
          if (static_cast<double>(bx.x_lo) > exact.x + kClearance || static_cast<double>(bx.x_hi) < exact.x - kClearance ||
              static_cast<double>(bx.y_lo) > exact.y + kClearance || static_cast<double>(bx.y_hi) < exact.y - kClearance)
            continue;
          const auto [p, q] = edge(id);
          if (distance_to_segment(exact, p, q) <= kClearance) return std::nullopt;
        }
      }
    crossings.push_back({e, f, te, tf, sweep_crossing(a, b, g, k)});
  }

  // Where the crossings fall along the ring, in order; each is met twice.
  struct Visit {
    std::uint32_t edge;
    double t;
    std::uint32_t crossing;
  };
  std::vector<Visit> visits;
  visits.reserve(2 * crossings.size());
  for (std::uint32_t i = 0; i < crossings.size(); ++i) {
    visits.push_back({crossings[i].e, crossings[i].te, i});
    visits.push_back({crossings[i].f, crossings[i].tf, i});
  }
  std::sort(visits.begin(), visits.end(),
            [](const Visit& x, const Visit& y) { return x.edge != y.edge ? x.edge < y.edge : x.t < y.t; });
  const std::size_t nv = visits.size();
  for (std::size_t i = 1; i < nv; ++i)
    if (visits[i].edge == visits[i - 1].edge && visits[i].t == visits[i - 1].t) return std::nullopt;
  std::vector<std::uint32_t> partner(nv);
  {
    std::vector<std::uint32_t> first(crossings.size(), UINT32_MAX);
    for (std::uint32_t i = 0; i < nv; ++i) {
      std::uint32_t& f = first[visits[i].crossing];
      if (f == UINT32_MAX) {
        f = i;
      } else {
        partner[i] = f;
        partner[f] = i;
      }
    }
  }

  // Turning aside at every crossing onto the other strand, in the direction
  // of travel, splits the ring into loops that neither cross each other nor
  // themselves, and leaves every winding number as it was.
  struct Loop {
    Path64 ring;
    std::size_t probe = SIZE_MAX;  // a raw vertex of the loop, not a crossing
  };
  std::vector<Loop> loops;
  if (nv == 0) {
    loops.push_back({raw, 0});
  } else {
    std::vector<char> used(nv, 0);
    for (std::size_t s = 0; s < nv; ++s) {
      if (used[s]) continue;
      Loop loop;
      std::size_t o = s;
      loop.ring.push_back(crossings[visits[o].crossing].at);
      for (;;) {
        used[o] = 1;
        const std::size_t q = o + 1 < nv ? o + 1 : 0;
        const std::size_t i = visits[o].edge, j = visits[q].edge;
        std::size_t count = (j + m - i) % m;
        if (count == 0 && !(visits[q].t > visits[o].t)) count = m;
        for (std::size_t r = 1; r <= count; ++r) {
          const std::size_t v = i + r < m ? i + r : i + r - m;
          if (loop.probe == SIZE_MAX) loop.probe = loop.ring.size();
          loop.ring.push_back(raw[v]);
        }
        o = partner[q];
        if (o == s) break;
        if (used[o]) return std::nullopt;  // cannot happen on a consistent pairing
        loop.ring.push_back(crossings[visits[q].crossing].at);
      }
      loops.push_back(std::move(loop));
    }
  }

  // The winding of the other loops just outside each loop, counted along a
  // ray from one of its points (doubled coordinates, so that an edge's
  // midpoint is on the grid too) through the bands of rows it passes.
  std::vector<int> orientation(loops.size(), 0);
  std::size_t pieces = 0;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    const Path64& r = loops[l].ring;
    if (r.size() < 3) continue;
    const double a2 = twice_area(r);
    orientation[l] = a2 > 0.0 ? 1 : a2 < 0.0 ? -1 : 0;
    pieces += r.size();
  }
  struct Piece {
    Point64 a, b;
    std::uint32_t loop;
  };
  std::vector<Piece> all;
  all.reserve(pieces);
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (orientation[l] == 0) continue;
    const Path64& r = loops[l].ring;
    for (std::size_t i = 0; i < r.size(); ++i)
      all.push_back({r[i], r[i + 1 < r.size() ? i + 1 : 0], static_cast<std::uint32_t>(l)});
  }
  Grid bands;
  bands.x0 = lo_x;
  bands.y0 = lo_y;
  bands.cell = grid.cell;
  bands.inverse = grid.inverse;
  bands.nx = 1;
  bands.ny = grid.ny;
  auto piece = [&](std::size_t i) {
    // A band holds the pieces whose y range meets it.
    return std::pair<Point64, Point64>(Point64(lo_x, all[i].a.y), Point64(lo_x, all[i].b.y));
  };
  if (!bands.build(all.size(), piece, kMaxCellEntriesPerVertex * md)) return std::nullopt;

  std::vector<Point64> probes(loops.size());  // doubled
  std::vector<std::int64_t> probe_bands(loops.size());
  double rays = 0.0;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (orientation[l] == 0) continue;
    const Path64& r = loops[l].ring;
    if (loops[l].probe != SIZE_MAX) {
      const Point64& p = r[loops[l].probe];
      probes[l] = Point64(2 * p.x, 2 * p.y);
    } else {
      probes[l] = Point64(r[0].x + r[1].x, r[0].y + r[1].y);
    }
    // A piece that passes the probe's row spans the whole units about it.
    const std::int64_t y = probes[l].y;
    probe_bands[l] = bands.cy(y >= 0 ? y / 2 : -((1 - y) / 2));
    const std::size_t band = static_cast<std::size_t>(probe_bands[l]);
    rays += static_cast<double>(bands.start[band + 1] - bands.start[band]);
  }
  // Many loops on rows crowded with pieces: the union's sweep is as quick.
  if (rays > kMaxPairsPerVertex * md) return std::nullopt;
  clipper::Paths64 out;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (orientation[l] == 0) continue;
    const Path64& r = loops[l].ring;
    const Point64 probe2 = probes[l];
    const std::int64_t y = probe2.y;
    const std::int64_t band = probe_bands[l];
    int winding = 0;
    for (std::uint32_t s = bands.start[static_cast<std::size_t>(band)];
         s < bands.start[static_cast<std::size_t>(band) + 1]; ++s) {
      const Piece& pc = all[bands.ids[s]];
      if (pc.loop == l) continue;
      const Point64 a(2 * pc.a.x, 2 * pc.a.y), b(2 * pc.b.x, 2 * pc.b.y);
      if (std::max(a.x, b.x) < probe2.x) continue;
      const int side = turn(a, b, probe2);
      if (side == 0 && on_box(a, b, probe2)) return std::nullopt;  // on another loop
      if (a.y <= y) {
        if (b.y > y && side > 0) ++winding;
      } else if (b.y <= y && side < 0) {
        --winding;
      }
    }
    // The fill keeps windings of the ring's own sign; a loop bounds it where
    // the winding steps between none and one across it.
    const int outside = sense * winding, turning = sense * orientation[l];
    if ((outside == 0 && turning == 1) || (outside == 1 && turning == -1)) {
      Path64 ring = r;
      strip_collinear(ring);
      if (ring.size() < 3) continue;
      rotate_to_union_start(ring, orientation[l] < 0);
      out.push_back(std::move(ring));
    }
  }
  return out;
}

RoundSteps round_steps(double abs_delta, bool shrinking, double arc_tolerance) {
  const double arc_tol = arc_tolerance > 1e-12 ? std::min(abs_delta, arc_tolerance) : abs_delta * 0.002;
  const double steps_per_360 = std::min(clipper::PI / std::acos(1 - arc_tol / abs_delta), abs_delta * clipper::PI);
  RoundSteps s;
  s.sin = std::sin(2 * clipper::PI / steps_per_360);
  s.cos = std::cos(2 * clipper::PI / steps_per_360);
  if (shrinking) s.sin = -s.sin;
  s.per_rad = steps_per_360 / (2 * clipper::PI);
  return s;
}

// The union's ring starts after its lowest vertex, or at it for a ring running
// clockwise; of two lowest (a level bottom edge, the only tie a strictly
// convex ring can have) after the right one, or at the left one. That tie
// rule holds for grown rings only: where a shrunk ring's bottom corners are
// crossings, the sweep may meet them in either order.
void rotate_to_union_start(Clipper2Lib::Path64& out, bool reversed) {
  const std::size_t m = out.size();
  std::size_t low = 0;
  for (std::size_t i = 1; i < m; ++i)
    if (out[i].y < out[low].y) low = i;
  const std::size_t prev = (low + m - 1) % m, next = (low + 1) % m;
  const std::size_t other = out[prev].y == out[low].y ? prev : out[next].y == out[low].y ? next : low;
  const std::size_t left = out[other].x < out[low].x ? other : low;
  const std::size_t right = left == low ? other : low;
  const std::size_t start = reversed ? left : (right + 1) % m;
  std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
}

}  // namespace tolvik::geo::shape::polygon
