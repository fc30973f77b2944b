#include "ops/assembly/motion_common.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "ops/feature/near.hpp"

namespace tolvik::ops::assembly::motion {

double start_heading(const std::vector<Point3>& points) {
  if (points.size() < 2) return 0.0;
  const double dx = points[1].x - points[0].x, dy = points[1].y - points[0].y;
  if (std::abs(dx) <= 1e-12 && std::abs(dy) <= 1e-12) return 0.0;
  return std::atan2(dy, dx);
}

void write_and_record(FaceState& face, Tracelet& tracelet, const std::vector<Point3>& points, const State* state,
                      const Polygons& cleared) {
  write_polyline(tracelet, points, true, state);
  if (!cleared.empty()) face.cleared.cut(cleared);
}

namespace {

// Slack for a point that the offset put on the shrunk boundary, a tool radius from a wall.
constexpr double kWallSlack = 1e-3;

double ring_distance(const geo::Polygon& ring, Point a, Point b) {
  double d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0, n = ring.size(); i < n; ++i)
    d = std::min(d, geo::shape::line::get_segment_segment_distance(a, b, ring[i], ring[(i + 1) % n]));
  return d;
}

}  // namespace

bool keeps_disk_inside(const part::stock_region::StockRegion& stock, Point a, Point b, double r) {
  if (stock.boundary.size() < 3) return false;
  namespace PG = geo::shape::polygon;
  // Clear of every edge by r, the segment crosses none of them: one end point
  // tells on which side of each ring it lies.
  if (ring_distance(stock.boundary, a, b) < r - kWallSlack) return false;
  if (!PG::is_point_in_polygon(stock.boundary, a.x, a.y)) return false;
  for (const geo::Polygon& island : stock.islands) {
    if (island.size() < 3) continue;
    if (ring_distance(island, a, b) < r - kWallSlack || PG::is_point_in_polygon(island, a.x, a.y)) return false;
  }
  return true;
}

std::optional<Point> plunge_point(const FaceState& face, const Polyline& carrier, double tool_radius) {
  if (carrier.empty()) return std::nullopt;
  const auto plunge =
      feature::near::find_plunge_point(face.cleared.fragments, face.stock_region.boundary, face.stock_region.islands,
                                       carrier.front(), tool_radius, 3.0 * tool_radius);
  // The move from the plunge point to the carrier start is straight and may cut at depth.
  if (plunge && !keeps_disk_inside(face.stock_region, *plunge, carrier.front(), tool_radius)) return std::nullopt;
  return plunge;
}

Polyline plunge_prefixed(const FaceState& face, const Polyline& carrier, double tool_radius) {
  Polyline out = carrier;
  if (const auto plunge = plunge_point(face, carrier, tool_radius)) out.insert(out.begin(), *plunge);
  return out;
}

namespace {

// Unit left normal of a->b; none for a segment shorter than 1e-12.
bool left_normal(Point a, Point b, Point& n) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
  if (!(len > 1e-12)) return false;
  n = {-dy / len, dx / len};
  return true;
}

}  // namespace

Polygons carrier_band(const Polyline& carrier, double r) {
  const std::size_t n = carrier.size();
  if (n < 2) return {};
  // Per-point normals: the mean of the adjacent segments' normals, so that a
  // bend keeps the band's width on both sides.
  std::vector<Point> normals(n, Point{0.0, 0.0});
  Point last{0.0, 1.0};
  bool any = false;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    Point nn;
    if (left_normal(carrier[i], carrier[i + 1], nn)) {
      normals[i] = {normals[i].x + nn.x, normals[i].y + nn.y};
      normals[i + 1] = {normals[i + 1].x + nn.x, normals[i + 1].y + nn.y};
      if (!any) last = nn;
      any = true;
    }
  }
  if (!any) return {};
  for (std::size_t i = 0; i < n; ++i) {
    const double len = std::hypot(normals[i].x, normals[i].y);
    if (len > 1e-12) {
      normals[i] = {normals[i].x / len, normals[i].y / len};
      last = normals[i];
    } else {
      normals[i] = last;  // a zero-length or reversing joint takes its neighbour's normal
    }
  }
  geo::Polygon band;
  band.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i)
    band.push_back({carrier[i].x + r * normals[i].x, carrier[i].y + r * normals[i].y});
  for (std::size_t i = n; i-- > 0;) band.push_back({carrier[i].x - r * normals[i].x, carrier[i].y - r * normals[i].y});
  return {band};
}

}  // namespace tolvik::ops::assembly::motion
