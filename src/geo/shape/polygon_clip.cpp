// The one place that calls Clipper2 for 2D polygons.
#include <clipper2/clipper.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_loops.hpp"
#include "geo/shape/polygon_clipper.hpp"
#include "geo/shape/polygon_offset_resolve.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::shape::polygon {

namespace clipper = Clipper2Lib;

namespace {

constexpr double kTwo63 = 9223372036854775808.0;

std::int64_t saturate(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

[[noreturn]] void throw_non_finite(std::size_t index, Point p) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "polygon coordinates must be finite, got (%g, %g) at point %zu", p.x, p.y, index);
  throw lib::ValueError(buf);
}

[[noreturn]] void throw_out_of_range(std::size_t index, Point p) {
  char buf[192];
  std::snprintf(buf, sizeof buf, "polygon coordinates must lie within ±%g mm, got (%g, %g) at point %zu",
                GeoScale::max_length, p.x, p.y, index);
  throw lib::ValueError(buf);
}

bool within_grid(double v) { return std::fabs(v) <= GeoScale::max_length; }

Polygons keep_rings(const clipper::Paths64& paths) {
  Polygons out;
  out.reserve(paths.size());
  for (const auto& path : paths)
    if (path.size() >= 3) out.push_back(path_to_polygon(path));
  return out;
}

void require_finite_offset(double offset) {
  if (!std::isfinite(offset)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", offset);
    throw lib::ValueError(std::string("offset must be finite, got ") + buf);
  }
  require_grid_length(offset, "offset");
}

clipper::JoinType to_join(JoinStyle j) {
  switch (j) {
    case JoinStyle::Round:
      return clipper::JoinType::Round;
    case JoinStyle::Square:
      return clipper::JoinType::Square;
    case JoinStyle::Miter:
    default:
      return clipper::JoinType::Miter;
  }
}

clipper::EndType to_end(EndStyle e) {
  switch (e) {
    case EndStyle::Butt:
      return clipper::EndType::Butt;
    case EndStyle::Square:
      return clipper::EndType::Square;
    case EndStyle::Round:
    default:
      return clipper::EndType::Round;
  }
}

constexpr double kMiterLimit = 2.0;
constexpr double kArcTolerance = 0.0;  // Clipper2 derives it from the delta

Polygons boolean(clipper::ClipType type, const clipper::Paths64& subject, const clipper::Paths64& clip,
                 bool preserve_collinear = true) {
  clipper::Clipper64 clipper;
  clipper.PreserveCollinear(preserve_collinear);
  clipper.AddSubject(subject);
  clipper.AddClip(clip);
  clipper::Paths64 solution;
  if (!clipper.Execute(type, clipper::FillRule::NonZero, solution)) return {};
  return keep_rings(solution);
}

// Clipper2's unit normal of the edge a -> b, computed as it computes it.
clipper::PointD unit_normal(const clipper::Point64& a, const clipper::Point64& b) {
  if (a == b) return clipper::PointD(0.0, 0.0);
  double dx = static_cast<double>(b.x - a.x);
  double dy = static_cast<double>(b.y - a.y);
  const double inverse = 1.0 / std::sqrt(dx * dx + dy * dy);
  dx *= inverse;
  dy *= inverse;
  return clipper::PointD(dy, -dx);
}

// Beyond this a difference of two coordinates times another would not fit
// the 128-bit turn test.
constexpr std::int64_t kTurnTestLimit = std::int64_t{1} << 61;

bool within_turn_test(const clipper::Path64& ring) {
  return std::all_of(ring.begin(), ring.end(), [](const clipper::Point64& p) {
    return p.x > -kTurnTestLimit && p.x < kTurnTestLimit && p.y > -kTurnTestLimit && p.y < kTurnTestLimit;
  });
}

// Which half of the circle of directions v points into: 0 for angles in
// [0, pi), 1 for [pi, 2 pi).
int half_turn(__int128 x, __int128 y) { return y < 0 || (y == 0 && x < 0) ? 1 : 0; }

// A ring whose every turn goes the same way, strictly, through one revolution
// in all: convex and simple, so a union of it alone gives it back unchanged.
bool strictly_convex(const clipper::Path64& ring) {
  const std::size_t n = ring.size();
  if (n < 4 || !within_turn_test(ring)) return false;
  int sign = 0;
  std::size_t wraps = 0;  // edges whose direction passes angle 0 in the turning sense
  for (std::size_t i = 0; i < n; ++i) {
    const clipper::Point64& a = ring[i];
    const clipper::Point64& b = ring[i + 1 < n ? i + 1 : 0];
    const clipper::Point64& c = ring[i + 2 < n ? i + 2 : i + 2 - n];
    const __int128 ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    const __int128 cross = ux * vy - uy * vx;
    const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
    if (s == 0 || (sign != 0 && s != sign)) return false;
    sign = s;
    // Turning left (right) by less than a half turn, the direction angle
    // falls (rises) in its [0, 2 pi) form only where it passes angle 0.
    const int hu = half_turn(ux, uy), hv = half_turn(vx, vy);
    if (s > 0 ? hv < hu || (hv == hu && cross < 0) : hv > hu || (hv == hu && cross > 0)) ++wraps;
  }
  return wraps == 1;  // one revolution, not two or more
}

// Clipper2's unit vector of a sum, zero when the sum nearly vanishes.
clipper::PointD unit_sum(const clipper::PointD& a, const clipper::PointD& b) {
  const double x = a.x + b.x, y = a.y + b.y;
  const double h = std::sqrt(x * x + y * y);
  if (std::fabs(h) < 0.001) return clipper::PointD(0.0, 0.0);
  const double inverse = 1 / h;
  return clipper::PointD(x * inverse, y * inverse);
}

