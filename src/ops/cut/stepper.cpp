#include "ops/cut/stepper.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/cut/interp.hpp"

namespace tolvik::ops::cut::stepper {

using interp::Interpolation;
using interp::point_in_valid_area;
using interp::ValidArea;

namespace {

// The search tries at most this many steering angles.
constexpr int kMaxIters = 20;
// Trials that repeat a bracketed position this many times in a row end the search.
constexpr int kSkipLimit = 4;
// The first iteration from which every trial angle is interpolated (0 tries
// the prediction, 1 the lower bound, 2 the upper bound or an interpolation).
constexpr int kInterpolatingFrom = 3;
// The first iteration at which a search that only found wrong-side cuts ends.
constexpr int kWrongSideCheckFrom = 2;

// Limits of a trial's cut, as fractions of the full-slot crescent M or of the
// target step area T, and the convergence tolerance of the per-distance error.
constexpr double kHardUpperShare = 0.95;  // of M
constexpr double kSoftUpperShare = 0.85;  // of M
constexpr double kLowShare = 0.3;         // of T
constexpr double kWrongSideShare = 0.5;   // of T
constexpr double kToleranceShare = 0.01;  // of the target per distance
// The clearing loop's own steps settle for this share: a per cent more or
// less engagement is not worth another area query per step.
constexpr double kRunToleranceShare = 0.02;

// A trial cutting more than this (mm²) is engaged.
constexpr double kEngagedArea = 1e-12;
// A trial cutting more than this (mm²) with less than kGoodSideCut of it on the
// wrong side shows that the right side can be cut.
constexpr double kGoodSideArea = 1e-9;
constexpr double kGoodSideCut = 0.5;
// Weight of the steering angle in a trial's score, per unit of target cut per
// distance: of two equally good trials the straighter one wins.
constexpr double kAngleCost = 0.005;
// An interpolated angle closer than this to the previous trial's no longer moves.
constexpr double kStuckAngle = 1e-9;

// A weak best trial steering further than this from the heading runs the
// fallback sweep even when one more step straight on would cut well.
constexpr double kLookAheadAngle = std::numbers::pi / 2.0;
// Straight-on probes per fallback candidate.
constexpr int kFallbackProbes = 5;
// The fallback candidates at half the largest deflection, either side.
constexpr double kFallbackHalf = 0.5;

// Below this many valid-area vertices the whole-ring test is cheaper than
// preparing the area for one step.
constexpr std::size_t kPrepareVertices = 64;

const ValidArea* matching(const StepperOptions& o) {
  const auto& p = o.prepared_valid_area;
  return p && p->source() == &o.valid_area ? p.get() : nullptr;
}

// The options' prepared valid area, or one prepared into `local` when the
// area is large enough to repay it.
const ValidArea* prepared(const StepperOptions& o, std::optional<ValidArea>& local) {
  if (const ValidArea* va = matching(o)) return va;
  std::size_t vertices = 0;
  for (const auto& ring : o.valid_area) vertices += ring.size();
  return vertices > kPrepareVertices ? &local.emplace(o.valid_area) : nullptr;
}

enum class EndReason { SkipLimit, Converged, MaxIters, LostEngagement, InterpStuck, WrongSideOnly };

struct Trial {
  Point p;
  Point dir;
  double angle = 0.0;
  double total = 0.0;
  double left = 0.0;
};

// The area of the disk at the end of a straight step that the disk at its
// start does not cover.
double full_slot_crescent(double r, double s) {
  const double pi = std::numbers::pi;
  return pi * r * r - 2.0 * r * r * std::acos(std::clamp(s / (2.0 * r), -1.0, 1.0)) +
         (s / 2.0) * std::sqrt(std::max(0.0, 4.0 * r * r - s * s));
}

Point unit(double angle) { return {std::cos(angle), std::sin(angle)}; }

// The part of a cut on the side the cutting direction should not cut.
double wrong_side(double dir_sign, double total, double left) {
  if (dir_sign < 0.0) return left;
  if (dir_sign > 0.0) return total - left;
  return 0.0;
}

// The step's limits, derived once from its options.
struct Limits {
  double low, hard, soft, wrong_side, tolerance;

