#pragma once
// The steps a clearing plan is made of, each built from the plan's options:
// the adaptive clearing of a region, the slot that opens a strip too narrow
// for it to turn in, the slot or toroidal clear through a passage, and the
// finishing walk along the walls.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cnc/plan/clearing.hpp"
#include "cnc/plan/plan.hpp"
#include "ops/feature/narrow.hpp"

namespace tolvik::cnc::plan {

// The adaptive clearing of a region, from `start` when it is entered through a passage.
std::shared_ptr<const ops::assembly::Assembler> adaptive_step_spec(const ClearingWorkplanOptions& o,
                                                                   std::optional<Point> start);

// The finishing walk along the walls inside the pocket.
std::shared_ptr<const ops::assembly::Assembler> finishing_step_spec(const ClearingWorkplanOptions& o);

// A slot from the entry point of the region's tool-centre area `centre` along
// that area's centre line (the longest chord through the entry where it has
// none), where the area is narrower there than the adaptive clearing can turn
// in; none where it has room, or the entry has no helix.
std::optional<PlanStep> strip_slot(const Polygons& centre, const std::vector<PlanStep>& entry,
                                   const ClearingWorkplanOptions& o, const std::string& face_id);

// Appends at most one slot or toroidal-clear step for the passage and returns
// the ends of the path it planned (before any shortening). With `entry`, a
// toroidal clear is shortened at the end nearer it.
std::optional<std::pair<Point, Point>> passage_step(std::vector<PlanStep>& steps,
                                                    const ops::feature::narrow::NarrowRegion& narrow,
                                                    const Polygons& islands, std::optional<Point> entry,
                                                    const ClearingWorkplanOptions& o, const std::string& face_id);

}  // namespace tolvik::cnc::plan
