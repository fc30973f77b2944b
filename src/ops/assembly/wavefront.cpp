/*
 * Clears a face's stock region by growing outward from seed circles. The seeds are centred on the
 * point deepest inside the region and cut into the face's cleared area; each wave then asks that
 * area for the next bites within a step-over, cuts them and emits the parts of their outlines that
 * lie away from the previous frontier. The cleared area is thus both the result and the state that
 * drives the next wave, so cutting must come before the frontier is refreshed.
 */
#include "ops/assembly/wavefront.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geo/algo/polylabel.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/motion_common.hpp"

namespace tolvik::ops::assembly::wavefront {

namespace polygon = geo::shape::polygon;
using geo::Point;

namespace {

// Writes runs of points at one fixed height and remembers where the first run began. The state is
// applied just once, before the first non-empty run, so a pass that emits nothing leaves the
// tracelet untouched. Each run opens with a travel move, which keeps separate runs from being
// joined by a cut.
class Emitter {
 public:
  Emitter(Tracelet& t, const State& state, double z) : t_(t), state_(state), z_(z) {}

  void emit(const std::vector<Point>& pts, bool closed) {
    if (pts.empty()) return;
    if (!applied_) {
      t_.ops.apply_state(state_);
      applied_ = true;
    }
    if (!started_) {
      start_ = pts.front();
      started_ = true;
    }
    push(pts.front(), true);
    for (std::size_t i = 1; i < pts.size(); ++i) push(pts[i], false);
    if (closed) push(pts.front(), false);
    end_ = pts.back();
  }

  Poses poses() const {
    return {ToolPose{{start_.x, start_.y, z_}, 0.0}, ToolPose{{end_.x, end_.y, z_}, 0.0}};
  }

 private:
  void push(Point p, bool travel) {
    if (travel) {
      t_.ops.move_to(p.x, p.y, z_);
    } else {
      t_.ops.line_to(p.x, p.y, z_);
    }
    t_.position = {p.x, p.y, z_};
    t_.maybe_flush();
  }

  Tracelet& t_;
  // Held by reference, so the State must outlive the emitter.
  const State& state_;
  double z_;
  bool applied_ = false;
  // The origin until the first emit, as poses() reports for an empty run.
  bool started_ = false;
  Point start_{0.0, 0.0}, end_{0.0, 0.0};
};

double signed_area(const geo::Polygon& p) { return p.size() < 3 ? 0.0 : polygon::get_polygon_signed_area(p); }

}  // namespace

Poses adaptive_wavefronts(part::part::FaceState& face, Tracelet& tracelet, const AdaptiveWavefrontSpec& spec,
                          const State& state) {
  TOLVIK_PROF("tolvik::ops::assembly::wavefront::adaptive_wavefronts");
  const double s = spec.step_over, tol = spec.area_tolerance;
  const auto& region = face.stock_region;
  const geo::Polygon& B = region.boundary;

  Point pole = polygon::get_polygon_centroid(B);
  double t = 0.0;
  if (auto label = geo::algo::polylabel::get_polylabel(B, region.islands, 0.1)) {
    pole = *label;
    double best = std::numeric_limits<double>::max();
    if (auto c = polygon::get_polygon_closest_point(B, pole.x, pole.y)) best = std::min(best, c->distance_squared);
    for (const geo::Polygon& island : region.islands)
      if (auto c = polygon::get_polygon_closest_point(island, pole.x, pole.y)) best = std::min(best, c->distance_squared);
    // t is the distance from the pole to the nearest boundary or island edge, the radius of the
    // largest circle that fits there. Without a label it stays 0, leaving the centroid and one
    // circle of radius 0.01.
    t = std::sqrt(best);
  }
  const double r0 = std::max(0.02 * t, 0.01);
  const double r_max = std::max(t, r0);
  std::size_t count = 1;
  if (s > 0.0) {
    // Sized before any circle is built: a tiny step-over would otherwise
    // build millions of circles.
    const double n = std::floor((r_max - r0) / s) + 1.0;
    // With t = 10 and a step-over of 3, r0 is 0.2 and n is floor(9.8 / 3) + 1 = 4, giving radii
    // 0.2, 3.2, 6.2 and 9.2.
    lib::require_count_at_most(n, kMaxSeedCircles, "wavefront seed circle count");
    count = static_cast<std::size_t>(n);
  }
  geo::Polygons circles;
  circles.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double radius = r0 + static_cast<double>(i) * s;
    if (i > 0 && radius > r_max) break;
    circles.push_back(polygon::get_circle_polygon(pole, radius, 64));
  }

