#include "ops/transform/knife_curves.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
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

constexpr int kPivotMaxDepth = 10;  // halvings of a curve for its pivot: at most 1024 spans

// The part of c over [t0, t1] (de Casteljau at both ends).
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

namespace {

// One arc (or a line, when it does not turn) from p leaving along the unit
// tangent t and ending at q.
geo::Command arc_from(Point3 p, Point t, Point3 q) {
  const Point n{-t.y, t.x};
  const Point v{q.x - p.x, q.y - p.y};
  const double across = v.x * n.x + v.y * n.y, len2 = v.x * v.x + v.y * v.y;
  // An arc that bulges less than a millionth of a millimetre from its chord
  // is a line (its radius would be written with more digits than it has).
  if (!(std::abs(across) > 4e-6)) return geo::Command::line(q);
  const double r = len2 / (2.0 * across);  // signed: left of the tangent is positive
  return geo::Command::arc(q, {r * n.x, r * n.y, 0.0}, {0.0, 0.0, r < 0.0 ? -1.0 : 1.0});
}

// Distance in XY from x to the arc or line c that starts at p.
double distance_to(const geo::Command& c, Point3 p, Point x) {
  const Point e{c.end.x, c.end.y}, s{p.x, p.y};
  auto to_point = [&](Point q) { return std::hypot(x.x - q.x, x.y - q.y); };
  if (!c.is_arc()) {
    const Point d = e - s;
    const double l2 = d.x * d.x + d.y * d.y;
    const double u = l2 > 0.0 ? std::clamp(((x.x - s.x) * d.x + (x.y - s.y) * d.y) / l2, 0.0, 1.0) : 0.0;
    return to_point(s + u * d);
  }
  const Point ctr{s.x + c.a.x, s.y + c.a.y};
  const double r = std::hypot(c.a.x, c.a.y);
  const double sign = c.clockwise() ? -1.0 : 1.0;
  const double a0 = std::atan2(s.y - ctr.y, s.x - ctr.x);
  auto sweep_to = [&](Point q) {
    double w = sign * (std::atan2(q.y - ctr.y, q.x - ctr.x) - a0);
    w = std::fmod(w, 2.0 * std::numbers::pi);
    return w < 0.0 ? w + 2.0 * std::numbers::pi : w;
  };
  if (sweep_to(x) <= sweep_to(e)) return std::abs(std::hypot(x.x - ctr.x, x.y - ctr.y) - r);
  return std::min(to_point(s), to_point(e));
}

constexpr int kArcSamples = 16;

// The pivot over [t0, t1] as a biarc: two arcs meeting with one tangent,
// with the pivot path's own end points and end tangents.
void pivot_arc_pieces(const Cubic& c, double off, double tol, double t0, double t1, int depth, const PivotAt& a,
                      const PivotAt& b, std::vector<geo::Command>& out) {
  const double la = std::hypot(a.d.x, a.d.y), lb = std::hypot(b.d.x, b.d.y);
  bool fits = depth >= kPivotMaxDepth || !(la > 0.0) || !(lb > 0.0);
  geo::Command first, second;
  Point3 joint;
  if (!fits) {
    const Point ta{a.d.x / la, a.d.y / la}, tb{b.d.x / lb, b.d.y / lb};
    const Point v{b.p.x - a.p.x, b.p.y - a.p.y}, t{ta.x + tb.x, ta.y + tb.y};
    // Control points a.p + d·ta and b.p − d·tb 2d apart (equal legs).
    const double qa = t.x * t.x + t.y * t.y - 4.0, qb = v.x * t.x + v.y * t.y, qc = v.x * v.x + v.y * v.y;
    double d = 0.0;
    if (std::abs(qa) < 1e-12)
      d = qb > 0.0 ? qc / (2.0 * qb) : -1.0;
    else
      d = (qb - std::sqrt(std::max(0.0, qb * qb - qa * qc))) / qa;
    if (d > 0.0 && std::isfinite(d)) {
      joint = {0.5 * (a.p.x + d * ta.x + b.p.x - d * tb.x), 0.5 * (a.p.y + d * ta.y + b.p.y - d * tb.y),
               0.5 * (a.p.z + b.p.z)};
      first = arc_from(a.p, ta, joint);
      // The second arc, taken backwards from b.p along −tb, has the same circle.
      const geo::Command back = arc_from(b.p, {-tb.x, -tb.y}, joint);
      second = back.is_arc() ? geo::Command::arc(b.p,
                                                 {b.p.x + back.a.x - joint.x, b.p.y + back.a.y - joint.y, 0.0},
                                                 {0.0, 0.0, back.clockwise() ? 1.0 : -1.0})
                             : geo::Command::line(b.p);
      fits = true;
      const double h = t1 - t0;
      for (int k = 1; k < kArcSamples && fits; ++k) {
        const std::optional<PivotAt> want = pivot_at(c, t0 + h * k / kArcSamples, off, 0.0);
        if (!want) {
          fits = false;
          break;
        }
        const Point x{want->p.x, want->p.y};
        if (std::min(distance_to(first, a.p, x), distance_to(second, joint, x)) > tol) fits = false;
      }
      // Nor may an arc bulge away from the pivot path between the samples.
      if (fits)
        for (const auto& [arc, from] : {std::pair{first, a.p}, std::pair{second, joint}})
          if (arc.is_arc()) {
            const double r = std::hypot(arc.a.x, arc.a.y);
            const Point ctr{from.x + arc.a.x, from.y + arc.a.y};
            const Point m{0.5 * (from.x + arc.end.x) - ctr.x, 0.5 * (from.y + arc.end.y) - ctr.y};
            const double lm = std::hypot(m.x, m.y);
            const double sign = arc.clockwise() ? -1.0 : 1.0;
            const Point chord{arc.end.x - from.x, arc.end.y - from.y};
            // the arc's midpoint lies on the side of its chord its turn takes it to
            Point mid = lm > 1e-12 ? Point{ctr.x + r * m.x / lm, ctr.y + r * m.y / lm} : Point{};
            if ((chord.x * (mid.y - from.y) - chord.y * (mid.x - from.x)) * sign > 0.0)
              mid = {2.0 * ctr.x - mid.x, 2.0 * ctr.y - mid.y};
            double best = std::numeric_limits<double>::infinity();
            Point3 last = a.p;
            for (int k = 1; k <= kArcSamples; ++k) {
              const std::optional<PivotAt> q = pivot_at(c, t0 + h * k / kArcSamples, off, -1e-9);
              if (!q) continue;
              const Point dq{q->p.x - last.x, q->p.y - last.y};
              const double l2 = dq.x * dq.x + dq.y * dq.y;
              const double u =
                  l2 > 0.0 ? std::clamp(((mid.x - last.x) * dq.x + (mid.y - last.y) * dq.y) / l2, 0.0, 1.0) : 0.0;
              best = std::min(best, std::hypot(mid.x - last.x - u * dq.x, mid.y - last.y - u * dq.y));
              last = q->p;
            }
            if (best > tol) fits = false;
          }
    }
  }
  if (fits && depth >= kPivotMaxDepth && first.kind == geo::CommandKind::Move) {
    out.push_back(geo::Command::line(b.p));
    return;
  }
  if (fits) {
    first.end = joint;
    out.push_back(first);
    out.push_back(second);
    return;
  }
  const std::optional<PivotAt> mid = pivot_at(c, 0.5 * (t0 + t1), off, 1e-9);
  if (!mid) {
    out.push_back(geo::Command::line(b.p));
    return;
  }
  pivot_arc_pieces(c, off, tol, t0, 0.5 * (t0 + t1), depth + 1, a, *mid, out);
  pivot_arc_pieces(c, off, tol, 0.5 * (t0 + t1), t1, depth + 1, *mid, b, out);
}

}  // namespace

