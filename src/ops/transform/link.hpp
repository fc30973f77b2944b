#pragma once
// Joining ordered machining passes into one sequence with travel between them.
#include <optional>
#include <span>
#include <string_view>

#include "geo/types.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

enum class LinkStrategy : std::uint8_t { Retract, StayDown };

// "retract"/"Retract" and "stay_down"/"StayDown"; anything else is absent.
std::optional<LinkStrategy> parse_link_strategy(std::string_view text);

// End point of the last moving command; absent when there is none.
std::optional<geo::Point3> find_pass_exit(const container::Ops& ops);
// End point of the first MoveTo, else of the first moving command; absent
// when there is no moving command.
std::optional<geo::Point3> find_pass_entry(const container::Ops& ops);

// The passes in order, with travel moves between consecutive ones: RETRACT
// lifts to safe_z over the exit, travels at safe_z and descends to the entry;
// STAY_DOWN travels straight to the entry. A pass that cannot be linked (no
// exit point so far, or no entry point of its own) is appended without link
// moves, so no pass is ever lost.
container::Ops link_passes(std::span<const container::Ops> passes, double safe_z, LinkStrategy strategy);

}  // namespace tolvik::ops::transform
