#include "geo/algo/nest2d/occupancy.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;

namespace {

// Larger local masks are not built: the part simply gets no cells.
constexpr double kMaxMaskCells = 16'777'216;
// The most lookups a scan for free positions may make.
constexpr double kMaxScanLookups = 16'000'000;

// Cell range [i0, i0 + w) x [j0, j0 + rows) of a lattice with origin (x0, y0).
struct Mask {
  double x0 = 0.0, y0 = 0.0, h = 1.0;
  std::int64_t i0 = 0, j0 = 0, w = 0, rows = 0;
  std::vector<std::uint8_t> bits;
};

// Inverted (and so empty to make_mask) when no ring has a point.
Rect group_box(const Polygons& group) {
  Rect r{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto& ring : group) {
    if (ring.empty()) continue;
    const Rect b = poly::get_polygon_bounds(ring);
    r = {std::min(r.x_min, b.x_min), std::min(r.y_min, b.y_min), std::max(r.x_max, b.x_max),
         std::max(r.y_max, b.y_max)};
  }
  return r;
}

// A mask over the cells of box, clipped to [lo, hi] when given; empty when too big.
Mask make_mask(const Rect& box, double x0, double y0, double h, std::int64_t ci_max = -1, std::int64_t cj_max = -1) {
  Mask m;
  m.x0 = x0;
  m.y0 = y0;
  m.h = h;
  if (!(box.x_min <= box.x_max) || !(box.y_min <= box.y_max)) return m;
  double i0 = std::floor((box.x_min - x0) / h), i1 = std::floor((box.x_max - x0) / h);
  double j0 = std::floor((box.y_min - y0) / h), j1 = std::floor((box.y_max - y0) / h);
  if (ci_max >= 0) {
    i0 = std::max(i0, 0.0);
    j0 = std::max(j0, 0.0);
    i1 = std::min(i1, static_cast<double>(ci_max));
    j1 = std::min(j1, static_cast<double>(cj_max));
  }
  if (!(i0 <= i1) || !(j0 <= j1) || (i1 - i0 + 1) * (j1 - j0 + 1) > kMaxMaskCells) return m;
  m.i0 = static_cast<std::int64_t>(i0);
  m.j0 = static_cast<std::int64_t>(j0);
  m.w = static_cast<std::int64_t>(i1 - i0) + 1;
  m.rows = static_cast<std::int64_t>(j1 - j0) + 1;
  m.bits.assign(static_cast<std::size_t>(m.w * m.rows), 0);
  return m;
}

// Sets the cells of m whose centre has a non-zero winding number about ring
// and whose square grown by kDeepMargin meets no edge of ring: such a square
// lies wholly inside the ring's non-zero region.
void mark_ring(const Polygon& ring, Mask& m) {
  const std::size_t n = ring.size();
  if (n < 3 || m.w == 0) return;
  const Rect b = poly::get_polygon_bounds(ring);
  const double h = m.h;
  const std::int64_t ri0 = std::max<std::int64_t>(m.i0, static_cast<std::int64_t>(std::floor((b.x_min - m.x0) / h)));
  const std::int64_t ri1 =
      std::min<std::int64_t>(m.i0 + m.w - 1, static_cast<std::int64_t>(std::floor((b.x_max - m.x0) / h)));
  const std::int64_t rj0 = std::max<std::int64_t>(m.j0, static_cast<std::int64_t>(std::floor((b.y_min - m.y0) / h)));
  const std::int64_t rj1 =
      std::min<std::int64_t>(m.j0 + m.rows - 1, static_cast<std::int64_t>(std::floor((b.y_max - m.y0) / h)));
  if (ri0 > ri1 || rj0 > rj1) return;
  const std::int64_t rw = ri1 - ri0 + 1;
  std::vector<std::uint8_t> edge_cells(static_cast<std::size_t>(rw * (rj1 - rj0 + 1)), 0);

  // Cells near an edge: the edge in pieces of at most half a cell, each
  // piece's box grown by the margin.
  const double g = kDeepMargin;
  for (std::size_t k = 0; k < n; ++k) {
    const Point a = ring[k];
    const Point d = ring[(k + 1) % n] - a;
    const double steps = std::max(1.0, std::ceil(std::hypot(d.x, d.y) / (0.5 * h)));
    for (double s = 0; s < steps; ++s) {
      const Point p = a + d * (s / steps);
      const Point q = a + d * ((s + 1) / steps);
      const auto ci = [&](double x) {
        return std::clamp(static_cast<std::int64_t>(std::floor((x - m.x0) / h)), ri0, ri1 + 1);
      };
      const auto cj = [&](double y) {
        return std::clamp(static_cast<std::int64_t>(std::floor((y - m.y0) / h)), rj0, rj1 + 1);
      };
      const std::int64_t i_lo = ci(std::min(p.x, q.x) - g), i_hi = std::min(ci(std::max(p.x, q.x) + g), ri1);
      const std::int64_t j_lo = cj(std::min(p.y, q.y) - g), j_hi = std::min(cj(std::max(p.y, q.y) + g), rj1);
      for (std::int64_t j = j_lo; j <= j_hi; ++j)
        for (std::int64_t i = i_lo; i <= i_hi; ++i)
          edge_cells[static_cast<std::size_t>((j - rj0) * rw + (i - ri0))] = 1;
    }
  }

  // Winding numbers at the cell centres of each row, from the edge crossings.
  std::vector<std::pair<double, int>> cross;
  for (std::int64_t j = rj0; j <= rj1; ++j) {
    const double yc = m.y0 + (static_cast<double>(j) + 0.5) * h;
    cross.clear();
    for (std::size_t k = 0; k < n; ++k) {
      const Point a = ring[k];
      const Point c = ring[(k + 1) % n];
      if ((a.y <= yc) == (c.y <= yc)) continue;
      cross.emplace_back(a.x + (yc - a.y) * (c.x - a.x) / (c.y - a.y), c.y > a.y ? 1 : -1);
    }
    if (cross.empty()) continue;
    std::sort(cross.begin(), cross.end());
    std::size_t next = 0;
    int winding = 0;
    for (std::int64_t i = ri0; i <= ri1; ++i) {
      const double xc = m.x0 + (static_cast<double>(i) + 0.5) * h;
      while (next < cross.size() && cross[next].first < xc) winding += cross[next++].second;
      if (winding != 0 && !edge_cells[static_cast<std::size_t>((j - rj0) * rw + (i - ri0))])
        m.bits[static_cast<std::size_t>((j - m.j0) * m.w + (i - m.i0))] = 1;
    }
  }
}

// The polygon mask (bit 1) and, when hulls are given, polygon-and-hull (bit 2).
void mark_group(const Polygons& polys, const Polygons& hulls, Mask& m) {
  for (const auto& ring : polys) mark_ring(ring, m);
  if (hulls.empty()) return;
  Mask hm = m;
  std::fill(hm.bits.begin(), hm.bits.end(), 0);
  for (const auto& ring : hulls) mark_ring(ring, hm);
  for (std::size_t k = 0; k < m.bits.size(); ++k)
    if (m.bits[k] && hm.bits[k]) m.bits[k] = kDeepPolygon | kDeepHulled;
}

}  // namespace

