// The capped endings of adaptive clearing against their recorded outputs. The
// caps are reached only with lowered limits, which Python cannot set, so these
// runs stand beside the Python corpus in tests/data/recorded/. Each digest
// covers the commands, the trace (attributes and events, as the trace file
// encodes them), the poses, the warning and the cleared area, bit for bit. After
// a deliberate change of behaviour the failure message shows the new digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geo/shape/polygon.hpp"
#include "ops/assembly/adaptive/adaptive_clearing.hpp"
#include "trace/msgpack.hpp"

namespace {

namespace adaptive = tolvik::ops::assembly::adaptive;
namespace polygon = tolvik::geo::shape::polygon;
using tolvik::geo::Polygon;
using tolvik::geo::Polygons;

class Digest {
 public:
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) value_ = (value_ ^ p[i]) * 0x100000001b3ULL;
  }
  void number(double v) { bytes(&v, sizeof v); }
  void text(const std::string& s) {
    number(static_cast<double>(s.size()));
    bytes(s.data(), s.size());
  }
  void pose(const tolvik::ops::ToolPose& p) {
    for (double v : {p.pos.x, p.pos.y, p.pos.z, p.heading}) number(v);
  }
  std::uint64_t value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

struct Case {
  const char* name;
  Polygon boundary;
  Polygons islands;
  Polygon seed;
  adaptive::ClearingLimits limits;
  std::uint64_t digest;
};

std::uint64_t run(const Case& c) {
  tolvik::ops::part::part::FaceState face;
  face.stock_region.boundary = c.boundary;
  face.stock_region.islands = c.islands;
  face.cleared.set_fragments({c.seed});
  tolvik::ops::assembly::Tracelet tracelet;
  const adaptive::ClearingRun out =
      adaptive::adaptive_clearing(face, tracelet, adaptive::AdaptiveClearingSpec{}, tolvik::ops::State{}, c.limits);
  // A case that the finish test ends checks no cap.
  EXPECT_EQ(out.cap_warning.rfind("adaptive_clearing: stopped at the ", 0), 0u) << c.name;
  Digest d;
  for (const auto& cmd : tracelet.ops.cmds()) {
    const auto type = static_cast<std::uint8_t>(cmd.command_type());
    d.bytes(&type, 1);
    if (const auto* end = cmd.end())
      for (double v : {end->x, end->y, end->z}) d.number(v);
  }
  std::vector<std::uint8_t> encoded;
  tolvik::trace::SpanRecord span;
  span.attrs = tracelet.attrs;
  tolvik::trace::encode(span, encoded);
  for (const auto& ev : tracelet.events) {
    tolvik::trace::TraceEvent e;
    e.kind = ev.kind;
    e.move_kind = ev.move_kind;
    e.tool = ev.tool;
    e.progress = ev.progress;
    e.meta = ev.meta.to_map();
    tolvik::trace::encode(e, encoded);
  }
  d.bytes(encoded.data(), encoded.size());
  d.pose(out.start);
  d.pose(out.end);
  d.text(out.cap_warning);
  for (const Polygon& f : face.cleared.fragments)
    for (const auto& p : f) {
      d.number(p.x);
      d.number(p.y);
    }
  return d.value();
}

Polygon rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Polygon hole(double x, double y, double r) {
  Polygon ring = polygon::get_circle_polygon({x, y}, r, 40);
  return {ring.rbegin(), ring.rend()};
}

TEST(AdaptiveClearingRecorded, CappedRunsAreTheRecordedOnes) {
  const Polygon square = rect(0, 0, 40, 30), seed = polygon::get_circle_polygon({20, 15}, 4, 32);
  const Polygons islands{hole(20, 20, 5), hole(42, 18, 4)};
  const Polygon seed_island = polygon::get_circle_polygon({8, 8}, 3.5, 32);
  const std::uint64_t calls = adaptive::kMaxStepperCalls, resumes = adaptive::kMaxResumes;
  const std::vector<Case> cases{
      {"call cap 50", square, {}, seed, {50, resumes}, 18347741002888141792ULL},
      {"call cap 700", square, {}, seed, {700, resumes}, 9407947908163733649ULL},
      {"resume cap 1", square, {}, seed, {calls, 1}, 11574881862224468748ULL},
      {"resume cap 4", square, {}, seed, {calls, 4}, 12386095241101070398ULL},
      {"islands, resume cap 3", rect(0, 0, 60, 40), islands, seed_island, {calls, 3}, 14068839915356120417ULL},
      {"islands, call cap 1500", rect(0, 0, 60, 40), islands, seed_island, {1500, resumes}, 1878954306144174695ULL},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c), c.digest) << c.name;
}

}  // namespace
