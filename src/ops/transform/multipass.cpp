#include "ops/transform/multipass.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <variant>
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
  // The job's start and end are not repeated: the encoder ends the program
  // at a job end, so the later passes would never run. They go before the
  // last job end; what follows it lies outside the job and is not repeated.
  auto is_job_marker = [](const OpNode& n) {
    return std::holds_alternative<cmd::JobStart>(n.category) || std::holds_alternative<cmd::JobEnd>(n.category);
  };
  std::size_t tail = src.size();
  for (std::size_t k = src.size(); k-- > 0;)
    if (std::holds_alternative<cmd::JobEnd>(src[k].category)) {
      tail = k;
      break;
    }
  std::vector<OpNode> body;
  const bool marked = std::any_of(src.begin(), src.end(), is_job_marker);
  if (marked)
    for (std::size_t k = 0; k < tail; ++k)
      if (!is_job_marker(src[k])) body.push_back(src[k].clone());
  const std::vector<OpNode>& pass = marked ? body : src;
  std::vector<OpNode> out;
  out.reserve(src.size() * passes);
  out.insert(out.end(), src.begin(), src.begin() + static_cast<std::ptrdiff_t>(tail));
  for (std::uint32_t i = 1; i < passes; ++i) {
    if (z_step_down != 0.0)  // NaN too
      transform_into(pass, translation_matrix(0.0, 0.0, -std::abs(static_cast<double>(i) * z_step_down)), out);
    else
      out.insert(out.end(), pass.begin(), pass.end());
  }
  out.insert(out.end(), src.begin() + static_cast<std::ptrdiff_t>(tail), src.end());
  swap_in(ops, std::move(out));
}

}  // namespace tolvik::ops::transform
