/*
 * Finds crossings between command lists by flattening each command into a row of segments and
 * narrowing the pairs in two stages. data_intersect queries a tree of row boxes for candidate
 * rows, rows_cross compares their segments directly or through a per-row tree, and pair_crosses
 * decides which hits count. The first reported crossing ends the search.
 * check_self_intersection_from_array runs this once per subpath, while the ray queries at the end
 * work on plain points and need none of the rows.
 */
#include "geo/algo/intersect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "geo/algo/box_rtree.hpp"
#include "geo/shape/line.hpp"

namespace tolvik::geo::algo {

namespace {

constexpr double kResolution = 0.1;
// Compared with squared distances, so points closer than 1e-6 count as the same.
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

// Whether segments sa and sb of rows ra and rb make a crossing that is reported.
bool pair_crosses(const Segment3& sa, const Segment3& sb, bool consecutive, Point joint, bool self_mode,
                  bool fail_on_t_junction) {
  const Point p1 = sa.first.xy(), p2 = sa.second.xy();
  const auto hit = shape::line::segment_crossing(p1, p2, sb.first.xy(), sb.second.xy());
  if (!hit) return false;
  const double t = hit->first;
  const Point m{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y)};
  // Neighbouring commands always share their joint, so only a hit away from it counts. This
  // returns before the T-junction test, so fail_on_t_junction has no effect on such pairs.
  if (consecutive) return dist_sq(m, joint) >= kTouchSq;
  return !self_mode || fail_on_t_junction || !is_t_junction(m, sa, sb);
}

// Above this many segment pairs, two rows are compared through an index of
// the second row's segments: a long curve against an arc would otherwise cost
// the product of their segment counts, whatever little of them is close.
constexpr std::size_t kDirectPairs = 1 << 14;

Rect segment_box(const Segment3& s) {
  return {std::min(s.first.x, s.second.x), std::min(s.first.y, s.second.y), std::max(s.first.x, s.second.x),
          std::max(s.first.y, s.second.y)};
}

// The box grown by a margin above the rounding of the crossing test, so the
// index never drops a pair the direct comparison would report.
Rect grown(Rect b) {
  // The margin grows with the coordinates, as rounding does: 1e-3 at 1e6. The floor of 1.0 keeps
  // it at 1e-9 or more near the origin.
  const double scale = std::max({std::abs(b.x_min), std::abs(b.y_min), std::abs(b.x_max), std::abs(b.y_max), 1.0});
  const double m = 1e-9 * scale;
  return {b.x_min - m, b.y_min - m, b.x_max + m, b.y_max + m};
}

// Boxes that only share an edge or corner also meet.
bool meets(const Rect& a, const Rect& b) {
  return a.x_min <= b.x_max && b.x_min <= a.x_max && a.y_min <= b.y_max && b.y_min <= a.y_max;
}

// The rows' segment indexes, built when a row is first compared that way.
class SegmentIndexes {
 public:
  explicit SegmentIndexes(std::size_t rows) : trees_(rows) {}
  const BoxRTree& of(std::size_t k, const RowSegments& row) {
    // Only the first call for k reads the row, so k must stand for the same row every time. Boxes
    // go in by segment order, which lets rows_cross use query results as positions in the row's
    // segments.
    if (!trees_[k]) {
      std::vector<Rect> boxes;
      boxes.reserve(row.segments.size());
      for (const Segment3& s : row.segments) boxes.push_back(segment_box(s));
      trees_[k] = std::make_unique<BoxRTree>(boxes);
    }
    return *trees_[k];
  }

