// Overhead of the polygon gateway (float <-> integer grid, checks, cleanup)
// over calling Clipper2 directly on the same integer paths.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include <clipper2/clipper.h>

#include "geo/shape/polygon.hpp"

namespace polygon = tolvik::geo::shape::polygon;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;

namespace {

// Returns the shortest of the repeated timings in milliseconds, since scheduling noise and cold
// caches can only lengthen a pass. The result of f is dropped within the timed span, so freeing it
// counts too. With repeat at 0 the loop never runs and 1e300 comes back.
template <class F>
double best_ms(F f, int repeat = 5) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

Clipper2Lib::Paths64 to_paths(const Polygons& polys) {
  Clipper2Lib::Paths64 out;
  for (const auto& poly : polys) {
    Clipper2Lib::Path64 p;
    for (auto q : poly) p.emplace_back(std::llround(q.x * 1e7), std::llround(q.y * 1e7));
    out.push_back(std::move(p));
  }
  return out;
}

void report(const char* name, double ours, double direct) {
  std::printf("  %-44s gateway %8.3f ms   Clipper2 %8.3f ms   ratio %5.2f\n", name, ours, direct, ours / direct);
}

}  // namespace

int main() {
  // The fixed seed gives the same polygons on each run with one standard library, so that timings
  // can be compared.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 1000), rad(10, 60);
  Polygons gons;
  for (int k = 0; k < 1000; ++k) gons.push_back(polygon::get_circle_polygon({pos(rng), pos(rng)}, rad(rng), 64));
  Polygon outline;
  for (int i = 0; i < 2000; ++i) {
    // Even vertices lie at radius 500 and odd ones at 480, which makes a ring of 1,000 teeth with
    // alternating convex and concave corners.
    double a = 2 * M_PI * i / 2000, r = i % 2 ? 480 : 500;
    outline.push_back({r * std::cos(a), r * std::sin(a)});
  }
  // Converted before any timing starts, so the Clipper2 column holds no conversion cost while the
  // gateway column does.
  auto paths = to_paths(gons);
  auto outline_paths = to_paths({outline});

  std::printf("1,000 random overlapping 64-gons; 2,000-vertex outline\n");
  report("union of all", best_ms([&] { polygon::get_polygons_union(gons); }),
         best_ms([&] { Clipper2Lib::Union(paths, Clipper2Lib::FillRule::NonZero); }));
  // Both forms are split at index 500, so the two sides subtract the same operands.
  Polygons a(gons.begin(), gons.begin() + 500), b(gons.begin() + 500, gons.end());
  Clipper2Lib::Paths64 pa(paths.begin(), paths.begin() + 500), pb(paths.begin() + 500, paths.end());
  report("group difference first half - second", best_ms([&] { polygon::get_polygons_group_difference(a, b); }),
         best_ms([&] { Clipper2Lib::Difference(pa, pb, Clipper2Lib::FillRule::NonZero); }));
  report("offset outline by 5 (round joins)", best_ms([&] { polygon::offset_polygon(outline, polygon::JoinStyle::Round, 5.0); }),
         best_ms([&] {
           // The distance needs the grid factor as well: 5.0 becomes 5e7 steps. The miter limit
           // 2.0 has no effect on round joins.
           Clipper2Lib::InflatePaths(outline_paths, 5.0 * 1e7, Clipper2Lib::JoinType::Round,
                                     Clipper2Lib::EndType::Polygon, 2.0, 0.0);
         }));
  return 0;
}
