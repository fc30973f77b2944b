#include "ops/assembly/profile/engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/profile/trace_helpers.hpp"
#include "ops/assembly/short_moves.hpp"

namespace tolvik::ops::assembly::profile {

namespace polygon = geo::shape::polygon;
using geo::Point;
using geo::Point3;

namespace {

constexpr double kPi = std::numbers::pi;
// Edges and walked lengths below this are none; parameters within it of an end are at the vertex.
constexpr double kTiny = 1e-12;
// Edge parameters within this of an end belong to the vertex in the corner listing.
constexpr double kParamSlack = 1e-9;
constexpr double kEndParam = 0.999999999;
// Squared distance within which a point lies on the path.
constexpr double kOnPath2 = 1e-10;

Point3 lerp(Point3 a, Point3 b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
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
  if (ta > kEndParam) {
    a = (a + 1) % n;
    ta = 0.0;
  }
  if (a != b) {
    for (std::size_t i = (a + 1) % n, k = 0; i != b && k < n; i = (i + 1) % n, ++k) out.push_back(path3[i]);
    if (tb > kParamSlack) out.push_back(path3[b]);
    return out;
  }
  if (tb > ta + kParamSlack) return out;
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
  // edges shorter than kTiny are passed over.
  Pos walk(const Pos& from, double d) const {
    const std::size_t n = path3_.size();
    if (!(perimeter_ >= kTiny)) return from;
    double f = std::fmod(d, perimeter_);
    const std::size_t e = from.edge;
    const double len = lens_[e];
    if (len >= kTiny && f <= (1.0 - from.t) * len + kTiny) {
      const double t = std::min(from.t + f / len, 1.0);
      return {e, t, lerp(path3_[e], path3_[(e + 1) % n], t)};
    }
    f -= (1.0 - from.t) * len;
    std::size_t c = (e + 1) % n;
    for (std::size_t k = 0; k < n; ++k, c = (c + 1) % n) {
      if (lens_[c] < kTiny) continue;
      if (f <= lens_[c]) {
        const double t = std::max(f / lens_[c], 0.0);
        return {c, t, lerp(path3_[c], path3_[(c + 1) % n], t)};
      }
      f -= lens_[c];
      if (f <= kTiny) return {c, 1.0, path3_[(c + 1) % n]};
    }
    return {e, 1.0, path3_[(e + 1) % n]};
  }

  // The location the corner listing would find for p: a point at a vertex
  // belongs to the earlier of its two edges in stored order.
  std::pair<std::size_t, double> located(const Pos& p) const {
    const std::size_t n = path3_.size();
    if (p.t >= 1.0 - kTiny && p.edge == n - 1 && lens_[0] >= kTiny) return {0, 0.0};
    if (p.t <= kTiny && p.edge > 0 && lens_[p.edge - 1] >= kTiny) return {p.edge - 1, 1.0};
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

// Its rings nest: the band of a wall walk is a ring with a hole, and what a
// later walk clears inside that hole is a ring inside the hole ring. The side
// is told by the winding count, so such an inner ring reads as cleared.
double cleared_distance(const geo::Polygons& fragments, Point p) {
  int winding = 0;
  for (const geo::Polygon& ring : fragments)
    if (ring.size() >= 3 && polygon::is_point_in_polygon(ring, p.x, p.y))
      winding += polygon::get_polygon_signed_area(ring) > 0.0 ? 1 : -1;
  const auto best = polygon::get_polygons_closest_point(fragments, p.x, p.y);
  const double d = best ? std::sqrt(best->second.distance_squared) : std::numeric_limits<double>::max();
  return winding > 0 ? -d : d;
}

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
      if (l2 < kTiny) continue;
      const double t = std::clamp(((q.x - a.x) * dx + (q.y - a.y) * dy + (q.z - a.z) * dz) / l2, 0.0, 1.0);
      const Point3 c = lerp(a, b, t);
      const double d2 = (q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y) + (q.z - c.z) * (q.z - c.z);
      if (d2 < kOnPath2) return std::pair{i, t};
    }
    return std::nullopt;
  };
  const auto a = locate(from), b = locate(to);
  if (!a || !b) return {};
  return vertices_between(path3, a->first, a->second, b->first, b->second);
}

namespace {

// The motions and trace events of one walk, kept apart from its stepping.
class WalkRecorder {
 public:
  // `free_left`: the side of the walk on which the tool may cut across a corner.
  WalkRecorder(Tracelet& t, double heading, bool free_left) : t_(t), heading_(heading), free_left_(free_left) {}

