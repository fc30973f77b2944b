#include "ops/convert/vertex_arrays.hpp"

#include <algorithm>
#include <cmath>

#include "geo/shape/arc.hpp"
#include "geo/shape/bezier.hpp"
#include "image/scan.hpp"

namespace tolvik::ops::convert {

namespace {

using geo::Point3;

inline constexpr double kArcResolution = 0.1;
// Chords all the arcs of one call may take at full resolution (1.7 km of arc
// at 0.1 mm); past it each arc gets kMinArcChords, so that a few arcs of huge
// radius cannot fill memory a million chords at a time.
inline constexpr std::size_t kArcChordBudget = std::size_t{1} << 24;
inline constexpr std::size_t kMinArcChords = 64;

void push_point(std::vector<float>& out, const Point3& p) {
  out.push_back(static_cast<float>(p.x));
  out.push_back(static_cast<float>(p.y));
  out.push_back(static_cast<float>(p.z));
}

struct Walk {
  VertexArrays& va;
  double power = 0.0;
  float level = 0.0f;

  void set_power(double p) {
    power = p;
    // NaN clamps to 0 through the comparison below.
    const double v = p * 255.0;
    const double c = v > 0.0 ? std::min(v, 255.0) : 0.0;
    level = static_cast<float>(std::trunc(c) / 255.0);
  }
  void classify(const Point3& a, const Point3& b) {
    if (power > 0.0) {
      push_point(va.cut_positions, a);
      push_point(va.cut_positions, b);
      for (int k = 0; k < 2; ++k) va.cut_colors.insert(va.cut_colors.end(), {level, level, level, 1.0f});
    } else {
      push_point(va.zero_power_positions, a);
      push_point(va.zero_power_positions, b);
    }
  }
};

// Reserves for the straight moves from a cheap first count, so that the
// arrays do not grow through a chain of copies; curves and scan lines, whose
// vertex counts the walk finds out, grow as needed.
void reserve_straight_moves(const container::Ops& ops, VertexArrays& va) {
  std::size_t cut = 0, zero = 0, travel = 0;
  double power = 0.0;
  for (const OpNode& node : ops.cmds()) {
    if (const auto* p = std::get_if<cmd::SetPower>(&node.category)) power = p->power;
    else if (std::holds_alternative<cmd::LineTo>(node.category)) ++(power > 0.0 ? cut : zero);
    else if (std::holds_alternative<cmd::MoveTo>(node.category)) ++travel;
  }
  va.cut_positions.reserve(6 * cut);
  va.cut_colors.reserve(8 * cut);
  va.zero_power_positions.reserve(6 * zero);
  va.travel_positions.reserve(6 * travel);
}

}  // namespace

VertexArrays to_vertex_arrays(const container::Ops& ops) {
  VertexArrays va;
  reserve_straight_moves(ops, va);
  Walk w{va};
  Point3 pos{};
  bool first = true;
  geo::shape::ArcSegments arc;
  std::size_t arc_budget = kArcChordBudget;
  for (const OpNode& node : ops.cmds()) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, cmd::MoveTo>) {
            if (!first) {
              push_point(va.travel_positions, pos);
              push_point(va.travel_positions, c.end);
            }
            pos = c.end, first = false;
          } else if constexpr (std::is_same_v<T, cmd::LineTo>) {
            w.classify(pos, c.end);
            pos = c.end, first = false;
          } else if constexpr (std::is_same_v<T, cmd::ArcTo>) {
            const Point3 normal{0.0, 0.0, c.arc->clockwise ? -1.0 : 1.0};
            const std::size_t cap = std::max(kMinArcChords, std::min(geo::shape::kMaxArcSegments, arc_budget));
            geo::shape::linearize_arc_capped(c.end, {c.arc->i, c.arc->j, 0.0}, normal, pos, kArcResolution, arc, cap);
            arc_budget -= std::min(arc_budget, arc.size());
            for (const auto& [a, b] : arc) w.classify(a, b);
            pos = c.end, first = false;
          } else if constexpr (std::is_same_v<T, cmd::BezierTo>) {
            const std::vector<Point3> pts =
                geo::shape::bezier::linearize_bezier_segment(pos, c.controls->control1, c.controls->control2, c.end);
            for (std::size_t k = 1; k < pts.size(); ++k) w.classify(pts[k - 1], pts[k]);
            pos = c.end, first = false;
          } else if constexpr (std::is_same_v<T, cmd::ScanLine>) {
            const std::vector<float> runs = image::scan::extract_zero_power_segments(
                {pos.x, pos.y, pos.z}, {c.end.x, c.end.y, c.end.z}, *c.power_values);
            va.zero_power_positions.insert(va.zero_power_positions.end(), runs.begin(), runs.end());
            pos = c.end, first = false;
          } else if constexpr (std::is_same_v<T, cmd::SetPower>) {
            w.set_power(c.power);
          }
        },
        node.category);
  }
  return va;
}

}  // namespace tolvik::ops::convert
