#pragma once
// A planner's output: ordered steps, each naming a face and holding a shared
// assembler spec, with the pocket it was made for and the safe Z height.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "geo/types.hpp"
#include "ops/assembly/mod.hpp"

namespace tolvik::cnc::plan {

using geo::Point;
using geo::Point3;
using geo::Polygon;
using geo::Polygons;
// Boundary and islands confining one step.
using StepRegion = std::pair<Polygon, Polygons>;

struct PlanStep {
  std::string face_id;
  std::optional<StepRegion> region;
  std::shared_ptr<const ops::assembly::Assembler> spec;
};

struct Plan {
  std::vector<PlanStep> steps;
  Polygon pocket_boundary;
  Polygons islands;
  double safe_z = 2.0;
  // What the planner left out and why, one line each (the Python planners
  // raise them as RuntimeWarnings).
  std::vector<std::string> warnings;
};

// One parameter of a spec. `listed` fields are the ones a plan step reports;
// the others still take part in a step's fingerprint.
using SpecValue = std::variant<double, Point, Point3, std::vector<Point>, std::string, bool, std::uint64_t>;
struct SpecField {
  const char* name;
  SpecValue value;
  bool listed = true;
};

// The parameters of the known spec kinds, in report order; empty for any other kind.
std::vector<SpecField> spec_fields(const ops::assembly::Assembler& spec);

}  // namespace tolvik::cnc::plan
