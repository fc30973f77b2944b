#include "geo/algo/cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tolvik::geo::algo {

namespace {

// What identifies a segment: its end point, its kind and up to four shape
// numbers (arc: centre offset x, y and a clockwise flag; Bezier: both
// control points in XY).
struct SegmentKey {
  CommandKind kind;
  Point3 end;
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
};

SegmentKey key_of(const Command& cmd) {
  SegmentKey k{cmd.kind, cmd.end};
  if (cmd.is_arc()) {
    k.a = cmd.a.x;
    k.b = cmd.a.y;
    k.c = cmd.clockwise() ? 1.0 : 0.0;
  } else if (cmd.is_bezier()) {
    k.a = cmd.a.x;
    k.b = cmd.a.y;
    k.c = cmd.b.x;
    k.d = cmd.b.y;
  }
  return k;
}

bool same_segment(const SegmentKey& k, const SegmentKey& s, double tol) {
  if (k.kind != s.kind) return false;
  Point3 de = k.end - s.end;
  if (!(std::sqrt(de.x * de.x + de.y * de.y + de.z * de.z) <= tol)) return false;
  switch (k.kind) {
    case CommandKind::Arc:
      return std::hypot(k.a - s.a, k.b - s.b) <= tol && std::abs(k.c - s.c) < tol;
    case CommandKind::Bezier: {
      double da = k.a - s.a, db = k.b - s.b, dc = k.c - s.c;
      return std::sqrt(da * da + db * db + dc * dc) <= tol && std::abs(k.d - s.d) < tol;
    }
    default:
      return true;
  }
}

// Finds a seen key that matches a new one. Short subpaths are scanned
// linearly; from kGridFrom keys on, the keys are bucketed by end point in a
// grid of cells twice the tolerance wide, so that only the 27 cells around
// the new end point are scanned and long subpaths stay near linear. A match
// lies within the tolerance of the end point in 3D, hence in a neighbouring
// cell; keys whose cell cannot be represented are kept in a list scanned
// every time, and a new key without a cell scans everything. The answer is
// the same as the full scan's.
class SeenIndex {
 public:
  explicit SeenIndex(double tolerance)
      : usable_(std::isfinite(tolerance) && tolerance >= 0.0), cell_(std::max(2.0 * tolerance, 1e-6)) {}

  void clear() {
    for (std::size_t slot : used_) slots_[slot].head = kNone;
    used_.clear();
    next_.clear();
    overflow_.clear();
    active_ = false;
  }

  bool contains_match(const SegmentKey& k, const std::vector<SegmentKey>& seen, double tol) const {
    if (!(tol >= 0.0)) return false;  // no distance is at most a negative or NaN tolerance
    if (!active_) return scan_all(k, seen, tol);
    Cell c;
    if (!cell_of(k.end, c)) return scan_all(k, seen, tol);
    for (std::uint32_t i : overflow_) {
      if (same_segment(k, seen[i], tol)) return true;
    }
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const std::size_t slot = find({c.x + dx, c.y + dy, c.z + dz});
          for (std::uint32_t i = slots_[slot].head; i != kNone; i = next_[i]) {
            if (same_segment(k, seen[i], tol)) return true;
          }
        }
      }
    }
    return false;
  }

  // Records the last key of `seen`.
  void add(const std::vector<SegmentKey>& seen) {
    if (!usable_) return;
    if (!active_) {
      if (seen.size() < kGridFrom) return;
      active_ = true;
      for (std::size_t i = 0; i < seen.size(); ++i) insert(seen, static_cast<std::uint32_t>(i));
      return;
    }
    insert(seen, static_cast<std::uint32_t>(seen.size() - 1));
  }

 private:
  static constexpr std::size_t kGridFrom = 64;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  struct Cell {
    std::int64_t x = 0, y = 0, z = 0;
    bool operator==(const Cell&) const = default;
  };
  struct Slot {
    Cell cell;
    std::uint32_t head = kNone;  // kNone: the slot is free
  };

  static bool scan_all(const SegmentKey& k, const std::vector<SegmentKey>& seen, double tol) {
    for (const SegmentKey& s : seen) {
      if (same_segment(k, s, tol)) return true;
    }
    return false;
  }

  bool cell_of(Point3 p, Cell& c) const {
    // Below 2^50 the rounding of the division stays under a quarter cell, so
    // keys within the tolerance are never more than one cell apart.
    constexpr double kLimit = 1e15;
    const double fx = std::floor(p.x / cell_), fy = std::floor(p.y / cell_), fz = std::floor(p.z / cell_);
    if (!(std::abs(fx) < kLimit && std::abs(fy) < kLimit && std::abs(fz) < kLimit)) return false;
    c = {static_cast<std::int64_t>(fx), static_cast<std::int64_t>(fy), static_cast<std::int64_t>(fz)};
    return true;
  }

  static std::size_t hash(const Cell& c) {
    std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  // The slot holding `c`, or the free slot where it would go.
  std::size_t find(const Cell& c) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash(c) & mask;
    while (slots_[slot].head != kNone && !(slots_[slot].cell == c)) slot = (slot + 1) & mask;
    return slot;
  }

  void insert(const std::vector<SegmentKey>& seen, std::uint32_t i) {
    next_.resize(seen.size(), kNone);
    Cell c;
    if (!cell_of(seen[i].end, c)) {
      overflow_.push_back(i);
      return;
    }
    if (slots_.empty() || 2 * (used_.size() + 1) > slots_.size()) grow();
    const std::size_t slot = find(c);
    if (slots_[slot].head == kNone) {
      slots_[slot].cell = c;
      used_.push_back(slot);
    }
    next_[i] = slots_[slot].head;
    slots_[slot].head = i;
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::max<std::size_t>(256, old.size() * 2), Slot{});
    used_.clear();
    for (const Slot& s : old) {
      if (s.head == kNone) continue;
      const std::size_t slot = find(s.cell);
      slots_[slot] = s;
      used_.push_back(slot);
    }
  }

  bool usable_;
  double cell_;
  bool active_ = false;
  std::vector<Slot> slots_;           // open addressing, power-of-two size
  std::vector<std::size_t> used_;     // occupied slots, for a cheap clear
  std::vector<std::uint32_t> next_;   // per seen key: next key in its cell
  std::vector<std::uint32_t> overflow_;
};

