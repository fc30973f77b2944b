/*
 * Extends the lines of raster sections by a stretch with no burn before the start and after the
 * end. apply_overscan checks the distance and hands a callback to walk_section_contours, which
 * supplies the output list, the source list and the indices of one line. The callback finds the
 * line's direction from its start and last end point, then either pads a lone scan line with zero
 * bytes or brackets line moves with zero-power moves. Lines that fit neither form go through
 * copy_contour instead.
 */
#include "ops/transform/overscan.hpp"

#include <cmath>
#include <variant>
#include <vector>

#include "lib/error.hpp"
#include "ops/transform/rebuild.hpp"
#include "ops/transform/section_walk.hpp"

namespace tolvik::ops::transform {

using container::Ops;

namespace {

void rewrite_buffered_line(Ops& out, const Ops& in, std::span<const std::size_t> line, double d) {
  const std::size_t n = line.size();
  if (n < 2) return copy_contour(out, in, line);
  const geo::Point3 s = *in[line[0]].end();
  const geo::Point3* last = nullptr;
  // Searches backwards because trailing state commands have no end point; stopping at index 1
  // keeps the start from serving as its own end.
  for (std::size_t k = n; k-- > 1;)
    if (const geo::Point3* p = in[line[k]].end()) {
      last = p;
      break;
    }
  if (!last) return copy_contour(out, in, line);
  const geo::Point3 e = *last;
  const double len = std::hypot(e.x - s.x, e.y - s.y);
  // A line this short gives no usable direction, and dividing by its length would blow up.
  if ((e.x == s.x && e.y == s.y) || len < 1e-9) return copy_contour(out, in, line);
  const double ux = (e.x - s.x) / len, uy = (e.y - s.y) / len;
  const OpNode& second = in[line[1]];
  if (n == 2 && std::holds_alternative<cmd::ScanLine>(second.category)) {
    const auto& b = *std::get<cmd::ScanLine>(second.category).power_values;
    // Whole zero bytes at the line's own pitch, so the lit bytes keep their
    // place: the padding reaches at least `d`, and a ratio that is a whole
    // number up to rounding (20.000000000000004) is that number, not one more.
    const double pitch = len / static_cast<double>(b.size());
    const double ratio = d / pitch;
    const double near = std::round(ratio);
    const double want = std::abs(ratio - near) <= 1e-9 * std::max(1.0, near) ? near : std::ceil(ratio);
    // A 10 mm line of 100 bytes has pitch 0.1, so d = 0.25 gives ratio 2.5, pad 3 and 0.3 mm added
    // at each end.
    const std::size_t pad =
        want > 0.0 ? static_cast<std::size_t>(std::min(want, static_cast<double>(kMaxOverscanPadding))) : 0;
    // With no bytes the pitch is infinite and pad is 0, so their product would be NaN; d is used
    // directly.
    const double ext = b.empty() ? d : static_cast<double>(pad) * pitch;
    std::vector<std::uint8_t> bytes(pad, 0);
    bytes.insert(bytes.end(), b.begin(), b.end());
    bytes.insert(bytes.end(), pad, 0);
    out.move_to(s.x - ext * ux, s.y - ext * uy, s.z);
    carry_state(out, out.size() - 1, in[line[0]]);
    out.scan_to(e.x + ext * ux, e.y + ext * uy, e.z, std::move(bytes));
    carry_state(out, out.size() - 1, second);
    return;
  }
  const OpNode* first_line = nullptr;
  for (std::size_t k = 1; k < n; ++k)
    if (std::holds_alternative<cmd::LineTo>(in[line[k]].category)) {
      first_line = &in[line[k]];
      break;
    }
  if (!first_line) return copy_contour(out, in, line);
  const double p = first_line->state ? first_line->state->power : 0.0;
  // The run-up and run-out move at the feed of the line they extend.
  const OpNode* last_line = first_line;
  for (std::size_t k = n; k-- > 1;)
    if (std::holds_alternative<cmd::LineTo>(in[line[k]].category)) {
      last_line = &in[line[k]];
      break;
    }
  out.move_to(s.x - d * ux, s.y - d * uy, s.z);
  carry_state(out, out.size() - 1, in[line[0]]);
  out.set_power(0.0);
  out.line_to(s.x, s.y, s.z);
  carry_state(out, out.size() - 1, *first_line);
  // Power must come back after the dark run-up, unless the line's own first command sets it.
  if (!std::holds_alternative<cmd::SetPower>(second.category)) out.set_power(p);
  for (std::size_t k = 1; k < n; ++k) out.copy_command_from(in, line[k]);
  out.set_power(0.0);
  out.line_to(e.x + d * ux, e.y + d * uy, e.z);
  carry_state(out, out.size() - 1, *last_line);
}

}  // namespace

void apply_overscan(Ops& ops, double distance_mm) {
  // Tested first because NaN fails every comparison and would slip past the check below.
  if (!std::isfinite(distance_mm))
    throw lib::ValueError("distance_mm must be finite, got " + std::to_string(distance_mm));
  if (distance_mm <= 0.0 || ops.empty()) return;
  walk_section_contours(ops, WalkSections::Raster, false,
                        [distance_mm](Ops& out, const Ops& in, std::span<const std::size_t> line) {
                          rewrite_buffered_line(out, in, line, distance_mm);
                        });
}

}  // namespace tolvik::ops::transform
