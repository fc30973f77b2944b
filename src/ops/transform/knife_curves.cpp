#include "ops/transform/knife_curves.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <variant>

#include "ops/convert/geometry.hpp"

namespace tolvik::ops::transform {

using geo::Point;
using geo::Point3;

namespace {

constexpr int kSamples = 8;    // samples per piece test
constexpr int kMaxDepth = 8;  // at most 256 pieces, none shorter than 1/256 of the parameter range

struct Cubic {
  Point3 p0, p1, p2, p3;
};

Point3 at(const Cubic& c, double t) {
  const double u = 1.0 - t;
  return u * u * u * c.p0 + 3.0 * u * u * t * c.p1 + 3.0 * u * t * t * c.p2 + t * t * t * c.p3;
}

// Unit XY tangent at t; false where the derivative vanishes.
bool tangent(const Cubic& c, double t, Point& out) {
  const double u = 1.0 - t;
  const Point3 d = u * u * (c.p1 - c.p0) + 2.0 * u * t * (c.p2 - c.p1) + t * t * (c.p3 - c.p2);
  const double len = std::hypot(d.x, d.y);
  if (!(len > 1e-12)) return false;
  out = {d.x / len, d.y / len};
  return true;
}

double wrap_pi(double a) {
  a = std::fmod(a + std::numbers::pi, 2.0 * std::numbers::pi);
  if (a < 0.0) a += 2.0 * std::numbers::pi;
  return a - std::numbers::pi;
}

void split_half(const Cubic& c, Cubic& front, Cubic& back) {
  const Point3 a = 0.5 * (c.p0 + c.p1), b = 0.5 * (c.p1 + c.p2), d = 0.5 * (c.p2 + c.p3);
  const Point3 e = 0.5 * (a + b), f = 0.5 * (b + d), m = 0.5 * (e + f);
  front = {c.p0, a, e, m};
  back = {m, f, d, c.p3};
}

using Accept = std::function<bool(const Cubic&)>;

void collect(const Cubic& c, int depth, const Accept& accept, std::vector<geo::Command>& out) {
  if (depth >= kMaxDepth || accept(c)) {
    out.push_back(geo::Command::bezier(c.p1, c.p2, c.p3));
    return;
  }
  Cubic front, back;
  split_half(c, front, back);
  collect(front, depth + 1, accept, out);
  collect(back, depth + 1, accept, out);
}

std::vector<geo::Command> split(Point3 start, const geo::Command& bezier, const Accept& accept) {
  std::vector<geo::Command> out;
  collect(Cubic{start, bezier.a, bezier.b, bezier.end}, 0, accept, out);
  out.back().end = bezier.end;  // the last piece ends exactly where the curve does
  return out;
}

// End tangents as the transforms take them (a vanishing derivative falls back
// to the next control point, as the command's own tangent does).
bool end_tangents(const Cubic& c, Point& a, Point& b) {
  return (tangent(c, 0.0, a) || tangent(c, 1e-6, a)) && (tangent(c, 1.0, b) || tangent(c, 1.0 - 1e-6, b));
}

}  // namespace

std::vector<geo::Command> split_bezier_for_pivot(Point3 start, const geo::Command& bezier, double offset,
                                                 double tolerance) {
  return split(start, bezier, [&](const Cubic& c) {
    Point a, b;
    if (!end_tangents(c, a, b)) return false;
    // The shifted control points move the curve by the blend of the end
    // tangents with the weights of the first two and the last two points.
    for (int k = 1; k < kSamples; ++k) {
      const double t = static_cast<double>(k) / kSamples, u = 1.0 - t;
      const double wa = u * u * (1.0 + 2.0 * t), wb = 1.0 - wa;
      Point tt;
      if (!tangent(c, t, tt)) return false;
      if (offset * std::hypot(tt.x - wa * a.x - wb * b.x, tt.y - wa * a.y - wb * b.y) > tolerance) return false;
    }
    return true;
  });
}

std::vector<HeadingPiece> split_bezier_for_heading(Point3 start, const geo::Command& bezier, double tolerance) {
  std::vector<HeadingPiece> out;
  double turn = 0.0;  // of the last piece tested
  const Accept accept = [&](const Cubic& c) {
    double s[kSamples + 1], h[kSamples + 1];
    Point t;
    Point3 last = c.p0;
    s[0] = 0.0;
    for (int k = 0; k <= kSamples; ++k) {
      const double u = static_cast<double>(k) / kSamples;
      if (!tangent(c, u, t) && !tangent(c, std::clamp(u, 1e-6, 1.0 - 1e-6), t)) return false;
      h[k] = std::atan2(t.y, t.x);
      if (k > 0) {
        const Point3 p = at(c, u);
        s[k] = s[k - 1] + std::hypot(p.x - last.x, p.y - last.y);
        last = p;
        h[k] = h[k - 1] + wrap_pi(h[k] - h[k - 1]);
      }
    }
    turn = h[kSamples] - h[0];
    for (int k = 1; k <= kSamples; ++k)
      // A heading that jumps by a quarter turn between samples (a cusp) is no
      // turn the blade can follow evenly.
      if (std::abs(h[k] - h[k - 1]) > std::numbers::pi / 2) return false;
    if (!(s[kSamples] > 0.0)) return true;
    for (int k = 1; k < kSamples; ++k)
      if (std::abs(h[k] - h[0] - turn * s[k] / s[kSamples]) > tolerance) return false;
    return true;
  };
  // The pieces come in order; each takes the turn of its own last test (a
  // piece kept at the depth limit takes its sampled turn as well).
  const std::function<void(const Cubic&, int)> walk = [&](const Cubic& c, int depth) {
    if (accept(c) || depth >= kMaxDepth) {
      out.push_back({geo::Command::bezier(c.p1, c.p2, c.p3), turn});
      return;
    }
    Cubic front, back;
    split_half(c, front, back);
    walk(front, depth + 1);
    walk(back, depth + 1);
  };
  walk(Cubic{start, bezier.a, bezier.b, bezier.end}, 0);
  out.back().piece.end = bezier.end;
  return out;
}

namespace {

std::optional<geo::Geometry> moves_geometry(const container::Ops& in, const std::vector<std::size_t>& moves) {
  container::Ops path = container::ops_from_indices(in, moves);
  auto& nodes = path.cmds_mut();
  for (std::size_t k = 1; k < nodes.size(); ++k)
    if (const auto* q = std::get_if<cmd::QuadraticBezierTo>(&nodes[k].category)) {
      const Point3 s = *nodes[k - 1].end(), c = q->control, e = q->end;
      nodes[k].category = OpNode::bezier_to(s + (2.0 / 3.0) * (c - s), e + (2.0 / 3.0) * (c - e), e).category;
    }
  geo::Geometry g = convert::to_geometry(path);
  if (g.commands.size() != moves.size()) return std::nullopt;
  return g;
}

}  // namespace

std::optional<ContourMoves> contour_moves(const container::Ops& in, std::span<const std::size_t> contour) {
  ContourMoves cm;
  std::vector<std::size_t> pending;
  for (std::size_t i : contour) {
    const OpNode& node = in[i];
    if (node.is_moving()) {
      cm.moves.push_back(i);
      cm.states_before.push_back(std::move(pending));
      pending.clear();
    } else if (node.is_state() && !cm.moves.empty()) {
      pending.push_back(i);
    } else {
      return std::nullopt;
    }
  }
  if (!pending.empty()) return std::nullopt;  // the walk splits trailing state commands off
  if (cm.moves.size() <= 1) return std::nullopt;
  std::optional<geo::Geometry> g = moves_geometry(in, cm.moves);
  if (!g) return std::nullopt;
  cm.path = std::move(*g);
  return cm;
}

bool is_xy_degenerate(const geo::Command& c, Point3 start) {
  return std::hypot(c.end.x - start.x, c.end.y - start.y) < 1e-9 && geo::length(c, start) < 1e-9;
}

}  // namespace tolvik::ops::transform