// Clipper2's squared corner at pt between the edges from prev (normal nk)
// and on (normal nj): the edge offsets cut by the line |d| out along the
// corner's bisector, two points.
void square_corner(const clipper::Point64& prev, const clipper::Point64& pt, const clipper::PointD& nk,
                   const clipper::PointD& nj, double d, clipper::Path64& out) {
  const clipper::PointD vec = unit_sum(clipper::PointD(-nk.y, nk.x), clipper::PointD(nj.y, -nj.x));
  const double reach = std::abs(d);
  const clipper::PointD q = clipper::TranslatePoint(clipper::PointD(pt), reach * vec.x, reach * vec.y);
  const clipper::PointD p1 = clipper::TranslatePoint(q, d * vec.y, d * -vec.x);
  const clipper::PointD p2 = clipper::TranslatePoint(q, d * -vec.y, d * vec.x);
  const clipper::PointD p3(prev.x + nk.x * d, prev.y + nk.y * d);
  const clipper::PointD p4(pt.x + nk.x * d, pt.y + nk.y * d);
  clipper::PointD hit = q;
  clipper::GetLineIntersectPt(p1, p2, p3, p4, hit);
  out.emplace_back(hit);
  out.emplace_back(clipper::ReflectPoint(hit, q));
}


// A ring's unit edge normals and the offset signed for its orientation; none
// for a ring without area.
struct EdgeNormals {
  bool reversed = false;
  double delta = 0.0;
  std::vector<clipper::PointD> norms;
};
std::optional<EdgeNormals> edge_normals(const clipper::Path64& path, double delta) {
  const double area = clipper::Area(path);
  if (area == 0.0) return std::nullopt;
  EdgeNormals en;
  en.reversed = area < 0.0;
  en.delta = en.reversed ? -delta : delta;
  const std::size_t n = path.size();
  en.norms.resize(n);
  for (std::size_t i = 0; i < n; ++i) en.norms[i] = unit_normal(path[i], path[(i + 1) % n]);
  return en;
}

bool level_bottom(const clipper::Path64& ring);

// Clipper2's raw offset of a convex ring grown outward is itself a convex
// ring, which the union that ends InflatePaths hands back unchanged but for
// the vertex it starts at. Built here with Clipper2's own arithmetic (same
// normals, arc steps and rounding), it skips that union: most of the time of
// offsetting a small ring. nullopt wherever the raw ring is not strictly
// convex or the start vertex is not certain; InflatePaths answers those.
std::optional<clipper::Path64> convex_growth(clipper::Path64 path, double delta, clipper::JoinType join,
                                             double arc_tolerance) {
  if (!(delta >= 1.0)) return std::nullopt;  // Clipper2 copies offsets under half a unit
  if (join != clipper::JoinType::Round && join != clipper::JoinType::Miter && join != clipper::JoinType::Square)
    return std::nullopt;
  if (!within_turn_test(path) || delta >= static_cast<double>(kTurnTestLimit)) return std::nullopt;
  clipper::StripDuplicates(path, true);
  const std::size_t n = path.size();
  if (n < 3) return std::nullopt;
  const std::optional<EdgeNormals> en = edge_normals(path, delta);
  if (!en) return std::nullopt;
  const bool reversed = en->reversed;
  const double d = en->delta;
  const std::vector<clipper::PointD>& norms = en->norms;

  const RoundSteps rs = join == clipper::JoinType::Round ? round_steps(delta, d < 0.0, arc_tolerance) : RoundSteps{};
  const double step_sin = rs.sin, step_cos = rs.cos, steps_per_rad = rs.per_rad;
  constexpr double kMiterCosLimit = 2.0 / (kMiterLimit * kMiterLimit) - 1.0;

  clipper::Path64 out;
  out.reserve(2 * n);
  for (std::size_t j = 0, k = n - 1; j < n; k = j, ++j) {
    double sin_a = clipper::CrossProduct(norms[j], norms[k]);
    const double cos_a = clipper::DotProduct(norms[j], norms[k]);
    sin_a = std::clamp(sin_a, -1.0, 1.0);
    if (!(sin_a * d > 0.0)) return std::nullopt;  // a concave or straight join
    const clipper::Point64& pt = path[j];
    if (join != clipper::JoinType::Round) {
      // Nearly straight joins are mitred whatever the style; a mitre that
      // would reach too far is squared off.
      if (cos_a > 0.999 || (join == clipper::JoinType::Miter && cos_a > kMiterCosLimit)) {
        const double q = d / (cos_a + 1);
        out.emplace_back(pt.x + (norms[k].x + norms[j].x) * q, pt.y + (norms[k].y + norms[j].y) * q);
      } else {
        square_corner(path[k], pt, norms[k], norms[j], d, out);
      }
      continue;
    }
    clipper::PointD v(norms[k].x * d, norms[k].y * d);
    out.emplace_back(pt.x + v.x, pt.y + v.y);
    const int steps = static_cast<int>(std::ceil(steps_per_rad * std::abs(std::atan2(sin_a, cos_a))));
    for (int i = 1; i < steps; ++i) {
      v = clipper::PointD(v.x * step_cos - step_sin * v.y, v.x * step_sin + v.y * step_cos);
      out.emplace_back(pt.x + v.x, pt.y + v.y);
    }
    out.emplace_back(pt.x + norms[j].x * d, pt.y + norms[j].y * d);
  }
  if (!strictly_convex(out)) return std::nullopt;
  rotate_to_union_start(out, reversed);
  return out;
}

bool level_bottom(const clipper::Path64& ring) {
  const std::size_t m = ring.size();
  std::size_t low = 0;
  for (std::size_t i = 1; i < m; ++i)
    if (ring[i].y < ring[low].y) low = i;
  return ring[(low + 1) % m].y == ring[low].y || ring[(low + m - 1) % m].y == ring[low].y;
}

// Clipper2's sweep takes an edge's bottom at its larger y; its dx is the x
// change per unit of y from bottom to top.
struct SweepEdge {
  clipper::Point64 bot, top;
  double dx;
};

SweepEdge sweep_edge(const clipper::Point64& a, const clipper::Point64& b) {
  const bool a_bottom = a.y > b.y;
  SweepEdge e{a_bottom ? a : b, a_bottom ? b : a, 0.0};
  e.dx = static_cast<double>(e.top.x - e.bot.x) / static_cast<double>(e.top.y - e.bot.y);
  return e;
}

// Clipper2's x of an edge at a scanline.
std::int64_t top_x(const SweepEdge& e, std::int64_t y) {
  if (y == e.top.y || e.top.x == e.bot.x) return e.top.x;
  if (y == e.bot.y) return e.bot.x;
  return e.bot.x + static_cast<std::int64_t>(std::nearbyint(e.dx * static_cast<double>(y - e.bot.y)));
}

