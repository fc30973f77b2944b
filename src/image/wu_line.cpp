#include "image/wu_line.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "image/numeric.hpp"

namespace tolvik::image::wu_line {

namespace {

inline double frac(double v) { return v - std::floor(v); }

// Blends one pixel that is known to be on the image and in the buffer.
inline void blend(std::uint8_t* p, const Colour& colour, double coverage) {
  if (!(coverage > 0.0)) return;
  if (coverage >= 1.0) {
    std::copy(colour.begin(), colour.end(), p);
    return;
  }
  const double keep = 1.0 - coverage;
  for (int c = 0; c < 4; ++c)
    p[c] = static_cast<std::uint8_t>(std::clamp(colour[c] * coverage + p[c] * keep, 0.0, 255.0));
}

// The inner span of a line, columns [x, stop) of the major axis, all on the
// image and the buffer at least width x height pixels: the same pixels and
// blends as `plot` gives them, without its per-pixel range checks. A steep
// line steps a whole row per pixel, which the hardware prefetcher does not
// follow, so the pixel some rows ahead is fetched while this one is blended.
template <bool Steep>
void walk(std::uint8_t* data, std::size_t width, std::size_t height, const Colour& colour, double x, double stop,
          double intery, double gradient) {
  const double minor_extent = static_cast<double>(Steep ? width : height);
  const std::size_t major_step = Steep ? width * 4 : 4, minor_step = Steep ? 4 : width * 4;
  constexpr double kAhead = 12.0;
  for (; x < stop; x += 1.0) {
    const double fy = std::floor(intery), f = intery - fy;
    std::uint8_t* column = data + static_cast<std::size_t>(x) * major_step;
    if constexpr (Steep) {
      const double ahead = std::floor(intery + kAhead * gradient);
      if (x + kAhead < stop && ahead >= 0.0 && ahead < minor_extent)
        __builtin_prefetch(column + static_cast<std::size_t>(kAhead) * major_step +
                               static_cast<std::size_t>(ahead) * minor_step,
                           1);
    }
    if (fy >= 0.0 && fy < minor_extent) blend(column + static_cast<std::size_t>(fy) * minor_step, colour, 1.0 - f);
    const double fy1 = fy + 1.0;
    if (fy1 >= 0.0 && fy1 < minor_extent) blend(column + static_cast<std::size_t>(fy1) * minor_step, colour, f);
    intery += gradient;
  }
}

}  // namespace

void plot(std::span<std::uint8_t> buffer, std::size_t width, std::size_t height, const Colour& colour, double x,
          double y, double coverage) {
  const std::int64_t px = saturate<std::int64_t>(std::floor(x)), py = saturate<std::int64_t>(std::floor(y));
  if (px < 0 || py < 0 || std::uint64_t(px) >= width || std::uint64_t(py) >= height || !(coverage > 0.0)) return;
  const std::size_t at = (std::size_t(py) * width + std::size_t(px)) * 4;
  if (at + 4 > buffer.size()) return;
  blend(buffer.data() + at, colour, coverage);
}

void draw_line_aa(std::span<std::uint8_t> buffer, std::size_t width, std::size_t height, const Colour& colour,
                  double x0, double y0, double x1, double y1) {
  if (std::abs(x0 - x1) < 1e-9 && std::abs(y0 - y1) < 1e-9) {
    plot(buffer, width, height, colour, x0, y0, 1.0);
    return;
  }
  const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
  if (steep) {
    std::swap(x0, y0);
    std::swap(x1, y1);
  }
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  auto put = [&](double a, double b, double c) {
    if (steep)
      plot(buffer, width, height, colour, b, a, c);
    else
      plot(buffer, width, height, colour, a, b, c);
  };
  const double dx = x1 - x0;
  const double gradient = std::abs(dx) > 1e-9 ? (y1 - y0) / dx : 0.0;

  const double xe = std::floor(x0 + 0.5);
  const double ye = y0 + gradient * (xe - x0);
  const double gap = 1.0 - frac(x0 + 0.5);
  put(xe, std::floor(ye), (1.0 - frac(ye)) * gap);
  put(xe, std::floor(ye) + 1.0, frac(ye) * gap);
  double intery = ye + gradient;

  const double xe2 = std::floor(x1 + 0.5);
  const double ye2 = y1 + gradient * (xe2 - x1);
  const double gap2 = frac(x1 + 0.5);
  put(xe2, std::floor(ye2), (1.0 - frac(ye2)) * gap2);
  put(xe2, std::floor(ye2) + 1.0, frac(ye2) * gap2);

  // Columns off the image plot nothing: walk only those on it, so that a line
  // with far-away ends costs no more than one across the image.
  double x = xe + 1.0;
  if (x < 0.0) {
    intery += gradient * (0.0 - x);
    x = 0.0;
  }
  const double stop = std::min(xe2, double(steep ? height : width));
  if (buffer.size() / 4 / std::max<std::size_t>(width, 1) >= height) {
    if (steep)
      walk<true>(buffer.data(), width, height, colour, x, stop, intery, gradient);
    else
      walk<false>(buffer.data(), width, height, colour, x, stop, intery, gradient);
    return;
  }
  for (; x < stop; x += 1.0) {
    put(x, std::floor(intery), 1.0 - frac(intery));
    put(x, std::floor(intery) + 1.0, frac(intery));
    intery += gradient;
  }
}

}  // namespace tolvik::image::wu_line
