/*
 * Estimates how long a command list takes by replaying it in order through one SimState, which
 * carries position and rates from command to command. command_duration does the work for a single
 * command; the total, per-command and cumulative estimates are loops around it. The cumulative
 * times are cached on the Ops under a mutex, and the lookups by index and by time go through
 * ensure_time_index, which rebuilds them when the parameters or the command count differ or the
 * cache is marked dirty.
 */
#include "ops/container/time.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/shape/bezier.hpp"

namespace tolvik::ops::container {

namespace {

double arc_length(geo::Point p, const cmd::ArcTo& a) {
  geo::Point c{p.x + a.arc->i, p.y + a.arc->j};
  double r = std::hypot(p.x - c.x, p.y - c.y);
  if (r < 1e-9) return 0.0;
  // The angle difference may have the wrong sign for the arc's direction, so a full turn is added
  // or taken off. From (1,0) to (0,-1) about the origin it is -π/2: clockwise keeps that,
  // counter-clockwise becomes 3π/2.
  double sweep = std::atan2(a.end.y - c.y, a.end.x - c.x) - std::atan2(p.y - c.y, p.x - c.x);
  constexpr double two_pi = 2.0 * std::numbers::pi;
  // Start and end at the same angle mean a full circle, not an empty arc.
  if (std::abs(sweep) < 1e-9)
    sweep = a.arc->clockwise ? -two_pi : two_pi;
  else if (a.arc->clockwise && sweep > 1e-9)
    sweep -= two_pi;
  else if (!a.arc->clockwise && sweep < -1e-9)
    sweep += two_pi;
  return r * std::abs(sweep);
}

double move_length(const OpNode& node, geo::Point p) {
  namespace bz = geo::shape::bezier;
  const OpCategory& c = node.category;
  // Needs a node that has an end point; command_duration returns for markers and state commands
  // before calling this.
  const Point3& e = *node.end();
  if (auto* a = std::get_if<cmd::ArcTo>(&c)) return arc_length(p, *a);
  if (auto* b = std::get_if<cmd::BezierTo>(&c))
    return bz::get_bezier_length(p, {b->controls->control1.x, b->controls->control1.y},
                                 {b->controls->control2.x, b->controls->control2.y}, {e.x, e.y});
  if (auto* q = std::get_if<cmd::QuadraticBezierTo>(&c)) {
    // Raises the quadratic to the cubic of identical shape, so one length routine serves both. On
    // one axis, 0, 3, 3 becomes 0, 2, 3, 3.
    geo::Point c1{(p.x + 2.0 * q->control.x) / 3.0, (p.y + 2.0 * q->control.y) / 3.0};
    geo::Point c2{(2.0 * q->control.x + e.x) / 3.0, (2.0 * q->control.y + e.y) / 3.0};
    return bz::get_bezier_length(p, c1, c2, {e.x, e.y});
  }
  return std::hypot(e.x - p.x, e.y - p.y);
}

}  // namespace

double command_duration(const OpNode& node, SimState& sim, double acceleration) {
  if (node.is_marker()) return 0.0;
  if (node.is_state()) {
    const OpCategory& c = node.category;
    if (auto* f = std::get_if<cmd::SetFeedRate>(&c)) sim.feed_rate = static_cast<double>(f->rate);
    else if (auto* r = std::get_if<cmd::SetRapidRate>(&c)) sim.rapid_rate = static_cast<double>(r->rate);
    else if (auto* d = std::get_if<cmd::Dwell>(&c)) return d->ms / 1000.0;
    return 0.0;
  }
  double length = move_length(node, {sim.position.x, sim.position.y});
  // Updated before the zero-length return, so a move in Z alone takes no time but still carries
  // its height forward.
  sim.position = *node.end();
  if (length < 1e-9) return 0.0;
  bool travel = std::holds_alternative<cmd::MoveTo>(node.category);
  // Rates are per minute, while acceleration and the result are in seconds.
  double v = (travel ? sim.rapid_rate : sim.feed_rate) / 60.0;
  double a = acceleration;
  if (a > 0.0) {
    // Distance spent speeding up and braking together, v²/2a each. At 3000 mm/min (50 mm/s) and
    // 1000 mm/s² it is 2.5 mm: a 10 mm move takes 0.1 + 7.5/50 = 0.25 s, while a 1 mm move never
    // reaches full speed and takes about 0.063 s.
    double ramp = v * v / a;
    if (length < ramp) return 2.0 * std::sqrt(length / a);
    return 2.0 * v / a + (length - ramp) / v;
  }
  return length / v;
}

std::vector<double> compute_cumulative_time_index(const Ops& ops, const TimeParams& p) {
  std::vector<double> out;
  out.reserve(ops.size());
  SimState sim = SimState::start(p);
  double total = 0.0;
  for (const OpNode& n : ops.cmds()) {
    total += command_duration(n, sim, p.acceleration);
    out.push_back(total);
  }
  return out;
}

double Ops::estimate_time(const TimeParams& p) const {
  SimState sim = SimState::start(p);
  double total = 0.0;
  for (const OpNode& n : cmds()) total += command_duration(n, sim, p.acceleration);
  return total;
}

std::vector<double> Ops::estimate_command_times(const TimeParams& p) const {
  std::vector<double> out;
  out.reserve(size());
  SimState sim = SimState::start(p);
  for (const OpNode& n : cmds()) out.push_back(command_duration(n, sim, p.acceleration));
  return out;
}

LockedTimeCache Ops::ensure_time_index(const TimeParams& p) const {
  std::unique_lock<std::mutex> lock(time_mutex_);
  TimeCache& c = time_cache_;
  const std::array<double, 3> want{p.default_feed_rate, p.default_rapid_rate, p.acceleration};
  // The parameters are compared exactly, so any change of rate or acceleration rebuilds the index.
  bool hit = !c.dirty && c.params && (*c.params)[0] == want[0] && (*c.params)[1] == want[1] &&
             (*c.params)[2] == want[2] && c.index.size() == size();
  if (!hit) {
    c.index = compute_cumulative_time_index(*this, p);
    c.total = c.index.empty() ? 0.0 : c.index.back();
    c.dirty = false;
    c.params = want;
  }
  // The lock moves into the result along with the reference, so the cache stays guarded for as
  // long as the caller holds it.
  return LockedTimeCache{std::move(lock), c};
}

std::vector<double> Ops::build_cumulative_time_index(const TimeParams& p) const {
  auto locked = ensure_time_index(p);
  return locked.cache.index;
}

double Ops::get_cumulative_time_at(std::size_t index, const TimeParams& p) const {
  auto locked = ensure_time_index(p);
  const auto& idx = locked.cache.index;
  if (idx.empty()) return 0.0;
  // An index past the end yields the total time.
  return index < idx.size() ? idx[index] : idx.back();
}

std::size_t Ops::find_index_at_time(double t, const TimeParams& p) const {
  if (empty()) return 0;
  auto locked = ensure_time_index(p);
  const auto& idx = locked.cache.index;
  if (idx.empty()) return 0;
  // Counts the commands finished by time t, which needs totals that never decrease; the result is
  // the last of them. With totals 1, 1, 3, a t of 1 or 2 gives index 1, and a t of 0.5 gives 0.
  auto it = std::partition_point(idx.begin(), idx.end(), [t](double v) { return v <= t; });
  auto count = static_cast<std::size_t>(it - idx.begin());
  if (count == 0) return 0;
  return std::min(count - 1, idx.size() - 1);
}

}  // namespace tolvik::ops::container
