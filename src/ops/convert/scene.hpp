#pragma once
// The compiled 3D scene: one walk over an Ops sorts every drawn segment into
// GPU-ready line lists (powered, travel, zero-power, raster overlay) with
// per-command vertex offsets for playback. Rotary layers form a second group
// wrapped onto their cylinder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ops/container/ops.hpp"

namespace tolvik::ops::convert {

struct LayerConfig {
  double rotary_diameter = 0.0;
  double axis_position = 0.0;
  bool rotary_enabled = false;
  bool reverse = false;
};

using Matrix4f = std::array<std::array<float, 4>, 4>;  // [row][column]

inline constexpr Matrix4f kIdentity4f = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct SceneSpec {
  std::unordered_map<std::string, LayerConfig> layer_configs;
  Matrix4f world_to_visual = kIdentity4f;
};

struct VertexGroupData {
  std::vector<float> powered_verts;     // 3 per vertex
  std::vector<float> powered_attrib;    // 4 per vertex: power, laser index, 0, 1
  std::vector<float> travel_verts;      // 3 per vertex
  std::vector<float> zero_power_verts;  // 3 per vertex
  std::vector<std::int32_t> powered_cmd_offsets;  // commands + 1
  std::vector<std::int32_t> travel_cmd_offsets;   // commands + 1
  std::vector<float> overlay_positions;           // 3 per vertex
  std::vector<float> overlay_attrib;              // 4 per vertex: byte / 255, laser index, 0, 1
  std::vector<std::int32_t> overlay_cmd_offsets;  // commands + 1
  bool is_rotary = false;
};

struct LayerInfo {
  std::string scanline_laser;
  std::uint64_t cmd_start = 0;
  std::uint64_t cmd_end = 0;
  double diameter = 0.0;
  std::uint64_t activation_cmd_idx = 0;
  double axis_position = 0.0;
  bool is_rotary = false;
  bool has_scanlines = false;
  bool reverse = false;
};

struct CompiledSceneData {
  std::vector<VertexGroupData> groups;  // the flat group first, then the rotary one; only non-empty ones
  std::vector<std::string> laser_uid_order;
  std::vector<LayerInfo> layer_infos;
};

// One rotary layer's range of each position buffer (powered, travel,
// zero-power, overlay), in vertices, end exclusive.
struct RotarySpan {
  std::array<std::size_t, 4> start{};
  std::array<std::size_t, 4> end{};
  double diameter = 0.0;
};

// Where a span's vertices went: start vertex in the buffer before wrapping,
// its segment count and the cumulative sub-segment counts (segments + 1).
struct SpanSubdivision {
  std::size_t start = 0;
  std::size_t segments = 0;
  std::vector<std::int32_t> cum;
};

// Never fails, except that wrapping a rotary layer refuses non-finite
// coordinates and oversized subdivision (lib::ValueError).
CompiledSceneData compile_scene_3d(const container::Ops& ops, const SceneSpec& spec);

// Rewrites each (x, y, z) as rows 0-2 of m times (x, y, z, 1).
void apply_transform(std::vector<float>& buffer, const Matrix4f& m);
// Maps vertex offsets into a buffer of which only the spans survive, each
// subdivided: an offset into a span follows its sub-segments, one into
// vertices outside every span moves to the next surviving vertex.
std::vector<std::int32_t> remap_offsets(const std::vector<std::int32_t>& offsets,
                                        const std::vector<SpanSubdivision>& spans);

}  // namespace tolvik::ops::convert
