#pragma once
// Tracelet: the incremental Ops builder of assembly, with the tool's last
// position, recorded trace events, span attributes and chunk streaming.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ops/container/ops.hpp"
#include "ops/state.hpp"
#include "trace/records.hpp"

namespace tolvik::ops::assembly {

using container::Ops;
using geo::Point3;

inline constexpr std::uint8_t NO_MOVE_KIND = 255;

// The key table of a packed metadata row: names in ascending byte order, each
// with the type of its value.
struct MetaLayout {
  enum class Type : std::uint8_t { F64, U32 };
  std::vector<std::pair<std::string, Type>> keys;
};

inline constexpr std::size_t kPackedMetaMax = 10;

// An event's metadata: absent, a map, or a row of numbers under a shared key
// table. A long run records one event per step with the same numeric keys;
// packed, such an event costs its values instead of a map node per key, and
// reads back as the same map.
class EventMeta {
 public:
  EventMeta() = default;
  EventMeta(std::nullopt_t) {}
  EventMeta(trace::MetaMap map) : v_(std::move(map)) {}
  EventMeta(std::optional<trace::MetaMap> map) {
    if (map) v_ = std::move(*map);
  }
  // `layout` must outlive the event; `values` holds one value per key, in key order.
  EventMeta(const MetaLayout& layout, const std::array<double, kPackedMetaMax>& values)
      : v_(Packed{&layout, values}) {}
  // A map and one list of (x, y) points under `key` (a key the map does not
  // hold), kept flat: such a list read as values costs some 180 bytes a point.
  // Held behind a pointer: few events carry one, and the variant stays the
  // size of a packed row.
  EventMeta(trace::MetaMap map, std::string key, std::vector<std::pair<double, double>> points)
      : v_(std::make_shared<const WithPoints>(WithPoints{std::move(map), std::move(key), std::move(points)})) {}

  bool has_value() const { return !std::holds_alternative<std::monostate>(v_); }
  explicit operator bool() const { return has_value(); }
  // The map (a packed row expanded), absent when there is none.
  std::optional<trace::MetaMap> to_map() const;
  // Calls f(key, value) for each entry in key order.
  template <class F>
  void for_each(F&& f) const {
    if (const auto* m = std::get_if<trace::MetaMap>(&v_)) {
      for (const auto& [k, v] : *m) f(std::string_view(k), v);
    } else if (const auto* p = std::get_if<Packed>(&v_)) {
      for (std::size_t i = 0; i < p->layout->keys.size(); ++i) f(std::string_view(p->layout->keys[i].first), p->value(i));
    } else if (const auto* held = std::get_if<std::shared_ptr<const WithPoints>>(&v_)) {
      const WithPoints* w = held->get();
      bool done = false;
      for (const auto& [k, v] : w->map) {
        if (!done && w->key < k) {
          f(std::string_view(w->key), w->list());
          done = true;
        }
        f(std::string_view(k), v);
      }
      if (!done) f(std::string_view(w->key), w->list());
    }
  }
  // The map for changing it; a packed row or no metadata becomes a map first.
  trace::MetaMap& map();
  trace::MetaMap* operator->() { return &map(); }

 private:
  struct Packed {
    const MetaLayout* layout;
    std::array<double, kPackedMetaMax> values;
    trace::MetaValue value(std::size_t i) const;
  };
  struct WithPoints {
    trace::MetaMap map;
    std::string key;
    std::vector<std::pair<double, double>> points;
    trace::MetaValue list() const;
  };
  std::variant<std::monostate, trace::MetaMap, Packed, std::shared_ptr<const WithPoints>> v_;
};

// One recorded event; the writer adds the sequence number, span and source.
struct TraceEventData {
  std::uint8_t kind = trace::KIND_MOVE;
  std::uint8_t move_kind = NO_MOVE_KIND;
  std::optional<trace::ToolSnapshot> tool;
  std::optional<trace::ProgressSnapshot> progress;
  EventMeta meta;
};

struct StepStart {
  std::size_t step_index = 0;
  std::string label;
};
struct OpsChunk {
  std::size_t ops_total = 0;
  std::vector<OpNode> commands;
};
struct StepEnd {
  std::size_t step_index = 0;
};
using ProgressEvent = std::variant<StepStart, OpsChunk, StepEnd>;
using ChunkCallback = std::function<void(ProgressEvent)>;

class Tracelet {
 public:
  Tracelet() = default;
  static Tracelet with_callback(ChunkCallback callback, std::size_t flush_interval);

  void push_raw(OpNode node);
  // Sends the commands appended since the last chunk on every
  // flush_interval-th call.
  void maybe_flush();
  // The recorded events, or move events synthesised from the commands
  // appended since the last drain when none were recorded.
  std::vector<TraceEventData> drain();
  Ops into_ops() &&;

  Ops ops;
  std::optional<trace::MetaMap> attrs;
  std::vector<TraceEventData> events;
  // False when the caller keeps only the Ops: an assembler may then leave out
  // the events whose metadata is costly to compute.
  bool keep_events = true;
  std::size_t drained = 0;
  Point3 position;
  Point3 prev_position;
  double heading = 0.0;
  std::uint32_t step = 0;
  std::string text_a, text_b;  // scratch buffers for assemblers that format labels

 private:
  ChunkCallback callback_;
  std::size_t flush_interval_ = 0;
  std::size_t pending_ = 0;
  std::size_t flushed_ = 0;
};

// Appends `state` (when given) then the points: the first by move-to when
// `travel_first`, every other by line-to.
void write_polyline(Tracelet& t, const std::vector<Point3>& points, bool travel_first, const State* state);

}  // namespace tolvik::ops::assembly
