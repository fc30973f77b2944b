#include "ops/assembly/motion_common.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "geo/shape/line.hpp"
#include "geo/shape/polygon.hpp"
#include "ops/assembly/short_moves.hpp"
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
  namespace polygon = geo::shape::polygon;
  // Clear of every edge by r, the segment crosses none of them: one end point
  // tells on which side of each ring it lies.
  if (ring_distance(stock.boundary, a, b) < r - kWallSlack) return false;
  if (!polygon::is_point_in_polygon(stock.boundary, a.x, a.y)) return false;
  for (const geo::Polygon& island : stock.islands) {
    if (island.size() < 3) continue;
    if (ring_distance(island, a, b) < r - kWallSlack || polygon::is_point_in_polygon(island, a.x, a.y)) return false;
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
// How far, mm, the tool centre may stand outside the tool-centre region, how
// finely a stretch that leaves it is resampled, how far a sample is pulled
// past the region's edge, and the farthest pull.
constexpr double kHoldSlack = 0.005;
constexpr double kHoldSample = 0.25;
constexpr double kHoldInward = 0.002;
constexpr double kHoldMaxPull = 2.0;
}  // namespace

Polyline held_within(const Polygons& centres, const Polyline& path) {
  namespace polygon = geo::shape::polygon;
  if (path.size() < 2 || centres.empty()) return path;
  const auto outside = [&](Point p) {
    return polygon::get_signed_boundary_distance(centres, p.x, p.y) > kHoldSlack;
  };
  const auto pulled = [&](Point p) {
    if (!outside(p)) return p;
    const auto c = polygon::get_polygons_closest_point(centres, p.x, p.y);
    if (!c) return p;
    const Point q = c->second.point, d = q - p;
    const double len = geo::length(d);
    if (len > kHoldMaxPull || len < 1e-12) return p;
    return q + (kHoldInward / len) * d;
  };
  Polyline out;
  out.reserve(path.size());
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const Point a = path[i], b = path[i + 1];
    const auto n = static_cast<std::size_t>(std::max(1.0, std::ceil(geo::distance(a, b) / kHoldSample)));
    const auto at = [&](std::size_t k) { return a + (static_cast<double>(k) / static_cast<double>(n)) * (b - a); };
    bool leaves = false;
    for (std::size_t k = 0; k <= n && !leaves; ++k) leaves = outside(at(k));
    if (!leaves) {
      out.push_back(a);
      continue;
    }
    for (std::size_t k = 0; k < n; ++k) out.push_back(pulled(at(k)));
  }
  out.push_back(pulled(path.back()));
  return out;
}

Polygons swept_at_depth(const std::vector<Point3>& points, double z, double r) {
  namespace polygon = geo::shape::polygon;
  if (!(r > 0.0)) return {};
  // The sweep of a long path is offset in pieces of kSweptPiece edges, each
  // ending with the first point of the next, then united: the same union of
  // disks, but a trochoid's loops cross its own earlier loops hundreds of
  // times, and one offset of the whole path pays for every crossing of the
  // raw outline.
  static constexpr std::size_t kSweptPiece = 32;
  Polygons pieces;
  Polyline run;
  auto offset = [&](const Polyline& part) {
    for (geo::Polygon& ring : polygon::offset_polyline(part, polygon::JoinStyle::Round, polygon::EndStyle::Round, r))
      pieces.push_back(std::move(ring));
  };
  auto flush = [&] {
    if (run.size() == 1) pieces.push_back(polygon::get_circle_polygon(run.front(), r, 64));
    if (run.size() > 1)
      for (std::size_t i = 0; i + 1 < run.size(); i += kSweptPiece)
        offset(Polyline(run.begin() + static_cast<std::ptrdiff_t>(i),
                        run.begin() + static_cast<std::ptrdiff_t>(std::min(run.size(), i + kSweptPiece + 1))));
    run.clear();
  };
  for (const Point3& p : points) {
    if (p.z <= z + 1e-9)
      run.push_back(p.xy());
    else
      flush();
  }
  flush();
  return pieces.empty() ? pieces : polygon::get_polygons_union(pieces);
}

std::vector<Point3> ramp_in_along(const Polyline& path, double z_top, double z_bottom, double max_angle_deg,
                                  double least) {
  // The shortest stretch of path a pass ends with: a shorter one is merged
  // away with the turn, which leaves a move straight down.
  constexpr double kLeastRampStep = kMinMoveLength;
  const double depth = z_top - z_bottom;
  const double slope = std::tan(max_angle_deg * std::numbers::pi / 180.0);
  if (path.size() < 2 || !(depth > 0.0) || !(slope > 0.0)) return {};
  // The stretch the passes run along: the path up to the length one pass
  // needs to go all the way down, or the whole path where it is shorter.
  const double need = depth / slope;
  Polyline stretch{path.front()};
  std::vector<double> at{0.0};
  for (std::size_t i = 1; i < path.size() && at.back() < need; ++i) {
    const double d = geo::distance(path[i - 1], path[i]);
    if (!(d > 0.0)) continue;
    // A stretch that would end a hair past a vertex ends there.
    if (at.back() + d > need && need - at.back() < kLeastRampStep) break;
    if (at.back() + d > need) {
      stretch.push_back(path[i - 1] + ((need - at.back()) / d) * (path[i] - path[i - 1]));
      at.push_back(need);
      break;
    }
    stretch.push_back(path[i]);
    at.push_back(at.back() + d);
  }
  // Nor does it end with a step shorter than that (the path's own last one).
  while (stretch.size() > 2 && at.back() - at[at.size() - 2] < kLeastRampStep) {
    stretch.pop_back();
    at.pop_back();
  }
  const double length = at.back();
  if (!(length >= least)) return {};
  // An even number of passes, out and back, so that the descent ends at the start.
  const auto pairs = static_cast<std::size_t>(std::max(1.0, std::ceil(need / (2.0 * length))));
  const double total = 2.0 * static_cast<double>(pairs) * length;
  std::vector<Point3> out{{stretch.front().x, stretch.front().y, z_top}};
  double walked = 0.0;
  for (std::size_t pass = 0; pass < 2 * pairs; ++pass) {
    const bool back = pass % 2 == 1;
    for (std::size_t k = 1; k < stretch.size(); ++k) {
      const std::size_t i = back ? stretch.size() - 1 - k : k;
      const std::size_t j = back ? i + 1 : i - 1;
      walked += at[back ? j : i] - at[back ? i : j];
      const Point p = stretch[i];
      out.push_back({p.x, p.y, z_top - depth * std::min(1.0, walked / total)});
    }
  }
  out.back().z = z_bottom;
  return out;
}

}  // namespace tolvik::ops::assembly::motion
