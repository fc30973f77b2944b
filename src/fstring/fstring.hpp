#pragma once
// The template language of machine-code lines: named placeholders rendered
// from a short list of variables, path-style placeholders resolved from a
// map, and the include directive of macro lines. Nothing here fails on a name
// it cannot fill; such placeholders are copied verbatim.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvik::fstring {

// Ordered (name, value) pairs with unique names; lookups scan linearly, which
// beats hashing for the dozen variables of a line.
struct NamedVars {
  std::vector<std::pair<std::string, std::string>> items;

  // Replaces the value of an existing name in place, else appends.
  void set(std::string_view name, std::string&& value);
  const std::string* find(std::string_view name) const;
  void clear() { items.clear(); }
  bool empty() const { return items.empty(); }
};

using PathVars = std::unordered_map<std::string, std::string>;

// The largest fixed precision a template may ask for.
inline constexpr std::uint64_t kMaxPrecision = 65535;
inline constexpr const char* kPrecisionError = "Formatting argument out of range";

// Appends the rendered template to `out` (earlier content kept). Returns false,
// leaving `out` unspecified past its old length, when a placeholder asks for
// a precision above kMaxPrecision.
[[nodiscard]] bool render_named_into(std::string& out, std::string_view tpl, const NamedVars& vars);
// As render_named_into into a fresh text; throws lib::ValueError with
// kPrecisionError on an oversized precision.
std::string render_named(std::string_view tpl, const NamedVars& vars);
std::string resolve_path_vars(std::string_view tpl, const PathVars& vars);
// As resolve_path_vars, for one line of a machine program whose values are
// data (names read from a drawing, a job's host strings), not code: an
// inserted value cannot end the line, its control characters becoming
// blanks, nor end a parenthesised comment it stands in, its parentheses
// becoming square brackets there.
std::string resolve_path_vars_in_line(std::string_view tpl, const PathVars& vars);
// Appends `text` with its control characters as blanks, so that it cannot end
// the line (or comment) it is written into.
void append_line_safe(std::string& out, std::string_view text);
// The macro name of an "@include(Name)" line, trimmed of white space.
std::optional<std::string> parse_include_directive(std::string_view line);

// A template split once into literal runs and placeholders, the names of the
// placeholders resolved to indices of a fixed slot table. Rendering it with
// the slots whose bit is set in `set` gives what render_named_into gives with
// those slots as the variable list, without a name lookup per line.
class SlotTemplate {
 public:
  SlotTemplate() = default;
  SlotTemplate(std::string_view tpl, const std::vector<std::string_view>& slot_names);
  // False on a precision above kMaxPrecision (as render_named_into).
  [[nodiscard]] bool render_into(std::string& out, const std::string* values, std::uint64_t set) const;

 private:
  struct Segment {
    std::uint32_t begin = 0, size = 0;  // the literal, or the whole placeholder text
    int slot = -1;                      // -1: a literal
    std::uint32_t spec_begin = 0;
    bool has_spec = false;
  };
  std::string text_;
  std::vector<Segment> segments_;
};

// Number texts. Plain form: the shortest text that reads back as the same
// double, positional, no fractional part when integral, "-" on every negative
// value (-0 included), NaN / inf / -inf.
void append_plain(std::string& out, double v);
std::string plain_number(double v);
// Fixed notation with exactly `precision` decimals, correctly rounded (ties
// to even), "-" kept on values that round to zero.
void append_fixed(std::string& out, double v, unsigned precision);

}  // namespace tolvik::fstring
