// Sections, state blocks, segments and subpaths read back from the markers.
#include <string>

#include "lib/error.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::container {

namespace {

// Gives the marker errors raised below one kind, InvalidCommand, so they differ only in their
// text.
lib::TolvikError invalid(const char* text) { return lib::TolvikError(lib::ErrorKind::InvalidCommand, text); }

}  // namespace

// Partitions the whole command list: each index lands in exactly one section, as a marker or as
// content. Commands outside the markers form sections with no type set. For LineTo, start, LineTo,
// end, LineTo the result is content {0}, markers {1,3} with content {2}, and content {4}.
std::vector<OpsSection> Ops::iter_sections() const {
  std::vector<OpsSection> out;
  OpsSection cur;
  auto emit = [&] {
    // The reset after the move matters: it gives the next section empty lists and drops the type
    // and mode of the one just stored.
    out.push_back(std::move(cur));
    cur = OpsSection{};
  };
  const auto& c = cmds();
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (auto* s = std::get_if<cmd::OpsSectionStart>(&c[i].category)) {
      // A start marker also closes whatever was being gathered, so a section that never met its
      // end is kept with its start as its only marker. The test avoids an empty section when a
      // start directly follows an end.
      if (!cur.marker_indices.empty() || !cur.content_indices.empty()) emit();
      cur.section_type = s->section_type;
      cur.raster_mode = s->raster_mode;
      cur.marker_indices = {i};
    } else if (std::holds_alternative<cmd::OpsSectionEnd>(c[i].category)) {
      // Pairing is positional: the end marker's own type is not read.
      cur.marker_indices.push_back(i);
      emit();
    } else {
      cur.content_indices.push_back(i);
    }
  }
  if (!cur.marker_indices.empty() || !cur.content_indices.empty()) emit();
  return out;
}

std::vector<OpsSection> Ops::sections_by_type(SectionType type) const {
  std::vector<OpsSection> out;
  for (auto& s : iter_sections())
    if (s.section_type == type) out.push_back(std::move(s));
  return out;
}

std::vector<OpsSection> Ops::sections_by_mode(RasterMode mode) const {
  std::vector<OpsSection> out;
  for (auto& s : iter_sections())
    if (s.raster_mode == mode) out.push_back(std::move(s));
  return out;
}

std::vector<StateBlock> Ops::state_blocks(const OpsSection& section) const {
  std::vector<StateBlock> out;
  bool open = false;
  StateBlock cur;
  auto walk = [&](std::size_t i) {
    // The indices come from the caller's section, which may have been built from another command
    // list, so they are checked before use.
    check_index(i, "state_blocks");
    const OpCategory& c = cmds()[i].category;
    if (auto* s = std::get_if<cmd::StateBlockStart>(&c)) {
      // Blocks cannot nest. A throw here or below discards the blocks already gathered.
      if (open) throw invalid("nested StateBlockStart detected");
      open = true;
      cur = StateBlock{{i}, {}, s->name};
    } else if (std::holds_alternative<cmd::StateBlockEnd>(c)) {
      if (!open) throw invalid("StateBlockEnd without matching StateBlockStart");
      cur.marker_indices.push_back(i);
      out.push_back(std::move(cur));
      cur = StateBlock{};
      open = false;
    } else if (open) {
      cur.content_indices.push_back(i);
    }
  };
  // In sections from iter_sections the markers are section starts and ends, which open no block
  // and are passed over. State block markers sit among the content, whose ascending order makes
  // the pairing work.
  for (std::size_t i : section.marker_indices) walk(i);
  for (std::size_t i : section.content_indices) walk(i);
  // A block must close within its own section; one that runs across a section boundary ends up
  // here.
  if (open) throw invalid("unclosed StateBlockStart");
  return out;
}

std::vector<StateBlock> Ops::state_blocks_all() const {
  std::vector<StateBlock> out;
  for (const auto& s : iter_sections()) {
    // Untyped sections are skipped before they are walked, so a mismatched block marker among
    // loose commands raises no error here.
    if (!s.section_type) continue;
    for (auto& b : state_blocks(s)) out.push_back(std::move(b));
  }
  return out;
}

std::vector<StateBlock> Ops::state_blocks_by_name(const OpsSection& section, std::string_view pattern) const {
  bool prefix = !pattern.empty() && pattern.back() == '*';
  // Only a trailing '*' is a wildcard: "cut*" matches "cut" and "cut2", a lone "*" matches every
  // named block, and a '*' elsewhere is compared literally.
  std::string_view key = prefix ? pattern.substr(0, pattern.size() - 1) : pattern;
  std::vector<StateBlock> out;
  for (auto& b : state_blocks(section)) {
    if (!b.name) continue;
    std::string_view name = *b.name;
    if (prefix ? name.substr(0, key.size()) == key && name.size() >= key.size() : name == key)
      out.push_back(std::move(b));
  }
  return out;
}

// A MoveTo starts a run, other moving commands extend it, and anything else closes it and stands
// alone. MoveTo, LineTo, SetPower, LineTo gives {0,1}, {2}, {3}, so a run need not begin with a
// MoveTo.
std::vector<std::vector<std::size_t>> Ops::segment_indices() const {
  std::vector<std::vector<std::size_t>> out;
  std::vector<std::size_t> run;
  auto close = [&] {
    if (!run.empty()) out.push_back(std::move(run));
    run.clear();
  };
  const auto& c = cmds();
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (std::holds_alternative<cmd::MoveTo>(c[i].category)) {
      close();
      run.push_back(i);
    } else if (c[i].is_moving()) {
      run.push_back(i);
    } else {
      close();
      out.push_back({i});
    }
  }
  close();
  return out;
}

std::vector<std::vector<std::size_t>> Ops::subpath_indices() const {
  std::vector<std::vector<std::size_t>> out;
  std::vector<std::size_t> cur;
  // Keeps the commands ahead of the first MoveTo in the same subpath as it: SetPower, MoveTo,
  // LineTo, MoveTo gives {0,1,2}, {3}.
  bool seen_move = false;
  const auto& c = cmds();
  for (std::size_t i = 0; i < c.size(); ++i) {
    bool is_move = std::holds_alternative<cmd::MoveTo>(c[i].category);
    if (is_move && seen_move) {
      out.push_back(std::move(cur));
      cur.clear();
    }
    seen_move = seen_move || is_move;
    cur.push_back(i);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace tolvik::ops::container
