#include "image/render.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "image/numeric.hpp"
#include "lib/error.hpp"

namespace tolvik::image::render {

namespace {

struct Edge {
  double top, bottom, x_top, dxdy;
};

struct Mapper {
  double ppm, height_mm;
  double px(double x) const { return x * ppm; }
  double py(double y) const { return (height_mm - y) * ppm; }
};

void add_edge(std::vector<Edge>& edges, const Mapper& m, geo::Point3 a, geo::Point3 b) {
  double x0 = m.px(a.x), y0 = m.py(a.y), x1 = m.px(b.x), y1 = m.py(b.y);
  if (std::abs(y1 - y0) < 0.5) return;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  edges.push_back({y0, y1, x0, (x1 - x0) / (y1 - y0)});
}

std::vector<Edge> fill_edges(const geo::Geometry& fills, const Mapper& m) {
  std::vector<Edge> edges;
  bool open = false;
  geo::Point3 cur{}, start{};
  auto close = [&] {
    if (open && (std::abs(cur.x - start.x) > 1e-9 || std::abs(cur.y - start.y) > 1e-9)) add_edge(edges, m, cur, start);
  };
  for (const geo::Command& c : fills.commands) {
    if (c.is_move()) {
      close();
      open = true;
      cur = start = c.end;
    } else if (open) {
      add_edge(edges, m, cur, c.end);
      cur = c.end;
    }
  }
  close();
  return edges;
}

void fill_even_odd(std::vector<std::uint8_t>& px, std::size_t w, std::size_t h, const std::vector<Edge>& edges,
                   const wu_line::Colour& colour) {
  std::vector<double> xs;
  const double last = double(w) - 1.0;
  for (std::size_t j = 0; j < h; ++j) {
    const double yc = double(j) + 0.5;
    xs.clear();
    for (const Edge& e : edges)
      if (e.top <= yc && yc < e.bottom) xs.push_back(e.x_top + (yc - e.top) * e.dxdy);
    if (xs.size() < 2) continue;
    if (std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); }))
      throw lib::TolvikError(lib::ErrorKind::InternalError, "fill crossing is NaN");
    std::stable_sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      const auto a = static_cast<std::size_t>(std::ceil(std::clamp(xs[k], 0.0, last)));
      const auto b = static_cast<std::size_t>(std::floor(std::clamp(xs[k + 1], 0.0, last)));
      for (std::size_t x = a; x <= b; ++x) std::copy(colour.begin(), colour.end(), px.begin() + (j * w + x) * 4);
    }
  }
}

void draw_strokes(std::vector<std::uint8_t>& px, std::size_t w, std::size_t h, const geo::Geometry& strokes,
                  const Mapper& m, const wu_line::Colour& colour) {
  auto line = [&](geo::Point3 a, geo::Point3 b) {
    wu_line::draw_line_aa(px, w, h, colour, m.px(a.x), m.py(a.y), m.px(b.x), m.py(b.y));
  };
  bool has_pen = false;
  geo::Point3 cur{};
  for (const geo::Command& c : strokes.commands) {
    if (c.is_bezier() && has_pen) {
      const geo::Point3 p0 = cur, c1 = c.a, c2 = c.b, p3 = c.end;
      auto dist = [](geo::Point3 a, geo::Point3 b) { return std::hypot(a.x - b.x, a.y - b.y); };
      const double len = (0.5 * (dist(c1, p0) + dist(c2, p3)) + dist(p3, p0)) * m.ppm;
      const std::uint64_t n = std::clamp<std::uint64_t>(saturate<std::uint64_t>(std::ceil(len)), 2, kMaxCurveSegments);
      geo::Point3 prev = p0;
      for (std::uint64_t i = 1; i <= n; ++i) {
        const double t = double(i) / double(n), u = 1.0 - t;
        const double a = u * u * u, b = 3.0 * u * u * t, d = 3.0 * u * t * t, e = t * t * t;
        const geo::Point3 q{a * p0.x + b * c1.x + d * c2.x + e * p3.x, a * p0.y + b * c1.y + d * c2.y + e * p3.y, 0.0};
        line(prev, q);
        prev = q;
      }
    } else if (!c.is_move() && !c.is_bezier() && has_pen) {
      line(cur, c.end);
    }
    cur = c.end;
    has_pen = true;
  }
}

}  // namespace

RenderedImage geometry_to_image(const geo::Geometry& strokes, const geo::Geometry& fills, double width_mm,
                                double height_mm, const RenderOptions& options) {
  const double ppm = options.dpi / 25.4;
  const auto w = saturate<std::uint64_t>(std::ceil(width_mm * ppm));
  const auto h = saturate<std::uint64_t>(std::ceil(height_mm * ppm));
  RenderedImage img;
  if (w == 0 || h == 0) return img;
  if (w > kMaxSide || h > kMaxSide)
    throw lib::ValueError("image side exceeds the limit of " + std::to_string(kMaxSide) + " pixels");
  img.width = w;
  img.height = h;
  img.pixels.resize(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i)
    std::copy(options.background.begin(), options.background.end(), img.pixels.begin() + i * 4);
  const Mapper m{ppm, height_mm};
  fill_even_odd(img.pixels, w, h, fill_edges(fills, m), options.fill);
  draw_strokes(img.pixels, w, h, strokes, m, options.stroke);
  return img;
}

}  // namespace tolvik::image::render