double dist_sq(Point3 p, Point3 q) {
  Point3 d = p - q;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

std::vector<Command> remove_duplicate_segments(const std::vector<Command>& commands, double tolerance) {
  std::vector<Command> out;
  out.reserve(commands.size());
  std::vector<SegmentKey> seen;
  SeenIndex index(tolerance);
  for (const Command& cmd : commands) {
    if (cmd.is_move()) {
      seen.clear();
      index.clear();
      out.push_back(cmd);
      continue;
    }
    SegmentKey k = key_of(cmd);
    if (index.contains_match(k, seen, tolerance)) continue;
    out.push_back(cmd);
    seen.push_back(k);
    index.add(seen);
  }
  return out;
}

std::vector<Command> close_geometry_gaps_from_array(const std::vector<Command>& commands, double tolerance) {
  const std::size_t n = commands.size();
  if (n < 2) return commands;
  const double tol_sq = tolerance * tolerance;
  std::vector<Command> w = commands;

  // Range starts: 0, then every Move after the first one; leading commands
  // before the first Move belong to the first range.
  std::vector<std::size_t> starts{0};
  bool first_move_seen = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!w[i].is_move()) continue;
    if (first_move_seen) starts.push_back(i);
    first_move_seen = true;
  }
  for (std::size_t r = 0; r < starts.size(); ++r) {
    std::size_t s = starts[r];
    std::size_t e = r + 1 < starts.size() ? starts[r + 1] : n;
    if (e - s < 2) continue;
    if (dist_sq(w[s].end, w[e - 1].end) < tol_sq) w[e - 1].end = w[s].end;
  }

  std::vector<Command> out;
  out.reserve(n);
  out.push_back(w[0]);
  for (std::size_t k = 1; k < n; ++k) {
    if (w[k].is_move() && dist_sq(w[k].end, w[k - 1].end) < tol_sq) {
      out.push_back(Command::line(w[k - 1].end));
    } else {
      out.push_back(w[k]);
    }
  }
  return out;
}

std::vector<Command> close_near_gaps(const std::vector<Command>& commands, double tolerance, ClosedGaps& closed) {
  std::vector<Command> out;
  out.reserve(commands.size() + 8);
  const std::size_t n = commands.size();
  std::size_t s = 0;
  while (s < n) {
    std::size_t e = s + 1;
    while (e < n && !commands[e].is_move()) ++e;
    out.insert(out.end(), commands.begin() + static_cast<std::ptrdiff_t>(s),
               commands.begin() + static_cast<std::ptrdiff_t>(e));
    if (commands[s].is_move() && e - s >= 2) {
      const Point3 start = commands[s].end, end = commands[e - 1].end;
      const double gap = std::sqrt(dist_sq(start, end));
      if (gap * gap >= 1e-12 && gap < tolerance) {
        double x_min = start.x, x_max = start.x, y_min = start.y, y_max = start.y, twice_area = 0.0;
        for (std::size_t k = s; k < e; ++k) {
          const Point3 p = commands[k].end, q = k + 1 < e ? commands[k + 1].end : start;
          x_min = std::min(x_min, p.x);
          x_max = std::max(x_max, p.x);
          y_min = std::min(y_min, p.y);
          y_max = std::max(y_max, p.y);
          twice_area += (p.x - start.x) * (q.y - start.y) - (q.x - start.x) * (p.y - start.y);
        }
        const double extent = std::max(x_max - x_min, y_max - y_min);
        if (gap <= kMaxClosingShare * extent && std::fabs(twice_area) > 2.0 * gap * extent) {
          Command& last = out.back();
          const Point3 from = e - s >= 3 ? commands[e - 2].end : start;
          if (last.kind == CommandKind::Line && dist_sq(from, start) > 0.0)
            last.end = start;
          else
            out.push_back(Command::line(start));
          ++closed.count;
          closed.largest = std::max(closed.largest, gap);
        }
      }
    }
    s = e;
  }
  return out;
}

}  // namespace tolvik::geo::algo