  void move(double x, double y, double z) {
    flush();
    t_.ops.move_to(x, y, z);
    written(x, y, z);
  }
  void line(double x, double y, double z) {
    flush();
    write_line({x, y, z});
  }
  void set_feed(std::int32_t feed) {
    flush();
    t_.ops.set_feed_rate(feed);
  }
  void apply_state(const State& state) {
    flush();
    t_.ops.apply_state(state);
  }

  // A cut along the contour, written once the next one shows whether it is
  // needed: a point nearer the last written one or the next than the path tolerance is
  // dropped where the move past it stays within the merge deviation of it
  // and of the points dropped before it, and passes them on the free side
  // (or within a ten-thousandth of a millimetre of them on the wall's side). A contour divided finely (the
  // outlines of letters) would otherwise be walked in moves far shorter than
  // the tolerance, which starve a controller's look-ahead.
  void cut_line(Point3 p) {
    if (!pending_) {
      pending_ = p;
      return;
    }
    const Point3 q = *pending_;
    dropped_.push_back(q);
    const double min2 = kMinMoveLength * kMinMoveLength;
    if ((distance2(q, last_) < min2 || distance2(p, q) < min2) && dropped_.size() < kMaxDropped && chord_holds(p)) {
      pending_ = p;
      return;
    }
    dropped_.clear();
    write_line(q);
    pending_ = p;
  }

  // The held cut, written.
  void flush() {
    if (!pending_) return;
    const Point3 q = *pending_;
    pending_.reset();
    dropped_.clear();
    write_line(q);
  }

  // A move event counts a step; `progress` gives other events a progress record too.
  void event(std::uint8_t kind, std::uint8_t move_kind, Point3 at, Point3 prev, bool progress,
             std::optional<trace::MetaMap> meta) {
    TraceEventData e;
    e.kind = kind;
    e.move_kind = move_kind;
    e.tool = trace::ToolSnapshot{at.x, at.y, at.z, heading_, prev.x, prev.y, prev.z};
    const auto len = static_cast<std::uint32_t>(t_.ops.size());
    if (kind == trace::KIND_MOVE) {
      e.progress = trace::ProgressSnapshot{t_.step, len, 0};
      ++t_.step;
    } else if (progress) {
      e.progress = trace::ProgressSnapshot{0, len, 0};
    }
    e.meta = std::move(meta);
    t_.events.push_back(std::move(e));
  }
  void init(Point3 at, std::uint32_t polygon_index) {
    event(trace::KIND_INIT, NO_MOVE_KIND, at, at, true, init_meta(polygon_index));
  }
  void exit(Point3 at) {
    flush();
    event(trace::KIND_EXIT, NO_MOVE_KIND, at, at, false, std::nullopt);
  }
  void feed_change(Point3 at, std::int32_t from, std::int32_t to) {
    event(trace::KIND_MOVE, kTravel, at, at, false, feed_change_meta(from, to));
  }
  void cut(Point3 to, Point3 from, trace::MetaMap meta) {
    event(trace::KIND_MOVE, kCut, to, from, false, std::move(meta));
  }