std::vector<geo::Command> pivot_arcs(Point3 start, const geo::Command& bezier, double offset, double tolerance) {
  const Cubic c{start, bezier.a, bezier.b, bezier.end};
  std::vector<geo::Command> out;
  const std::optional<PivotAt> a = pivot_at(c, 0.0, offset, 1e-6), b = pivot_at(c, 1.0, offset, -1e-6);
  if (!a || !b) return out;
  pivot_arc_pieces(c, offset, tolerance, 0.0, 1.0, 0, *a, *b, out);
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

std::optional<std::vector<KnifeCut>> knife_cuts(const ContourMoves& cm) {
  const geo::Geometry& g = cm.path;
  std::vector<KnifeCut> cuts;
  for (std::size_t k = 1; k < cm.moves.size(); ++k) {
    const Point3 s = g.commands[k - 1].end;
    if (!g.commands[k].is_bezier() || is_xy_degenerate(g.commands[k], s)) {
      cuts.push_back({k, g.commands[k], s, true, true, {}, {}, false});
      continue;
    }
    const std::vector<geo::Command> pieces = split_bezier_at_cusps(s, g.commands[k]);
    Point3 at = s;
    for (std::size_t m = 0; m < pieces.size(); ++m) {
      cuts.push_back({k, pieces[m], at, m == 0, m + 1 == pieces.size(), {}, {}, false});
      at = pieces[m].end;
    }
  }
  for (KnifeCut& cut : cuts) {
    const auto ab = cut_tangents(cut.path, cut.start);
    if (!ab) return std::nullopt;
    cut.a = ab->first;
    cut.b = ab->second;
    cut.still = is_xy_degenerate(cut.path, cut.start);
  }
  std::optional<geo::Point> blade;
  for (std::size_t j = 0; j < cuts.size() && !blade; ++j)
    if (!cuts[j].still) blade = cuts[j].a;
  if (blade)
    for (KnifeCut& cut : cuts) {
      if (cut.still) cut.a = cut.b = *blade;
      blade = cut.b;
    }
  return cuts;
}


}  // namespace tolvik::ops::transform
