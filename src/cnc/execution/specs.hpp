#pragma once
// The core records the CNC stages consume, and the output of the aggregate
// and machine-transform stages.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/types.hpp"
#include "ops/container/ops.hpp"
#include "ops/transform/transformer.hpp"

namespace tolvik::cnc::execution::specs {

// Row-major: rows[r][c].
using RowMatrix = std::array<std::array<double, 4>, 4>;
RowMatrix identity_matrix();
// True when every element is within 1e-12 of the identity's.
bool is_identity(const RowMatrix& m);
// The column-major form the Ops transforms take.
std::array<double, 16> column_major(const RowMatrix& m);

struct Marker {
  enum class Kind : std::uint8_t { JobStart, JobEnd, LayerStart, LayerEnd, WorkpieceStart, WorkpieceEnd };
  Kind kind = Kind::JobStart;
  std::string uid;  // the four uid kinds
};

struct LinkMode {
  bool sequential = false;
  double safe_z = 0.0;
};

struct MachineParams {
  double default_feed_rate = 0.0;
  double default_rapid_rate = 0.0;
  double acceleration = 0.0;
};

struct AggregateInput {
  std::string source_key;
  std::string uid;
  RowMatrix placement_matrix = identity_matrix();
  std::pair<double, double> target_dimensions{0.0, 0.0};

  // The input of a bare node key: no uid, identity placement, no scaling.
  static AggregateInput of_key(std::string key) { return {std::move(key), {}, identity_matrix(), {0.0, 0.0}}; }
};

struct AggregateGroup {
  LinkMode link_mode;
  std::vector<Marker> start_markers;
  std::vector<AggregateInput> inputs;
  std::vector<Marker> end_markers;
};

struct AggregateSpec {
  std::vector<Marker> wrap_start;
  std::vector<AggregateGroup> groups;
  std::vector<Marker> wrap_end;
  std::vector<ops::transform::TransformerPtr> transformers;
  MachineParams machine;
};

struct RotaryMappingSpec {
  std::string layer_uid;
  double diameter = 0.0;
  double gear_ratio = 1.0;
  bool reverse = false;
  geo::Point3 axis_position_3d;
  geo::Point3 cylinder_dir;
  std::string rotary_axis;
  std::optional<std::string> replaced_axis;  // "X", "Y" or "Z"
  double mm_per_rotation = 0.0;
};

struct MachineTransformSpec {
  std::string source_key;
  bool linearize_curves = false;
  RowMatrix world_to_machine = identity_matrix();
  geo::Point3 default_wcs_offset;
  std::vector<std::pair<std::string, geo::Point3>> layer_wcs_offsets;
  bool reverse_z = false;
  std::vector<RotaryMappingSpec> rotary_mappings;
};

struct AggregateOutput {
  ops::container::Ops ops;
  std::optional<double> time_estimate;
};

// A copy whose Ops share the command list, with a fresh time-estimate cache.
AggregateOutput share(const AggregateOutput& o);
// 72 bytes per command plus the power bytes of every scan line.
std::uint64_t ops_size_bytes(const ops::container::Ops& ops);

}  // namespace tolvik::cnc::execution::specs