  // The emitted circles join what earlier steps cleared on this face.
  Emitter out(tracelet, state, spec.z);
  geo::Polygons seeded;
  for (const geo::Polygon& c : circles) {
    if (polygon::get_polygon_area(c) < tol) continue;
    geo::Polygon pts = spec.precision > 0.0 ? polygon::resample_polygon(c, spec.precision) : c;
    if (pts.size() < 3) continue;
    out.emit(pts, true);
    // The unresampled circle is recorded; resampling only affects the emitted path.
    seeded.push_back(c);
  }
  // A region narrower than a step-over has only the tiny first circle, below
  // the tolerance: without a seed the waves have nothing to grow from and a
  // pocket the tool fits would come back empty. The inscribed circle seeds
  // it, unless the whole region is below the tolerance (nothing to emit).
  double region_area = B.size() < 3 ? 0.0 : polygon::get_polygon_area(B);
  for (const geo::Polygon& island : region.islands)
    region_area -= island.size() < 3 ? 0.0 : polygon::get_polygon_area(island);
  if (seeded.empty() && t > r0 && region_area >= tol) {
    geo::Polygon c = polygon::get_circle_polygon(pole, t, 64);
    geo::Polygon pts = spec.precision > 0.0 ? polygon::resample_polygon(c, spec.precision) : c;
    if (pts.size() >= 3) {
      out.emit(pts, true);
      seeded.push_back(std::move(c));
    }
  }
  face.cleared.cut(seeded);

  const double ft = spec.precision > 0.0 ? spec.precision : 0.01;
  geo::Polygons F = face.cleared.frontier(region, ft);
  // Half a step-over, squared to compare with squared distances. For a step-over of 4, h is 4 and
  // a point is kept only when more than 2 from the old frontier.
  const double h = (s / 2.0) * (s / 2.0);
  for (std::size_t w = 0; w < kMaxWaves; ++w) {
    const geo::Polygons bites = face.cleared.bites(region, s, 0.0, ft);
    if (bites.empty()) break;
    const geo::Polygons fresh = face.cleared.cut_fast(bites);
    if (fresh.empty()) continue;
    for (const geo::Polygon& poly : fresh) {
      // Drops rings with zero or negative signed area as well as slivers below the tolerance; they
      // get no path but were already cut from the stock.
      if (!(signed_area(poly) > 0.0) || polygon::get_polygon_area(poly) < tol) continue;
      const geo::Polygon pts = spec.precision > 0.0 ? polygon::resample_polygon(poly, spec.precision) : poly;
      if (pts.size() < 3) continue;
      std::vector<bool> kept(pts.size());
      for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto c = polygon::get_polygons_closest_point(F, pts[i].x, pts[i].y);
        // With no frontier to measure against, the distance counts as infinite and the point is
        // kept.
        kept[i] = (c ? c->second.distance_squared : std::numeric_limits<double>::max()) > h;
      }
      std::vector<std::vector<Point>> runs;
      bool open = false;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        if (!kept[i]) {
          open = false;
          continue;
        }
        if (!open) runs.emplace_back();
        runs.back().push_back(pts[i]);
        open = true;
      }
      // The ring has no real start, so a run that crosses index 0 was split in two. If points 0,
      // 1, 5, 8 and 9 of ten are kept, the runs {0, 1}, {5}, {8, 9} become {8, 9, 0, 1}, {5}; the
      // lone point is then skipped below.
      if (runs.size() > 1 && kept.front() && kept.back()) {
        std::vector<Point> joined = std::move(runs.back());
        joined.insert(joined.end(), runs.front().begin(), runs.front().end());
        runs.front() = std::move(joined);
        runs.pop_back();
      }
      // Only a ring with every point kept is closed; closing a partial run would cut a chord
      // between its ends.
      const bool whole = runs.size() == 1 && runs.front().size() == pts.size();
      for (const auto& run : runs)
        if (run.size() >= 2) out.emit(run, whole);
    }
    // Refreshed only after all rings of this wave are filtered, since they are measured against
    // the frontier before it.
    F = face.cleared.frontier(region, ft);
    double added = 0.0;
    // Signed areas are summed, so rings of opposite winding subtract from the gain.
    for (const geo::Polygon& p : fresh) added += signed_area(p);
    if (added < tol) break;
    if (face.cleared.actionable_remaining(region, 0.0) < tol) break;
  }
  return out.poses();
}

AssembleResult WavefrontAssembler::assemble(AssembleCtx& ctx) const {
  return motion::run_assemble(ctx, name(), [&](auto& face, auto& tracelet, const State* state) {
    // Without a state a default one is used; that temporary lives until the call returns, long
    // enough for the emitter's reference.
    return adaptive_wavefronts(face, tracelet, spec_, state ? *state : State{});
  });
}

}  // namespace tolvik::ops::assembly::wavefront