// Clipper2's shrink of a convex ring: every corner turns away from the offset,
// so each becomes the two perpendiculars and the vertex between them, a loop
// that the closing union cuts off where the offset edges of the corner cross.
// When every offset edge keeps a piece between its two crossings, the union
// gives back the ring of the crossings, each where its sweep computes it (the
// left edge below the crossing first, or on a level edge at the other edge's
// scanline x). nullopt wherever that is not certain: a crossing within a grid
// unit or two of a scanline, where the sweep would move it, edges that meet
// near their ends or nearly in parallel, two level edges at a corner, or a
// ring of crossings that is not strictly convex; InflatePaths answers those.
std::optional<clipper::Path64> convex_shrink(clipper::Path64 path, double delta) {
  if (!(delta <= -1.0)) return std::nullopt;
  if (!within_turn_test(path) || -delta >= static_cast<double>(kTurnTestLimit)) return std::nullopt;
  clipper::StripDuplicates(path, true);
  const std::size_t n = path.size();
  if (n < 3 || !strictly_convex(path)) return std::nullopt;
  const std::optional<EdgeNormals> en = edge_normals(path, delta);
  if (!en) return std::nullopt;
  const bool reversed = en->reversed;
  const double d = en->delta;
  const std::vector<clipper::PointD>& norms = en->norms;
  // Offset edge i runs from start[i] (the perpendicular at vertex i) to
  // end[i] (the perpendicular at vertex i + 1), both along normal i.
  std::vector<clipper::Point64> start(n), end(n);
  std::vector<std::int64_t> ys;
  ys.reserve(3 * n);
  for (std::size_t j = 0, k = n - 1; j < n; k = j, ++j) {
    const double sin_a = std::clamp(clipper::CrossProduct(norms[j], norms[k]), -1.0, 1.0);
    const double cos_a = clipper::DotProduct(norms[j], norms[k]);
    if (!(cos_a > -0.999 && sin_a * d < 0.0)) return std::nullopt;  // not the loop of a concave join
    const clipper::Point64& pt = path[j];
    end[k] = clipper::Point64(pt.x + norms[k].x * d, pt.y + norms[k].y * d);
    start[j] = clipper::Point64(pt.x + norms[j].x * d, pt.y + norms[j].y * d);
    ys.push_back(end[k].y);
    ys.push_back(pt.y);
    ys.push_back(start[j].y);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  // Where the offset edge of corner j's incoming side (k) crosses its outgoing
  // one (j), as a share of the length of each, and the crossing itself.
  constexpr double kMargin = 4.0;  // grid units kept clear of ends and scanlines
  clipper::Path64 out(n);
  std::vector<double> at_start(n), at_end(n);  // shares along each edge
  for (std::size_t j = 0, k = n - 1; j < n; k = j, ++j) {
    const clipper::Point64 a = start[k], b = end[k], c = start[j], e = end[j];
    const double ux = static_cast<double>(b.x - a.x), uy = static_cast<double>(b.y - a.y);
    const double vx = static_cast<double>(e.x - c.x), vy = static_cast<double>(e.y - c.y);
    const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
    const double det = ux * vy - uy * vx;
    if (!(lu > 4 * kMargin && lv > 4 * kMargin) || !(std::fabs(det) > 1e-3 * lu * lv)) return std::nullopt;
    const double wx = static_cast<double>(c.x - a.x), wy = static_cast<double>(c.y - a.y);
    const double t = (wx * vy - wy * vx) / det, u = (wx * uy - wy * ux) / det;
    if (!(t * lu > kMargin && (1 - t) * lu > kMargin && u * lv > kMargin && (1 - u) * lv > kMargin))
      return std::nullopt;
    at_end[k] = t;
    at_start[j] = u;
    const bool level_k = a.y == b.y, level_j = c.y == e.y;
    if (level_k && level_j) return std::nullopt;
    if (level_k || level_j) {
      const SweepEdge other = level_k ? sweep_edge(c, e) : sweep_edge(a, b);
      const std::int64_t y = level_k ? a.y : c.y;
      out[j] = clipper::Point64(top_x(other, y), y);
      continue;
    }
    const SweepEdge ek = sweep_edge(a, b), ej = sweep_edge(c, e);
    if (ek.dx == ej.dx) return std::nullopt;
    const SweepEdge& left = ek.dx < ej.dx ? ek : ej;
    const SweepEdge& right = ek.dx < ej.dx ? ej : ek;
    clipper::Point64 ip;
    if (!clipper::GetLineIntersectPt(left.bot, left.top, right.bot, right.top, ip)) return std::nullopt;
    // The sweep keeps the crossing where it computes it when the crossing lies
    // in the scanbeam that finds it: the first beam, going down from a
    // scanline where the two edges are clearly apart, at whose lower
    // scanline Clipper2's x of the left edge passes the right one.
    const double cy = static_cast<double>(a.y) + t * uy, cx = static_cast<double>(a.x) + t * ux;
    const double spread = std::fabs(left.dx - right.dx);
    const std::int64_t floor_y = std::max(left.top.y, right.top.y), ceil_y = std::min(left.bot.y, right.bot.y);
    auto upper = std::upper_bound(ys.begin(), ys.end(), static_cast<std::int64_t>(std::floor(cy)));
    if (upper != ys.end() && !(spread * (static_cast<double>(*upper) - cy) > kMargin)) ++upper;
    if (upper == ys.end() || upper == ys.begin() || *upper > ceil_y) return std::nullopt;
    bool found = false;
    for (auto hi = upper; hi != ys.begin() && hi != upper - 4; --hi) {
      const std::int64_t y = *std::prev(hi);
      if (y < floor_y) return std::nullopt;
      if (top_x(left, y) > top_x(right, y)) {
        found = ip.y >= y && ip.y <= *hi;
        break;
      }
    }
    if (!found) return std::nullopt;
    if (std::fabs(static_cast<double>(ip.x) - cx) > 2.0 || std::fabs(static_cast<double>(ip.y) - cy) > 2.0)
      return std::nullopt;
    out[j] = ip;
  }
  // Each offset edge keeps a piece between its crossings.
  for (std::size_t i = 0; i < n; ++i) {
    const double ux = static_cast<double>(end[i].x - start[i].x), uy = static_cast<double>(end[i].y - start[i].y);
    if (!((at_end[i] - at_start[i]) * std::sqrt(ux * ux + uy * uy) > kMargin)) return std::nullopt;
  }
  if (!strictly_convex(out) || level_bottom(out)) return std::nullopt;
  rotate_to_union_start(out, reversed);
  return out;
}

// True when an inward offset provably leaves nothing, so InflatePaths would
// return no ring (after a sweep that, for a ring shrunk past its middle, meets
// every pair of its edges): a shrink by |delta| keeps only the centres of
// disks of radius |delta| that fit inside the ring, and none fits where the
// ring is narrower than its diameter across some direction. Clipper2's round
// joins chord their arcs, which can keep up to the arc tolerance more than the
// exact inset, and its vertices round to the grid; the margin covers both and
// the rounding of the widths here. A ring of zero area is offset outward by
// Clipper2 whatever the sign, and is left to it.
bool inset_consumed(const clipper::Path64& path, double delta, double arc_tolerance) {
  if (!(delta < 0.0) || path.size() < 3) return false;
  const double reach = -delta;
  const double chord = arc_tolerance > 1e-12 ? std::min(reach, arc_tolerance) : reach * 0.002;
  // Eight directions a sixteenth of a turn apart, and across the longest edge
  // (a thin sliver at any angle lies along its longest edges).
  constexpr int kDirections = 9;
  double ux[kDirections], uy[kDirections];
  for (int k = 0; k < 8; ++k) {
    ux[k] = std::cos(clipper::PI * k / 8);
    uy[k] = std::sin(clipper::PI * k / 8);
  }
  double longest = 0.0, magnitude = 0.0, along_x = 1.0, along_y = 0.0;
  for (std::size_t i = 0, n = path.size(); i < n; ++i) {
    const clipper::Point64& a = path[i];
    const clipper::Point64& b = path[i + 1 < n ? i + 1 : 0];
    const double dx = static_cast<double>(b.x) - static_cast<double>(a.x);
    const double dy = static_cast<double>(b.y) - static_cast<double>(a.y);
    if (dx * dx + dy * dy > longest) {
      longest = dx * dx + dy * dy;
      along_x = dx;
      along_y = dy;
    }
    magnitude = std::max({magnitude, std::fabs(static_cast<double>(a.x)), std::fabs(static_cast<double>(a.y))});
  }
  if (!(longest > 0.0)) return false;  // a single point, of no area
  const double length = std::sqrt(longest);
  ux[8] = -along_y / length;
  uy[8] = along_x / length;
  const double radius = reach - chord - 4.0 - 1e-12 * (reach + magnitude);
  if (!(radius > 0.0)) return false;
  bool narrow = false;
  for (int k = 0; k < kDirections && !narrow; ++k) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const clipper::Point64& p : path) {
      const double t = static_cast<double>(p.x) * ux[k] + static_cast<double>(p.y) * uy[k];
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    narrow = hi - lo < 2.0 * radius;
  }
  return narrow && clipper::Area(path) != 0.0;
}


