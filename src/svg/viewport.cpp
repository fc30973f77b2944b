/*
 * Fits a viewBox into a viewport rectangle as an affine matrix. parse_viewbox yields a box only
 * when both sizes are positive, and viewbox_transform divides by those sizes, so a box made by
 * hand must keep them nonzero.
 */
#include "svg/viewport.hpp"

#include <algorithm>
#include <vector>

#include "svg/number.hpp"
#include "svg/transform.hpp"

namespace tolvik::svg {

std::optional<ViewBox> parse_viewbox(std::string_view text) {
  const std::vector<double> v = parse_coords(text);
  // Written as negated comparisons so that a NaN size is refused too; `<= 0.0` would let it
  // through.
  if (v.size() != 4 || !(v[2] > 0.0) || !(v[3] > 0.0)) return std::nullopt;
  return ViewBox{v[0], v[1], v[2], v[3]};
}

geo::Matrix viewbox_transform(const ViewBox& vb, std::string_view par, double x, double y, double w, double h) {
  // "[defer] <align> [meet | slice]"; an unreadable value is the default.
  std::string_view align = "xMidYMid";
  bool slice = false;
  std::size_t i = 0;
  auto word = [&] {
    while (i < par.size() && (par[i] == ' ' || par[i] == '\t' || par[i] == '\n' || par[i] == '\r')) ++i;
    const std::size_t b = i;
    while (i < par.size() && !(par[i] == ' ' || par[i] == '\t' || par[i] == '\n' || par[i] == '\r')) ++i;
    return par.substr(b, i - b);
  };
  std::string_view a = word();
  if (a == "defer") a = word();
  static constexpr std::string_view kAligns[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                                 "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
  if (std::find(std::begin(kAligns), std::end(kAligns), a) != std::end(kAligns)) {
    align = a;
    const std::string_view m = word();
    slice = m == "slice";
  }
  double sx = w / vb.w, sy = h / vb.h;
  // A 100 by 50 box in a 200 by 200 viewport has scales 2 and 4: meet takes 2, slice takes 4.
  if (align != "none") sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
  double tx = x - vb.x * sx, ty = y - vb.y * sy;
  if (align != "none") {
    const std::string_view ax = align.substr(1, 3), ay = align.substr(5, 3);
    const double fx = ax == "Min" ? 0.0 : ax == "Mid" ? 0.5 : 1.0;
    const double fy = ay == "Min" ? 0.0 : ay == "Mid" ? 0.5 : 1.0;
    // In that example meet leaves 0 in x and 100 in y, so "Mid" shifts y by 50.
    tx += fx * (w - vb.w * sx);
    ty += fy * (h - vb.h * sy);
  }
  return {{sx, 0.0, 0.0, 0.0, sy, 0.0, tx, ty, 1.0}};
}

}  // namespace tolvik::svg
