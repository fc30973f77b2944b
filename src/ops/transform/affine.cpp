#include "ops/transform/affine.hpp"

#include <cmath>
#include <numbers>
#include <variant>

#include "geo/math.hpp"
#include "geo/shape/arc.hpp"
#include "ops/transform/linearize.hpp"
#include "ops/transform/rebuild.hpp"

namespace tolvik::ops::transform {

using geo::Point3;
using geo::math::transform_point;

Matrix4x4 translation_matrix(double dx, double dy, double dz) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, dy, dz, 1};
}

Matrix4x4 scaling_matrix(double sx, double sy, double sz) {
  return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1};
}

Matrix4x4 rotation_matrix(double angle_deg, double px, double py) {
  const double a = angle_deg * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  // x' = c(x − px) − s(y − py) + px, y' = s(x − px) + c(y − py) + py.
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, px - c * px + s * py, py - s * px - c * py, 0, 1};
}

namespace {

// transform_point's arithmetic, inline for the one pass over a long list.
inline void map_in_place(const Matrix4x4& m, Point3& p) {
  const double x = p.x, y = p.y, z = p.z;
  p = {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
       m[2] * x + m[6] * y + m[10] * z + m[14]};
}

// What a curve command holds beside its end point: an arc's centre offset turns
// with the matrix (and its sense flips under a mirror), control points map.
template <class Category>
void map_controls(const Matrix4x4& m, bool mirrored, Category& category) {
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, cmd::ArcTo>) {
          const double i = v.arc->i, j = v.arc->j;
          v.arc->i = m[0] * i + m[4] * j;
          v.arc->j = m[1] * i + m[5] * j;
          if (mirrored) v.arc->clockwise = !v.arc->clockwise;
        } else if constexpr (std::is_same_v<T, cmd::BezierTo>) {
          map_in_place(m, v.controls->control1);
          map_in_place(m, v.controls->control2);
        } else if constexpr (std::is_same_v<T, cmd::QuadraticBezierTo>) {
          map_in_place(m, v.control);
        }
      },
      category);
}

}  // namespace

void transform_into(const std::vector<OpNode>& commands, const Matrix4x4& m, std::vector<OpNode>& out) {
  const double sx = std::hypot(m[0], m[1]), sy = std::hypot(m[4], m[5]);
  const bool uniform = !(std::abs(sx - sy) > 1e-9);  // a NaN difference counts as uniform
  const bool mirrored = m[0] * m[5] - m[4] * m[1] < 0.0;
  geo::shape::ArcSegments segs;
  Point3 prev;  // untransformed end of the previous moving command
  for (const OpNode& n : commands) {
    const Point3* end = n.end();
    if (!end) {
      out.push_back(n);
      continue;
    }
    if (const auto* a = std::get_if<cmd::ArcTo>(&n.category); a && !uniform) {
      const Point3 normal{0.0, 0.0, a->arc->clockwise ? -1.0 : 1.0};
      geo::shape::linearize_arc_capped(a->end, {a->arc->i, a->arc->j, 0.0}, normal, prev, kArcResolution, segs);
      for (const auto& s : segs) {
        OpNode l = OpNode::of(cmd::LineTo{transform_point(m, s.second)});
        l.state = n.state;
        l.extra_axes = n.extra_axes;
        out.push_back(std::move(l));
      }
      prev = *end;
      continue;
    }
    OpNode t = n;
    map_controls(m, mirrored, t.category);
    *t.end() = transform_point(m, *end);
    out.push_back(std::move(t));
    prev = *end;
  }
}

namespace {

bool keeps_arcs(const Matrix4x4& m) {
  const double sx = std::hypot(m[0], m[1]), sy = std::hypot(m[4], m[5]);
  return !(std::abs(sx - sy) > 1e-9);  // as transform_into decides
}

bool has_arcs(const std::vector<OpNode>& commands) {
  for (const OpNode& n : commands)
    if (std::holds_alternative<cmd::ArcTo>(n.category)) return true;
  return false;
}

}  // namespace

void transform(Ops& ops, const Matrix4x4& m) {
  if (keeps_arcs(m) || !has_arcs(ops.cmds())) {
    // Every command keeps its kind: one pass over the list, in place (a list
    // shared with a copy is mapped as it is copied).
    const bool mirrored = m[0] * m[5] - m[4] * m[1] < 0.0;
    ops.edit_each([&](OpNode& n) {
      switch (n.category.index()) {
        case 0:
          map_in_place(m, std::get<cmd::MoveTo>(n.category).end);
          break;
        case 1:
          map_in_place(m, std::get<cmd::LineTo>(n.category).end);
          break;
        default:
          if (Point3* end = n.end()) {
            map_controls(m, mirrored, n.category);
            map_in_place(m, *end);
          }
      }
    });
    ops.set_last_move_to(transform_point(m, ops.last_move_to()));
    return;
  }
  std::vector<OpNode> out;
  out.reserve(ops.size());
  transform_into(ops.cmds(), m, out);
  swap_in(ops, std::move(out));
  ops.set_last_move_to(transform_point(m, ops.last_move_to()));
}

void rotate(Ops& ops, double angle_deg, double pivot_x, double pivot_y) {
  transform(ops, rotation_matrix(angle_deg, pivot_x, pivot_y));
}

void translate(Ops& ops, double dx, double dy, double dz) { transform(ops, translation_matrix(dx, dy, dz)); }

}  // namespace tolvik::ops::transform
