#include "ops/assembly/motion_common.hpp"

#include <cmath>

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

Polyline plunge_prefixed(const FaceState& face, const Polyline& carrier, double tool_radius) {
  Polyline out = carrier;
  if (carrier.empty()) return out;
  const auto plunge =
      feature::near::find_plunge_point(face.cleared.fragments, face.stock_region.boundary, face.stock_region.islands,
                                       carrier.front(), tool_radius, 3.0 * tool_radius);
  if (plunge) out.insert(out.begin(), *plunge);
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
