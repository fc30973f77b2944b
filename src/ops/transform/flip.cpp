/*
 * Reverses a toolpath by walking its moving commands from last to first: a MoveTo at the old end
 * point opens the result, then each command is copied and re-targeted to the end point of the one
 * before it.
 */
#include "ops/transform/flip.hpp"

#include <variant>
#include <vector>

namespace tolvik::ops::transform {

container::Ops flip_ops(const container::Ops& ops) {
  const auto& c = ops.cmds();
  std::vector<std::size_t> m;
  m.reserve(c.size());
  for (std::size_t i = 0; i < c.size(); ++i)
    if (c[i].is_moving()) m.push_back(i);
  if (m.empty()) return ops;

  std::vector<OpNode> out;
  out.reserve(m.size());
  OpNode head = OpNode::of(cmd::MoveTo{*c[m.back()].end()});
  // The first moving command gets no reversed copy, so the new MoveTo takes over its state, which
  // would otherwise be lost.
  head.state = c[m.front()].state;
  out.push_back(std::move(head));
  for (std::size_t k = m.size() - 1; k >= 1; --k) {
    const OpNode& src = c[m[k]];
    const geo::Point3 to = *c[m[k - 1]].end();
    const geo::Point3 from = *src.end();
    OpNode r = src;
    std::visit(
        [&](auto& v) {
          using T = std::decay_t<decltype(v)>;
          // With to.x = 0, i = 5 and from.x = 10 the centre stays at x = 5 and i becomes 0 + 5 -
          // 10 = -5.
          if constexpr (std::is_same_v<T, cmd::ArcTo>) {
            // Same centre (to + i, j as seen from the old start), seen from the new start.
            v.arc->i = to.x + v.arc->i - from.x;
            v.arc->j = to.y + v.arc->j - from.y;
            v.arc->clockwise = !v.arc->clockwise;
          } else if constexpr (std::is_same_v<T, cmd::BezierTo>) {
            std::swap(v.controls->control1, v.controls->control2);
          } else if constexpr (std::is_same_v<T, cmd::ScanLine>) {
            v.power_values = std::make_shared<const std::vector<std::uint8_t>>(v.power_values->rbegin(),
                                                                                v.power_values->rend());
          }
        },
        r.category);
    *r.end() = to;
    out.push_back(std::move(r));
  }
  return container::Ops::from_commands(std::move(out));
}

}  // namespace tolvik::ops::transform
