#pragma once
// The clearing plan of one pocket: its wide regions walked breadth first
// across the narrow passages between them, from the largest region on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cnc/plan/plan.hpp"
#include "ops/assembly/defaults.hpp"
#include "ops/feature/narrow.hpp"
#include "ops/feature/region.hpp"
#include "ops/part/part.hpp"

namespace tolvik::cnc::plan {

struct ClearingWorkplanOptions {
  double tool_radius = ops::assembly::defaults::kToolRadius;
  double step_over = ops::assembly::defaults::kGrowthStepOver;
  double step_length = ops::assembly::defaults::kStepLength;
  double target_z = ops::assembly::defaults::kTargetZ;
  double safe_z = ops::assembly::defaults::kSafeZ;
  double wall_margin = ops::assembly::defaults::kWallMargin;
  double safe_margin = ops::assembly::defaults::kSafeMargin;
  double stock_to_leave = ops::assembly::defaults::kStockToLeave;
  double plunge_pitch = ops::assembly::defaults::kPlungePitch;
  double angular_step = ops::assembly::defaults::kAngularStep;
  double area_tolerance = ops::assembly::defaults::kAreaTolerance;
  double max_deflection_deg = ops::assembly::defaults::kMaxDeflectionDeg;
  bool finishing = false;
};

struct PassageEdge {
  std::size_t narrow_index = 0;
  std::size_t region_a = 0;
  std::size_t region_b = 0;  // region_a when the passage touches one region only
};

struct BfsItem {
  enum class Arrival : std::uint8_t { Start, Narrow, Slot, Unreachable };
  std::optional<Point> arrival_point;
  std::size_t region_index = 0;
  Arrival arrival_kind = Arrival::Start;
};

// lib::ValueError naming the option for a tool radius, step-over, step
// length, pitch or angular step that is not positive and finite, for any
// other number that is not finite, and for a safe_z not above target_z.
void check_clearing_options(const ClearingWorkplanOptions& o);

// lib::ValueError for a face the part lacks (missing_face_message), an outline
// that encloses no region, and a tool radius that no region of the pocket admits.
Plan plan_clearing(const ops::part::part::Part& part, const std::string& face_id, const ClearingWorkplanOptions& options);

// "face_id: Part has no face \"id\"; its faces are ..." for a face id the part lacks.
std::string missing_face_message(const ops::part::part::Part& part, const std::string& face_id);

// Appends at most one slot or toroidal-clear step for the passage and returns
// the ends of the path it planned (before any shortening).
std::optional<std::pair<Point, Point>> emit_passage_step(std::vector<PlanStep>& steps,
                                                         const ops::feature::narrow::NarrowRegion& narrow,
                                                         const Polygons& islands, std::optional<Point> entry,
                                                         double tool_radius, double target_z, double safe_z,
                                                         const std::string& face_id);

// Indices by area, largest first; equal areas keep index order.
std::vector<std::size_t> sort_regions_by_size(const std::vector<ops::feature::region::Region>& regions);

}  // namespace tolvik::cnc::plan