// Dense rings (traced outlines, fine noise) make the raw round offset cross
// itself some |delta| / (edge length) times per edge, and the union that
// resolves it costs the square of that. A pocket of the region, a run of
// vertices lying beyond the chord between its ends (outward of a shrinking
// region, inward of a growing one), can be cut off along that chord: a disk
// of radius |delta| that stays within the region reaches past a chord of
// length c by at most |delta| - sqrt(delta^2 - c^2 / 4), so the offset moves
// by no more than that, and away from the side the chorded arcs move it. With
// the sag kept to a quarter of the arc tolerance the result stays within the
// tolerance of the exact offset. Pockets are cut on simple rings only, and
// only where no other edge meets the chord or the run.
constexpr std::size_t kPocketMinVertices = 4096;
constexpr double kPocketMinCrossings = 8.0;  // |delta| over the mean edge length
constexpr std::size_t kPocketMaxRun = 64;    // vertices one chord may replace

void cut_offset_pockets(clipper::Path64& path, double delta, double arc_tolerance) {
  const std::size_t n = path.size();
  if (n < kPocketMinVertices || !within_turn_test(path)) return;
  const double reach = std::fabs(delta);
  double perimeter = 0.0, twice_area = 0.0;
  std::int64_t lo_x = path[0].x, hi_x = lo_x, lo_y = path[0].y, hi_y = lo_y;
  for (std::size_t m = 0; m < n; ++m) {
    const clipper::Point64& a = path[m];
    lo_x = std::min(lo_x, a.x);
    hi_x = std::max(hi_x, a.x);
    lo_y = std::min(lo_y, a.y);
    hi_y = std::max(hi_y, a.y);
    const clipper::Point64& b = path[m + 1 < n ? m + 1 : 0];
    const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
    perimeter += std::sqrt(dx * dx + dy * dy);
    const clipper::PointD u(static_cast<double>(a.x - path[0].x), static_cast<double>(a.y - path[0].y));
    twice_area += u.x * dy - u.y * dx;  // about the first vertex, which keeps the products small
  }
  if (!(twice_area != 0.0) || !(reach * static_cast<double>(n) >= kPocketMinCrossings * perimeter)) return;
  const double chord_error = arc_tolerance > 1e-12 ? std::min(reach, arc_tolerance) : reach * 0.002;
  const double sag = 0.25 * chord_error;
  const double max_chord = 2.0 * std::sqrt(std::max(0.0, 2.0 * reach * sag - sag * sag));
  const double max_depth = 0.5 * reach;
  if (!(max_chord > 2.0)) return;
  // A pocket, within max_depth of its chord and a chord length of its ends,
  // then cannot hold the rest of the ring, which reaches farther.
  const double extent = static_cast<double>(std::max(hi_x - lo_x, hi_y - lo_y));
  if (!(extent > 2.0 * (4.0 * max_chord + max_depth))) return;
  // The side a pocket lies on, as the sign of the cross product of the chord
  // with a vertex of the run: outward of a counter-clockwise ring is its right.
  const double side = (twice_area > 0.0) == (delta < 0.0) ? -1.0 : 1.0;

  struct Edge {
    clipper::Point64 a, b;
  };
  std::vector<Edge> edges;
  edges.reserve(n + n / 2);
  for (std::size_t m = 0; m < n; ++m) edges.push_back({path[m], path[m + 1 < n ? m + 1 : 0]});
  std::vector<char> alive(n, 1);
  const double cell = max_chord;
  const double x0 = static_cast<double>(path[0].x), y0 = static_cast<double>(path[0].y);
  auto cell_of = [&](double v, double origin) { return static_cast<std::int64_t>(std::floor((v - origin) / cell)); };
  auto key = [](std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) | static_cast<std::uint32_t>(cy);
  };
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid;
  grid.reserve(n);
  std::vector<std::uint32_t> long_edges;
  constexpr double kMaxCellsPerEdge = 64.0;
  auto insert = [&](std::uint32_t id) {
    const Edge& e = edges[id];
    const std::int64_t cx0 = cell_of(static_cast<double>(std::min(e.a.x, e.b.x)), x0);
    const std::int64_t cx1 = cell_of(static_cast<double>(std::max(e.a.x, e.b.x)), x0);
    const std::int64_t cy0 = cell_of(static_cast<double>(std::min(e.a.y, e.b.y)), y0);
    const std::int64_t cy1 = cell_of(static_cast<double>(std::max(e.a.y, e.b.y)), y0);
    if (static_cast<double>(cx1 - cx0 + 1) * static_cast<double>(cy1 - cy0 + 1) > kMaxCellsPerEdge) {
      long_edges.push_back(id);
      return;
    }
    for (std::int64_t cx = cx0; cx <= cx1; ++cx)
      for (std::int64_t cy = cy0; cy <= cy1; ++cy) grid[key(cx, cy)].push_back(id);
  };
  for (std::uint32_t m = 0; m < n; ++m) insert(m);

  auto vec = [](const clipper::Point64& p, const clipper::Point64& o) {
    return clipper::PointD(static_cast<double>(p.x - o.x), static_cast<double>(p.y - o.y));
  };
  // Exact tests on the grid: the sign of the turn a -> b -> c, and whether
  // two closed segments share a point.
  auto turn = [](const clipper::Point64& a, const clipper::Point64& b, const clipper::Point64& c) {
    const __int128 v = static_cast<__int128>(b.x - a.x) * (c.y - a.y) - static_cast<__int128>(b.y - a.y) * (c.x - a.x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  };
  auto on_segment = [](const clipper::Point64& a, const clipper::Point64& b, const clipper::Point64& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
  };
  auto segments_meet = [&](const Edge& e, const Edge& f) {
    const int d1 = turn(e.a, e.b, f.a), d2 = turn(e.a, e.b, f.b);
    const int d3 = turn(f.a, f.b, e.a), d4 = turn(f.a, f.b, e.b);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return (d1 == 0 && on_segment(e.a, e.b, f.a)) || (d2 == 0 && on_segment(e.a, e.b, f.b)) ||
           (d3 == 0 && on_segment(f.a, f.b, e.a)) || (d4 == 0 && on_segment(f.a, f.b, e.b));
  };
  // Edges e (ending at p) and f (starting there) meet only at p: no
  // doubling back along one line.
  auto only_joined = [&](const Edge& e, const Edge& f) {
    if (turn(e.a, e.b, f.b) != 0) return true;
    const double ex = static_cast<double>(e.b.x - e.a.x), ey = static_cast<double>(e.b.y - e.a.y);
    const double fx = static_cast<double>(f.b.x - f.a.x), fy = static_cast<double>(f.b.y - f.a.y);
    return ex * fx + ey * fy > 0.0;
  };
  // Calls visit(id) for the edges in the cells of e's box and the long ones,
  // until it returns false; false then, and for an e too long to look round.
  auto each_near = [&](const Edge& e, auto&& visit) {
    const std::int64_t cx0 = cell_of(static_cast<double>(std::min(e.a.x, e.b.x)), x0);
    const std::int64_t cx1 = cell_of(static_cast<double>(std::max(e.a.x, e.b.x)), x0);
    const std::int64_t cy0 = cell_of(static_cast<double>(std::min(e.a.y, e.b.y)), y0);
    const std::int64_t cy1 = cell_of(static_cast<double>(std::max(e.a.y, e.b.y)), y0);
    if (static_cast<double>(cx1 - cx0 + 1) * static_cast<double>(cy1 - cy0 + 1) > kMaxCellsPerEdge) return false;
    for (const std::uint32_t id : long_edges)
      if (!visit(id)) return false;
    for (std::int64_t cx = cx0; cx <= cx1; ++cx)
      for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
        const auto it = grid.find(key(cx, cy));
        if (it == grid.end()) continue;
        for (const std::uint32_t id : it->second)
          if (!visit(id)) return false;
      }
    return true;
  };

  // Only a simple ring: on one that crosses itself the offset keeps the
  // region its overall orientation picks, which the smallest cut may flip.
  if (long_edges.size() > 16) return;
  for (std::size_t m = 0; m < n; ++m) {
    const std::size_t next = m + 1 < n ? m + 1 : 0, prev = m > 0 ? m - 1 : n - 1;
    if (!only_joined(edges[m], edges[next])) return;
    auto apart = [&](std::uint32_t id) {
      return id <= m || id == next || id == prev || !segments_meet(edges[m], edges[id]);
    };
    if (each_near(edges[m], apart)) continue;
    // A long edge, which each_near does not look round, against every edge.
    if (std::find(long_edges.begin(), long_edges.end(), m) == long_edges.end()) return;
    for (std::uint32_t id = 0; id < n; ++id)
      if (!apart(id)) return;
  }

  // A run may go when every vertex strictly inside it lies beyond its chord,
  // shallower than max_depth and not far past its ends, and the chord is
  // short enough.
  auto cuttable = [&](std::size_t a, std::size_t c) {
    if (c - a - 1 > kPocketMaxRun) return false;
    const clipper::PointD ch = vec(path[c], path[a]);
    const double length = std::sqrt(ch.x * ch.x + ch.y * ch.y);
    if (!(length > 0.0) || length > max_chord) return false;
    for (std::size_t m = a + 1; m < c; ++m) {
      const clipper::PointD w = vec(path[m], path[a]);
      const double t = side * (ch.x * w.y - ch.y * w.x) / length;
      const double u = (ch.x * w.x + ch.y * w.y) / length;
      if (!(t > 0.0 && t < max_depth && u > -max_chord && u < 2.0 * max_chord)) return false;
    }
    return true;
  };
  // The vertices kept, as a stack that drops its top while the run from the
  // one below it to the next vertex can go.
  std::vector<std::size_t> kept;
  kept.reserve(n);
  kept.push_back(0);
  for (std::size_t k = 1; k < n; ++k) {
    while (kept.size() >= 2 && cuttable(kept[kept.size() - 2], k)) kept.pop_back();
    kept.push_back(k);
  }
  if (kept.size() == n) return;

  clipper::Path64 out;
  out.reserve(kept.size());
  std::uint32_t in_edge = static_cast<std::uint32_t>(n - 1);
  for (std::size_t q = 0; q < kept.size(); ++q) {
    const std::size_t i = kept[q];
    const std::size_t best = q + 1 < kept.size() ? kept[q + 1] : n;
    if (best == n || best == i + 1) {
      out.push_back(path[i]);
      in_edge = static_cast<std::uint32_t>(i);
      continue;
    }
    // The pocket between the run and its chord must hold no other edge: none
    // meets the chord or a run edge (where the ring is simple, an edge in the
    // pocket would cross one of them), and the run does not cross itself.
    const clipper::Point64& o = path[i];
    const Edge chord{o, path[best]};
    auto in_run = [&](std::uint32_t id) { return id < n && id >= i && id < best; };
    bool clear = only_joined(edges[in_edge], edges[i]) && only_joined(edges[best - 1], edges[best]) &&
                 only_joined(edges[in_edge], chord) && only_joined(chord, edges[best]);
    if (clear)
      clear = each_near(chord, [&](std::uint32_t id) {
        if ((id < n && !alive[id]) || in_run(id) || id == in_edge || id == best) return true;
        return !segments_meet(chord, edges[id]);
      });
    for (std::size_t m = i; m < best && clear; ++m) {
      const std::uint32_t before = m == i ? in_edge : static_cast<std::uint32_t>(m - 1);
      const std::uint32_t after = static_cast<std::uint32_t>(m + 1);
      if (m > i && !only_joined(edges[m - 1], edges[m])) clear = false;
      if (clear)
        clear = each_near(edges[m], [&](std::uint32_t id) {
          if ((id < n && !alive[id]) || id == m || id == before || id == after) return true;
          return !segments_meet(edges[m], edges[id]);
        });
    }
    if (clear) {
      out.push_back(o);
      for (std::size_t m = i; m < best; ++m) alive[m] = 0;
      edges.push_back({o, path[best]});
      in_edge = static_cast<std::uint32_t>(edges.size() - 1);
      insert(in_edge);
    } else {
      for (std::size_t m = i; m < best; ++m) out.push_back(path[m]);
      in_edge = static_cast<std::uint32_t>(best - 1);
    }
  }
  if (out.size() >= 3 && clipper::Area(out) != 0.0) path = std::move(out);
}
}  // namespace

