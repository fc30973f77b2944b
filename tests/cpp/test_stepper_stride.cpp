// The clearing loop's step lengths: longer where the engagement holds steady,
// the base length where it changes within a step's reach.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ops/assembly/adaptive/clearing_params.hpp"
#include "ops/cut/stepper.hpp"

namespace {

namespace stepper = tolvik::ops::cut::stepper;
using tolvik::geo::Point;
using tolvik::geo::Polygon;
using tolvik::ops::part::cleared_area::ClearedArea;

constexpr double kR = 3.0, kStepOver = 1.2, kS = 0.6;

Polygon rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

stepper::StepperOptions options() {
  stepper::StepperOptions o;
  o.valid_area = {rect(-40.0, -40.0, 40.0, 80.0)};
  o.target_area_pd = tolvik::ops::assembly::adaptive::target_area_per_distance(kR, kStepOver, kS);
  o.step_length = kS;
  o.radius = kR;
  o.max_deflection = std::numbers::pi / 6.0;
  o.dir_sign = -1.0;  // counter-clockwise: the stock on the right
  return o;
}

struct Walk {
  int long_steps = 0;
  double worst_piece = 0.0;  // the most any base-length piece of a step cut, per target
};

// Steps up along the cleared area's wall from below, the record unchanged, and
// measures every base-length piece of every step against the base target.
Walk walk(const ClearedArea& cleared, int steps) {
  stepper::StepperOptions o = options();
  stepper::prepare_valid_area(o);
  stepper::Stride stride = stepper::make_stride(o, [](double l) {
    return tolvik::ops::assembly::adaptive::target_area_per_distance(kR, kStepOver, l);
  });
  Walk w;
  Point pos{-(kR - kStepOver), 0.0};
  double heading = std::numbers::pi / 2.0;
  for (int i = 0; i < steps; ++i) {
    const stepper::StepResult res = stepper::step_stride(cleared, pos, heading, 0.0, o, stride).result;
    EXPECT_EQ(res.status, stepper::StepStatus::Ok) << "step " << i;
    const double length = std::hypot(res.next.x - pos.x, res.next.y - pos.y);
    const int pieces = static_cast<int>(std::ceil(length / kS - 1e-9));
    if (pieces > 1) ++w.long_steps;
    for (int k = 0; k < pieces; ++k) {
      const Point a = pos + (static_cast<double>(k) / pieces) * (res.next - pos);
      const Point b = pos + (static_cast<double>(k + 1) / pieces) * (res.next - pos);
      const double cut = cleared.cut_area_split(a, b, kR).first / (length / pieces);
      w.worst_piece = std::max(w.worst_piece, cut / o.target_area_pd);
    }
    pos = res.next;
    heading = res.heading;
  }
  return w;
}

TEST(StepperStride, GrowsAlongASteadyWallAndKeepsEveryPieceAtTheTarget) {
  // Stock right of x = 0: the same engagement all the way.
  const ClearedArea cleared = ClearedArea::with_fragments({rect(-50.0, -50.0, 0.0, 100.0)});
  const Walk w = walk(cleared, 12);
  EXPECT_GE(w.long_steps, 9);
  // Each length solves for its own target: a longer step at the base target
  // would cut several per cent more along the whole wall.
  EXPECT_LT(w.worst_piece, 1.03);
}

TEST(StepperStride, ShortensBeforeAStepInTheWall) {
  // A millimetre more stock from y = 8 on: long steps into it would average
  // the jump away and cut far more than the target at their ends.
  const ClearedArea cleared = ClearedArea::with_fragments(
      {{{-50.0, -50.0}, {0.0, -50.0}, {0.0, 8.0}, {-1.0, 8.0}, {-1.0, 100.0}, {-50.0, 100.0}}});
  const Walk w = walk(cleared, 40);
  EXPECT_GE(w.long_steps, 2);
  EXPECT_LT(w.worst_piece, 1.15);
}

}  // namespace
