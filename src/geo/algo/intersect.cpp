#include "geo/algo/intersect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/algo/box_rtree.hpp"
#include "geo/shape/line.hpp"

namespace tolvik::geo::algo {

namespace {

constexpr double kResolution = 0.1;
constexpr double kTouchSq = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();

double dist_sq(Point a, Point b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

bool is_t_junction(Point m, const Segment3& sa, const Segment3& sb) {
  return dist_sq(m, sa.first.xy()) < kTouchSq || dist_sq(m, sa.second.xy()) < kTouchSq ||
         dist_sq(m, sb.first.xy()) < kTouchSq || dist_sq(m, sb.second.xy()) < kTouchSq;
}

// Whether a crossing between rows ra and rb is reported.
bool rows_cross(const RowSegments& ra, const RowSegments& rb, const std::vector<Command>& a, bool self_mode,
                bool fail_on_t_junction) {
  const bool consecutive = self_mode && rb.command_index == ra.command_index + 1;
  const Point joint = a[ra.command_index].end.xy();
  for (const Segment3& sa : ra.segments) {
    const Point p1 = sa.first.xy(), p2 = sa.second.xy();
    for (const Segment3& sb : rb.segments) {
      const auto hit = shape::line::segment_crossing(p1, p2, sb.first.xy(), sb.second.xy());
      if (!hit) continue;
      const double t = hit->first;
      const Point m{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y)};
      if (consecutive) {
        if (dist_sq(m, joint) >= kTouchSq) return true;
      } else if (!self_mode || fail_on_t_junction || !is_t_junction(m, sa, sb)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<RowSegments> precompute_cmd_segments(const std::vector<Command>& commands) {
  std::vector<RowSegments> rows;
  rows.reserve(commands.size());
  std::vector<Segment3> segs;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    if (c.is_move()) continue;
    const Point3 start = i == 0 ? Point3{} : commands[i - 1].end;
    linearize(c, start, kResolution, segs);
    if (segs.empty()) continue;
    Rect b{kInf, kInf, -kInf, -kInf};
    for (const Segment3& s : segs) {
      for (const Point3& p : {s.first, s.second}) {
        b.x_min = std::min(b.x_min, p.x);
        b.y_min = std::min(b.y_min, p.y);
        b.x_max = std::max(b.x_max, p.x);
        b.y_max = std::max(b.y_max, p.y);
      }
    }
    rows.push_back({segs, i, b});
  }
  return rows;
}

bool data_intersect(const std::vector<Command>& a, const std::vector<Command>& b, bool self_mode,
                    bool fail_on_t_junction) {
  const std::vector<RowSegments> rows_a = precompute_cmd_segments(a);
  if (rows_a.empty()) return false;
  std::vector<RowSegments> own_b;
  if (!self_mode) own_b = precompute_cmd_segments(b);
  const std::vector<RowSegments>& rows_b = self_mode ? rows_a : own_b;
  std::vector<Rect> boxes;
  boxes.reserve(rows_b.size());
  for (const RowSegments& r : rows_b) boxes.push_back(r.bounds);
  const BoxRTree index(boxes);

  std::vector<std::size_t> near;
  for (const RowSegments& ra : rows_a) {
    if (ra.segments.empty()) continue;
    index.query(ra.bounds, near);
    for (std::size_t k : near) {
      const RowSegments& rb = rows_b[k];
      if (self_mode && rb.command_index <= ra.command_index) continue;
      if (rb.segments.empty()) continue;
      if (rows_cross(ra, rb, a, self_mode, fail_on_t_junction)) return true;
    }
  }
  return false;
}

bool check_self_intersection_from_array(const std::vector<Command>& commands, bool fail_on_t_junction) {
  std::vector<std::size_t> moves;
  for (std::size_t i = 0; i < commands.size(); ++i)
    if (commands[i].is_move()) moves.push_back(i);
  if (moves.empty()) return data_intersect(commands, commands, true, fail_on_t_junction);
  for (std::size_t k = 0; k < moves.size(); ++k) {
    const std::size_t begin = moves[k];
    const std::size_t end = k + 1 < moves.size() ? moves[k + 1] : commands.size();
    if (end - begin < 2) continue;
    const std::vector<Command> sub(commands.begin() + static_cast<std::ptrdiff_t>(begin),
                                   commands.begin() + static_cast<std::ptrdiff_t>(end));
    if (data_intersect(sub, sub, true, fail_on_t_junction)) return true;
  }
  return false;
}

std::optional<Point> get_ray_line_intersection(Point origin, Point direction, Point a, Point b) {
  const Point t{b.x - a.x, b.y - a.y};
  const double len_sq = t.x * t.x + t.y * t.y;
  if (len_sq < 1e-24) return std::nullopt;
  const double cross = direction.x * t.y - direction.y * t.x;
  if (std::abs(cross) < 1e-24) return std::nullopt;
  const Point d{a.x - origin.x, a.y - origin.y};
  const double s = (d.x * t.y - d.y * t.x) / cross;
  if (!(s > 1e-12)) return std::nullopt;
  const Point hit{origin.x + s * direction.x, origin.y + s * direction.y};
  const double pos = ((hit.x - a.x) * t.x + (hit.y - a.y) * t.y) / len_sq;
  if (pos >= -1e-12 && pos <= 1.000000000001) return hit;
  return std::nullopt;
}

std::optional<Point> get_ray_polygon_intersection(Point origin, Point direction, const Polygon& polygon) {
  std::optional<Point> best;
  double best_sq = kInf;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto hit = get_ray_line_intersection(origin, direction, polygon[i], polygon[(i + 1) % n]);
    if (!hit) continue;
    const double d = dist_sq(origin, *hit);
    if (d > 1e-12 && d < best_sq) {
      best = hit;
      best_sq = d;
    }
  }
  return best;
}

}  // namespace tolvik::geo::algo
