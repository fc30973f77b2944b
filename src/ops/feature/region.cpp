/*
 * Subtracts the narrow passages and the islands from the pocket, sorts the resulting rings into
 * shells and holes, and measures each shell with its holes. The measured radius decides whether a
 * region is kept, and the area decides its place in the result. The two entry points differ only
 * in who runs the passage analysis; both end in the same splitting code.
 */
#include "ops/feature/region.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "geo/algo/polylabel.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/feature/narrow.hpp"

namespace tolvik::ops::feature::region {

namespace {

namespace polygon = geo::shape::polygon;

// How far the cut-out passages are grown, so that a region does not keep a
// sliver along a passage's open side.
constexpr double kBarrierGrowth = 0.1;
// Tolerance of the pole search. The measured radius can fall slightly short of the true one, so a
// region that barely fits the tool may be dropped.
constexpr double kPolePrecision = 0.1;

Polygons collect_barriers(const std::vector<narrow::NarrowRegion>& passages, const Polygons& islands) {
  Polygons cut;
  for (const auto& p : passages) {
    Polygons grown = polygon::offset_polygon(p.polygon, polygon::JoinStyle::Round, kBarrierGrowth);
    for (Polygon& ring : grown) cut.push_back(std::move(ring));
  }
  cut.insert(cut.end(), islands.begin(), islands.end());
  return cut;
}

// The sign of the area tells the two kinds apart, so this relies on shells winding positively. A
// ring of zero area counts as a hole. The rings are moved out, which leaves `parts` unusable
// afterwards.
void split_shells_holes(Polygons& parts, Polygons& shells, Polygons& holes) {
  for (Polygon& ring : parts) {
    if (ring.size() < 3) continue;
    (polygon::get_polygon_signed_area(ring) > 0.0 ? shells : holes).push_back(std::move(ring));
  }
}

// Testing one vertex is enough as long as a hole ring does not cross the shell, as with rings from
// one boolean difference.
Polygons associate_holes(const Polygon& shell, const Polygons& holes) {
  Polygons out;
  for (const Polygon& h : holes)
    if (!h.empty() && polygon::is_point_in_polygon(shell, h.front().x, h.front().y)) out.push_back(h);
  return out;
}

}  // namespace

Region measure_region(const Polygon& shell, const Polygons& holes) {
  Region r;
  r.area = polygon::get_polygon_area(shell);
  if (const auto pole = geo::algo::polylabel::get_polylabel(shell, holes, kPolePrecision)) {
    r.entry_pt = *pole;
    // The radius is the distance from the pole to the nearest point on any ring, holes included.
    // Squared distances are compared and the root is taken once: in a plain 20 by 10 rectangle it
    // comes to about 5.
    double best = std::numeric_limits<double>::max();
    auto lower = [&](const Polygon& ring) {
      if (const auto c = polygon::get_polygon_closest_point(ring, pole->x, pole->y))
        best = std::min(best, c->distance_squared);
    };
    lower(shell);
    for (const Polygon& h : holes) lower(h);
    r.r_max = std::sqrt(best);
  } else {
    r.entry_pt = polygon::get_polygon_centroid(shell);
    r.r_max = 0.0;
  }
  return r;
}

std::vector<Region> find_regions(const Polygon& boundary, const Polygons& islands, double tool_radius,
                                 double tolerance) {
  TOLVIK_PROF("tolvik::ops::feature::region::find_regions");
  std::vector<Region> out;
  // A non-finite tolerance cannot classify a passage; like any refused analysis it yields nothing.
  if (!std::isfinite(tolerance)) return out;
  // The trailing 0.0 selects the default minimum slot width, the tool diameter.
  auto analysed = narrow::analyze_pocket(boundary, islands, {tool_radius, tolerance, 0.0});
  if (std::holds_alternative<std::string>(analysed)) return out;
  return regions_from_passages(boundary, islands, tool_radius, std::get<std::vector<narrow::NarrowRegion>>(analysed));
}

std::vector<Region> regions_from_passages(const Polygon& boundary, const Polygons& islands, double tool_radius,
                                          const std::vector<narrow::NarrowRegion>& passages) {
  std::vector<Region> out;
  const Polygons cut = collect_barriers(passages, islands);
  Polygons parts = polygon::get_polygons_group_difference({boundary}, cut);
  Polygons shells, holes;
  split_shells_holes(parts, shells, holes);

  for (Polygon& shell : shells) {
    Region r = measure_region(shell, associate_holes(shell, holes));
    // Written as a negated >= so that a NaN radius also drops the region. The centroid fallback,
    // with radius 0, is dropped for any positive tool radius.
    if (!(r.r_max >= tool_radius)) continue;
    // Moved only after measuring, which still reads the shell.
    r.polygon = std::move(shell);
    out.push_back(std::move(r));
  }
  // Stable, so regions of equal area keep the order of the difference's output.
  std::stable_sort(out.begin(), out.end(), [](const Region& a, const Region& b) { return b.area < a.area; });
  return out;
}

}  // namespace tolvik::ops::feature::region