void require_grid_length(double value, const char* what) {
  if (within_grid(value)) return;
  char buf[96];
  std::snprintf(buf, sizeof buf, " must lie within ±%g mm, got %g", GeoScale::max_length, value);
  throw lib::ValueError(std::string(what) + buf);
}

std::int64_t GeoScale::to_int(double v) noexcept { return saturate(std::round(v * factor)); }

std::int64_t truncate_to_grid(double v) noexcept { return saturate(std::trunc(v * GeoScale::factor)); }

clipper::Path64 polygon_to_path(const Polygon& polygon) {
  clipper::Path64 path;
  path.reserve(polygon.size());
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point p = polygon[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw_non_finite(i, p);
    if (!within_grid(p.x) || !within_grid(p.y)) throw_out_of_range(i, p);
    path.emplace_back(GeoScale::to_int(p.x), GeoScale::to_int(p.y));
  }
  return path;
}

clipper::Paths64 polygons_to_paths(const Polygons& polygons) {
  clipper::Paths64 paths;
  paths.reserve(polygons.size());
  for (const auto& poly : polygons) paths.push_back(polygon_to_path(poly));
  return paths;
}

Polygon path_to_polygon(const clipper::Path64& path) {
  Polygon out;
  out.reserve(path.size());
  for (const auto& p : path) out.push_back({GeoScale::to_float(p.x), GeoScale::to_float(p.y)});
  return out;
}