bool deep_coordinates_ok(const Polygons& group) noexcept {
  for (const auto& ring : group)
    for (const Point p : ring)
      if (!(std::fabs(p.x) < kDeepCoordinateLimit) || !(std::fabs(p.y) < kDeepCoordinateLimit)) return false;
  return true;
}

DeepSamples deep_samples(const Polygons& polys, const Polygons& hulls, double h) {
  DeepSamples out;
  if (!(h > 0.0) || !std::isfinite(h) || !deep_coordinates_ok(polys) || !deep_coordinates_ok(hulls)) return out;
  Mask m = make_mask(group_box(polys), 0.0, 0.0, h);
  mark_group(polys, hulls, m);
  std::vector<Point> poly_cells, hull_cells;
  for (std::int64_t j = 0; j < m.rows; ++j)
    for (std::int64_t i = 0; i < m.w; ++i) {
      const std::uint8_t v = m.bits[static_cast<std::size_t>(j * m.w + i)];
      const Point c{(static_cast<double>(m.i0 + i) + 0.5) * h, (static_cast<double>(m.j0 + j) + 0.5) * h};
      if (v & kDeepPolygon) poly_cells.push_back(c);
      if (v & kDeepHulled) hull_cells.push_back(c);
    }
  // Strided passes spread the first samples over the whole part, so an
  // overlapping position usually hits within a few lookups.
  const auto spread = [](const std::vector<Point>& in) {
    constexpr std::size_t kStride = 13;
    std::vector<Point> o;
    o.reserve(in.size());
    for (std::size_t start = 0; start < kStride; ++start)
      for (std::size_t k = start; k < in.size(); k += kStride) o.push_back(in[k]);
    return o;
  };
  out.polygon = spread(poly_cells);
  out.hulled = spread(hull_cells);
  return out;
}