 private:
  static constexpr std::uint8_t kCut = 0, kTravel = 1;
  // The most points one written cut may pass over, which bounds the check of each.
  static constexpr std::size_t kMaxDropped = 256;
  // How far a dropped point may lie on the free side of the move past it, so
  // that the move comes nearer the wall: two thousandths of a millimetre. A
  // ten-thousandth of a millimetre kept every move round a curve of the tool
  // path tighter than 3 mm in moves shorter than the path tolerance (a small
  // tool round the counters and strokes of a script letter); a corner is
  // still kept, its dropped point lying far more off the chord.
  static constexpr double kOnChord = 0.002;

  static double distance2(Point3 a, Point3 b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
  }
  // Whether every dropped point lies within the merge deviation of the move
  // from the last written point to p, and hardly on its free side.
  bool chord_holds(Point3 p) const {
    const double dx = p.x - last_.x, dy = p.y - last_.y, dz = p.z - last_.z;
    const double l2 = dx * dx + dy * dy + dz * dz;
    const double l = std::hypot(dx, dy);
    for (const Point3& q : dropped_) {
      const double left = l > 0.0 ? (dx * (q.y - last_.y) - dy * (q.x - last_.x)) / l : 0.0;
      if ((free_left_ ? left : -left) > kOnChord) return false;
      const double t = l2 > 0.0 ? std::clamp(((q.x - last_.x) * dx + (q.y - last_.y) * dy + (q.z - last_.z) * dz) / l2, 0.0, 1.0) : 0.0;
      if (distance2(q, {last_.x + t * dx, last_.y + t * dy, last_.z + t * dz}) > kMaxMoveDeviation * kMaxMoveDeviation)
        return false;
    }
    return true;
  }
  void write_line(Point3 p) {
    t_.ops.line_to(p.x, p.y, p.z);
    written(p.x, p.y, p.z);
  }
  void written(double x, double y, double z) {
    t_.position = {x, y, z};
    last_ = {x, y, z};
    t_.maybe_flush();
  }

  Tracelet& t_;
  double heading_;
  bool free_left_;
  Point3 last_{0.0, 0.0, 0.0};
  std::optional<Point3> pending_;
  std::vector<Point3> dropped_;
};

// Share of the full-slot area a step may cut before it is shortened, when no area threshold is given.
constexpr double kAutoAreaShare = 0.85;
// Fragment count above which the cleared record is compacted after a commit.
constexpr std::size_t kCompactAbove = 75;
// Engagement levels: full step, half, quarter, and a quarter step that is
// still over-engaged. That one is cut at the reduced feed: a hop over the spot
// through the air would go down at feed onto the stock beside it, a plunge,
// while a continuing cut removes no more than a full slot.
constexpr std::uint32_t kLevelHalf = 1, kLevelQuarter = 2, kLevelThrough = 3;

// One step's outcome: where it ends, how far it counts, and how it got there.
struct Step {
  Pos to;
  double advance = 0.0;
  std::uint32_t level = 0;
  double wall_distance = 0.0;
};

// One walk of the tool centre once round a contour at cutting depth. With
// stock left, steps into too much engagement are halved and quartered, at a
// reduced feed that the next full step restores.
class ProfileWalk {
 public:
  ProfileWalk(part::part::FaceState& face, Tracelet& t, const geo::Polygon& path, const ProfileParams& prm,
              const State& state, std::uint32_t polygon_index, const WalkSetup& entry)
      : face_(face),
        prm_(prm),
        state_(state),
        polygon_index_(polygon_index),
        path3_(lifted(path, prm.target_z)),
        contour_(path3_),
        perimeter_(contour_.perimeter()),
        // Refused before anything is written: no caller number sets the step count.
        budget_(profile_step_budget(perimeter_, prm.step_length)),
        heading_(polygon::get_polygon_heading_at(path, path[0].x, path[0].y) + kPi / 2.0),
        out_(t, heading_, entry.free_inside == (polygon::get_polygon_signed_area(path) > 0.0)),
        start_(path3_[0]),
        down_(entry.lead_in ? Point3{entry.lead_in->x, entry.lead_in->y, prm.target_z} : start_),
        ramp_(entry.ramp && !entry.lead_in && std::min(kProfileStockTop, prm.safe_z) > prm.target_z),
        current_{0, 0.0, start_},
        engaged_(prm.stock_to_leave > 0.0),
        has_feed_(state.feed_rate.has_value()),
        base_feed_(state.feed_rate.value_or(0)),
        feed_(base_feed_),
        feed_known_(has_feed_) {}

