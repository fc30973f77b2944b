/*
 * Small helpers for row-major matrices, for handing on an aggregate's output and for estimating
 * the size of Ops.
 */
#include "cnc/execution/specs.hpp"

#include <cmath>

namespace tolvik::cnc::execution::specs {

RowMatrix identity_matrix() {
  RowMatrix m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
  return m;
}

// The negated comparison makes a NaN entry count as not identity.
bool is_identity(const RowMatrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!(std::abs(m[r][c] - (r == c ? 1.0 : 0.0)) <= 1e-12)) return false;
  return true;
}

// The x translation m[0][3] lands at index 4 * 3 + 0 = 12.
std::array<double, 16> column_major(const RowMatrix& m) {
  std::array<double, 16> out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[4 * c + r] = m[r][c];
  return out;
}

AggregateOutput share(const AggregateOutput& o) {
  AggregateOutput out;
  out.ops = o.ops;  // shares the list; the copy's cache starts dirty
  out.ops.invalidate_time_cache();
  out.time_estimate = o.time_estimate;
  return out;
}

std::uint64_t ops_size_bytes(const ops::container::Ops& ops) {
  // A flat 72 bytes per command; only scan lines add their power values, and other attached data
  // is not counted.
  std::uint64_t n = 72 * static_cast<std::uint64_t>(ops.size());
  for (const auto& c : ops.cmds())
    if (const auto* s = std::get_if<ops::cmd::ScanLine>(&c.category)) n += s->power_values ? s->power_values->size() : 0;
  return n;
}

}  // namespace tolvik::cnc::execution::specs
