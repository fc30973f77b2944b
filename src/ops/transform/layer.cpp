/*
 * A single pass carries the offset in force, switched at layer markers, and shifts the moves in
 * place.
 */
#include "ops/transform/layer.hpp"

#include <variant>

namespace tolvik::ops::transform {

void translate_layers(container::Ops& ops, geo::Point3 d, const LayerOffsets& layer_offsets) {
  geo::Point3 off = d;
  for (OpNode& n : ops.cmds_mut()) {
    if (const auto* ls = std::get_if<cmd::LayerStart>(&n.category)) {
      // Reset before the search, so a layer without an entry gets the default even if no LayerEnd
      // came before it.
      off = d;
      const std::string& uid = ls->uid ? *ls->uid : std::string();
      for (const auto& [name, o] : layer_offsets)
        if (name == uid) {
          off = o;
          break;
        }
      continue;
    }
    if (std::holds_alternative<cmd::LayerEnd>(n.category)) {
      off = d;
      continue;
    }
    geo::Point3* end = n.end();
    if (!end || (off.x == 0.0 && off.y == 0.0 && off.z == 0.0)) continue;
    *end = *end - off;
    // Controls are absolute points: left behind, they would bend the curve.
    if (auto* b = std::get_if<cmd::BezierTo>(&n.category)) {
      b->controls->control1 = b->controls->control1 - off;
      b->controls->control2 = b->controls->control2 - off;
    } else if (auto* q = std::get_if<cmd::QuadraticBezierTo>(&n.category)) {
      q->control = q->control - off;
    }
  }
  // Neighbouring layers with different offsets change the length of the move between them, so
  // cached times no longer hold.
  ops.invalidate_time_cache();
}

}  // namespace tolvik::ops::transform
