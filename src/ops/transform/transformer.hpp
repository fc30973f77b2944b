#pragma once
// The interface every Ops post-processing step is reached through, the phase
// order a batch of them runs in, and the parameter key that identifies one.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geo/types.hpp"
#include "lib/siphash.hpp"
#include "ops/callbacks.hpp"
#include "ops/container/ops.hpp"

namespace tolvik::ops::transform {

using container::Ops;

// Batches run in ascending phase; equal phases keep the caller's order.
enum class Phase : std::uint8_t { GeometryRefinement = 0, PathInterruption = 1, PostProcessing = 2 };

class Transformer {
 public:
  virtual ~Transformer() = default;
  virtual Phase phase() const = 0;
  // Rewrites `ops` in place; leaves the transformer unchanged.
  virtual void apply(Ops& ops, Callbacks& callbacks) const = 0;
  virtual std::string_view name() const = 0;
  // True when moving the same path elsewhere would transform it differently.
  virtual bool is_position_sensitive() const = 0;
  virtual std::uint64_t cache_key() const = 0;
};

using TransformerPtr = std::unique_ptr<Transformer>;

// Stable-sorts `transformers` by phase (the list stays sorted), then applies
// each in turn, polling cancellation and reporting progress i / n with the
// transformer's name before each one. True when it stopped on cancellation;
// what ran before the stop stays applied.
bool apply_transformers(Ops& ops, std::vector<TransformerPtr>& transformers, Callbacks& callbacks);

// The byte message of a cache key: the name and a 0xFF byte, then the
// parameters in declaration order, little-endian, hashed with SipHash-1-3.
class KeyWriter {
 public:
  explicit KeyWriter(std::string_view name);
  KeyWriter& f64(double v);  // the bit pattern: 0.0 and -0.0 differ
  KeyWriter& u32(std::uint32_t v);
  KeyWriter& boolean(bool v);
  // Count as u64, then each text followed by 0xFF.
  KeyWriter& texts(const std::vector<std::string>& v);
  // Per ring: its point count as u64, then x and y of each point.
  KeyWriter& rings(const geo::Polygons& v);
  std::uint64_t finish() { return hash_.finish(); }

 private:
  void text(std::string_view s);
  lib::SipHash13 hash_;
};

}  // namespace tolvik::ops::transform
