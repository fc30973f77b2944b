/*
 * Measures how much of a round tool's disk is engaged, either by clipping a 32-point disk polygon
 * against fragments or in closed form for a straight edge.
 */
#include "geo/algo/engagement.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::algo::engagement {

namespace {

constexpr double kPi = std::numbers::pi;

double circle_polygon_intersection_area(const Polygons& fragments, Point center, double radius) {
  TOLVIK_PROF("tolvik::geo::algo::engagement::get_circle_polygon_intersection_area");
  if (radius <= 0) return 0.0;
  namespace poly = shape::polygon;
  const Polygons disk{poly::get_circle_polygon(center, radius, 32)};
  double area = 0.0;
  for (const Polygon& p : poly::get_polygons_group_intersection(disk, fragments)) area += poly::get_polygon_area(p);
  return area;
}

}  // namespace

double get_angular_engagement(const Polygons& fragments, Point center, double radius) {
  if (fragments.empty()) return 2 * kPi;
  const double cleared = circle_polygon_intersection_area(fragments, center, radius);
  const double r2 = radius * radius;
  // A sector of angle t has area t * r2 / 2, so the uncleared area is returned as the angle of an
  // equal sector: half a disk gives pi. The max absorbs a cleared area slightly above the disk's.
  return 2 * std::max(kPi * r2 - cleared, 0.0) / r2;
}

// At d = 0 the angle is pi, the area half the disk and the chord depth the radius; d = radius
// gives the full disk, d = -radius nothing.
Engagement compute_engagement(double d, double radius) noexcept {
  if (radius <= 0) return {};
  const double l = std::clamp(d / radius, -1.0, 1.0);
  Engagement e;
  e.angle = 2 * kPi - 2 * std::acos(l);
  e.area = (e.angle - std::sin(e.angle)) * radius * radius / 2;
  e.chord_depth = std::fabs(d) < radius ? radius - std::fabs(d) : 0.0;
  return e;
}

// Area of the disk part beyond the line at x: all of it at -r, half at 0, none at r.
double get_disk_segment_area(double x, double r) noexcept {
  if (r <= 0 || x >= r) return 0.0;
  if (x <= -r) return kPi * r * r;
  return kPi / 2 * r * r - x * std::sqrt(std::max(r * r - x * x, 0.0)) - r * r * std::asin(std::clamp(x / r, -1.0, 1.0));
}

}  // namespace tolvik::geo::algo::engagement