  Limits(const StepperOptions& o, double step_length, double target_pd, double tolerance_share) {
    const double target = target_pd * step_length;
    const double m = full_slot_crescent(o.radius, step_length);
    hard = kHardUpperShare * m;
    soft = kSoftUpperShare * m;
    low = kLowShare * target;
    wrong_side = kWrongSideShare * target;
    tolerance = tolerance_share * target_pd;
  }

  bool in_band(double total) const { return low <= total && total <= hard; }
};

// The secant search moves the angle at most this far (radians) from its last
// trial in one iteration: far from the root the error is not linear in it.
constexpr double kSecantMaxMove = 0.5;
// A secant slope flatter than this share of the estimated slope carries no
// direction; the estimate steps instead.
constexpr double kFlatSlopeShare = 0.05;

// A longer step is taken only when the pieces of base length at its ends cut
// within this share of the target per distance: what the solve balances over
// the whole step then holds along it too.
constexpr double kStrideEndShare = 0.06;
// Growth of the step after a steady one, and the longest step in base
// lengths and tool radii.
constexpr double kStrideGrowth = 2.0;
constexpr double kStrideLongestSteps = 4.0;
constexpr double kStrideLongestRadii = 1.0;
// A step grows only while the arc it steers along stays within this share of
// the tool radius of its chord at the next length: sagitta ~ length x angle / 8.
// (0.01 mm under a 6 mm tool.) A fixed length let a small tool's steps grow
// on arcs that bent by a large share of its engagement, and the long steps
// then failed where the path curved.
constexpr double kStrideSagittaRadii = 0.01 / 3.0;

// The angle an iteration tries, before the deflection clamp.
struct Proposal {
  double angle;
  bool interpolated;
};

// One call of `step`: the search over steering angles, the status decision on
// its best trial and, for a weak best trial, the fallback sweep.
class Stepper {
 public:
  Stepper(const ClearedArea& cleared, const StepperOptions& opts, const ValidArea* area, Point pos, double heading,
          double predicted_angle, StepUse use, double step_length, double target_pd, bool secant,
          const geo::shape::polygon::SignedBoundaryDistance* distance = nullptr)
      : cleared_(cleared),
        o_(opts),
        area_(area),
        pos_(pos),
        heading_(heading),
        predicted_angle_(predicted_angle),
        use_(use),
        s_(step_length),
        r_(opts.radius),
        target_(target_pd),
        limits_(opts, step_length, target_pd,
                secant && use == StepUse::Step ? kRunToleranceShare : kToleranceShare),
        secant_(secant && opts.dir_sign != 0.0),
        bias_(opts.dir_sign != 0.0),
        distance_(distance),
        best_{pos, unit(heading), 0.0, 0.0, 0.0} {
    bracket_.min_bound = opts.angle_min;
    bracket_.max_bound = opts.angle_max;
  }

  StepResult run() {
    StepResult out;
    {
      TOLVIK_PROF("tolvik::ops::cut::stepper::step_inner");
      out.iters = static_cast<std::uint64_t>(search() + 1);
      chosen_ = best_;
      out.status = decide();
    }
    out.next = chosen_.p;
    out.heading = std::atan2(chosen_.dir.y, chosen_.dir.x);
    out.cut_area = best_.total;
    out.iteration_angle = chosen_.angle;
    return out;
  }

  // The search met the tolerance and its best trial is the pose.
  bool converged() const { return reason_ == EndReason::Converged && !swept_; }

 private:
  bool valid(Point p) const { return area_ ? area_->contains(p) : point_in_valid_area(p, o_.valid_area); }

  double wrong(double total, double left) const { return wrong_side(o_.dir_sign, total, left); }

  // The wrong side dominates a cut when it holds more than the limit and more
  // than the rest of the cut.
  bool dominated(double total, double left) const {
    const double w = wrong(total, left);
    return w > limits_.wrong_side && w > total - w;
  }

  // Runs the iterations until an end reason; returns the last iteration's index.
  int search() {
    for (int i = 0;; ++i) {
      if (const auto end = iterate(i)) {
        reason_ = *end;
        return i;
      }
    }
  }

