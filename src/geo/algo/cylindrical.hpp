#pragma once
// Flat line segments of a rotary job wrapped onto the cylinder surface: x
// stays the axial position, the rotary y (degrees or surface millimetres)
// becomes an angle, z the height above the surface. Each segment is cut into
// as many sub-segments as its sweep needs to follow the surface.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvik::geo::algo::cylindrical {

// Most output vertices one call may produce (two per sub-segment).
inline constexpr std::int64_t kMaxCylinderVertices = 20'000'000;

struct CylinderResult {
  std::vector<float> vertices;                // 6 per sub-segment
  std::optional<std::vector<float>> colours;  // 8 per sub-segment, when colours were given
  std::vector<std::int32_t> cum_subs;         // segments + 1 entries
};

// `vertices` 6 floats per segment (trailing ones unread), `colours` 8 per
// segment. A diameter of 0 or less returns the input unchanged. Throws
// lib::ValueError for a non-finite coordinate or more than
// kMaxCylinderVertices output vertices, std::out_of_range for short colours.
CylinderResult transform_to_cylinder(std::span<const float> vertices, double diameter,
                                     std::optional<std::span<const float>> colours, bool degrees_input,
                                     double radial_offset);

}  // namespace tolvik::geo::algo::cylindrical
