// Cost of one profiling scope (prof_start + prof_end when timing is on; the
// check alone when it is off).
#include <chrono>
#include <cstdio>

#include "lib/prof.hpp"

namespace {

constexpr int kIters = 2'000'000;

double ns_per_scope(auto d) { return std::chrono::duration<double, std::nano>(d).count() / kIters; }

void measure(const char* what) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kIters; ++i) {
    TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
  }
  auto t1 = std::chrono::steady_clock::now();
  {
    TOLVIK_PROF("tolvik::bench::outer");
    for (int i = 0; i < kIters; ++i) {
      TOLVIK_PROF("tolvik::geo::shape::polygon::get_polygon_area");
    }
  }
  auto t2 = std::chrono::steady_clock::now();
  std::printf("profiling scope %s, outermost: %.1f ns per scope\n", what, ns_per_scope(t1 - t0));
  std::printf("profiling scope %s, nested:    %.1f ns per scope\n", what, ns_per_scope(t2 - t1));
}

}  // namespace

int main() {
  measure("off");
  const tolvik::lib::ProfOn timing;
  measure("on ");
  return 0;
}
