/*
 * Replaces a command's y with an extra-axis value so that rotary work can be drawn flat.
 * visual_y_override picks that value; scanline_bbox uses it to measure the scan lines, and
 * bake_visual_positions writes it into copies of the commands, leaving the input untouched.
 */
#include "ops/container/visual.hpp"

#include <cmath>
#include <limits>
#include <variant>

namespace tolvik::ops::container {

std::optional<double> visual_y_override(const OpNode& node) {
  if (!node.extra_axes || node.extra_axes->empty()) return std::nullopt;
  // Priority is the outer loop, so the order of the entries does not matter: Y 5 followed by A 90
  // gives 90.
  for (std::uint8_t bit : {Axis::kA, Axis::kB, Axis::kC, Axis::kU, Axis::kY})
    for (const auto& [axis, value] : *node.extra_axes)
      if (axis.bits == bit) return value;
  return std::nullopt;
}

namespace {

geo::Point visual_end(const OpNode& node) {
  const Point3* e = node.end();
  auto y = visual_y_override(node);
  return {e->x, y ? *y : e->y};
}

}  // namespace

std::optional<std::array<double, 4>> scanline_bbox(const Ops& ops) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  geo::Point prev{0.0, 0.0};
  double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  bool seen = false;
  for (const OpNode& node : ops.cmds()) {
    if (std::holds_alternative<cmd::MoveTo>(node.category)) {
      prev = visual_end(node);
    } else if (std::holds_alternative<cmd::ScanLine>(node.category)) {
      geo::Point p = visual_end(node);
      // Both ends count, since the start may come from a MoveTo that is not measured by itself.
      for (const geo::Point& q : {prev, p}) {
        // fmin/fmax ignore a NaN operand.
        min_x = std::fmin(min_x, q.x);
        min_y = std::fmin(min_y, q.y);
        max_x = std::fmax(max_x, q.x);
        max_y = std::fmax(max_y, q.y);
      }
      seen = true;
      prev = p;
    }
  }
  // Without a scan line the bounds are still infinite, so no box is returned.
  if (!seen) return std::nullopt;
  return std::array<double, 4>{min_x, min_y, max_x - min_x, max_y - min_y};
}

Ops bake_visual_positions(const Ops& ops) {
  std::vector<OpNode> out;
  out.reserve(ops.size());
  for (const OpNode& node : ops.cmds()) {
    OpNode c = node.clone();
    if (c.is_moving())
      if (auto y = visual_y_override(node)) c.end()->y = *y;
    out.push_back(std::move(c));
  }
  return Ops::from_commands(std::move(out));
}

}  // namespace tolvik::ops::container
