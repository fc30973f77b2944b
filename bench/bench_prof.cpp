// Cost of one always-on profiling scope (prof_start + prof_end).
#include <chrono>
#include <cstdio>

#include "lib/prof.hpp"

int main() {
  constexpr int kIters = 2'000'000;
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
  auto ns = [](auto d) { return std::chrono::duration<double, std::nano>(d).count() / kIters; };
  std::printf("profiling scope, outermost: %.1f ns per scope\n", ns(t1 - t0));
  std::printf("profiling scope, nested:    %.1f ns per scope\n", ns(t2 - t1));
  return 0;
}
