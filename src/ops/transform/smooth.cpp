/*
 * Smooths a sequence by building a second one beside it, segment by segment. Runs of one MoveTo
 * followed by LineTos go through the polyline smoother; other segments are copied as they are. The
 * result replaces the source at the end, so indices into the source copy hold throughout.
 */
#include "ops/transform/smooth.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include "geo/algo/smooth.hpp"
#include "ops/transform/linearize.hpp"

namespace tolvik::ops::transform {

using container::Ops;

void smooth(Ops& ops, std::uint32_t amount, double corner_angle_threshold) {
  if (amount == 0) return;
  // Clamping to one past the limit keeps a huge amount from wrapping in the cast while leaving it
  // out of range for the check below.
  const int a = static_cast<int>(std::min<std::uint32_t>(amount, geo::algo::smooth::kMaxSmoothingAmount + 1));
  geo::algo::smooth::compute_gaussian_kernel(a);  // refuses an amount out of range up front
  linearize_arcs(ops);
  // Taken after linearizing, since replacing arcs by lines shifts the indices.
  const auto segments = ops.segment_indices();
  const Ops input = ops;
  const geo::Point3 last = ops.last_move_to();
  Ops out;
  out.set_last_move_to(last);
  geo::Polyline3 points;
  for (const auto& seg : segments) {
    const bool eligible = seg.size() >= 2 && std::holds_alternative<cmd::MoveTo>(input[seg[0]].category) &&
                          std::all_of(seg.begin() + 1, seg.end(), [&](std::size_t i) {
                            return std::holds_alternative<cmd::LineTo>(input[i].category);
                          });
    if (!eligible) {
      for (std::size_t i : seg) out.copy_command_from(input, i);
      continue;
    }
    points.clear();
    for (std::size_t i : seg) points.push_back(*input[i].end());
    const geo::Polyline3 smoothed = geo::algo::smooth::smooth_polyline_3d(points, a, corner_angle_threshold, std::nullopt);
    if (smoothed.empty()) continue;
    // The smoother resamples, so each new point takes the attached state of
    // the source move at the same fraction of the run.
    const std::size_t from = out.size(), m = smoothed.size(), n = seg.size();
    out.move_to(smoothed[0].x, smoothed[0].y, smoothed[0].z);
    for (std::size_t k = 1; k < m; ++k) out.line_to(smoothed[k].x, smoothed[k].y, smoothed[k].z);
    if (std::any_of(seg.begin(), seg.end(), [&](std::size_t i) { return bool(input[i].state); })) {
      auto& cmds = out.cmds_mut();
      for (std::size_t k = 0; k < m; ++k) {
        // Rounds k * (n - 1) / (m - 1) to the nearest index, halves upward: n = 3 and m = 5 give
        // sources 0, 1, 1, 2, 2. A single point would divide by zero, hence the m == 1 case.
        const std::size_t src = m == 1 ? 0 : (k * (n - 1) + (m - 1) / 2) / (m - 1);
        cmds[from + k].state = input[seg[src]].state;
      }
      out.invalidate_time_cache();
    }
  }
  ops.replace_with(out);
}

}  // namespace tolvik::ops::transform