Occupancy::Occupancy(const Rect& box, double h) {
  if (!(h > 0.0) || !std::isfinite(h) || !std::isfinite(box.x_min) || !std::isfinite(box.y_min) ||
      !std::isfinite(box.x_max) || !std::isfinite(box.y_max) || box.x_min > box.x_max || box.y_min > box.y_max)
    return;
  if (std::fabs(box.x_min) >= kDeepCoordinateLimit || std::fabs(box.x_max) >= kDeepCoordinateLimit ||
      std::fabs(box.y_min) >= kDeepCoordinateLimit || std::fabs(box.y_max) >= kDeepCoordinateLimit)
    return;
  const auto count = [&](double span) { return std::floor(span / h) + 1.0; };
  while (count(box.x_max - box.x_min) * count(box.y_max - box.y_min) > kMaxMaskCells) h *= 2.0;
  x0_ = box.x_min;
  y0_ = box.y_min;
  h_ = h;
  nx_ = static_cast<std::int64_t>(count(box.x_max - box.x_min));
  ny_ = static_cast<std::int64_t>(count(box.y_max - box.y_min));
}

void Occupancy::add(const Polygons& polys, const Polygons& hulls) {
  if (!usable() || !deep_coordinates_ok(polys) || !deep_coordinates_ok(hulls)) return;
  Mask m = make_mask(group_box(polys), x0_, y0_, h_, nx_ - 1, ny_ - 1);
  mark_group(polys, hulls, m);
  // Rows are allocated up to the highest one covered: a long sheet filled
  // from below costs only the rows its parts reach.
  const std::size_t needed = static_cast<std::size_t>((m.j0 + m.rows) * nx_);
  if (m.w > 0 && cells_.size() < needed) cells_.resize(needed, 0);
  for (std::int64_t j = 0; j < m.rows; ++j)
    for (std::int64_t i = 0; i < m.w; ++i)
      cells_[static_cast<std::size_t>((m.j0 + j) * nx_ + m.i0 + i)] |= m.bits[static_cast<std::size_t>(j * m.w + i)];
}

bool Occupancy::hits(const std::vector<Point>& samples, Point c, std::uint8_t bit) const noexcept {
  if (!usable()) return false;
  const double nx = static_cast<double>(nx_);
  const double ny = static_cast<double>(cells_.size() / static_cast<std::size_t>(nx_));
  for (const Point s : samples) {
    const double fi = std::floor((s.x + c.x - x0_) / h_);
    const double fj = std::floor((s.y + c.y - y0_) / h_);
    if (!(fi >= 0.0 && fi < nx && fj >= 0.0 && fj < ny)) continue;
    if (cells_[static_cast<std::size_t>(static_cast<std::int64_t>(fj) * nx_ + static_cast<std::int64_t>(fi))] & bit)
      return true;
  }
  return false;
}

std::optional<Rect> Occupancy::free_positions(const std::vector<Point>& samples, double h,
                                              const Rect& positions) const {
  if (!usable() || h != h_ || samples.empty() || cells_.empty()) return positions;
  if (!(positions.x_min <= positions.x_max && positions.y_min <= positions.y_max)) return positions;
  const double i0 = std::floor((positions.x_min - x0_) / h_), i1 = std::floor((positions.x_max - x0_) / h_);
  const double j0 = std::floor((positions.y_min - y0_) / h_), j1 = std::floor((positions.y_max - y0_) / h_);
  if (!std::isfinite(i0) || !std::isfinite(i1) || !std::isfinite(j0) || !std::isfinite(j1)) return positions;
  // A scan costs up to a lookup per sample and position: beyond a bound it
  // is not made, and nothing is known.
  if ((i1 - i0 + 1.0) * (j1 - j0 + 1.0) * static_cast<double>(samples.size()) > kMaxScanLookups) return positions;
  // A position whose cell is (I, J) puts the lower-left corner of the part's
  // cell with centre s into lattice cell s / h - 1/2 + (I, J); hits() reads
  // the cell of s + c, so c lies a quarter cell below and left of (I, J).
  double fi0 = INFINITY, fi1 = -INFINITY, fj0 = INFINITY, fj1 = -INFINITY;
  for (double j = j0; j <= j1; ++j)
    for (double i = i0; i <= i1; ++i)
      if (!hits(samples, {x0_ + (i - 0.25) * h_, y0_ + (j - 0.25) * h_}, kDeepPolygon)) {
        fi0 = std::min(fi0, i);
        fi1 = std::max(fi1, i);
        fj0 = std::min(fj0, j);
        fj1 = std::max(fj1, j);
      }
  if (!(fi0 <= fi1)) return std::nullopt;
  return Rect{std::max(positions.x_min, x0_ + fi0 * h_), std::max(positions.y_min, y0_ + fj0 * h_),
              std::min(positions.x_max, x0_ + (fi1 + 1.0) * h_), std::min(positions.y_max, y0_ + (fj1 + 1.0) * h_)};
}

}  // namespace tolvik::geo::algo::nest2d
