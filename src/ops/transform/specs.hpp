#pragma once
// The parameter records of the eleven transformers, in the field order their
// cache keys read, and the transformer each one builds.
#include <cstdint>
#include <string>
#include <vector>

#include "geo/types.hpp"
#include "ops/transform/transformer.hpp"

namespace tolvik::ops::transform {

// A tab position and width, in the coordinates of the Ops.
struct ClipPoint {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  bool operator==(const ClipPoint&) const = default;
};

// Equality is field by field with IEEE float comparison (NaN unequal).
struct SmoothSpec {
  std::uint32_t amount = 0;
  double corner_angle_threshold = 0.0;
  bool operator==(const SmoothSpec&) const = default;
};
struct OptimizeSpec {
  bool allow_flip = true;
  bool preserve_first = false;
  std::vector<std::string> preserve_order;
  bool operator==(const OptimizeSpec&) const = default;
};
struct MergeLinesSpec {
  double tolerance = 0.0;
  bool operator==(const MergeLinesSpec&) const = default;
};
struct OverscanSpec {
  double distance_mm = 0.0;
  bool operator==(const OverscanSpec&) const = default;
};
struct LeadInOutSpec {
  double lead_in_mm = 0.0;
  double lead_out_mm = 0.0;
  bool operator==(const LeadInOutSpec&) const = default;
};
struct MultiPassSpec {
  std::uint32_t passes = 1;
  double z_step_down = 0.0;
  bool operator==(const MultiPassSpec&) const = default;
};
struct CropSpec {
  double tolerance = 0.0;
  double offset = 0.0;  // traceability only: enters the key, not the transform
  geo::Polygons regions;
  bool operator==(const CropSpec&) const = default;
};
struct TabsSpec {
  double tab_power = 0.0;
  double original_power = 0.0;
  std::vector<ClipPoint> clips;
  bool operator==(const TabsSpec&) const = default;
};
struct BidirScanOffsetSpec {
  double offset_mm = 0.0;
  bool operator==(const BidirScanOffsetSpec&) const = default;
};
struct DragKnifeSpec {
  double offset_mm = 0.0;
  double swivel_angle_deg = 0.0;
  bool operator==(const DragKnifeSpec&) const = default;
};
struct TangentialKnifeSpec {
  double angle_tolerance_deg = 0.0;
  double radius_tolerance_mm = 0.0;
  double safe_z = 0.0;
  bool operator==(const TangentialKnifeSpec&) const = default;
};

// A transformer holding a copy of the spec.
TransformerPtr make_transformer(const SmoothSpec& s);
TransformerPtr make_transformer(const OptimizeSpec& s);
TransformerPtr make_transformer(const MergeLinesSpec& s);
TransformerPtr make_transformer(const OverscanSpec& s);
TransformerPtr make_transformer(const LeadInOutSpec& s);
TransformerPtr make_transformer(const MultiPassSpec& s);
TransformerPtr make_transformer(const CropSpec& s);
TransformerPtr make_transformer(const TabsSpec& s);
TransformerPtr make_transformer(const BidirScanOffsetSpec& s);
TransformerPtr make_transformer(const DragKnifeSpec& s);
TransformerPtr make_transformer(const TangentialKnifeSpec& s);

}  // namespace tolvik::ops::transform
