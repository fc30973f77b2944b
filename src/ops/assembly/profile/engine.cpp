#include "ops/assembly/profile/engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/profile/trace_helpers.hpp"

namespace tolvik::ops::assembly::profile {

namespace P = geo::shape::polygon;
using geo::Point;
using geo::Point3;

namespace {

constexpr double kPi = std::numbers::pi;

Point3 lerp(Point3 a, Point3 b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Distance to the edge of the cleared record, negative inside it. Its rings
// nest: the band of a wall walk is a ring with a hole, and what a later walk
// clears inside that hole is a ring inside the hole ring. The side is told by
// the winding count, so such an inner ring reads as cleared.
double cleared_distance(const geo::Polygons& fragments, Point p) {
  int winding = 0;
  for (const geo::Polygon& ring : fragments)
    if (ring.size() >= 3 && P::is_point_in_polygon(ring, p.x, p.y))
      winding += P::get_polygon_signed_area(ring) > 0.0 ? 1 : -1;
  const auto best = P::get_polygons_closest_point(fragments, p.x, p.y);
  const double d = best ? std::sqrt(best->second.distance_squared) : std::numeric_limits<double>::max();
  return winding > 0 ? -d : d;
}

// Edges i of path3 run from vertex i to vertex (i + 1) mod n.
std::vector<double> edge_lengths(const geo::Polygon3& path3, double& perimeter) {
  const std::size_t n = path3.size();
  std::vector<double> lens(n);
  perimeter = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point3 a = path3[i], b = path3[(i + 1) % n];
    perimeter += lens[i] = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  }
  return lens;
}

// Steps 3-5 of the corner listing, for located points (edge, parameter).
std::vector<Point3> vertices_between(const geo::Polygon3& path3, std::size_t a, double ta, std::size_t b, double tb) {
  const std::size_t n = path3.size();
  std::vector<Point3> out;
  if (ta > 0.999999999) {
    a = (a + 1) % n;
    ta = 0.0;
  }
  if (a != b) {
    for (std::size_t i = (a + 1) % n, k = 0; i != b && k < n; i = (i + 1) % n, ++k) out.push_back(path3[i]);
    if (tb > 1e-9) out.push_back(path3[b]);
    return out;
  }
  if (tb > ta + 1e-9) return out;
  for (std::size_t i = (a + 1) % n, k = 0; k < n; i = (i + 1) % n, ++k) {
    out.push_back(path3[i]);
    if (i == b) break;
  }
  return out;
}

// A position on the contour: the edge it lies on and the parameter along it.
struct Pos {
  std::size_t edge = 0;
  double t = 0.0;
  Point3 p;
};

// The contour with the arc-length walk and the point location of the corner
// listing, both in constant time per step from a known position.
class Contour {
 public:
  explicit Contour(const geo::Polygon3& path3) : path3_(path3), lens_(edge_lengths(path3, perimeter_)) {}

  double perimeter() const { return perimeter_; }

  // The point reached after walking `d` forward (modulo the perimeter);
  // edges shorter than 1e-12 are passed over.
  Pos walk(const Pos& from, double d) const {
    const std::size_t n = path3_.size();
    if (!(perimeter_ >= 1e-12)) return from;
    double f = std::fmod(d, perimeter_);
    const std::size_t e = from.edge;
    const double len = lens_[e];
    if (len >= 1e-12 && f <= (1.0 - from.t) * len + 1e-12) {
      const double t = std::min(from.t + f / len, 1.0);
      return {e, t, lerp(path3_[e], path3_[(e + 1) % n], t)};
    }
    f -= (1.0 - from.t) * len;
    std::size_t c = (e + 1) % n;
    for (std::size_t k = 0; k < n; ++k, c = (c + 1) % n) {
      if (lens_[c] < 1e-12) continue;
      if (f <= lens_[c]) {
        const double t = std::max(f / lens_[c], 0.0);
        return {c, t, lerp(path3_[c], path3_[(c + 1) % n], t)};
      }
      f -= lens_[c];
      if (f <= 1e-12) return {c, 1.0, path3_[(c + 1) % n]};
    }
    return {e, 1.0, path3_[(e + 1) % n]};
  }

