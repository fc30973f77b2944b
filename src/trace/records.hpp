#pragma once
// The trace vocabulary: span and event records, the tool and progress
// snapshots, free-form metadata and the kind and move-kind codes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvik::trace {

struct MetaValue;
// Ordered by key bytes, which is also the order in which maps are written.
using MetaMap = std::map<std::string, MetaValue>;

struct MetaValue {
  // Variant index order is part of the file format.
  enum class Tag : std::uint8_t { F64 = 0, I64 = 1, U32 = 2, Bool = 3, Str = 4, List = 5, Map = 6 };
  std::variant<double, std::int64_t, std::uint32_t, bool, std::string, std::vector<MetaValue>, MetaMap> value;

  Tag tag() const { return static_cast<Tag>(value.index()); }
};

inline constexpr std::uint8_t KIND_SPAN_OPEN = 10;
inline constexpr std::uint8_t KIND_SPAN_CLOSE = 11;
inline constexpr std::uint8_t KIND_INIT = 12;
inline constexpr std::uint8_t KIND_MOVE = 13;
inline constexpr std::uint8_t KIND_RESUME = 14;
inline constexpr std::uint8_t KIND_EXIT = 15;

struct ToolSnapshot {
  double pos_x = 0, pos_y = 0, pos_z = 0;
  double heading = 0;
  double prev_x = 0, prev_y = 0, prev_z = 0;
};

struct ProgressSnapshot {
  std::uint32_t step_idx = 0;
  std::uint32_t ops_len = 0;
  std::uint8_t status = 0;
};

struct SpanRecord {
  std::uint8_t kind = KIND_SPAN_OPEN;
  std::uint32_t id = 0;
  std::uint32_t parent = 0;
  std::string source;
  std::string label;
  std::optional<MetaMap> attrs;
};

struct TraceEvent {
  std::uint8_t kind = KIND_MOVE;
  std::uint32_t seq = 0;
  std::uint32_t span = 0;
  std::string source;
  std::optional<std::uint8_t> move_kind;
  std::optional<ToolSnapshot> tool;
  std::optional<ProgressSnapshot> progress;
  std::optional<MetaMap> meta;
};

// "init", "move", "resume", "exit" for kinds 12-15; null for any other code.
const char* event_kind_name(std::uint8_t kind) noexcept;
// "cut" .. "route" for codes 0-7, "unknown" for any other code.
const char* move_kind_name(std::uint8_t code) noexcept;
// The upper-case member names "CUT" .. "ROUTE" of codes 0-7.
const char* move_kind_member(std::uint8_t code) noexcept;
// The label of a routing-strategy detail code.
const char* route_detail_name(std::uint8_t detail) noexcept;

}  // namespace tolvik::trace
