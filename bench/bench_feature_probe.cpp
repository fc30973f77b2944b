// The disk probe of the slot walk (24-gon disk, intersection with the eroded
// slot, centroid of the largest piece), per probe. bench_feature.py runs this
// and compares it with the same probe in shapely.
#include <chrono>
#include <cstdio>

#include "geo/shape/polygon.hpp"
#include "ops/feature/slot_path.hpp"

namespace polygon = tolvik::geo::shape::polygon;
namespace slot_path = tolvik::ops::feature::slot_path;
using tolvik::geo::Point;
using tolvik::geo::Polygon;

int main() {
  // The slot of the walk example, 60 x 10, eroded by the tool radius 3.
  const Polygon slot{{0, 0}, {60, 0}, {60, 10}, {0, 10}};
  const auto eroded = polygon::offset_polygon(slot, polygon::JoinStyle::Miter, -3.0);
  constexpr int kProbes = 200'000;
  double best = 1e300;
  double sink = 0.0;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kProbes; ++i) {
      const Point c{2.0 + 56.0 * (i % 1000) / 1000.0, 4.0 + 2.0 * (i % 7) / 7.0};
      if (const auto p = slot_path::probe_disk_centroid(eroded, c, 3.0)) sink += p->x;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, ns / kProbes);
  }
  std::printf("probe_disk_centroid ns_per_probe=%.1f (checksum %.3f)\n", best, sink);
  return 0;
}
