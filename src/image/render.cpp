#include "image/render.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "geo/command.hpp"
#include "geo/curve.hpp"
#include "image/numeric.hpp"
#include "lib/error.hpp"

namespace tolvik::image::render {

namespace {

// One piece of a fill outline, monotone in y (pixel units, y down), valid for
// top <= y < bottom: a straight edge, an arc of a circle on one side of its
// centre, or a stretch of a cubic between its turning points.
struct Edge {
  enum class Kind : std::uint8_t { Line, Arc, Cubic };
  Kind kind;
  double top, bottom;
  double a, b, c;          // line: x at top, dx/dy; arc: centre x, centre y, radius squared
  double side = 0.0;       // arc: +1 right of the centre, -1 left
  double t0 = 0.0, t1 = 0.0;  // cubic: parameter range, y(t0) < y(t1)
  double px[4] = {}, py[4] = {};

  double x_at(double y) const {
    switch (kind) {
      case Kind::Line:
        return a + (y - top) * b;
      case Kind::Arc: {
        const double d = y - b;
        return a + side * std::sqrt(std::max(0.0, c - d * d));
      }
      case Kind::Cubic:
        break;
    }
    // y(t) rises over [t0, t1]: Newton steps kept inside a shrinking bracket.
    double lo = t0, hi = t1, t = t0 + (t1 - t0) * (y - top) / (bottom - top);
    for (int i = 0; i < 64; ++i) {
      const double f = bernstein(py, t) - y;
      if (f == 0.0) break;
      (f < 0.0 ? lo : hi) = t;
      const double d = derivative(py, t);
      double next = d != 0.0 ? t - f / d : 0.5 * (lo + hi);
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
      if (std::abs(next - t) <= 1e-15 || hi - lo <= 1e-15) {
        t = next;
        break;
      }
      t = next;
    }
    return bernstein(px, t);
  }

  static double bernstein(const double (&v)[4], double t) {
    const double s = 1.0 - t;
    return s * s * s * v[0] + 3.0 * s * s * t * v[1] + 3.0 * s * t * t * v[2] + t * t * t * v[3];
  }
  static double derivative(const double (&v)[4], double t) {
    const double s = 1.0 - t;
    return 3.0 * (s * s * (v[1] - v[0]) + 2.0 * s * t * (v[2] - v[1]) + t * t * (v[3] - v[2]));
  }
};

struct Mapper {
  double ppm, height_mm;
  double px(double x) const { return x * ppm; }
  double py(double y) const { return (height_mm - y) * ppm; }
};

// Arcs and curves that the exact pieces do not cover (spirals, arcs out of
// the drawing plane) are cut into chords this far from the curve, in pixels.
constexpr double kFlatness = 0.01;

class EdgeList {
 public:
  explicit EdgeList(const Mapper& m) : m_(m) {}
  std::vector<Edge> edges;

  void line(geo::Point3 a, geo::Point3 b) { line_px(m_.px(a.x), m_.py(a.y), m_.px(b.x), m_.py(b.y)); }

  void command(const geo::Command& c, geo::Point3 s) {
    if (c.is_arc()) {
      arc(c, s);
    } else if (c.is_bezier()) {
      cubic(s, c.a, c.b, c.end);
    } else {
      line(s, c.end);
    }
  }

 private:
  const Mapper& m_;

  void line_px(double x0, double y0, double x1, double y1) {
    if (!(y0 != y1)) return;  // flat (or NaN in y): it crosses no row centre
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    Edge e{Edge::Kind::Line, y0, y1, x0, (x1 - x0) / (y1 - y0), 0.0};
    edges.push_back(e);
  }

  void chords(const geo::Command& c, geo::Point3 s) {
    const double r = std::hypot(c.a.x, c.a.y) * m_.ppm;
    const double chord_px = std::sqrt(8.0 * std::max(r, 1e-9) * kFlatness);
    std::vector<geo::Segment3> segs;
    geo::linearize(c, s, chord_px / m_.ppm, segs);
    for (const auto& [a, b] : segs) line(a, b);
  }

