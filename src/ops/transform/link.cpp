/*
 * Passes are joined by appending each one whole and putting travel before it, from the last known
 * exit to the pass's own entry. The exit is carried through the loop, so a pass without moving
 * commands does not break the link between its neighbours.
 */
#include "ops/transform/link.hpp"

#include <cmath>

namespace tolvik::ops::transform {

namespace {

constexpr double kCoincident = 1e-12;

bool differs(double a, double b) { return std::abs(a - b) > kCoincident; }

}  // namespace

std::optional<LinkStrategy> parse_link_strategy(std::string_view text) {
  if (text == "retract" || text == "Retract") return LinkStrategy::Retract;
  if (text == "stay_down" || text == "StayDown") return LinkStrategy::StayDown;
  return std::nullopt;
}

std::optional<geo::Point3> find_pass_exit(const container::Ops& ops) {
  const auto& cmds = ops.cmds();
  for (auto it = cmds.rbegin(); it != cmds.rend(); ++it)
    if (const geo::Point3* e = it->end()) return *e;
  return std::nullopt;
}

std::optional<geo::Point3> find_pass_entry(const container::Ops& ops) {
  const auto& cmds = ops.cmds();
  for (const OpNode& n : cmds)
    if (std::holds_alternative<cmd::MoveTo>(n.category)) return *n.end();
  for (const OpNode& n : cmds)
    if (const geo::Point3* e = n.end()) return *e;
  return std::nullopt;
}

container::Ops link_passes(std::span<const container::Ops> passes, double safe_z, LinkStrategy strategy) {
  container::Ops out;
  // Guards passes[0] and subspan(1) below, which need at least one pass.
  if (passes.empty()) return out;
  std::size_t total = 0;
  // Three is the most link moves a pass can get: lift, travel, descend.
  for (const container::Ops& p : passes) total += p.size() + 3;
  out.cmds_mut().reserve(total);

  out.extend(passes[0]);
  std::optional<geo::Point3> exit = find_pass_exit(passes[0]);
  for (const container::Ops& pass : passes.subspan(1)) {
    const std::optional<geo::Point3> entry = find_pass_entry(pass);
    if (exit && entry) {
      const geo::Point3 a = *exit, b = *entry;
      if (strategy == LinkStrategy::StayDown) {
        out.move_to(b.x, b.y, b.z);
      } else {
        // The lift is unconditional, the other two moves are not: from exit (10, 0, -1) to entry
        // (10, 0, -2) with safe_z 5 it goes to (10, 0, 5), skips the travel and descends to (10,
        // 0, -2).
        out.move_to(a.x, a.y, safe_z);
        if (differs(b.x, a.x) || differs(b.y, a.y)) out.move_to(b.x, b.y, safe_z);
        if (differs(b.z, safe_z)) out.move_to(b.x, b.y, b.z);
      }
    }
    out.extend(pass);
    // A pass with an entry has a moving command, so it also holds the new exit.
    if (auto e = find_pass_exit(pass)) exit = e;
  }
  return out;
}

}  // namespace tolvik::ops::transform
