/*
 * Answers point-in-ring queries from an index built once in the constructor. The ring's height is
 * cut into equal bands, and `offsets_` and `edges_` list the edges touching each band; a query
 * maps its y to a band and tests just those edges. Building and querying must share `band`, whose
 * results never fall as y rises, so an edge spanning y is listed in y's band.
 */
#include "mesh/ring_locator.hpp"

#include <algorithm>
#include <cmath>

#include "geo/shape/polygon.hpp"

namespace tolvik::mesh {

RingLocator::RingLocator(const geo::Polygon& ring) : ring_(ring) {
  const std::size_t n = ring_.size();
  if (n < 3) return;
  for (const geo::Point& p : ring_) plain_ = plain_ || !std::isfinite(p.x) || !std::isfinite(p.y);
  if (plain_) return;
  x0_ = x1_ = ring_[0].x;
  y0_ = y1_ = ring_[0].y;
  for (const geo::Point& p : ring_) {
    x0_ = std::min(x0_, p.x);
    x1_ = std::max(x1_, p.x);
    y0_ = std::min(y0_, p.y);
    y1_ = std::max(y1_, p.y);
  }
  // About one band per edge, fewer when long edges would fill many bands.
  std::size_t bands = std::min<std::size_t>(n, 1u << 16);
  // Counts the list entries first and quarters the bands while there are too many. One band ends
  // the loop at the latest, with one entry per edge.
  for (;;) {
    bands_ = bands;
    scale_ = y1_ > y0_ ? static_cast<double>(bands_) / (y1_ - y0_) : 0.0;
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double a = ring_[i].y, b = ring_[(i + 1) % n].y;
      total += band(std::max(a, b)) - band(std::min(a, b)) + 1;
    }
    if (total <= 8 * n + 64 || bands == 1) break;
    bands = std::max<std::size_t>(1, bands / 4);
  }
  // Counts per band become start positions. For the square (0,0), (4,0), (4,4), (0,4) with 4 bands
  // the counts are 3, 2, 2, 3 and `offsets_` ends as 0, 3, 5, 7, 10.
  offsets_.assign(bands_ + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = ring_[i].y, b = ring_[(i + 1) % n].y;
    for (std::size_t k = band(std::min(a, b)), e = band(std::max(a, b)); k <= e; ++k) ++offsets_[k + 1];
  }
  for (std::size_t k = 0; k < bands_; ++k) offsets_[k + 1] += offsets_[k];
  edges_.resize(offsets_[bands_]);
  std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const double a = ring_[i].y, b = ring_[(i + 1) % n].y;
    for (std::size_t k = band(std::min(a, b)), e = band(std::max(a, b)); k <= e; ++k) edges_[fill[k]++] = i;
  }
}

std::size_t RingLocator::band(double y) const noexcept {
  const double f = std::floor((y - y0_) * scale_);
  // Negated so that NaN also lands in band 0. The top edge, y = y1_, computes to bands_ and is
  // clamped to the last band.
  if (!(f > 0.0)) return 0;
  return std::min(static_cast<std::size_t>(f), bands_ - 1);
}

bool RingLocator::contains(double x, double y) const noexcept {
  const std::size_t n = ring_.size();
  // Must come before `band`, as a ring this short has no bands.
  if (n < 3) return false;
  if (plain_) return geo::shape::polygon::is_point_in_polygon(ring_, x, y);
  if (x < x0_ || x > x1_ || y < y0_ || y > y1_) return false;
  // Both tests below need min(a.y, b.y) <= y <= max(a.y, b.y), so the
  // edges of the point's band are all that can change the answer.
  const std::size_t k = band(y);
  bool inside = false;
  for (std::size_t j = offsets_[k]; j < offsets_[k + 1]; ++j) {
    const std::size_t i = edges_[j];
    const geo::Point a = ring_[i], b = ring_[(i + 1) % n];
    // The cross product is edge length times distance from the line, so the tolerance tightens as
    // edges grow.
    if (std::min(a.x, b.x) <= x && x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y) &&
        std::fabs((b.y - a.y) * (x - a.x) - (b.x - a.x) * (y - a.y)) < 1e-9)
      return true;
    // The crossing test of the ring walk, edge from `a` (prev) to `b` (cur).
    if ((y < b.y) != (y < a.y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

bool any_contains(const std::vector<RingLocator>& rings, double x, double y) noexcept {
  for (const RingLocator& r : rings)
    if (r.contains(x, y)) return true;
  return false;
}

}  // namespace tolvik::mesh
