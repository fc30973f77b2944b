#include "geo/algo/intersect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/line.hpp"

namespace tolvik::geo::algo {

namespace {

constexpr double kResolution = 0.1;
constexpr double kTouchSq = 1e-12;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Closed boxes: touching counts; NaN never meets anything.
bool boxes_meet(const Rect& a, const Rect& b) {
  return a.x_min <= b.x_max && b.x_min <= a.x_max && a.y_min <= b.y_max && b.y_min <= a.y_max;
}

Rect box_union(const Rect& a, const Rect& b) {
  return {std::fmin(a.x_min, b.x_min), std::fmin(a.y_min, b.y_min), std::fmax(a.x_max, b.x_max),
          std::fmax(a.y_max, b.y_max)};
}

// Bulk-loaded (sort-tile-recursive) R-tree over item boxes, queried by box.
class BoxIndex {
 public:
  explicit BoxIndex(const std::vector<Rect>& boxes) {
    std::vector<Entry> level;
    level.reserve(boxes.size());
    for (std::size_t k = 0; k < boxes.size(); ++k) level.push_back({boxes[k], k});
    if (level.empty()) return;
    // Level 0 holds the items; every level above groups the one below.
    while (true) {
      pack(level);
      levels_.push_back(level);
      if (level.size() <= kCapacity) break;
      std::vector<Entry> parents;
      parents.reserve((level.size() + kCapacity - 1) / kCapacity);
      for (std::size_t s = 0; s < level.size(); s += kCapacity) {
        Rect box{kInf, kInf, -kInf, -kInf};
        for (std::size_t k = s; k < std::min(level.size(), s + kCapacity); ++k) box = box_union(box, level[k].box);
        parents.push_back({box, s});
      }
      level = std::move(parents);
    }
  }

  // Calls visit(item) for every item whose box meets `box`.
  template <class F>
  void query(const Rect& box, F&& visit) const {
    if (levels_.empty()) return;
    const std::size_t top = levels_.size() - 1;
    for (std::size_t k = 0; k < levels_[top].size(); ++k) descend(top, k, box, visit);
  }

 private:
  static constexpr std::size_t kCapacity = 8;
  struct Entry {
    Rect box;
    std::size_t ref = 0;  // item index at level 0, first child in the level below otherwise
  };

  // NaN centres sort last so the order stays a strict weak ordering.
  static double key(double v) { return std::isnan(v) ? kInf : v; }

  // Sort-tile-recursive order: slices by x centre, each slice by y centre.
  static void pack(std::vector<Entry>& entries) {
    const std::size_t n = entries.size();
    auto cx = [](const Entry& e) { return key(e.box.x_min + e.box.x_max); };
    auto cy = [](const Entry& e) { return key(e.box.y_min + e.box.y_max); };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return cx(a) < cx(b); });
    const std::size_t leaves = (n + kCapacity - 1) / kCapacity;
    const auto slices = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(leaves))));
    const std::size_t per_slice = std::max<std::size_t>(1, slices) * kCapacity;
    for (std::size_t s = 0; s < n; s += per_slice) {
      auto first = entries.begin() + static_cast<std::ptrdiff_t>(s);
      auto last = entries.begin() + static_cast<std::ptrdiff_t>(std::min(n, s + per_slice));
      std::sort(first, last, [&](const Entry& a, const Entry& b) { return cy(a) < cy(b); });
    }
  }

  template <class F>
  void descend(std::size_t level, std::size_t k, const Rect& box, F& visit) const {
    const Entry& e = levels_[level][k];
    if (!boxes_meet(e.box, box)) return;
    if (level == 0) {
      visit(e.ref);
      return;
    }
    const std::size_t end = std::min(levels_[level - 1].size(), e.ref + kCapacity);
    for (std::size_t c = e.ref; c < end; ++c) descend(level - 1, c, box, visit);
  }

  std::vector<std::vector<Entry>> levels_;
};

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
  const BoxIndex index(boxes);

  for (const RowSegments& ra : rows_a) {
    bool found = false;
    index.query(ra.bounds, [&](std::size_t k) {
      if (found) return;
      const RowSegments& rb = rows_b[k];
      if (self_mode && rb.command_index <= ra.command_index) return;
      if (ra.segments.empty() || rb.segments.empty()) return;
      found = rows_cross(ra, rb, a, self_mode, fail_on_t_junction);
    });
    if (found) return true;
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
