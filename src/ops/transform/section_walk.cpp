/*
 * Rebuilds a command sequence in one forward pass, cutting the chosen sections into contours on
 * the way. Indices of the current contour gather in a buffer, and a new MoveTo, a matching section
 * marker or the end of the input flushes that buffer through the rewrite into a separate output.
 * The source stays readable during the whole pass because the result is swapped in as the last
 * step.
 */
#include "ops/transform/section_walk.hpp"

#include <variant>
#include <vector>

#include "ops/transform/rebuild.hpp"

namespace tolvik::ops::transform {

using container::Ops;

void copy_contour(Ops& out, const Ops& in, std::span<const std::size_t> contour) {
  for (std::size_t i : contour) out.copy_command_from(in, i);
}

bool holds_sections(const Ops& ops) {
  for (const OpNode& n : ops.cmds())
    if (std::holds_alternative<cmd::OpsSectionStart>(n.category)) return true;
  return false;
}

void walk_section_contours(Ops& ops, WalkSections kind, bool split_trailing_state, const ContourRewrite& rewrite) {
  if (ops.empty()) return;
  ops.preload_state();
  const Ops& in = ops;
  const auto& c = in.cmds();
  auto ours = [&](SectionType t) {
    return kind == WalkSections::Vector ? t == SectionType::VectorOutline : t != SectionType::VectorOutline;
  };
  Ops out;
  std::vector<std::size_t> buffer;
  auto flush = [&] {
    if (buffer.empty()) return;
    std::size_t keep = buffer.size();
    // Index 0 stays with the rewrite whatever it is. MoveTo, LineTo, state, state gives keep = 2,
    // and the two state commands are copied after the rewritten contour.
    if (split_trailing_state)
      while (keep > 1 && c[buffer[keep - 1]].is_state()) --keep;
    rewrite(out, in, std::span<const std::size_t>(buffer.data(), keep));
    for (std::size_t k = keep; k < buffer.size(); ++k) out.copy_command_from(in, buffer[k]);
    buffer.clear();
  };
  // A sequence without any section (Ops.from_geometry, a host's own moves)
  // is all outline: the vector transforms would otherwise do nothing there.
  bool inside = kind == WalkSections::Vector && !holds_sections(in);
  for (std::size_t i = 0; i < c.size(); ++i) {
    const OpCategory& cat = c[i].category;
    if (const auto* s = std::get_if<cmd::OpsSectionStart>(&cat); s && ours(s->section_type)) {
      // Flushing before the marker is copied keeps the rewritten contour inside its section.
      flush();
      out.copy_command_from(in, i);
      inside = true;
    } else if (const auto* e = std::get_if<cmd::OpsSectionEnd>(&cat); e && ours(e->section_type)) {
      flush();
      out.copy_command_from(in, i);
      inside = false;
    } else if (!inside) {
      out.copy_command_from(in, i);
    } else if (std::holds_alternative<cmd::MoveTo>(cat)) {
      flush();
      buffer.push_back(i);
    } else if (!buffer.empty()) {
      buffer.push_back(i);
    } else {
      out.copy_command_from(in, i);
    }
  }
  flush();
  swap_in(ops, std::move(out.cmds_mut()));
}

}  // namespace tolvik::ops::transform
