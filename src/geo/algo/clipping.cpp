/*
 * Cuts straight segments by working in the segment's own parameter t. The segment is split at the
 * t values where it meets region rings, the midpoint decides for each piece, and the kept t ranges
 * are mapped back to points. The four polygon functions share this path and differ only in the
 * side they keep and in whether they carry z. Rectangle clipping goes another way: it moves the
 * end points onto the box sides until both lie within the box.
 */
#include "geo/algo/clipping.hpp"

#include <cmath>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo {

namespace {

// Compared with a difference of t, so it is a share of the segment's length: on a segment 1000
// long, pieces shorter than 1e-6 are dropped.
constexpr double kMinRange = 1e-9;
constexpr int kMaxClipPasses = 64;

// One containing ring is enough. A ring drawn inside another cuts no hole: a point within both
// still counts as inside.
bool inside_any(const Polygons& regions, double x, double y) {
  for (const Polygon& ring : regions)
    if (shape::polygon::is_point_in_polygon(ring, x, y)) return true;
  return false;
}

// Same form per coordinate as the data model states, so ends of touching
// ranges map to identical points.
double lerp(double a, double b, double t) { return a * (1.0 - t) + b * t; }

// For finite input, t = 0 and t = 1 give back p1 and p2 exactly, because one weight is then 0 and
// the other 1.
Point at(Point p1, Point p2, double t) { return {lerp(p1.x, p2.x, t), lerp(p1.y, p2.y, t)}; }
Point3 at(Point3 p1, Point3 p2, double t) {
  return {lerp(p1.x, p2.x, t), lerp(p1.y, p2.y, t), lerp(p1.z, p2.z, t)};
}

template <class P>
std::vector<std::pair<P, P>> map_ranges(P p1, P p2, const std::vector<TRange>& ranges) {
  std::vector<std::pair<P, P>> out;
  out.reserve(ranges.size());
  for (const auto& [t0, t1] : ranges) out.emplace_back(at(p1, p2, t0), at(p1, p2, t1));
  return out;
}

enum : unsigned { kLeft = 1, kRight = 2, kBelow = 4, kAbove = 8 };

// The comparisons are strict, so a point lying on a side of the rectangle gets code 0 and needs no
// more clipping.
unsigned outcode(Point p, const Rect& r) {
  unsigned c = 0;
  if (p.x < r.x_min)
    c |= kLeft;
  else if (p.x > r.x_max)
    c |= kRight;
  if (p.y < r.y_min)
    c |= kBelow;
  else if (p.y > r.y_max)
    c |= kAbove;
  return c;
}

}  // namespace

std::vector<TRange> compute_kept_t_ranges(Point p1, Point p2, const Polygons& regions, bool keep_inside) {
  std::vector<TRange> out;
  // With no regions nothing lies inside, so clipping yields no range and subtraction keeps the
  // whole segment.
  if (regions.empty()) {
    if (!keep_inside) out.emplace_back(0.0, 1.0);
    return out;
  }
  std::vector<double> ts;
  shape::line::get_line_segment_polygon_intersections_into(p1, p2, regions, ts);
  // Neighbouring values bound one piece, and its midpoint answers for all of it. Writing i + 1 <
  // size() also keeps an empty list from wrapping around.
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
    const double a = ts[i], b = ts[i + 1];
    if (std::abs(a - b) < kMinRange) continue;
    const double m = (a + b) * 0.5;
    const Point mid = at(p1, p2, m);
    if (inside_any(regions, mid.x, mid.y) == keep_inside) out.emplace_back(a, b);
  }
  return out;
}

std::vector<Segment2> clip_line_segment_with_polygons_2d(Point p1, Point p2, const Polygons& regions) {
  return map_ranges(p1, p2, compute_kept_t_ranges(p1, p2, regions, true));
}

std::vector<Segment2> subtract_polygons_from_line_segment_2d(Point p1, Point p2, const Polygons& regions) {
  return map_ranges(p1, p2, compute_kept_t_ranges(p1, p2, regions, false));
}

// The t ranges found in XY hold for z as well, because all three coordinates are linear in the
// same t.
std::vector<Segment3D> clip_line_segment_with_polygons(Point3 p1, Point3 p2, const Polygons& regions) {
  return map_ranges(p1, p2, compute_kept_t_ranges({p1.x, p1.y}, {p2.x, p2.y}, regions, true));
}