  Poses run() {
    enter();
    for (std::uint64_t step = 0; step < budget_; ++step) {
      if (prm_.cancel_check && prm_.cancel_check()) stop_cancelled();
      restore_feed();
      Step st = choose_step();
      snap_to_wall(st);
      record_cut_area(st);
      distance_ += st.advance;
      if (distance_ >= perimeter_ - half()) {
        close_loop(st);
        current_ = Pos{0, 0.0, start_};
        break;
      }
      cut_to(st);
      current_ = st.to;
    }
    record_swept();
    // Straight up from where the tool stands, then over the start: a rapid
    // that rises across the walk may clip what it left standing.
    if (current_.p.x != start_.x || current_.p.y != start_.y) out_.move(current_.p.x, current_.p.y, prm_.safe_z);
    out_.move(start_.x, start_.y, prm_.safe_z);
    out_.exit(start_);
    return {ToolPose{down_, heading_}, ToolPose{start_, heading_}};
  }

 private:
  static geo::Polygon3 lifted(const geo::Polygon& path, double z) {
    geo::Polygon3 path3;
    path3.reserve(path.size());
    for (const Point& p : path) path3.push_back({p.x, p.y, z});
    return path3;
  }

  double z() const { return prm_.target_z; }
  double r() const { return prm_.tool_radius; }
  double half() const { return prm_.step_length / 2.0; }
  double quarter() const { return half() / 2.0; }

  // Above the first vertex (or the lead-in point, or the ramp's top), the
  // state, then a feed descent: the wall band may hold stock, and a rapid
  // into stock breaks tools. From a lead-in point a straight cut reaches the
  // contour; a ramp goes down the contour to its start.
  void enter() {
    std::vector<Point3> ramp = ramp_ ? ramp_points() : std::vector<Point3>{};
    const Point3 top = ramp.empty() ? down_ : ramp.front();
    out_.move(top.x, top.y, prm_.safe_z);
    out_.apply_state(state_);
    out_.line(top.x, top.y, ramp.empty() ? z() : top.z);
    std::vector<Point> lead{{top.x, top.y}};
    for (std::size_t i = 1; i < ramp.size(); ++i) {
      out_.cut_line(ramp[i]);
      lead.push_back({ramp[i].x, ramp[i].y});
    }
    if (ramp.empty() && (down_.x != start_.x || down_.y != start_.y)) {
      out_.cut_line(start_);
      lead.push_back({start_.x, start_.y});
    }
    area_threshold_ = automatic_area_threshold();
    out_.init(start_, polygon_index_);
    // Without engagement control no step reads the cleared record, so the walk
    // records its sweep once at the end: one merge instead of one per step,
    // whose cost would grow with the band already recorded.
    // A ramp of several laps passes the same contour again and again: its last
    // lap sweeps all the earlier ones swept, and a union of every lap's
    // overlapping sweeps grows with the square of their count.
    if (ramp.size() > 1) lead = last_lap(std::move(lead));
    if (!engaged_) {
      swept_ = std::move(lead);
    } else if (lead.size() > 1) {
      face_.cleared.begin_batch();
      for (std::size_t i = 1; i < lead.size(); ++i) face_.cleared.expand_batched(lead[i - 1], lead[i], r());
      commit();
    }
  }

  // The tail of a path that is one contour's perimeter long (all of it when shorter).
  std::vector<Point> last_lap(std::vector<Point> path) const {
    double walked = 0.0;
    for (std::size_t i = path.size(); i-- > 1;) {
      walked += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
      if (walked >= perimeter_) {
        path.erase(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i - 1));
        break;
      }
    }
    return path;
  }

