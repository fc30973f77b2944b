#include "ops/transform/knife_curves.hpp"

#include <cmath>
#include <numbers>

namespace tolvik::ops::transform {

using geo::Point3;

namespace {

constexpr int kSamples = 8;    // heading samples per interval
constexpr int kMaxDepth = 10;  // pieces no shorter than 1/1024 of the parameter range

struct Cubic {
  Point3 p0, p1, p2, p3;
};

// XY heading of the derivative at t, or NaN where the derivative vanishes.
double heading_at(const Cubic& c, double t) {
  const double u = 1.0 - t;
  const Point3 d = 3.0 * (u * u * (c.p1 - c.p0) + 2.0 * u * t * (c.p2 - c.p1) + t * t * (c.p3 - c.p2));
  if (std::hypot(d.x, d.y) < 1e-12) return std::nan("");
  return std::atan2(d.y, d.x);
}

double wrap_pi(double a) {
  a = std::fmod(a + std::numbers::pi, 2.0 * std::numbers::pi);
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  return a - std::numbers::pi;
}

// Total absolute turning of the heading over [t0, t1], from samples.
double turning(const Cubic& c, double t0, double t1) {
  double total = 0.0, last = std::nan("");
  for (int k = 0; k <= kSamples; ++k) {
    const double h = heading_at(c, t0 + (t1 - t0) * k / kSamples);
    if (std::isnan(h)) continue;
    if (!std::isnan(last)) total += std::abs(wrap_pi(h - last));
    last = h;
  }
  return total;
}

void collect(const Cubic& c, double t0, double t1, int depth, double max_turn, std::vector<double>& cuts) {
  if (depth >= kMaxDepth || turning(c, t0, t1) <= max_turn) {
    cuts.push_back(t1);
    return;
  }
  const double tm = 0.5 * (t0 + t1);
  collect(c, t0, tm, depth + 1, max_turn, cuts);
  collect(c, tm, t1, depth + 1, max_turn, cuts);
}

// de Casteljau: the part before t, and `c` becomes the part after it.
Cubic split_front(Cubic& c, double t) {
  auto lerp = [t](Point3 a, Point3 b) { return a + t * (b - a); };
  const Point3 a = lerp(c.p0, c.p1), b = lerp(c.p1, c.p2), d = lerp(c.p2, c.p3);
  const Point3 e = lerp(a, b), f = lerp(b, d), m = lerp(e, f);
  const Cubic front{c.p0, a, e, m};
  c = Cubic{m, f, d, c.p3};
  return front;
}

}  // namespace

std::vector<geo::Command> split_bezier_by_turn(Point3 start, const geo::Command& bezier, double max_turn) {
  Cubic rest{start, bezier.a, bezier.b, bezier.end};
  std::vector<double> cuts;
  collect(rest, 0.0, 1.0, 0, max_turn, cuts);
  std::vector<geo::Command> out;
  out.reserve(cuts.size());
  double done = 0.0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const Cubic piece = split_front(rest, (cuts[k] - done) / (1.0 - done));
    done = cuts[k];
    out.push_back(geo::Command::bezier(piece.p1, piece.p2, piece.p3));
  }
  // The last piece ends exactly where the curve does.
  out.push_back(geo::Command::bezier(rest.p1, rest.p2, bezier.end));
  return out;
}

bool is_xy_degenerate(const geo::Command& c, Point3 start) {
  return std::hypot(c.end.x - start.x, c.end.y - start.y) < 1e-9 && geo::length(c, start) < 1e-9;
}

}  // namespace tolvik::ops::transform