  void arc(const geo::Command& c, geo::Point3 s) {
    const double cx = s.x + c.a.x, cy = s.y + c.a.y;
    const double rs = std::hypot(s.x - cx, s.y - cy), re = std::hypot(c.end.x - cx, c.end.y - cy);
    const bool planar = c.b.x == 0.0 && c.b.y == 0.0 && c.b.z != 0.0;
    if (!planar || !(std::abs(rs - re) <= 1e-9 * std::max(1.0, rs)) || !(rs > 0.0)) {
      chords(c, s);
      return;
    }
    const bool cw = c.clockwise();
    const double a0 = std::atan2(s.y - cy, s.x - cx);
    const double sweep = geo::get_arc_sweep(a0, std::atan2(c.end.y - cy, c.end.x - cx), cw);
    // Pieces between the angles where the arc turns in y (pi/2 + k pi).
    constexpr double kPi = std::numbers::pi;
    std::vector<double> cuts{0.0};
    const double lo = std::min(a0, a0 + sweep), hi = std::max(a0, a0 + sweep);
    for (double k = std::ceil((lo - kPi / 2) / kPi); kPi / 2 + k * kPi < hi; k += 1.0) {
      const double t = (kPi / 2 + k * kPi - a0) / sweep;
      if (t > 0.0 && t < 1.0) cuts.push_back(t);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(1.0);
    const double pcx = m_.px(cx), pcy = m_.py(cy), r = rs * m_.ppm;
    auto y_at = [&](double t) {
      if (t == 0.0) return m_.py(s.y);
      return pcy - r * std::sin(a0 + sweep * t);
    };
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const double ya = y_at(cuts[i]), yb = i + 2 == cuts.size() ? pcy - r * std::sin(a0 + sweep) : y_at(cuts[i + 1]);
      if (!(ya != yb)) continue;
      const double mid = a0 + sweep * 0.5 * (cuts[i] + cuts[i + 1]);
      Edge e{Edge::Kind::Arc, std::min(ya, yb), std::max(ya, yb), pcx, pcy, r * r};
      e.side = std::cos(mid) >= 0.0 ? 1.0 : -1.0;
      edges.push_back(e);
    }
    // The end as the command gives it, a rounding away from the circle.
    const geo::Point3 on{cx + rs * std::cos(a0 + sweep), cy + rs * std::sin(a0 + sweep), 0.0};
    line(on, c.end);
  }