  // The ramp down the contour to its start: it begins as far before the start
  // as the descent at the ramp angle needs (once round or more on a short
  // contour) and passes every vertex on the way, falling evenly with the
  // distance walked.
  std::vector<Point3> ramp_points() const {
    const double top = std::min(kProfileStockTop, prm_.safe_z);
    const double length = (top - z()) / std::tan(kProfileRampAngleDeg * kPi / 180.0);
    if (!(perimeter_ >= kTiny) || !(length > 0.0) || !std::isfinite(length)) return {};
    const double laps = std::floor(length / perimeter_);
    lib::require_count_at_most(laps * static_cast<double>(path3_.size()), kMaxProfileSteps, "profile ramp point count");
    const double lead = length - laps * perimeter_;
    Pos at = contour_.walk(current_, perimeter_ - lead);
    std::vector<Point3> pts{{at.p.x, at.p.y, top}};
    double walked = 0.0;
    const double slack = 1e-9 * std::max(1.0, length);
    const auto height = [&](double d) { return top + (z() - top) * std::min(d / length, 1.0); };
    // Corner by corner: each move ends at the next vertex, or at the start.
    while (walked < length - slack) {
      const Point3 b = path3_[(at.edge + 1) % path3_.size()];
      const double to_vertex = std::hypot(b.x - at.p.x, b.y - at.p.y);
      const double left = length - walked;
      if (to_vertex >= left - slack) {
        pts.push_back({start_.x, start_.y, z()});
        break;
      }
      walked += to_vertex;
      at = {(at.edge + 1) % path3_.size(), 0.0, b};
      if (to_vertex > kTiny) pts.push_back({b.x, b.y, height(walked)});
    }
    if (pts.size() < 2 || pts.back().x != start_.x || pts.back().y != start_.y || pts.back().z != z())
      pts.push_back({start_.x, start_.y, z()});
    return pts;
  }

  double automatic_area_threshold() const {
    const double s = prm_.step_length;
    if (prm_.engagement_area_threshold > 0.0) return prm_.engagement_area_threshold;
    const double alpha = std::acos(std::clamp(s / (2.0 * r()), -1.0, 1.0));
    return kAutoAreaShare * (kPi * r() * r() - 2.0 * r() * r() * alpha +
                             (s / 2.0) * std::sqrt(std::max(4.0 * r() * r() - s * s, 0.0)));
  }

  [[noreturn]] void stop_cancelled() {
    record_swept();
    out_.move(current_.p.x, current_.p.y, prm_.safe_z);
    out_.exit(current_.p);
    throw lib::TolvikError(lib::ErrorKind::Cancelled);
  }

  // The step after a shortened one runs at the base feed again.
  void restore_feed() {
    if (!(restore_pending_ && has_feed_)) return;
    out_.set_feed(base_feed_);
    out_.feed_change(current_.p, feed_known_ ? feed_ : 0, base_feed_);
    feed_ = base_feed_;
    feed_known_ = true;
  }

  bool over_engaged(const Pos& c) const {
    if (!(r() > 0.0)) return false;
    const double d = cleared_distance(face_.cleared.fragments, Point{c.p.x, c.p.y});
    const double theta = 2.0 * kPi - 2.0 * std::acos(std::clamp(d / r(), -1.0, 1.0));
    const double area = (theta - std::sin(theta)) * r() * r() / 2.0;
    return theta > prm_.engagement_angle_threshold || area > area_threshold_;
  }

  void reduce_feed(const Pos& at) {
    if (!feed_known_) return;
    const std::int32_t next = reduced_feed(feed_, prm_.feed_reduction_factor);
    out_.set_feed(next);
    out_.feed_change(at.p, feed_, next);
    feed_ = next;
  }

