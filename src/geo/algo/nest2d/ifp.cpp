#include "geo/algo/nest2d/ifp.hpp"

#include <clipper2/clipper.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_clipper.hpp"

namespace tolvik::geo::algo::nest2d {

namespace poly = geo::shape::polygon;
namespace clipper = Clipper2Lib;

Polygon sweep_hull_for_edge(Point p1, Point p2, const Polygon& part_neg) {
  std::vector<Point> pts;
  pts.reserve(part_neg.size() * 2);
  for (const Point q : part_neg) {
    pts.push_back(p1 + q);
    pts.push_back(q + p2);
  }
  return poly::get_polygon_convex_hull(pts);
}

Polygons build_no_go_zones(const Polygon& bin, const Polygon& part_neg) {
  const std::size_t n = bin.size();
  if (n == 0) return {};
  Polygons zones;
  zones.reserve(2 * n);
  for (const Point v : bin) {
    Polygon z = poly::translate_polygon(part_neg, v.x, v.y);
    if (z.size() > 2) zones.push_back(std::move(z));
  }
  for (std::size_t i = 0; i < n; ++i) {
    Polygon z = sweep_hull_for_edge(bin[(i + n - 1) % n], bin[i], part_neg);
    if (z.size() > 2) zones.push_back(std::move(z));
  }
  return zones;
}

namespace {

// A point strictly inside the region bounded by outer and its holes: the
// middle of the widest run of a scanline through the ring's bounds.
std::optional<Point> interior_point(const Polygons& rings) {
  if (rings.empty() || rings.front().size() < 3) return std::nullopt;
  const Rect b = poly::get_polygon_bounds(rings.front());
  std::optional<Point> best;
  double best_w = 0.0;
  // A few scanlines, off the vertices' heights in general.
  for (const double f : {0.5, 0.3141592653589793, 0.7071067811865476, 0.1234567, 0.8765432}) {
    const double y = b.y_min + (b.y_max - b.y_min) * f;
    std::vector<double> xs;
    for (const auto& ring : rings) {
      const std::size_t n = ring.size();
      for (std::size_t i = 0; i < n; ++i) {
        const Point p = ring[i];
        const Point q = ring[(i + 1) % n];
        if ((p.y <= y) == (q.y <= y)) continue;
        xs.push_back(p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y));
      }
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
      if (xs[i + 1] - xs[i] > best_w) {
        best_w = xs[i + 1] - xs[i];
        best = Point{(xs[i] + xs[i + 1]) * 0.5, y};
      }
  }
  return best;
}

// Whether the part moved by t lies inside bin (slivers of the fixed-point
// rounding aside).
bool part_inside_at(const Polygon& bin, const Polygon& part, Point t) {
  const Polygon moved = poly::translate_polygon(part, t.x, t.y);
  double outside = 0.0;
  for (const auto& ring : poly::get_polygons_difference(moved, bin)) outside += poly::get_polygon_area(ring);
  return outside <= 1e-9 * std::max(1.0, poly::get_polygon_area(moved));
}

// The rings of a node and its descendants whose region lets the part sit
// inside the bin. Each region of bin minus the zones is all valid or all
// invalid: moving within it never brings the part onto the bin's boundary.
void collect_valid(const clipper::PolyPath64& node, const Polygon& bin, const Polygon& part, Polygons& out) {
  for (std::size_t i = 0; i < node.Count(); ++i) {
    const clipper::PolyPath64& outer = *node[i];
    Polygons region{poly::path_to_polygon(outer.Polygon())};
    for (std::size_t h = 0; h < outer.Count(); ++h) region.push_back(poly::path_to_polygon(outer[h]->Polygon()));
    const std::optional<Point> t = interior_point(region);
    if (region.front().size() > 2 && t && part_inside_at(bin, part, *t))
      for (auto& ring : region)
        if (ring.size() > 2) out.push_back(std::move(ring));
    for (std::size_t h = 0; h < outer.Count(); ++h) collect_valid(*outer[h], bin, part, out);
  }
}

}  // namespace

Polygons inner_fit_polygon(const Polygon& bin, const Polygon& part) {
  if (bin.size() < 3 || part.size() < 3) return {};
  const Rect b = poly::get_polygon_bounds(bin);
  const Rect p = poly::get_polygon_bounds(part);
  if (b.x_max - b.x_min + 1e-4 < p.x_max - p.x_min || b.y_max - b.y_min + 1e-4 < p.y_max - p.y_min) return {};
  Polygon neg;
  neg.reserve(part.size());
  for (const Point q : part) neg.push_back({-q.x, -q.y});
  const Polygons zones = build_no_go_zones(bin, neg);

  clipper::Clipper64 clipper;
  clipper.AddSubject(poly::polygons_to_paths({bin}));
  clipper.AddClip(poly::polygons_to_paths(zones));
  clipper::PolyTree64 tree;
  if (!clipper.Execute(clipper::ClipType::Difference, clipper::FillRule::NonZero, tree)) return {};
  // A region where the part lies wholly outside the bin touches no zone
  // either (beyond a convex corner of the bin, say): it is dropped.
  Polygons out;
  collect_valid(tree, bin, part, out);
  return out;
}

}  // namespace tolvik::geo::algo::nest2d