Polygons paths_to_polygons(const clipper::Paths64& paths) {
  Polygons out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(path_to_polygon(path));
  return out;
}

namespace {

// Loops an offset takes out of its ring first (mm), at most a share of the
// distance: Clipper2 offsets a loop that runs the other way inside out, and
// its outline is pulled onto the loop (a ring that comes back 0.3 um beside
// its apex and crosses its first edge is grown by 1 mm to 0.0002 mm from that
// apex). Without the loop the ring moves by less than the loop's size.
constexpr double kOffsetLoopTolerance = kDrawingLoopTolerance;
constexpr double kOffsetLoopShare = 0.5;

clipper::Path64 offset_path(const Polygon& polygon, double offset) {
  const double tolerance = std::min(kOffsetLoopTolerance, kOffsetLoopShare * std::fabs(offset));
  if (std::optional<Polygon> clean = remove_small_loops(polygon, tolerance)) return polygon_to_path(*clean);
  return polygon_to_path(polygon);
}

}  // namespace

std::optional<Polygon> clean_polygon(const Polygon& polygon, double tolerance) {
  if (polygon.size() < 3) return std::nullopt;
  clipper::Paths64 paths{polygon_to_path(polygon)};
  // Open paths both times: the first and last point of the list stay put.
  paths = clipper::SimplifyPaths(paths, 0.0, false);
  paths = clipper::SimplifyPaths(paths, GeoScale::length(tolerance), false);
  if (paths.empty()) return std::nullopt;
  Polygon ring = path_to_polygon(paths.front());
  if (ring.size() >= 2) {
    const Point a = ring.front();
    const Point b = ring.back();
    if (std::fabs(a.x - b.x) < 1e-9 && std::fabs(a.y - b.y) < 1e-9) ring.pop_back();
  }
  if (ring.size() < 3) return std::nullopt;
  return ring;
}

