/*
 * Builds the closed rectangle of a given size from the origin, shifts its outline by the total
 * offset, and wraps the result as one vector outline. FrameSpec::assemble hands this to
 * assemble_outline as a callback, so the size is read from the context when the callback runs.
 */
#include "ops/assembly/frame.hpp"

#include <cmath>

#include "geo/algo/offset.hpp"
#include "lib/error.hpp"
#include "ops/assembly/contour.hpp"
#include "ops/convert/geometry.hpp"

namespace tolvik::ops::assembly::frame {

FrameResult assemble_frame(std::string_view cut_side, std::pair<double, double> size_mm, double offset_mm) {
  const auto [w, h] = size_mm;
  if (w <= 0.0 || h <= 0.0) throw lib::TolvikError(lib::ErrorKind::ContourError, kInvalidSize);
  const double total = contour::compute_total_offset(cut_side, offset_mm);
  geo::Geometry rect;
  rect.move_to(0.0, 0.0).line_to(w, 0.0).line_to(w, h).line_to(0.0, h).line_to(0.0, 0.0);
  rect.uniform_scalable = true;
  // The magnitude is tested so that negative totals also reach grow_geometry; a total of at most
  // kMinOffsetMm keeps the exact rectangle.
  if (std::abs(total) > kMinOffsetMm) rect = geo::algo::offset::grow_geometry(rect, total);
  FrameResult r;
  r.ops = wrap_vector_outline(convert::from_geometry(rect), "frame");
  return r;
}

AssembleResult FrameSpec::assemble(AssembleCtx& ctx) const {
  return assemble_outline(
      ctx, name(),
      [&]() -> OutlineGenerated { return OutlineOutput{assemble_frame(cut_side, ctx.size_mm, offset_mm).ops, {}}; },
      false);
}

bool operator==(const FrameSpec& a, const FrameSpec& b) {
  return a.offset_mm == b.offset_mm && a.cut_side == b.cut_side;
}

}  // namespace tolvik::ops::assembly::frame