  // No value while there is no trial to interpolate from.
  std::optional<Proposal> propose(int i) const {
    if (secant_) return propose_secant(i);
    if (i == 0) return Proposal{predicted_angle_, false};
    if (i == 1) return Proposal{bracket_.min_bound, false};
    if (i == 2) {
      const bool joint = bracket_.joint_is_valid();
      return Proposal{joint ? bracket_.interpolate() : bracket_.max_bound, joint};
    }
    if (!engaged_) return std::nullopt;
    return Proposal{bracket_.interpolate(), true};
  }

  // The error's slope in the steering angle, estimated for a tool running
  // along a straight wall at the target engagement: turning by a moves the
  // end disk sideways by about s a, and its fresh boundary spans the wall's
  // half chord and half the step. Turning towards the cutting side cuts more.
  double estimated_slope() const {
    const double depth = std::clamp(target_, 0.0, 2.0 * r_);
    const double h = r_ - depth;
    const double half_chord = std::sqrt(std::max(0.0, r_ * r_ - h * h));
    return o_.dir_sign * std::max(half_chord + 0.5 * s_, 1e-3 * r_);
  }

  // From the prediction, one step along the estimated slope, then secant
  // steps: between the last two trials while they do not bracket the root
  // (extrapolating, by at most kSecantMaxMove), within the bracket once they
  // do. Without any engaged trial after three, the search ends as before.
  std::optional<Proposal> propose_secant(int i) const {
    if (i == 0) return Proposal{predicted_angle_, false};
    if (!last_) return Proposal{i == 1 ? bracket_.min_bound : bracket_.max_bound, false};
    if (i >= kInterpolatingFrom && !engaged_) return std::nullopt;
    const double est = estimated_slope();
    const auto [al, el] = *last_;
    double slope = est;
    if (before_last_) {
      const auto [ap, ep] = *before_last_;
      const double m = (el - ep) / (al - ap);
      if (std::isfinite(m) && m * est > kFlatSlopeShare * est * est) slope = m;
    }
    double a = al - el / slope;
    if (bracket_.joint_is_valid()) {
      // Inside the bracket, kept off its ends so that a one-sided secant cannot stall.
      const double lo = std::min(bracket_.min->angle, bracket_.max->angle);
      const double hi = std::max(bracket_.min->angle, bracket_.max->angle);
      const double margin = 0.05 * (hi - lo);
      if (!(a > lo + margin && a < hi - margin)) a = bracket_.interpolate();
    } else {
      a = std::clamp(a, al - kSecantMaxMove, al + kSecantMaxMove);
    }
    return Proposal{a, i >= kInterpolatingFrom};
  }

  // One iteration; an end reason when it ends the search.
  std::optional<EndReason> iterate(int i) {
    if (duplicates_ >= kSkipLimit) return EndReason::SkipLimit;
    const auto proposal = propose(i);
    if (!proposal) return EndReason::LostEngagement;
    const double a = Interpolation::clamp_angle(proposal->angle, o_.max_deflection);
    const Point p = pos_ + s_ * unit(heading_ + a);
    const std::optional<EndReason> at_last =
        i == kMaxIters - 1 ? std::optional<EndReason>(EndReason::MaxIters) : std::nullopt;
    if (!valid(p)) return at_last;
    if (bracket_.has_pos(p)) {
      ++duplicates_;
      return at_last;
    }
    if (const auto end = evaluate(i, *proposal, a, p)) return end;
    duplicates_ = 0;
    return at_last;
  }

  // Cuts the trial, records it in the bracket and as the best trial when it
  // scores better, and tests the ends a trial can bring.
  std::optional<EndReason> evaluate(int i, Proposal proposal, double a, Point p) {
    const auto [total, left] = cleared_.cut_area_split(pos_, p, r_);
    const double err = total / s_ - target_;
    const double w = wrong(total, left);
    const double penalised = err + w / s_;
    if (total > kEngagedArea) engaged_ = true;
    if (bias_ && total > kGoodSideArea && w < kGoodSideCut * total) good_side_ = true;
    bracket_.add(err, a, p);
    before_last_ = last_;
    last_ = std::pair{a, err};
    const double score = std::fabs(kAngleCost * target_ * std::fabs(a) + penalised);
    if (score < best_score_) {
      best_score_ = score;
      best_ = Trial{p, unit(heading_ + a), a, total, left};
    }
    return end_after(i, proposal, a, err, total, w);
  }