Polygons offset_polygon(const Polygon& polygon, JoinStyle join, double offset) {
  if (polygon.size() < 3) return {};
  require_finite_offset(offset);
  if (std::fabs(offset) < 1e-9) return {polygon};
  clipper::Path64 path = offset_path(polygon, offset);
  const double delta = GeoScale::length(offset);
  if (inset_consumed(path, delta, kArcTolerance)) return {};
  if (auto grown = convex_growth(path, delta, to_join(join), kArcTolerance)) return {path_to_polygon(*grown)};
  if (auto shrunk = convex_shrink(path, delta)) return {path_to_polygon(*shrunk)};
  if (join == JoinStyle::Round) cut_offset_pockets(path, delta, kArcTolerance);
  if (path.size() >= kResolveMinVertices)
    if (auto rings = offset_without_union(path, delta, to_join(join), kMiterLimit, kArcTolerance))
      return keep_rings(*rings);
  clipper::Paths64 out = clipper::InflatePaths(clipper::Paths64{std::move(path)}, delta, to_join(join),
                                               clipper::EndType::Polygon, kMiterLimit, kArcTolerance);
  return keep_rings(out);
}

Polygons offset_polygon_within(const Polygon& polygon, JoinStyle join, double offset, double max_chord_error) {
  // Clipper2's default arc tolerance is this share of the distance.
  constexpr double kDefaultShare = 0.002;
  if (!(max_chord_error > 0.0) || kDefaultShare * std::fabs(offset) <= max_chord_error)
    return offset_polygon(polygon, join, offset);
  if (polygon.size() < 3) return {};
  require_finite_offset(offset);
  clipper::Path64 path = offset_path(polygon, offset);
  const double delta = GeoScale::length(offset);
  const double arc_tolerance = GeoScale::length(max_chord_error);
  if (inset_consumed(path, delta, arc_tolerance)) return {};
  if (auto grown = convex_growth(path, delta, to_join(join), arc_tolerance)) return {path_to_polygon(*grown)};
  if (auto shrunk = convex_shrink(path, delta)) return {path_to_polygon(*shrunk)};
  if (join == JoinStyle::Round) cut_offset_pockets(path, delta, arc_tolerance);
  if (path.size() >= kResolveMinVertices)
    if (auto rings = offset_without_union(path, delta, to_join(join), kMiterLimit, arc_tolerance))
      return keep_rings(*rings);
  clipper::Paths64 out = clipper::InflatePaths(clipper::Paths64{std::move(path)}, delta, to_join(join),
                                               clipper::EndType::Polygon, kMiterLimit, arc_tolerance);
  return keep_rings(out);
}

Polygons offset_polyline(const Polyline& polyline, JoinStyle join, EndStyle end, double offset) {
  if (polyline.size() < 2) return {};
  require_finite_offset(offset);
  if (std::fabs(offset) < 1e-9) return {polyline};
  clipper::Paths64 paths{polygon_to_path(polyline)};
  clipper::Paths64 out =
      clipper::InflatePaths(paths, GeoScale::length(offset), to_join(join), to_end(end), kMiterLimit, kArcTolerance);
  return keep_rings(out);
}

namespace {

// The group as subject, and as clip too when `twice` (the stated form, whose
// rings the cutting loops' recorded results were made with).
clipper::Paths64 unite_paths(const clipper::Paths64& paths, bool twice, bool preserve_collinear = true) {
  clipper::Clipper64 c;
  c.PreserveCollinear(preserve_collinear);
  c.AddSubject(paths);
  if (twice) c.AddClip(paths);
  clipper::Paths64 solution;
  if (!c.Execute(clipper::ClipType::Union, clipper::FillRule::NonZero, solution)) solution.clear();
  return solution;
}

std::optional<Polygons> single_ring_union(const Polygons& polygons) {
  if (polygons.empty()) return Polygons{};
  if (polygons.size() == 1 && polygons.front().size() >= 3) {
    Polygon ring = polygons.front();
    if (get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
    return Polygons{std::move(ring)};
  }
  return std::nullopt;
}

std::vector<std::size_t> list_order(std::size_t n) {
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  return order;
}

// Spreads the low 16 bits of v to the even bits.
std::uint32_t spread_bits(std::uint32_t v) {
  v &= 0xFFFF;
  v = (v | (v << 8)) & 0x00FF00FF;
  v = (v | (v << 4)) & 0x0F0F0F0F;
  v = (v | (v << 2)) & 0x33333333;
  v = (v | (v << 1)) & 0x55555555;
  return v;
}

// The rings in Z order of their bounding-box centres: batches of neighbours
// unite into few rings (the inside of each batch drops out at once), and the
// pairs of the levels above stay neighbours, so no pass meets the crossings
// of the whole group at once.
std::vector<std::size_t> space_order(const Polygons& polygons) {
  const Rect all = get_polygon_group_bounds(polygons);
  const double w = all.x_max - all.x_min, h = all.y_max - all.y_min;
  const double sx = w > 0.0 ? 65535.0 / w : 0.0, sy = h > 0.0 ? 65535.0 / h : 0.0;
  std::vector<std::pair<std::uint32_t, std::size_t>> keyed(polygons.size());
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    const Rect b = get_polygon_bounds(polygons[i]);
    const double cx = std::clamp((0.5 * (b.x_min + b.x_max) - all.x_min) * sx, 0.0, 65535.0);
    const double cy = std::clamp((0.5 * (b.y_min + b.y_max) - all.y_min) * sy, 0.0, 65535.0);
    const auto qx = static_cast<std::uint32_t>(std::isfinite(cx) ? cx : 0.0);
    const auto qy = static_cast<std::uint32_t>(std::isfinite(cy) ? cy : 0.0);
    keyed[i] = {spread_bits(qx) | (spread_bits(qy) << 1), i};
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> order(polygons.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].second;
  return order;
}

Polygons union_of(const Polygons& polygons, const std::function<bool()>* cancelled, bool twice) {
  if (auto one = single_ring_union(polygons)) return std::move(*one);
  std::size_t points = 0;
  for (const Polygon& p : polygons) points += p.size();
  const bool can_cancel = cancelled && *cancelled;
  if ((twice && !can_cancel) || points <= kUnionBatchPoints)
    return keep_rings(unite_paths(polygons_to_paths(polygons), twice));
  auto check = [&] {
    if (can_cancel && (*cancelled)()) throw lib::TolvikError(lib::ErrorKind::Cancelled);
  };
  // The one pass unites neighbours a few rings at a time (a cascade, as the
  // region's inside drops out early); the stated form keeps its large batches
  // in list order.
  const std::size_t batch_points = twice ? kUnionBatchPoints : kUnionLeafPoints;
  // One Clipper2 pass over a large crossing group cannot be stopped and runs
  // far longer than the batches together: its sweep meets every edge that
  // crosses each scan line, the inside of the region included.
  std::vector<clipper::Paths64> level;
  clipper::Paths64 batch;
  std::size_t in_batch = 0;
  for (const std::size_t i : twice ? list_order(polygons.size()) : space_order(polygons)) {
    const Polygon& p = polygons[i];
    batch.push_back(polygon_to_path(p));
    in_batch += p.size();
    if (in_batch >= batch_points) {
      level.push_back(std::move(batch));
      batch.clear();
      in_batch = 0;
    }
  }
  if (!batch.empty()) level.push_back(std::move(batch));
  if (level.size() == 1) return keep_rings(unite_paths(level.front(), twice));
  auto unite = [twice](const clipper::Paths64& paths) {
    clipper::Paths64 solution = unite_paths(paths, twice);
    std::erase_if(solution, [](const clipper::Path64& r) { return r.size() < 3; });
    return solution;
  };
  for (clipper::Paths64& b : level) {
    check();
    b = unite(b);
  }
  while (level.size() > 1) {
    std::vector<clipper::Paths64> next;
    next.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i < level.size(); i += 2) {
      if (i + 1 == level.size()) {
        next.push_back(std::move(level[i]));
        continue;
      }
      check();
      clipper::Paths64 both = std::move(level[i]);
      both.insert(both.end(), level[i + 1].begin(), level[i + 1].end());
      next.push_back(unite(both));
    }
    level = std::move(next);
  }
  return paths_to_polygons(level.front());
}

}  // namespace