  // A full step, or under engagement control a shorter one where the full
  // step would bite too deep.
  Step choose_step() {
    Step st{contour_.walk(current_, prm_.step_length), prm_.step_length};
    if (!engaged_ || face_.cleared.fragments.empty() || !over_engaged(st.to)) {
      restore_pending_ = false;
      return st;
    }
    restore_pending_ = feed_known_;
    st = {contour_.walk(current_, half()), half(), kLevelHalf};
    reduce_feed(st.to);
    if (!over_engaged(st.to)) return st;
    st = {contour_.walk(current_, quarter()), quarter(), kLevelQuarter};
    reduce_feed(st.to);
    if (!over_engaged(st.to)) return st;
    st.level = kLevelThrough;
    return st;
  }

  // A point further from its edge than the tolerance moves halfway back to it.
  void snap_to_wall(Step& st) const {
    const Point wall = contour_.closest_on_edge(st.to);
    st.wall_distance = std::hypot(st.to.p.x - wall.x, st.to.p.y - wall.y);
    if (st.wall_distance > prm_.tolerance) st.to.p = {(st.to.p.x + wall.x) / 2.0, (st.to.p.y + wall.y) / 2.0, z()};
  }

  void commit() {
    face_.cleared.commit_batch_local();
    TOLVIK_PROF("tolvik::ops::part::cleared_area::compact_if_needed");
    face_.cleared.compact_if_needed_threshold(face_.stock_region, prm_.tolerance, kCompactAbove);
  }

  void record_cut_area(const Step& st) {
    if (!engaged_) {
      swept_.push_back({st.to.p.x, st.to.p.y});
    } else {
      face_.cleared.begin_batch();
      face_.cleared.expand_batched({current_.p.x, current_.p.y}, {st.to.p.x, st.to.p.y}, r());
      commit();
    }
  }

  void record_swept() {
    if (swept_.size() < 2) return;
    face_.cleared.begin_batch();
    for (std::size_t i = 1; i < swept_.size(); ++i) face_.cleared.expand_batched(swept_[i - 1], swept_[i], r());
    commit();
    swept_.clear();
  }

  // Through the contour's vertices up to `to`, then the cut event.
  void cut_along(const Pos& to, const Step& st) {
    for (const Point3& v : contour_.between(current_, to)) out_.cut_line({v.x, v.y, z()});
    out_.cut_line({to.p.x, to.p.y, z()});
    out_.cut(to.p, current_.p,
             cut_meta(polygon_index_, feed_known_ ? feed_ : 0, st.level, polygon_start_, distance_, perimeter_,
                      st.wall_distance, st.advance));
  }

  // Within half a step of the start: the last cut ends on it.
  void close_loop(const Step& st) { cut_along({0, 0.0, start_}, st); }

  void cut_to(const Step& st) {
    cut_along(st.to, st);
    polygon_start_ = false;
  }

  part::part::FaceState& face_;
  const ProfileParams& prm_;
  const State& state_;
  const std::uint32_t polygon_index_;
  const geo::Polygon3 path3_;
  const Contour contour_;
  const double perimeter_;
  const std::uint64_t budget_;
  const double heading_;
  WalkRecorder out_;
  const Point3 start_;
  const Point3 down_;
  const bool ramp_;
  Pos current_;
  const bool engaged_;
  const bool has_feed_;
  const std::int32_t base_feed_;
  std::int32_t feed_;
  bool feed_known_;
  bool restore_pending_ = false;
  bool polygon_start_ = true;
  double distance_ = 0.0;
  double area_threshold_ = 0.0;
  std::vector<Point> swept_;
};

}  // namespace

Poses run_profile(part::part::FaceState& face, Tracelet& t, const geo::Polygon& path, const ProfileParams& prm,
                  const State& state, std::uint32_t polygon_index, const WalkSetup& entry) {
  if (path.size() < 3) throw lib::TolvikError(lib::ErrorKind::DegenerateGeometry, "offset polygon too small");
  return ProfileWalk(face, t, path, prm, state, polygon_index, entry).run();
}

}  // namespace tolvik::ops::assembly::profile