  // The end reason an evaluated trial brings (err its per-distance error, w
  // its wrong-side area), if any.
  std::optional<EndReason> end_after(int i, Proposal proposal, double a, double err, double total, double w) {
    // Interpolation that no longer moves the angle cannot improve the step.
    if (i >= kInterpolatingFrom && proposal.interpolated && previous_angle_ &&
        std::fabs(a - *previous_angle_) < kStuckAngle)
      return EndReason::InterpStuck;
    previous_angle_ = a;
    if (i >= kWrongSideCheckFrom && bias_ && engaged_ && !good_side_) return EndReason::WrongSideOnly;
    const bool converged = (bias_ && w > limits_.wrong_side) ? (std::fabs(err) < limits_.tolerance && w <= total - w)
                                                              : std::fabs(err) < limits_.tolerance;
    if (converged) return EndReason::Converged;
    return std::nullopt;
  }

  // The status of the best trial; a weak one may hand the pose to the fallback sweep.
  StepStatus decide() {
    const bool dominant = bias_ && dominated(best_.total, best_.left);
    // A probe that cut nothing has nothing to look ahead for.
    if (use_ == StepUse::ProbeCut && !(best_.total > 0.0)) return StepStatus::LostEngagement;
    if (best_.total < limits_.low) return decide_weak();
    if (best_.total > limits_.hard) return StepStatus::LostEngagement;
    if (best_.total > limits_.soft)
      return (reason_ == EndReason::Converged && !dominant) ? StepStatus::Ok : StepStatus::LostEngagement;
    return dominant ? StepStatus::LostEngagement : StepStatus::Ok;
  }

  // A best trial below the low limit is fine when one more step straight on
  // cuts within the band; otherwise the fallback sweep looks for another pose.
  StepStatus decide_weak() {
    const Point q = best_.p + s_ * best_.dir;
    StepStatus status = StepStatus::LostEngagement;
    bool sweep = true;
    if (valid(q)) {
      if (!surely_below(q, limits_.low) && limits_.in_band(cleared_.cut_area_split(best_.p, q, r_).first)) status = StepStatus::Ok;
      sweep = status == StepStatus::LostEngagement || std::fabs(best_.angle) > kLookAheadAngle;
    }
    if (sweep && fallback_sweep()) {
      status = StepStatus::Ok;
      swept_ = true;
    }
    return status;
  }

  // Tries a few fixed deflections, each proven by straight-on probes; true
  // when the best of them cuts within the band, which then becomes the pose.
  bool fallback_sweep() {
    if (o_.angle_min > o_.angle_max || !(o_.max_deflection >= 0.0))
      throw lib::TolvikError(lib::ErrorKind::InternalError,
                             "fallback sweep: angle_min " + std::to_string(o_.angle_min) + " > angle_max " +
                                 std::to_string(o_.angle_max) + " or negative max_deflection");
    const double md = o_.max_deflection;
    std::optional<Trial> pick;
    double pick_score = std::numeric_limits<double>::lowest();
    for (double c0 : {0.0, kFallbackHalf * md, -kFallbackHalf * md, md, -md}) {
      const double c = std::clamp(std::clamp(c0, -md, md), o_.angle_min, o_.angle_max);
      const Point v = s_ * unit(heading_ + c);
      const Point p1 = pos_ + v;
      if (!valid(p1)) continue;
      // A move that cuts less than the wrong-side limit is not dominated by its wrong side.
      if (bias_ && !surely_below(p1, limits_.wrong_side)) {
        const auto [t0, l0] = cleared_.cut_area_split(pos_, p1, r_);
        if (dominated(t0, l0)) continue;
      }
      const auto probe = probe_straight_on(p1, v);
      if (!probe) continue;
      const double score = probe->first - wrong(probe->first, probe->second);
      if (score > pick_score) {
        pick_score = score;
        pick = Trial{p1, unit(heading_ + c), c, probe->first, probe->second};
      }
    }
    if (!pick || !(limits_.low < pick->total && pick->total <= limits_.hard)) return false;
    chosen_ = *pick;
    return true;
  }