Polygons get_polygons_union(const Polygons& polygons) { return union_of(polygons, nullptr, true); }

Polygons get_polygons_union(const Polygons& polygons, const std::function<bool()>& cancelled) {
  return union_of(polygons, &cancelled, true);
}

Polygons get_polygons_union_single(const Polygons& polygons, const std::function<bool()>& cancelled) {
  return union_of(polygons, &cancelled, false);
}

Polygons unite_if_large(const Polygons& group) {
  std::size_t points = 0;
  for (const Polygon& p : group) points += p.size();
  return points > kUnionBatchPoints ? get_polygons_union_single(group) : group;
}

Polygons get_polygons_union_outline(const Polygons& polygons) {
  if (polygons.empty()) return {};
  return keep_rings(unite_paths(polygons_to_paths(polygons), true, false));
}

Polygons get_polygons_union_pairwise(Polygons rings, bool outline) {
  std::vector<Polygons> level;
  level.reserve(rings.size());
  for (Polygon& ring : rings) level.push_back(Polygons{std::move(ring)});
  while (level.size() > 1) {
    std::vector<Polygons> up;
    up.reserve((level.size() + 1) / 2);
    for (std::size_t i = 0; i < level.size(); i += 2) {
      if (i + 1 == level.size()) {
        up.push_back(std::move(level[i]));
        continue;
      }
      Polygons both = std::move(level[i]);
      both.insert(both.end(), std::make_move_iterator(level[i + 1].begin()),
                  std::make_move_iterator(level[i + 1].end()));
      up.push_back(outline ? get_polygons_union_outline(both) : get_polygons_union(both));
    }
    level = std::move(up);
  }
  return level.empty() ? Polygons{} : std::move(level.front());
}

Polygons get_polygons_difference(const Polygon& a, const Polygon& b) {
  if (a.size() < 3) return {};
  if (b.size() < 3) return {a};
  return boolean(clipper::ClipType::Difference, {polygon_to_path(a)}, {polygon_to_path(b)});
}

Polygons get_polygons_intersection(const Polygon& a, const Polygon& b) {
  if (a.size() < 3 || b.size() < 3) return {};
  return boolean(clipper::ClipType::Intersection, {polygon_to_path(a)}, {polygon_to_path(b)});
}

Polygons get_polygons_group_difference(const Polygons& subject, const Polygons& clip) {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygons_group_difference");
  if (subject.empty()) return {};
  return boolean(clipper::ClipType::Difference, polygons_to_paths(subject), polygons_to_paths(clip));
}

Polygons get_polygons_group_intersection(const Polygons& subject, const Polygons& clip) {
  TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygons_group_intersection");
  if (subject.empty() || clip.empty()) return {};
  return boolean(clipper::ClipType::Intersection, polygons_to_paths(subject), polygons_to_paths(clip));
}

bool do_polygons_intersect(const Polygon& a, const Polygon& b, double min_area) {
  if (a.size() < 3 || b.size() < 3) return false;
  const Polygons pieces = get_polygons_intersection(a, b);
  if (pieces.empty()) return false;
  if (min_area <= 0.0) return true;  // a NaN min_area falls through to no piece passing
  const double threshold = GeoScale::area_to_mm2(min_area);
  for (const auto& piece : pieces)
    if (get_polygon_area(piece) > threshold) return true;
  return false;
}

std::tuple<Polygons, double, double> normalize_polygons(const Polygons& polygons) {
  if (polygons.empty()) return {Polygons{}, 0.0, 0.0};
  constexpr double kMax = std::numeric_limits<double>::max();
  double min_x = kMax;
  double min_y = kMax;
  for (const auto& poly : polygons)
    for (const Point p : poly) {
      if (p.x < min_x) min_x = p.x;
      if (p.y < min_y) min_y = p.y;
    }
  if (min_x == kMax) return {polygons, 0.0, 0.0};
  Polygons out = polygons;
  for (auto& poly : out)
    for (Point& p : poly) p = {p.x - min_x, p.y - min_y};
  return {std::move(out), min_x, min_y};
}

}  // namespace tolvik::geo::shape::polygon
