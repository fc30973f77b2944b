#include "ops/cut/stepper.hpp"

#include <algorithm>
#include <cmath>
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

constexpr int kMaxIters = 20;
// Below this many valid-area vertices the whole-ring test is cheaper than
// preparing the area for one step.
constexpr std::size_t kPrepareVertices = 64;

const ValidArea* matching(const StepperOptions& o) {
  const auto& p = o.prepared_valid_area;
  return p && p->source() == &o.valid_area ? p.get() : nullptr;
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

struct Step {
  const ClearedArea& cleared;
  const StepperOptions& o;
  const ValidArea* area;
  Point pos;
  double heading;
  double s, r;
  double low, hard, soft, wrong_limit, tolerance;
  bool bias;

  Step(const ClearedArea& c, const StepperOptions& opts, const ValidArea* va, Point p, double h)
      : cleared(c), o(opts), area(va), pos(p), heading(h), s(opts.step_length), r(opts.radius) {
    const double target = o.target_area_pd * s;
    const double m = full_slot_crescent(r, s);
    hard = 0.95 * m;
    soft = 0.85 * m;
    low = 0.3 * target;
    wrong_limit = 0.5 * target;
    tolerance = 0.01 * o.target_area_pd;
    bias = o.dir_sign != 0.0;
  }

  bool valid(Point p) const { return area ? area->contains(p) : point_in_valid_area(p, o.valid_area); }

  // The wrong side dominates a cut when it holds more than the limit and more
  // than the rest of the cut.
  bool dominant(double total, double left) const {
    if (!bias) return false;
    const double w = wrong_side(o.dir_sign, total, left);
    return w > wrong_limit && w > total - w;
  }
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
  opts.prepared_valid_area = std::make_shared<const ValidArea>(opts.valid_area);
}

bool in_valid_area(const StepperOptions& opts, Point p) {
  const ValidArea* va = matching(opts);
  return va ? va->contains(p) : point_in_valid_area(p, opts.valid_area);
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
                const StepperOptions& opts, StepUse use) {
  TOLVIK_PROF("tolvik::ops::cut::stepper::step");
  check_step_length(opts.step_length);
  const ValidArea* va = matching(opts);
  std::optional<ValidArea> local;
  if (!va) {
    std::size_t vertices = 0;
    for (const auto& ring : opts.valid_area) vertices += ring.size();
    if (vertices > kPrepareVertices) va = &local.emplace(opts.valid_area);
  }
  const Step st(cleared, opts, va, pos, heading);
  const double s = st.s, r = st.r;

  Trial best{pos, unit(heading), 0.0, 0.0, 0.0};
  StepResult out;
  Trial chosen;
  {
    TOLVIK_PROF("tolvik::ops::cut::stepper::step_inner");
    Interpolation bracket;
    bracket.min_bound = opts.angle_min;
    bracket.max_bound = opts.angle_max;
    double best_score = std::numeric_limits<double>::max();
    int duplicates = 0;
    bool engaged = false, good_side = false;
    std::optional<double> previous_angle;
    EndReason reason = EndReason::SkipLimit;
    int i = 0;
    for (;; ++i) {
      if (duplicates >= 4) {
        reason = EndReason::SkipLimit;
        break;
      }
      double raw;
      bool interpolated = false;
      if (i == 0) {
        raw = predicted_angle;
      } else if (i == 1) {
        raw = bracket.min_bound;
      } else if (i == 2) {
        interpolated = bracket.joint_is_valid();
        raw = interpolated ? bracket.interpolate() : bracket.max_bound;
      } else {
        if (!engaged) {
          reason = EndReason::LostEngagement;
          break;
        }
        raw = bracket.interpolate();
        interpolated = true;
      }
      const double a = Interpolation::clamp_angle(raw, opts.max_deflection);
      const Point p = pos + s * unit(heading + a);
      const bool last = i == kMaxIters - 1;
      if (!st.valid(p)) {
        if (last) {
          reason = EndReason::MaxIters;
          break;
        }
        continue;
      }
      if (bracket.has_pos(p)) {
        ++duplicates;
        if (last) {
          reason = EndReason::MaxIters;
          break;
        }
        continue;
      }
      const auto [total, left] = cleared.cut_area_split(pos, p, r);
      const double err = total / s - opts.target_area_pd;
      const double w = wrong_side(opts.dir_sign, total, left);
      const double penalised = err + w / s;
      if (total > 1e-12) engaged = true;
      if (st.bias && total > 1e-9 && w < 0.5 * total) good_side = true;
      bracket.add(err, a, p);
      const double score = std::fabs(0.005 * opts.target_area_pd * std::fabs(a) + penalised);
      if (score < best_score) {
        best_score = score;
        best = Trial{p, unit(heading + a), a, total, left};
      }
      // Interpolation that no longer moves the angle cannot improve the step.
      if (i >= 3 && interpolated && previous_angle && std::fabs(a - *previous_angle) < 1e-9) {
        reason = EndReason::InterpStuck;
        break;
      }
      previous_angle = a;
      if (i >= 2 && st.bias && engaged && !good_side) {
        reason = EndReason::WrongSideOnly;
        break;
      }
      const bool converged = (st.bias && w > st.wrong_limit) ? (std::fabs(err) < st.tolerance && w <= total - w)
                                                             : std::fabs(err) < st.tolerance;
      if (converged) {
        reason = EndReason::Converged;
        break;
      }
      duplicates = 0;
      if (last) {
        reason = EndReason::MaxIters;
        break;
      }
    }
    out.iters = static_cast<std::uint64_t>(i + 1);

    chosen = best;
    StepStatus status;
    const bool dominant = st.dominant(best.total, best.left);
    if (use == StepUse::ProbeCut && !(best.total > 0.0)) {
      status = StepStatus::LostEngagement;
    } else if (best.total < st.low) {
      const Point q = best.p + s * best.dir;
      bool sweep = true;
      status = StepStatus::LostEngagement;
      if (st.valid(q)) {
        const double tq = cleared.cut_area_split(best.p, q, r).first;
        if (st.low <= tq && tq <= st.hard) status = StepStatus::Ok;
        sweep = status == StepStatus::LostEngagement || std::fabs(best.angle) > std::numbers::pi / 2.0;
      }
      if (sweep) {
        if (opts.angle_min > opts.angle_max || !(opts.max_deflection >= 0.0))
          throw lib::TolvikError(lib::ErrorKind::InternalError,
                                 "fallback sweep: angle_min " + std::to_string(opts.angle_min) + " > angle_max " +
                                     std::to_string(opts.angle_max) + " or negative max_deflection");
        const double md = opts.max_deflection;
        std::optional<Trial> pick;
        double pick_score = std::numeric_limits<double>::lowest();
        for (double c0 : {0.0, 0.5 * md, -0.5 * md, md, -md}) {
          const double c = std::clamp(std::clamp(c0, -md, md), opts.angle_min, opts.angle_max);
          const Point v = s * unit(heading + c);
          const Point p1 = pos + v;
          if (!st.valid(p1)) continue;
          if (st.bias) {
            const auto [t0, l0] = cleared.cut_area_split(pos, p1, r);
            const double w0 = wrong_side(opts.dir_sign, t0, l0);
            if (w0 > st.wrong_limit && w0 > t0 - w0) continue;
          }
          std::optional<std::pair<double, double>> probe;
          for (int k = 1; k <= 5; ++k) {
            const Point b = p1 + static_cast<double>(k) * v;
            if (!st.valid(b)) break;
            const auto tl = cleared.cut_area_split(p1 + static_cast<double>(k - 1) * v, b, r);
            if (st.low <= tl.first && tl.first <= st.hard) {
              probe = tl;
              break;
            }
          }
          if (!probe) continue;
          const double score = probe->first - wrong_side(opts.dir_sign, probe->first, probe->second);
          if (score > pick_score) {
            pick_score = score;
            pick = Trial{p1, unit(heading + c), c, probe->first, probe->second};
          }
        }
        if (pick && st.low < pick->total && pick->total <= st.hard) {
          status = StepStatus::Ok;
          chosen = *pick;
        }
      }
    } else if (best.total > st.hard) {
      status = StepStatus::LostEngagement;
    } else if (best.total > st.soft) {
      status = (reason == EndReason::Converged && !dominant) ? StepStatus::Ok : StepStatus::LostEngagement;
    } else {
      status = dominant ? StepStatus::LostEngagement : StepStatus::Ok;
    }
    out.status = status;
  }
  out.next = chosen.p;
  out.heading = std::atan2(chosen.dir.y, chosen.dir.x);
  out.cut_area = best.total;
  out.iteration_angle = chosen.angle;
  return out;
}

}  // namespace tolvik::ops::cut::stepper
