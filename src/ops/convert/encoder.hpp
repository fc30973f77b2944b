#pragma once
// Everything that turns an Ops into something that is no longer Ops sits
// behind Encoder and returns one tagged EncodeOutput (or an error text).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ops/callbacks.hpp"
#include "ops/container/ops.hpp"
#include "ops/convert/scene.hpp"
#include "ops/convert/vertex_arrays.hpp"
#include "ops/convert/view.hpp"

namespace tolvik::ops::convert {

struct OpLineRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
};

// The line of no command in machine_code_to_op (-1 in every 32-bit form).
inline constexpr std::size_t kNoCommand = std::numeric_limits<std::size_t>::max();

struct EncodeResult {
  std::string text;
  std::vector<OpLineRange> op_to_machine_code;
  std::vector<std::size_t> machine_code_to_op;
  // What the program will not do that the job asks for (a power no head
  // scales, a cut with no feed): for the host to show, not part of the code.
  std::vector<std::string> warnings;
};

struct MachineCode {
  EncodeResult code;
};
struct TextureOutput {
  std::vector<std::uint8_t> power_texture;
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
};

// The variants in their fixed order.
using EncodeOutput = std::variant<MachineCode, VertexArrays, TextureOutput, RenderResult, CompiledSceneData>;
const char* variant_name(const EncodeOutput& out) noexcept;

// An output, or the error text of a failed encoding.
struct EncodeOutcome {
  std::optional<EncodeOutput> output;
  std::string error;
  static EncodeOutcome failure(std::string text) { return {std::nullopt, std::move(text)}; }
};

class Encoder {
 public:
  virtual ~Encoder() = default;
  // Reads `ops` only; one encoder may serve many encodings on many threads.
  virtual EncodeOutcome encode(const container::Ops& ops, Callbacks& callbacks) const = 0;
  virtual std::string name() const = 0;
};

// The byte forms of the two line maps: 8 bytes (start, count, u32 LE) per
// command and 4 bytes (i32 LE, -1 for no command) per line.
std::vector<std::uint8_t> op_map_bytes(const std::vector<OpLineRange>& ranges);
std::vector<std::uint8_t> line_map_bytes(const std::vector<std::size_t>& owners);

}  // namespace tolvik::ops::convert