  // The (total, left) of the first of the straight-on probe segments from p1
  // along v that cuts within the band, while their ends stay valid.
  std::optional<std::pair<double, double>> probe_straight_on(Point p1, Point v) const {
    for (int k = 1; k <= kFallbackProbes; ++k) {
      const Point b = p1 + static_cast<double>(k) * v;
      if (!valid(b)) return std::nullopt;
      if (surely_below(b, limits_.low)) continue;
      const auto tl = cleared_.cut_area_split(p1 + static_cast<double>(k - 1) * v, b, r_);
      if (limits_.in_band(tl.first)) return tl;
    }
    return std::nullopt;
  }

  // Whether a step of length s_ that ends at c2 cuts less than `limit`
  // whatever it starts from: the disk at c2 meets stock only in the ring
  // outside the cleared ground round c2 (the signed distance says how far
  // that reaches, and no ring of the record has an edge nearer), and the
  // ring's area is below the limit. A probe's straight-on segments mostly
  // run over cleared ground, and each of their cut areas clips the record
  // round a new start; the distance is the one the resume search measures
  // with, whose index it has made already. The cut area reads the record
  // near the step's start, which holds the ring round c2 only while the
  // step is no longer than the radius.
  bool surely_below(Point c2, double limit) const {
    if (!distance_ || use_ != StepUse::ProbeCut || cleared_.fragments.empty() || !(s_ <= r_)) return false;
    const double d = (*distance_)(c2);
    if (!(d < 0.0)) return false;
    const double rho = std::min(-d, r_);
    // The margin covers the rounding of both areas.
    return std::numbers::pi * (r_ * r_ - rho * rho) < limit * (1.0 - 1e-9) - 1e-12;
  }

  // Inputs.
  const ClearedArea& cleared_;
  const StepperOptions& o_;
  const ValidArea* area_;
  const Point pos_;
  const double heading_;
  const double predicted_angle_;
  const StepUse use_;
  const double s_, r_;
  const double target_;  // fresh cut per unit of travel sought
  const Limits limits_;
  const bool secant_;
  const bool bias_;
  const geo::shape::polygon::SignedBoundaryDistance* distance_;  // of the record, or null

  // Search state.
  Interpolation bracket_;
  Trial best_;
  double best_score_ = std::numeric_limits<double>::max();
  int duplicates_ = 0;
  bool engaged_ = false, good_side_ = false;
  std::optional<double> previous_angle_;
  // The last two evaluated trials (angle, error), latest first.
  std::optional<std::pair<double, double>> last_, before_last_;
  bool swept_ = false;
  EndReason reason_ = EndReason::SkipLimit;

