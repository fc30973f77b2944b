// Trace writer throughput and Tracelet append scaling.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ops/assembly/tracelet.hpp"
#include "trace/writer.hpp"

using namespace tolvik;
using Clock = std::chrono::steady_clock;

static double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int main() {
  // The process id in the name keeps benchmarks running at the same time from writing to one file.
  std::string path =
      (std::filesystem::temp_directory_path() / ("tolvik_bench_trace_" + std::to_string(getpid()) + ".bin")).string();
  const int n = 1'000'000;
  auto t0 = Clock::now();
  {
    // The tracer lives in its own block, so that its destruction too is over before the time is
    // taken and the file is measured.
    auto tracer = trace::Tracer::open(path);
    std::uint32_t root = tracer.enter(0, "workplan", "Standalone", std::nullopt);
    std::uint32_t span = tracer.enter(root, "bench", "Moves", std::nullopt);
    for (int i = 0; i < n; ++i) {
      double x = i * 0.01;
      tracer.move_point(span, "bench", static_cast<std::uint8_t>(i % 2), {x, 1.0, 0.0, 0.5, x - 0.01, 1.0, 0.0},
                        trace::ProgressSnapshot{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n), 0},
                        std::nullopt);
    }
    // Spans are closed from the inside out: the child first, then the root it was entered under.
    tracer.exit(span, "bench");
    tracer.exit(root, "workplan");
    tracer.finish();
  }
  double dt = seconds_since(t0);
  // Zeroed first, so a stat that fails leaves the size at 0 instead of an indeterminate value.
  struct stat st {};
  stat(path.c_str(), &st);
  std::printf("trace writer: %d move events, %.1f MB in %.3f s = %.0f MB/s\n", n, st.st_size / 1e6, dt,
              st.st_size / 1e6 / dt);
  unlink(path.c_str());

  // The counts differ by a factor of ten: linear appends take about ten times as long for the
  // second, quadratic ones about a hundred times.
  for (int count : {100'000, 1'000'000}) {
    std::size_t chunks = 0;
    auto t1 = Clock::now();
    auto t = ops::assembly::Tracelet::with_callback(
        [&](ops::assembly::ProgressEvent e) { chunks += std::get<ops::assembly::OpsChunk>(e).commands.size(); }, 1000);
    for (int i = 0; i < count; ++i) t.push_raw(ops::OpNode::line_to(i * 0.01, 0, 0));
    // The elapsed time and chunks are read after this call, so work and chunks that arise while
    // the tracelet is turned into Ops are included.
    auto ops = std::move(t).into_ops();
    std::printf("tracelet: %d commands with chunk streaming in %.3f s (%zu streamed, %zu built)\n", count,
                seconds_since(t1), chunks, ops.size());
  }
  return 0;
}
