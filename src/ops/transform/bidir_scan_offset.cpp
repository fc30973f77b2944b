#include "ops/transform/bidir_scan_offset.hpp"

#include <variant>
#include <vector>

#include "ops/transform/rebuild.hpp"

namespace tolvik::ops::transform {

using container::Ops;

namespace {

// A pass along Y whose ends differ in X by rounding noise (a raster laid at 90
// degrees, or one turned by a placement) runs in neither direction: shifting
// it would burn its whole column the offset away.
constexpr double kLeftwardMm = 1e-9;

}  // namespace

void apply_bidir_scan_offset(Ops& ops, double offset_mm) {
  if (offset_mm == 0.0 || ops.empty()) return;
  const auto& c = ops.cmds();
  std::vector<OpNode> out;
  out.reserve(c.size());
  std::size_t i = 0;
  while (i < c.size()) {
    if (!std::holds_alternative<cmd::MoveTo>(c[i].category)) {
      out.push_back(c[i++].clone());
      continue;
    }
    std::size_t k = i + 1;
    while (k < c.size() && c[k].is_state()) ++k;
    if (k >= c.size() || !std::holds_alternative<cmd::ScanLine>(c[k].category)) {
      out.push_back(c[i++].clone());
      continue;
    }
    const geo::Point3 s = *c[i].end(), e = *c[k].end();
    for (std::size_t j = i; j <= k; ++j) out.push_back(c[j].clone());
    if (e.x < s.x - kLeftwardMm) {
      // Only X moves: the attached states, extra axes and bytes stay.
      out[out.size() - 1 - (k - i)].end()->x = s.x + offset_mm;
      out.back().end()->x = e.x + offset_mm;
    }
    i = k + 1;
  }
  swap_in(ops, std::move(out));
}

}  // namespace tolvik::ops::transform
