#pragma once
// The G-code encoder: one pass over the commands keeping the machine's modal
// state, writing lines from the dialect's templates only when the state or
// the position requires them, and recording which command wrote each line.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fstring/fstring.hpp"
#include "ops/callbacks.hpp"
#include "ops/container/ops.hpp"
#include "ops/convert/encoder.hpp"
#include "ops/convert/gcode_types.hpp"

namespace tolvik::ops::convert {

inline constexpr const char* kCancelled = "cancelled";

// Fixed notation with `precision` decimals, then trailing zeros and a bare
// point trimmed: 12.5 and 10 at precision 3, -0 for -0.04 at precision 1.
void write_scaled(std::string& buf, double v, std::uint8_t precision);

// The lines of one macro, includes expanded through the table's all_macros;
// `visiting` is unchanged on return.
std::vector<std::string> expand_macro(const Macro& macro, const MacroTable& table, const fstring::PathVars& vars,
                                      std::unordered_set<std::string>& visiting);
std::vector<std::string> format_script_lines(const std::vector<std::string>& lines, const fstring::PathVars& vars);

// Returns false with "cancelled" or the template error in `error`; `out` is
// then unspecified. A non-finite coordinate throws lib::ValueError naming the
// command's index and the axis.
bool encode_gcode(const container::Ops& ops, const GcodeDialectSpec& dialect, const EncodeContext& context,
                  Callbacks& callbacks, EncodeResult& out, std::string& error);

// The encoder of GcodeSpec: reads its context at every encoding.
class GcodeSpecEncoder final : public Encoder {
 public:
  GcodeSpecEncoder(GcodeDialectSpec dialect, std::string context_json)
      : dialect_(std::move(dialect)), context_json_(std::move(context_json)) {}
  EncodeOutcome encode(const container::Ops& ops, Callbacks& callbacks) const override;
  std::string name() const override { return "gcode"; }

 private:
  GcodeDialectSpec dialect_;
  std::string context_json_;
};

}  // namespace tolvik::ops::convert