  // The location the corner listing would find for p: a point at a vertex
  // belongs to the earlier of its two edges in stored order.
  std::pair<std::size_t, double> located(const Pos& p) const {
    const std::size_t n = path3_.size();
    if (p.t >= 1.0 - 1e-12 && p.edge == n - 1 && lens_[0] >= 1e-12) return {0, 0.0};
    if (p.t <= 1e-12 && p.edge > 0 && lens_[p.edge - 1] >= 1e-12) return {p.edge - 1, 1.0};
    return {p.edge, p.t};
  }

  std::vector<Point3> between(const Pos& from, const Pos& to) const {
    const auto [a, ta] = located(from);
    const auto [b, tb] = located(to);
    return vertices_between(path3_, a, ta, b, tb);
  }

  // The closest point on the position's own edge: a walked point lies on it.
  Point closest_on_edge(const Pos& p) const {
    const Point3 a = path3_[p.edge], b = path3_[(p.edge + 1) % path3_.size()];
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0.0 ? ((p.p.x - a.x) * dx + (p.p.y - a.y) * dy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return {a.x + t * dx, a.y + t * dy};
  }

 private:
  const geo::Polygon3& path3_;
  double perimeter_ = 0.0;
  std::vector<double> lens_;
};

std::int32_t reduced_feed(std::int32_t feed, double factor) {
  double v = static_cast<double>(feed) * factor;
  if (std::isnan(v) || v < 1.0) v = 1.0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::uint64_t profile_step_budget(double perimeter, double step_length) {
  lib::require_positive(step_length, "step_length");
  const double budget = std::floor(perimeter / (step_length / 4.0) + 10.0);
  lib::require_count_at_most(budget, kMaxProfileSteps, "profile step count");
  return budget > 0.0 ? static_cast<std::uint64_t>(budget) : 0;
}

std::vector<Point3> intermediate_vertices(const geo::Polygon3& path3, Point3 from, Point3 to) {
  const std::size_t n = path3.size();
  if (n < 3) return {};
  auto locate = [&](Point3 q) -> std::optional<std::pair<std::size_t, double>> {
    for (std::size_t i = 0; i < n; ++i) {
      const Point3 a = path3[i], b = path3[(i + 1) % n];
      const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z, l2 = dx * dx + dy * dy + dz * dz;
      if (l2 < 1e-12) continue;
      const double t = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy + (q.z - a.z) * dz) / l2, 0.0, 1.0);
      const Point3 c = lerp(a, b, t);
      const double d2 = (q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y) + (q.z - c.z) * (q.z - c.z);
      if (d2 < 1e-10) return std::pair{i, t};
    }
    return std::nullopt;
  };
  const auto a = locate(from), b = locate(to);
  if (!a || !b) return {};
  return vertices_between(path3, a->first, a->second, b->first, b->second);
}

Poses run_profile(part::part::FaceState& face, Tracelet& t, const geo::Polygon& path, const ProfileParams& prm,
                  const State& state, std::uint32_t polygon_index) {
  if (path.size() < 3) throw lib::TolvikError(lib::ErrorKind::DegenerateGeometry, "offset polygon too small");
  geo::Polygon3 path3;
  path3.reserve(path.size());
  for (const Point& p : path) path3.push_back({p.x, p.y, prm.target_z});
  const Contour contour(path3);
  const double perimeter = contour.perimeter();
  // Refused before anything is written: no caller number sets the step count.
  const std::uint64_t budget = profile_step_budget(perimeter, prm.step_length);

  const double heading = P::get_polygon_heading_at(path, path[0].x, path[0].y) + kPi / 2.0;
  const Point3 start = path3[0];
  const double z = prm.target_z;

  auto push_move = [&](double x, double y, double zz) {
    t.ops.move_to(x, y, zz);
    t.position = {x, y, zz};
    t.maybe_flush();
  };
  auto push_line = [&](double x, double y, double zz) {
    t.ops.line_to(x, y, zz);
    t.position = {x, y, zz};
    t.maybe_flush();
  };
  auto record = [&](std::uint8_t kind, std::uint8_t move_kind, Point3 at, Point3 prev, bool progress,
                    std::optional<trace::MetaMap> meta) {
    TraceEventData e;
    e.kind = kind;
    e.move_kind = move_kind;
    e.tool = trace::ToolSnapshot{at.x, at.y, at.z, heading, prev.x, prev.y, prev.z};
    const auto len = static_cast<std::uint32_t>(t.ops.size());
    if (kind == trace::KIND_MOVE) {
      e.progress = trace::ProgressSnapshot{t.step, len, 0};
      ++t.step;
    } else if (progress) {
      e.progress = trace::ProgressSnapshot{0, len, 0};
    }
    e.meta = std::move(meta);
    t.events.push_back(std::move(e));
  };
  constexpr std::uint8_t CUT = 0, TRAVEL = 1;

  // Entry: above the first vertex, the state, then a feed descent: the wall
  // band may hold stock, and a rapid into stock breaks tools.
  push_move(start.x, start.y, prm.safe_z);
  t.ops.apply_state(state);
  push_line(start.x, start.y, z);

  const double s = prm.step_length, r = prm.tool_radius, half = s / 2.0, quarter = half / 2.0;
  double area_threshold = prm.engagement_area_threshold;
  if (!(area_threshold > 0.0)) {
    const double alpha = std::acos(std::clamp(s / (2.0 * r), -1.0, 1.0));
    area_threshold =
        0.85 * (kPi * r * r - 2.0 * r * r * alpha + (s / 2.0) * std::sqrt(std::max(4.0 * r * r - s * s, 0.0)));
  }
  record(trace::KIND_INIT, NO_MOVE_KIND, start, start, true, init_meta(polygon_index));

  auto over_engaged = [&](const Pos& c) {
    if (!(r > 0.0)) return false;
    const double d = cleared_distance(face.cleared.fragments, {c.p.x, c.p.y});
    const double theta = 2.0 * kPi - 2.0 * std::acos(std::clamp(d / r, -1.0, 1.0));
    const double area = (theta - std::sin(theta)) * r * r / 2.0;
    return theta > prm.engagement_angle_threshold || area > area_threshold;
  };

  const bool has_feed = state.feed_rate.has_value();
  const std::int32_t base_feed = state.feed_rate.value_or(0);
  std::int32_t feed = base_feed;
  bool feed_known = has_feed, restore_pending = false, polygon_start = true;
  double distance = 0.0;
  Pos current{0, 0.0, start};

  auto reduce = [&](const Pos& at) {
    if (!feed_known) return;
    const std::int32_t next = reduced_feed(feed, prm.feed_reduction_factor);
    t.ops.set_feed_rate(next);
    record(trace::KIND_MOVE, TRAVEL, at.p, at.p, false, feed_change_meta(feed, next));
    feed = next;
  };

  auto commit = [&] {
    face.cleared.commit_batch_local();
    TOLVIK_PROF("tolvik::ops::part::cleared_area::compact_if_needed");
    face.cleared.compact_if_needed_threshold(face.stock_region, prm.tolerance, 75);
  };
  // Without engagement control no step reads the cleared record, so the walk
  // records its sweep once at the end: one merge instead of one per step,
  // whose cost would grow with the band already recorded.
  const bool deferred = !(prm.stock_to_leave > 0.0);
  std::vector<Point> swept;
  if (deferred) swept.push_back({start.x, start.y});
  auto record_swept = [&] {
    if (swept.size() < 2) return;
    face.cleared.begin_batch();
    for (std::size_t i = 1; i < swept.size(); ++i) face.cleared.expand_batched(swept[i - 1], swept[i], r);
    commit();
    swept.clear();
  };

  for (std::uint64_t step = 0; step < budget; ++step) {
    if (prm.cancel_check && prm.cancel_check()) {
      record_swept();
      push_move(current.p.x, current.p.y, prm.safe_z);
      record(trace::KIND_EXIT, NO_MOVE_KIND, current.p, current.p, false, std::nullopt);
      throw lib::TolvikError(lib::ErrorKind::Cancelled);
    }
    if (restore_pending && has_feed) {
      t.ops.set_feed_rate(base_feed);
      record(trace::KIND_MOVE, TRAVEL, current.p, current.p, false, feed_change_meta(feed_known ? feed : 0, base_feed));
      feed = base_feed;
      feed_known = true;
    }
    Pos cand = contour.walk(current, s);
    std::uint32_t level = 0;
    double advance = s;
    bool hop = false;
    Point descent{0.0, 0.0};
    if (!(prm.stock_to_leave > 0.0) || face.cleared.fragments.empty() || !over_engaged(cand)) {
      restore_pending = false;
    } else {
      restore_pending = feed_known;
      cand = contour.walk(current, half);
      reduce(cand);
      level = 1, advance = half;
      if (over_engaged(cand)) {
        cand = contour.walk(current, quarter);
        reduce(cand);
        level = 2, advance = quarter;
        if (over_engaged(cand)) {
          // Over the spot in the air: up where the tool is, across, and down
          // at the base feed; the walk counts only the quarter step it moved.
          level = 3, hop = true;
          push_move(current.p.x, current.p.y, prm.safe_z);
          push_move(cand.p.x, cand.p.y, prm.safe_z);
          if (has_feed) {
            feed_known = true;
            t.ops.set_feed_rate(base_feed);
            feed = base_feed;
          }
          push_line(cand.p.x, cand.p.y, z);
          descent = {cand.p.x, cand.p.y};
        }
      }
    }
    const Point wall = contour.closest_on_edge(cand);
    const double wall_distance = std::hypot(cand.p.x - wall.x, cand.p.y - wall.y);
    if (wall_distance > prm.tolerance) cand.p = {(cand.p.x + wall.x) / 2.0, (cand.p.y + wall.y) / 2.0, z};
    if (hop) {
      // A hop cuts nothing between its ends, but its feed descent cuts a tool
      // disk; unrecorded, every later step would look over-engaged and hop too.
      face.cleared.begin_batch();
      face.cleared.expand_batched(descent, descent, r);
      commit();
    } else if (deferred) {
      swept.push_back({cand.p.x, cand.p.y});
    } else {
      face.cleared.begin_batch();
      face.cleared.expand_batched({current.p.x, current.p.y}, {cand.p.x, cand.p.y}, r);
      commit();
    }
    distance += advance;
    auto cut_event = [&](const Pos& to) {
      record(trace::KIND_MOVE, CUT, to.p, current.p, false,
             cut_meta(polygon_index, feed_known ? feed : 0, level, polygon_start, distance, perimeter, wall_distance,
                      advance));
    };
    if (distance >= perimeter - half) {
      if (!hop) {
        const Pos home{0, 0.0, start};
        for (const Point3& v : contour.between(current, home)) push_line(v.x, v.y, z);
        push_line(start.x, start.y, z);
        cut_event(home);
      }
      break;
    }
    if (hop) {
      current = cand;
      continue;
    }
    for (const Point3& v : contour.between(current, cand)) push_line(v.x, v.y, z);
    push_line(cand.p.x, cand.p.y, z);
    cut_event(cand);
    polygon_start = false;
    current = cand;
  }

  record_swept();
  push_move(start.x, start.y, prm.safe_z);
  record(trace::KIND_EXIT, NO_MOVE_KIND, start, start, false, std::nullopt);
  const ToolPose pose{start, heading};
  return {pose, pose};
}

}  // namespace tolvik::ops::assembly::profile
