#include "ops/transform/knife_curves.hpp"

#include <algorithm>
#include <array>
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

// End tangents; where the derivative vanishes at an end, the direction just
// inside it.
bool end_tangents(const Cubic& c, Point& a, Point& b) {
  return (tangent(c, 0.0, a) || tangent(c, 1e-6, a)) && (tangent(c, 1.0, b) || tangent(c, 1.0 - 1e-6, b));
}

// The pivot point off·T(t) ahead of the curve at t, and its derivative in t:
// P' = B' + off·T', with T' the part of B'' across the tangent over |B'|.
struct PivotAt {
  Point3 p, d;
};

Point3 derivative(const Cubic& c, double t) {
  const double u = 1.0 - t;
  return 3.0 * (u * u * (c.p1 - c.p0) + 2.0 * u * t * (c.p2 - c.p1) + t * t * (c.p3 - c.p2));
}

Point3 second_derivative(const Cubic& c, double t) {
  return 6.0 * ((1.0 - t) * (c.p2 - 2.0 * c.p1 + c.p0) + t * (c.p3 - 2.0 * c.p2 + c.p1));
}

std::optional<PivotAt> pivot_at(const Cubic& c, double t, double off, double inward) {
  Point3 d = derivative(c, t);
  double len = std::hypot(d.x, d.y);
  // Where the curve stops (a cusp at a piece's end, a control point on its
  // end point) the tangent is its limit from inside.
  if (!(len > 1e-12)) {
    t += inward;
    d = derivative(c, t);
    len = std::hypot(d.x, d.y);
    if (!(len > 1e-12)) return std::nullopt;
  }
  const Point tt{d.x / len, d.y / len};
  const Point3 dd = second_derivative(c, t);
  const double along = dd.x * tt.x + dd.y * tt.y;
  const Point turn{(dd.x - along * tt.x) / len, (dd.y - along * tt.y) / len};
  const Point3 b = at(c, t);
  return PivotAt{{b.x + off * tt.x, b.y + off * tt.y, b.z}, {d.x + off * turn.x, d.y + off * turn.y, d.z}};
}

constexpr int kPivotSamples = 16;
constexpr int kPivotMaxDepth = 10;

// The pivot over [t0, t1] as one cubic with the pivot path's own ends and end
// derivatives (a Hermite piece): its error falls with the fourth power of the
// piece's length, so most curves need one or a few.
void pivot_pieces(const Cubic& c, double off, double tol, double t0, double t1, int depth, const PivotAt& a,
                  const PivotAt& b, std::vector<geo::Command>& out) {
  const double h = t1 - t0;
  // A handle longer than the piece's chord fits nothing the pivot does (it
  // comes of a curve that all but stops): it is cut to the chord's length.
  const double chord = std::hypot(b.p.x - a.p.x, b.p.y - a.p.y);
  auto handle = [&](const Point3& d) {
    const double len = (h / 3.0) * std::hypot(d.x, d.y);
    return len > chord ? (chord / len) * (h / 3.0) * d : (h / 3.0) * d;
  };
  const Point3 c1 = a.p + handle(a.d), c2 = b.p - handle(b.d);
  const Cubic piece{a.p, c1, c2, b.p};
  bool fits = depth >= kPivotMaxDepth;
  std::optional<PivotAt> mid;
  if (!fits) {
    fits = true;
    for (int k = 1; k < kPivotSamples && fits; ++k) {
      const double s = static_cast<double>(k) / kPivotSamples;
      const std::optional<PivotAt> want = pivot_at(c, t0 + s * h, off, 0.0);
      if (!want) {
        fits = false;
        break;
      }
      const Point3 got = at(piece, s);
      if (std::hypot(got.x - want->p.x, got.y - want->p.y) > tol) fits = false;
    }
    if (!fits) {
      mid = pivot_at(c, t0 + 0.5 * h, off, 1e-9);
      if (!mid) fits = true;  // nothing to split at: the piece stands
    }
  }
  if (fits) {
    out.push_back(geo::Command::bezier(c1, c2, b.p));
    return;
  }
  pivot_pieces(c, off, tol, t0, t0 + 0.5 * h, depth + 1, a, *mid, out);
  pivot_pieces(c, off, tol, t0 + 0.5 * h, t1, depth + 1, *mid, b, out);
}

