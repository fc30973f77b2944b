/*
 * Cuts a sequence into copied pieces, either by index lists or by scanning once for marker pairs.
 * The source is never modified.
 */
#include "ops/transform/split.hpp"

#include <string>

#include "lib/error.hpp"

namespace tolvik::ops::transform {

Ops sub_ops(const Ops& ops, std::span<const std::size_t> indices) { return container::ops_from_indices(ops, indices); }

std::vector<Ops> split_into_subpaths(const Ops& ops) {
  std::vector<Ops> out;
  for (const auto& group : ops.subpath_indices()) out.push_back(sub_ops(ops, group));
  return out;
}

bool is_paired_start(CommandType t) noexcept {
  return t == CommandType::JobStart || t == CommandType::LayerStart || t == CommandType::WorkpieceStart ||
         t == CommandType::OpsSectionStart;
}

std::vector<Ops> split_at(const Ops& ops, CommandType start) {
  if (!is_paired_start(start))
    throw lib::TolvikError(lib::ErrorKind::InternalError,
                           std::string("split_at: ") + display_name(start) + " is not a paired start marker");
  // Relies on CommandType placing each end marker directly after its start marker; reordering the
  // enum breaks this.
  const auto end = static_cast<CommandType>(static_cast<std::uint8_t>(start) + 1);
  // Pending runs and groups are contiguous, so each result is one range copy.
  std::vector<Ops> out;
  const std::size_t n = ops.size();
  std::size_t pending = 0;  // start of the run outside any pair
  for (std::size_t i = 0; i < n;) {
    if (ops[i].command_type() != start) {
      ++i;
      continue;
    }
    if (pending < i) out.push_back(ops.extract_range(pending, i));
    const std::size_t first = i++;
    // Nesting is not counted, so the first end marker closes the group even after a second start.
    // Without an end marker the group runs to the end of the sequence.
    while (i < n) {
      const bool closes = ops[i++].command_type() == end;
      if (closes) break;
    }
    out.push_back(ops.extract_range(first, i));
    pending = i;
  }
  // Empty outside runs are left out, here and before a group.
  if (pending < n) out.push_back(ops.extract_range(pending, n));
  return out;
}

}  // namespace tolvik::ops::transform