  void cubic(geo::Point3 p0, geo::Point3 c1, geo::Point3 c2, geo::Point3 p3) {
    Edge e{Edge::Kind::Cubic, 0.0, 0.0, 0.0, 0.0, 0.0};
    const geo::Point3 p[4] = {p0, c1, c2, p3};
    for (int k = 0; k < 4; ++k) e.px[k] = m_.px(p[k].x), e.py[k] = m_.py(p[k].y);
    // Turning points in y: roots of the derivative's quadratic in (0, 1).
    const double a = e.py[1] - e.py[0], b = e.py[2] - e.py[1], c = e.py[3] - e.py[2];
    const double qa = a - 2.0 * b + c, qb = 2.0 * (b - a), qc = a;
    std::vector<double> ts{0.0};
    auto keep = [&](double t) {
      if (t > 0.0 && t < 1.0) ts.push_back(t);
    };
    if (std::abs(qa) > 1e-12 * (std::abs(qb) + std::abs(qc))) {
      const double disc = qb * qb - 4.0 * qa * qc;
      if (disc > 0.0) {
        const double sq = std::sqrt(disc), q = -0.5 * (qb + std::copysign(sq, qb));
        keep(q / qa);
        if (q != 0.0) keep(qc / q);
      }
    } else if (qb != 0.0) {
      keep(-qc / qb);
    }
    std::sort(ts.begin(), ts.end());
    ts.push_back(1.0);
    for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
      double ta = ts[i], tb = ts[i + 1];
      double ya = i == 0 ? e.py[0] : Edge::bernstein(e.py, ta);
      double yb = i + 2 == ts.size() ? e.py[3] : Edge::bernstein(e.py, tb);
      if (!(ya != yb)) continue;
      if (ya > yb) {
        std::swap(ya, yb);
        std::swap(ta, tb);
      }
      Edge piece = e;
      piece.top = ya, piece.bottom = yb, piece.t0 = ta, piece.t1 = tb;
      // Parameter increasing with y, so the bracket search has one form.
      if (ta > tb) {
        for (int k = 0; k < 4; ++k) piece.px[k] = e.px[3 - k], piece.py[k] = e.py[3 - k];
        piece.t0 = 1.0 - ta, piece.t1 = 1.0 - tb;
      }
      edges.push_back(piece);
    }
  }
};

std::vector<Edge> fill_edges(const geo::Geometry& fills, const Mapper& m) {
  EdgeList list(m);
  bool open = false;
  geo::Point3 cur{}, start{};
  auto close = [&] {
    if (open && (std::abs(cur.x - start.x) > 1e-9 || std::abs(cur.y - start.y) > 1e-9)) list.line(cur, start);
  };
  for (const geo::Command& c : fills.commands) {
    if (c.is_move()) {
      close();
      open = true;
      cur = start = c.end;
    } else if (open) {
      list.command(c, cur);
      cur = c.end;
    }
  }
  close();
  return std::move(list.edges);
}

// Even-odd fill of the pixels whose centres lie inside the outline: a row
// takes the edges with top <= centre < bottom, so a vertex between two edges
// is crossed once and a turning point twice or not at all; a pixel is filled
// when its centre lies in [xa, xb) of a pair of crossings.
void fill_even_odd(std::vector<std::uint8_t>& px, std::size_t w, std::size_t h, std::vector<Edge> edges,
                   const wu_line::Colour& colour) {
  std::erase_if(edges, [&](const Edge& e) { return !(e.bottom > 0.0 && e.top < double(h)); });
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
  std::vector<const Edge*> active;
  std::vector<double> xs;
  std::size_t next = 0;
  const double last = double(w) - 1.0;
  for (std::size_t j = 0; j < h; ++j) {
    const double yc = double(j) + 0.5;
    while (next < edges.size() && edges[next].top <= yc) active.push_back(&edges[next++]);
    std::erase_if(active, [&](const Edge* e) { return !(yc < e->bottom); });
    xs.clear();
    for (const Edge* e : active)
      if (e->top <= yc) xs.push_back(e->x_at(yc));
    if (xs.size() < 2) continue;
    if (std::any_of(xs.begin(), xs.end(), [](double x) { return std::isnan(x); }))
      throw lib::TolvikError(lib::ErrorKind::InternalError, "fill crossing is NaN");
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
      const double a = std::max(0.0, std::ceil(xs[k] - 0.5));
      const double b = std::min(last, std::ceil(xs[k + 1] - 0.5) - 1.0);
      if (!(a <= b)) continue;
      for (auto x = static_cast<std::size_t>(a); x <= static_cast<std::size_t>(b); ++x)
        std::copy(colour.begin(), colour.end(), px.begin() + (j * w + x) * 4);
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
    } else if (c.is_arc() && has_pen) {
      // Chords a tenth of a pixel from the arc at most.
      const double r = std::hypot(c.a.x, c.a.y) * m.ppm;
      std::vector<geo::Segment3> segs;
      geo::linearize(c, cur, std::sqrt(0.8 * std::max(r, 1e-9)) / m.ppm, segs);
      for (const auto& [a, b] : segs) line(a, b);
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
  // A size a rounding above a whole count of pixels (120 mm at 10 px/mm
  // computes as 1200.0000000000002) is that count, not one row more.
  auto pixels = [](double v) { return saturate<std::uint64_t>(std::ceil(v - 1e-6)); };
  const auto w = pixels(width_mm * ppm);
  const auto h = pixels(height_mm * ppm);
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