std::vector<Segment3D> subtract_polygons_from_line_segment(Point3 p1, Point3 p2, const Polygons& regions) {
  return map_ranges(p1, p2, compute_kept_t_ranges({p1.x, p1.y}, {p2.x, p2.y}, regions, false));
}

std::optional<Segment2> clip_line_segment_with_rect_2d(Point p1, Point p2, const Rect& rect) {
  unsigned c1 = outcode(p1, rect), c2 = outcode(p2, rect);
  // Taken once from the unclipped segment, so rounding in a moved end does not change the slope
  // used by later passes.
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  // In exact arithmetic each end needs at most four passes; the cap keeps
  // rounding from cycling on a segment that only grazes the rectangle.
  for (int pass = 0; c1 != 0 || c2 != 0; ++pass) {
    if (pass == kMaxClipPasses) return std::nullopt;
    // Both ends lie beyond the same side, so no part of the segment can reach the rectangle.
    if ((c1 & c2) != 0) return std::nullopt;
    const bool first = c1 != 0;
    const unsigned c = first ? c1 : c2;
    const double x1 = p1.x, y1 = p1.y;
    Point q;
    // One side is handled per pass, measured from the current p1 even when p2 is the end being
    // moved. For the box 0..10 and (-4, 2)-(8, 14), p1 moves to (0, 6), then p2 to (0 + (10 - 6) *
    // 12 / 12, 10) = (4, 10).
    if (c & kAbove) {
      q = {dy != 0.0 ? x1 + (rect.y_max - y1) * dx / dy : x1, rect.y_max};
    } else if (c & kBelow) {
      q = {dy != 0.0 ? x1 + (rect.y_min - y1) * dx / dy : x1, rect.y_min};
    } else if (c & kRight) {
      q = {rect.x_max, dx != 0.0 ? y1 + (rect.x_max - x1) * dy / dx : y1};
    } else {
      q = {rect.x_min, dx != 0.0 ? y1 + (rect.x_min - x1) * dy / dx : y1};
    }
    if (first) {
      p1 = q;
      c1 = outcode(p1, rect);
    } else {
      p2 = q;
      c2 = outcode(p2, rect);
    }
  }
  return Segment2{p1, p2};
}

std::optional<Segment3D> clip_line_segment_with_rect(Point3 p1, Point3 p2, const Rect& rect) {
  const auto clipped = clip_line_segment_with_rect_2d({p1.x, p1.y}, {p2.x, p2.y}, rect);
  if (!clipped) return std::nullopt;
  const double ux = p2.x - p1.x, uy = p2.y - p1.y;
  const double len_sq = ux * ux + uy * uy;
  // The 2D clip returns no t, so it is recovered by projecting the clipped point onto the original
  // XY direction. For (0, 0, 0)-(10, 0, 5) cut at x = 4, z is 5 * 40 / 100 = 2.
  auto z_at = [&](Point c) {
    if (len_sq < 1e-30) return p1.z;
    return p1.z + (p2.z - p1.z) * ((c.x - p1.x) * ux + (c.y - p1.y) * uy) / len_sq;
  };
  const auto [a, b] = *clipped;
  return Segment3D{{a.x, a.y, z_at(a)}, {b.x, b.y, z_at(b)}};
}

// Point order and count are kept, so points that fall on the same grid position stay in the list
// as duplicates.
std::vector<ClipperPoint> to_clipper(const Polygon& polygon) {
  std::vector<ClipperPoint> out;
  out.reserve(polygon.size());
  for (const Point& p : polygon)
    out.emplace_back(shape::polygon::truncate_to_grid(p.x), shape::polygon::truncate_to_grid(p.y));
  return out;
}

std::vector<Point> from_clipper(const std::vector<ClipperPoint>& polygon) {
  std::vector<Point> out;
  out.reserve(polygon.size());
  for (const auto& [x, y] : polygon)
    out.push_back({shape::polygon::GeoScale::to_float(x), shape::polygon::GeoScale::to_float(y)});
  return out;
}

}  // namespace tolvik::geo::algo