 private:
  std::vector<std::unique_ptr<BoxRTree>> trees_;
};

// Whether a crossing between rows ra and rb (row kb) is reported.
bool rows_cross(const RowSegments& ra, const RowSegments& rb, std::size_t kb, const std::vector<Command>& a,
                bool self_mode, bool fail_on_t_junction, SegmentIndexes& indexes, std::vector<std::size_t>& near) {
  const bool consecutive = self_mode && rb.command_index == ra.command_index + 1;
  // The end of ra's command is where the next command starts. It matters only when the rows are
  // consecutive.
  const Point joint = a[ra.command_index].end.xy();
  const std::size_t na = ra.segments.size(), nb = rb.segments.size();
  // Dividing avoids overflow in na * nb, and the zero test guards the division. With nb = 100 the
  // limit is 163: that many segments in ra are compared directly, 164 go through the index.
  if (nb == 0 || na <= kDirectPairs / nb) {
    for (const Segment3& sa : ra.segments)
      for (const Segment3& sb : rb.segments)
        if (pair_crosses(sa, sb, consecutive, joint, self_mode, fail_on_t_junction)) return true;
    return false;
  }
  const BoxRTree& index = indexes.of(kb, rb);
  const Rect around_b = grown(rb.bounds);
  for (const Segment3& sa : ra.segments) {
    const Rect box = grown(segment_box(sa));
    // Segments of ra away from the whole of rb are dropped without a tree query.
    if (!meets(box, around_b)) continue;
    index.query(box, near);
    for (std::size_t k : near)
      if (pair_crosses(sa, rb.segments[k], consecutive, joint, self_mode, fail_on_t_junction)) return true;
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
    // A Move yields no row, yet its end is still the start of the command after it.
    const Point3 start = i == 0 ? Point3{} : commands[i - 1].end;
    linearize(c, start, kResolution, segs);
    if (segs.empty()) continue;
    // Inverted infinite box, so the first point sets all four sides. Rows without segments were
    // skipped above, so this box is never stored as it stands.
    Rect b{kInf, kInf, -kInf, -kInf};
    for (const Segment3& s : segs) {
      for (const Point3& p : {s.first, s.second}) {
        b.x_min = std::min(b.x_min, p.x);
        b.y_min = std::min(b.y_min, p.y);
        b.x_max = std::max(b.x_max, p.x);
        b.y_max = std::max(b.y_max, p.y);
      }
    }
    // The segments are copied, leaving the buffer free for the next command. Skipped commands make
    // row positions differ from command positions, hence the stored index i.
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
  // Self mode reads the rows of a twice instead of linearising again, and b is ignored.
  const std::vector<RowSegments>& rows_b = self_mode ? rows_a : own_b;
  std::vector<Rect> boxes;
  boxes.reserve(rows_b.size());
  for (const RowSegments& r : rows_b) boxes.push_back(r.bounds);
  const BoxRTree index(boxes);

  SegmentIndexes indexes(rows_b.size());
  // Two buffers are needed: rows_cross refills near_segments while the loop below is still walking
  // near.
  std::vector<std::size_t> near, near_segments;
  for (const RowSegments& ra : rows_a) {
    if (ra.segments.empty()) continue;
    index.query(ra.bounds, near);
    for (std::size_t k : near) {
      const RowSegments& rb = rows_b[k];
      // Drops the row itself and earlier ones, so each pair comes up once with ra first, the order
      // the consecutive test in rows_cross expects.
      if (self_mode && rb.command_index <= ra.command_index) continue;
      if (rb.segments.empty()) continue;
      if (rows_cross(ra, rb, k, a, self_mode, fail_on_t_junction, indexes, near_segments)) return true;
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
    // A Move with nothing after it has no segments to test.
    if (end - begin < 2) continue;
    // The copy begins with its Move, so the first drawn command starts at the Move's end.
    // Crossings between different subpaths are not looked for.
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
  // Parallel lines give no hit, even when the ray runs along the segment; a zero direction ends
  // here too.
  if (std::abs(cross) < 1e-24) return std::nullopt;
  const Point d{a.x - origin.x, a.y - origin.y};
  // From (0, 0) along (1, 0) to the segment (2, -1)-(2, 3): cross is 4, s is 8 / 4 = 2, the hit is
  // (2, 0) and pos is 0.25.
  const double s = (d.x * t.y - d.y * t.x) / cross;
  if (!(s > 1e-12)) return std::nullopt;
  const Point hit{origin.x + s * direction.x, origin.y + s * direction.y};
  const double pos = ((hit.x - a.x) * t.x + (hit.y - a.y) * t.y) / len_sq;
  // The slack at both ends keeps rounding from losing a ray that passes through a vertex shared by
  // two edges.
  if (pos >= -1e-12 && pos <= 1.000000000001) return hit;
  return std::nullopt;
}

std::optional<Point> get_ray_polygon_intersection(Point origin, Point direction, const Polygon& polygon) {
  std::optional<Point> best;
  double best_sq = kInf;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo joins the last vertex to the first; an empty polygon never enters the loop.
    const auto hit = get_ray_line_intersection(origin, direction, polygon[i], polygon[(i + 1) % n]);
    if (!hit) continue;
    const double d = dist_sq(origin, *hit);
    // Hits within 1e-6 of the origin are passed over, so a ray starting on an edge does not return
    // its own start. This limit is a true distance, whereas s depends on the length of direction.
    if (d > 1e-12 && d < best_sq) {
      best = hit;
      best_sq = d;
    }
  }
  return best;
}

}  // namespace tolvik::geo::algo
