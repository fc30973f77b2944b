#include "ops/assembly/shrinkwrap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geo/algo/hull.hpp"
#include "geo/algo/offset.hpp"
#include "lib/error.hpp"
#include "ops/assembly/contour.hpp"

namespace tolvik::ops::assembly::shrinkwrap {

namespace {

[[noreturn]] void fail(const char* text) { throw lib::TolvikError(lib::ErrorKind::ContourError, text); }

// The shortest round-trip form with a decimal point always present.
std::string debug_number(double v) {
  std::string s = geo::algo::hull::format_f64(v);
  if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

ShrinkwrapResult assemble_shrinkwrap(part::image_source::ImageSource& image, std::string_view cut_side,
                                     bool allow_arcs, std::pair<double, double> size_mm, double gravity,
                                     double offset_mm, double arc_tolerance, bool supports_curves) {
  const auto [w, h] = size_mm;
  if (w <= 0.0 || h <= 0.0) fail(kInvalidSize);
  const auto [width, height] = image.dimensions();
  std::optional<std::vector<std::uint8_t>> buffer = image.read_all();
  if (!buffer)
    fail("Part's image source cannot materialise a full buffer \u2014 shrinkwrap requires an in-memory image");
  std::vector<std::uint8_t>& mask = *buffer;
  bool any = false;
  for (std::uint8_t& b : mask) {
    b = b != 0;
    any = any || b;
  }
  if (!any) return {};

  auto hull = geo::algo::hull::get_concave_hull(mask, width, height, gravity, false);
  if (!hull) fail("Could not compute concave hull from image");
  // A hull without points has no outline to cut.
  if (hull->empty()) return {};

  const double sx = width == 0 ? 1.0 : w / width;
  const double sy = height == 0 ? 1.0 : h / height;
  // Hull points are pixel centres: pixel (x, y) covers x..x+1 and, y up, height-y-1..height-y. Mapping
  // them as corners would shift the outline half a pixel up and left, leaving the right column and
  // bottom row of the content outside its own cut.
  const double top = static_cast<double>(height) - 0.5;
  auto to_mm = [&](geo::Point p) { return std::pair{(p.x + 0.5) * sx, (top - p.y) * sy}; };
  geo::Geometry g;
  const auto [x0, y0] = to_mm(hull->front());
  g.move_to(x0, y0);
  for (std::size_t i = 1; i < hull->size(); ++i) {
    const auto [x, y] = to_mm((*hull)[i]);
    g.line_to(x, y);
  }
  g.line_to(x0, y0);
  g.uniform_scalable = true;

  const double total = contour::compute_total_offset(cut_side, offset_mm);
  if (std::abs(total) > kMinOffsetMm) g = geo::algo::offset::grow_geometry(g, total);

  ShrinkwrapResult r;
  r.ops = wrap_vector_outline(contour::ops_from_geo(g, allow_arcs, supports_curves, arc_tolerance), "shrinkwrap");
  return r;
}

std::string trace_line(std::string_view face_id, std::pair<double, double> size_mm, double gravity) {
  return "[hull] shrinkwrap face=" + std::string(face_id) + " size_mm=(" + debug_number(size_mm.first) + ", " +
         debug_number(size_mm.second) + ") gravity=" + geo::algo::hull::format_f64(gravity) + "\n";
}

AssembleResult ShrinkwrapSpec::assemble(AssembleCtx& ctx) const {
  return assemble_outline(
      ctx, name(),
      [&]() -> OutlineGenerated {
        if (geo::algo::hull::trace_enabled()) std::fputs(trace_line(ctx.face_id, ctx.size_mm, gravity).c_str(), stderr);
        if (!ctx.image_source) return std::string(kNoImage);
        // Reading leaves the source's pixels unchanged; the context only lends it read-only.
        auto& image = const_cast<part::image_source::ImageSource&>(*ctx.image_source);
        return OutlineOutput{assemble_shrinkwrap(image, cut_side, allow_arcs, ctx.size_mm, gravity, offset_mm,
                                                 arc_tolerance, supports_curves)
                                 .ops,
                             {}};
      },
      false);
}

bool operator==(const ShrinkwrapSpec& a, const ShrinkwrapSpec& b) {
  return a.gravity == b.gravity && a.offset_mm == b.offset_mm && a.cut_side == b.cut_side &&
         a.arc_tolerance == b.arc_tolerance && a.allow_arcs == b.allow_arcs && a.supports_curves == b.supports_curves;
}

}  // namespace tolvik::ops::assembly::shrinkwrap