  // The pose the step returns: the best trial or the fallback sweep's pick.
  Trial chosen_;
};

}  // namespace

const char* step_status_name(StepStatus s) noexcept {
  switch (s) {
    case StepStatus::Ok: return "Ok";
    case StepStatus::BoundaryHit: return "BoundaryHit";
    case StepStatus::LostEngagement: return "LostEngagement";
    case StepStatus::NoConvergence: return "NoConvergence";
  }
  return "Ok";
}

void prepare_valid_area(StepperOptions& opts) {
  opts.prepared_valid_area = std::make_shared<const ValidArea>(opts.valid_area, true);
}

bool in_valid_area(const StepperOptions& opts, Point p) {
  const ValidArea* va = matching(opts);
  return va ? va->contains(p) : point_in_valid_area(p, opts.valid_area);
}

double soft_upper_cut(double radius, double step_length) {
  return kSoftUpperShare * full_slot_crescent(radius, step_length);
}

void check_step_length(double step_length) {
  if (!(step_length > 0.0) || !std::isfinite(step_length))
    throw lib::ValueError("step_length must be positive and finite, got " + std::to_string(step_length));
}

StepResult step(const ClearedArea& cleared, Point pos, double heading, double predicted_angle,
                const StepperOptions& opts) {
  return step(cleared, pos, heading, predicted_angle, opts, StepUse::Step);
}

StepResult step(const ClearedArea& cleared, Point pos, double heading, double predicted_angle,
                const StepperOptions& opts, StepUse use, const geo::shape::polygon::SignedBoundaryDistance* distance) {
  TOLVIK_PROF("tolvik::ops::cut::stepper::step");
  check_step_length(opts.step_length);
  std::optional<ValidArea> local;
  const ValidArea* va = prepared(opts, local);
  // A probe asks only whether a step can be taken from its pose, and the
  // heading it returns starts the run: the secant search answers with fewer
  // queries and steers the least away from the candidate's heading.
  const bool secant = use == StepUse::ProbeCut;
  return Stepper(cleared, opts, va, pos, heading, predicted_angle, use, opts.step_length, opts.target_area_pd, secant,
                 distance)
      .run();
}

RunStep step_run(const ClearedArea& cleared, Point pos, double heading, double predicted_angle,
                 const StepperOptions& opts, double length, double target_pd) {
  TOLVIK_PROF("tolvik::ops::cut::stepper::step");
  check_step_length(length);
  std::optional<ValidArea> local;
  const ValidArea* va = prepared(opts, local);
  Stepper stepper(cleared, opts, va, pos, heading, predicted_angle, StepUse::Step, length, target_pd, true);
  RunStep out;
  out.result = stepper.run();
  out.converged = stepper.converged();
  return out;
}

namespace {

// The end pieces of a long step cut close to the target, and the line between
// its base-length points stays in the valid area.
bool steady_stride(const ClearedArea& cleared, Point pos, const StepResult& res, const StepperOptions& opts,
                   double length, double base) {
  const auto pieces = static_cast<int>(std::ceil(length / base - 1e-9));
  const double piece = length / pieces;
  const Point dir = unit(res.heading);
  for (int k = 1; k < pieces; ++k)
    if (!in_valid_area(opts, pos + (piece * k) * dir)) return false;
  const double lo = (1.0 - kStrideEndShare) * opts.target_area_pd * piece;
  const double hi = (1.0 + kStrideEndShare) * opts.target_area_pd * piece;
  auto near_target = [&](Point a, Point b) {
    const double t = cleared.cut_area_split(a, b, opts.radius).first;
    return lo <= t && t <= hi;
  };
  return near_target(pos, pos + piece * dir) && near_target(res.next - piece * dir, res.next);
}

}  // namespace

Stride make_stride(const StepperOptions& opts, const std::function<double(double)>& target_at) {
  Stride st;
  st.base = st.length = opts.step_length;
  st.longest = std::max(st.base, std::min(kStrideLongestSteps * st.base, kStrideLongestRadii * opts.radius));
  for (double l = st.base; l <= st.longest * (1.0 + 1e-12); l *= kStrideGrowth)
    st.targets.emplace_back(l, l == st.base ? opts.target_area_pd : target_at(l));
  if (st.targets.back().first < st.longest) st.targets.emplace_back(st.longest, target_at(st.longest));
  return st;
}

double Stride::target_at(double l) const {
  for (const auto& [length, target] : targets)
    if (l <= length * (1.0 + 1e-12)) return target;
  return targets.back().second;
}

RunStep step_stride(const ClearedArea& cleared, Point pos, double heading, double predicted_angle,
                    const StepperOptions& opts, Stride& stride) {
  const double length = std::clamp(stride.length, stride.base, stride.longest);
  RunStep out;
  bool taken = false;
  if (length > stride.base) {
    out = step_run(cleared, pos, heading, predicted_angle, opts, length, stride.target_at(length));
    taken = out.result.status == StepStatus::Ok && out.converged &&
            steady_stride(cleared, pos, out.result, opts, length, stride.base);
  }
  const double used = taken ? length : stride.base;
  if (!taken) out = step_run(cleared, pos, heading, predicted_angle, opts, stride.base, opts.target_area_pd);
  const double next = std::min(kStrideGrowth * used, stride.longest);
  const bool ok = out.result.status == StepStatus::Ok;
  // The turn from the last step's heading: the path bends by it over a step.
  const double turn = stride.heading ? std::remainder(out.result.heading - *stride.heading, 2.0 * std::numbers::pi)
                                     : out.result.iteration_angle;
  const bool grow = ok && out.converged && next * std::fabs(turn) / 8.0 <= kStrideSagittaRadii * opts.radius;
  stride.length = grow ? next : stride.base;
  stride.heading = ok ? std::optional<double>(out.result.heading) : std::nullopt;
  return out;
}

}  // namespace tolvik::ops::cut::stepper
