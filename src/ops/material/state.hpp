#pragma once
// The folded state of one stock: an immutable snapshot.
#include <optional>
#include <string>
#include <vector>

#include "compressed_array/compressed_array.hpp"
#include "geo/types.hpp"
#include "ops/material/fold_inputs.hpp"

namespace tolvik::ops::material::state {

enum class FoldProfile { Prismatic, Cylindrical };
enum class EscalationKind { TopOpenViolation, SolidProfileRequired };

const char* profile_name(FoldProfile p) noexcept;
const char* escalation_name(EscalationKind k) noexcept;

struct Escalation {
  EscalationKind kind = EscalationKind::TopOpenViolation;
  std::string source_key;
};

struct MaterialState {
  FoldProfile profile = FoldProfile::Prismatic;
  geo::Polygons void_polygons;  // world mm, removed through the full thickness
  std::optional<compressed_array::CompressedArray> depth_field;  // never filled
  std::optional<compressed_array::CompressedArray> surface_map;  // F32 [H, W], J/cm^2, row 0 lowest y
  std::optional<spec::GridSpec> grid;                            // present with surface_map
  std::vector<std::string> provenance;                           // sorted, unique
  std::optional<Escalation> escalation;
  double wavelength_nm = 0.0;
  double max_power_watts = 0.0;
};

}  // namespace tolvik::ops::material::state
