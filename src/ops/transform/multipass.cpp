#include "ops/transform/multipass.hpp"

#include <cmath>
#include <vector>

#include "lib/error.hpp"
#include "ops/transform/affine.hpp"
#include "ops/transform/rebuild.hpp"

namespace tolvik::ops::transform {

void check_multipass(std::size_t command_count, std::uint32_t passes) {
  if (command_count == 0 || passes <= 1) return;
  lib::require_count_at_most(static_cast<double>(command_count) * static_cast<double>(passes),
                             static_cast<double>(kMaxMultipassCommands), "multipass command count");
}

void apply_multipass(container::Ops& ops, std::uint32_t passes, double z_step_down) {
  if (ops.empty() || passes <= 1) return;
  check_multipass(ops.size(), passes);
  const container::Ops input = ops;  // shares the list; pass 0 stays in front
  const auto& src = input.cmds();
  std::vector<OpNode> out;
  out.reserve(src.size() * passes);
  out.insert(out.end(), src.begin(), src.end());
  for (std::uint32_t i = 1; i < passes; ++i) {
    if (z_step_down != 0.0)  // NaN too
      transform_into(src, translation_matrix(0.0, 0.0, -std::abs(static_cast<double>(i) * z_step_down)), out);
    else
      out.insert(out.end(), src.begin(), src.end());
  }
  swap_in(ops, std::move(out));
}

}  // namespace tolvik::ops::transform