// Cubic from p0 over [t0, t1] of c (de Casteljau at both ends).
Cubic sub_cubic(const Cubic& c, double t0, double t1) {
  auto split_at = [](const Cubic& q, double t, Cubic& front, Cubic& back) {
    const Point3 a = q.p0 + t * (q.p1 - q.p0), b = q.p1 + t * (q.p2 - q.p1), d = q.p2 + t * (q.p3 - q.p2);
    const Point3 e = a + t * (b - a), f = b + t * (d - b), m = e + t * (f - e);
    front = {q.p0, a, e, m};
    back = {m, f, d, q.p3};
  };
  Cubic front, back, tail = c;
  if (t0 > 0.0) {
    split_at(c, t0, front, back);
    tail = back;
  }
  if (t1 < 1.0) {
    split_at(tail, (t1 - t0) / (1.0 - t0), front, back);
    return front;
  }
  return tail;
}

}  // namespace

std::vector<geo::Command> split_bezier_at_cusps(Point3 start, const geo::Command& bezier) {
  const Cubic c{start, bezier.a, bezier.b, bezier.end};
  auto speed = [&](double t) {
    const Point3 d = derivative(c, t);
    return std::hypot(d.x, d.y);
  };
  // Where the curve slows to a stop: the local minima of its speed in XY.
  // One that stops short of a true cusp by rounding (a turn so tight that
  // making it a cusp moves the curve by kCuspSnap at most) is taken as one.
  constexpr int kSpeedSamples = 64;
  constexpr double kCuspSnap = 1e-3;
  std::vector<double> cuts;
  double v[kSpeedSamples + 1];
  for (int k = 0; k <= kSpeedSamples; ++k) v[k] = speed(static_cast<double>(k) / kSpeedSamples);
  for (int k = 1; k < kSpeedSamples; ++k) {
    if (!(v[k] <= v[k - 1] && v[k] < v[k + 1])) continue;
    double lo = static_cast<double>(k - 1) / kSpeedSamples, hi = static_cast<double>(k + 1) / kSpeedSamples;
    for (int it = 0; it < 60; ++it) {  // golden section down to about 1e-14
      const double m1 = hi - 0.6180339887498949 * (hi - lo), m2 = lo + 0.6180339887498949 * (hi - lo);
      if (speed(m1) <= speed(m2))
        hi = m2;
      else
        lo = m1;
    }
    const double t = 0.5 * (lo + hi);
    if (!(t > 1e-6 && t < 1.0 - 1e-6)) continue;
    if ((4.0 / 27.0) * std::max(t, 1.0 - t) * speed(t) <= kCuspSnap) cuts.push_back(t);
  }
  std::vector<geo::Command> out;
  double t0 = 0.0;
  cuts.push_back(1.0);
  for (std::size_t m = 0; m < cuts.size(); ++m) {
    Cubic piece = sub_cubic(c, t0, cuts[m]);
    // The pieces stop at the cusp: the control point next to it moves onto it.
    if (m > 0) piece.p1 = piece.p0;
    if (m + 1 < cuts.size()) piece.p2 = piece.p3;
    out.push_back(geo::Command::bezier(piece.p1, piece.p2, piece.p3));
    t0 = cuts[m];
  }
  out.back().end = bezier.end;
  return out;
}

std::vector<geo::Command> pivot_curve(Point3 start, const geo::Command& bezier, double offset, double tolerance) {
  const Cubic c{start, bezier.a, bezier.b, bezier.end};
  std::vector<geo::Command> out;
  const std::optional<PivotAt> a = pivot_at(c, 0.0, offset, 1e-6), b = pivot_at(c, 1.0, offset, -1e-6);
  if (!a || !b) return out;
  pivot_pieces(c, offset, tolerance, 0.0, 1.0, 0, *a, *b, out);
  return out;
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

std::optional<std::pair<Point, Point>> cut_tangents(const geo::Command& c, Point3 start) {
  if (c.is_bezier()) {
    Point a, b;
    if (end_tangents(Cubic{start, c.a, c.b, c.end}, a, b)) return std::pair{a, b};
  }
  const std::optional<Point> a = geo::tangent_at(c, start, 0.0), b = geo::tangent_at(c, start, 1.0);
  if (!a || !b || std::hypot(a->x, a->y) < 1e-9 || std::hypot(b->x, b->y) < 1e-9) return std::nullopt;
  return std::pair{*a, *b};
}

bool is_xy_degenerate(const geo::Command& c, Point3 start) {
  return std::hypot(c.end.x - start.x, c.end.y - start.y) < 1e-9 && geo::length(c, start) < 1e-9;
}

}  // namespace tolvik::ops::transform
