/*
 * Copies assembly outputs so that none inherits a time estimate, and appends generated commands to
 * a tracelet while keeping its position and last move-to in step.
 */
#include "ops/assembly/mod.hpp"

namespace tolvik::ops::assembly {

AssemblyOutput::AssemblyOutput(const AssemblyOutput& o)
    : ops(o.ops),
      warnings(o.warnings),
      is_scalable(o.is_scalable),
      material_effects(o.material_effects),
      cleared_fragments(o.cleared_fragments),
      source_dimensions(o.source_dimensions),
      start(o.start),
      end(o.end) {
  // The command list is shared; the time-estimate cache starts afresh.
  ops.invalidate_time_cache();
}

AssemblyOutput& AssemblyOutput::operator=(const AssemblyOutput& o) {
  // The temporary runs the copy constructor, cache reset included, and is then moved in.
  if (this != &o) *this = AssemblyOutput(o);
  return *this;
}

void hand_over(Tracelet& tracelet, const Ops& generated) {
  Point3 keep_move_to = tracelet.ops.last_move_to();
  tracelet.ops.extend(generated);
  // This value stands only when the generated list is empty; otherwise the generator's own
  // replaces it below.
  tracelet.ops.set_last_move_to(keep_move_to);
  if (!generated.empty()) {
    if (const Point3* p = generated.cmds().back().end()) tracelet.position = *p;
    tracelet.ops.set_last_move_to(generated.last_move_to());
  }
  tracelet.maybe_flush();
}

}  // namespace tolvik::ops::assembly
