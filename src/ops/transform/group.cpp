/*
 * Cuts a command list into consecutive half-open ranges [s, i), where s is the start of the run
 * still open.
 */
#include "ops/transform/group.hpp"

#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

std::vector<container::Ops> group_by_auxiliary_state(const container::Ops& ops) {
  std::vector<container::Ops> out;
  const auto& c = ops.cmds();
  std::size_t s = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].is_marker()) {
      if (s < i) out.push_back(ops.extract_range(s, i));
      out.push_back(ops.extract_range(i, i + 1));
      // Makes i equal s on the next pass, so the command after a marker opens a run without being
      // compared with it.
      s = i + 1;
    } else if (i > s) {
      const bool same = c[i - 1].state && c[i].state && c[i - 1].state->allow_rapid_change(*c[i].state);
      if (!same) {
        out.push_back(ops.extract_range(s, i));
        s = i;
      }
    }
  }
  if (s < c.size()) out.push_back(ops.extract_range(s, c.size()));
  return out;
}

}  // namespace tolvik::ops::transform
