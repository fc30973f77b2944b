#pragma once
// The leaf stage that turns one assembler spec into toolpath over the faces
// of its own part.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cnc/execution/uncut.hpp"
#include "ops/assembly/mod.hpp"
#include "ops/part/part.hpp"
#include "ops/state.hpp"
#include "ops/transform/transformer.hpp"
#include "pipeline/stage.hpp"

namespace tolvik::cnc::execution {

// What the stage caches: the output as the run returned it, and the cleared
// fragments of every face it assembled, so that a hit restores them all.
struct AssemblerCacheEntry {
  ops::assembly::AssemblyOutput output;
  std::vector<std::pair<std::string, geo::Polygons>> face_fragments;
};

class AssemblerCompute final : public pipeline::Compute {
 public:
  ops::part::part::Part part;
  ops::State state;
  std::string face_id;
  // An empty face_id assembles every face, unless this is set: a plan step's
  // face id names its one face, the default face "" too.
  bool only_named_face = false;
  std::vector<ops::transform::TransformerPtr> transformers;
  std::vector<std::string> state_source_keys;
  std::optional<std::pair<geo::Polygon, geo::Polygons>> region;
  std::shared_ptr<const ops::assembly::Assembler> assembler;
  double wavelength_nm = 455.0;
  double max_power_watts = 1.0;
  std::pair<double, double> spot_size_mm{0.1, 0.1};
  double scan_speed_mm_per_s = 100.0;
  bool profile = false;
  // Set on the last step of a face's plan: the stock it finds left within
  // the tool's reach, after every step, is warned of.
  std::optional<uncut::UncutCheck> uncut_check;

  pipeline::StageOutcome run(pipeline::ComputeCtx& ctx) override;
  std::vector<std::string> source_keys() const override { return state_source_keys; }
  std::optional<pipeline::CacheKey> cache_key(const std::string& node_key) const override { return pipeline::CacheKey{node_key}; }
  pipeline::StageOutcome restore_from_cache(const pipeline::Any& stored) override;
  std::optional<pipeline::CacheEntryValue> prepare_cache_entry(const pipeline::Any& output) override;
  std::string name() const override { return assembler->name(); }

 private:
  // The faces the latest run assembled, in face order.
  std::vector<std::string> assembled_;
};

// 288 + 72 per command + scan-line power bytes + fragments and effects.
std::uint64_t assembly_output_size(const ops::assembly::AssemblyOutput& o);

}  // namespace tolvik::cnc::execution
