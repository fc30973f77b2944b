#pragma once
// The trace events that assemblers record: their metadata, the event record
// and the packed log that holds a run's events.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "trace/records.hpp"

namespace tolvik::ops::assembly {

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
      for (std::size_t i = 0; i < p->layout->keys.size(); ++i)
        f(std::string_view(p->layout->keys[i].first), p->value(i));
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
  friend class EventLog;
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

struct MetaPacker;
struct MetaUnpacker;

// The recorded events of a run, packed. A long run records about one event
// per command; held as records with their metadata maps they cost several
// times the commands. Here each event is a string of bytes: numbers stored as
// the bits in which they differ from the same field of the event before,
// metadata keys as indices into the log's key table, lists of numbers and of
// points as typed runs. Events are packed in groups that decode from their
// first event, so reading one decodes at most a group (and a long list in it
// at most 64 edits from a whole one). The last event stays unpacked so that
// its producer can still amend it (`back`). Reading an event gives back the
// values it was recorded with, bit for bit.
class EventLog {
 public:
  class Cursor;
  class const_iterator;

  EventLog() = default;
  EventLog(const EventLog&) = default;
  EventLog& operator=(const EventLog&) = default;
  // A log moved from is left empty.
  EventLog(EventLog&& other) noexcept;
  EventLog& operator=(EventLog&& other) noexcept;

  std::size_t size() const noexcept { return packed_ + (tail_ ? 1 : 0); }
  bool empty() const noexcept { return size() == 0; }
  void push_back(TraceEventData event);
  // The last event, as recorded.
  TraceEventData& back();
  const TraceEventData& back() const;
  // Event `i`, decoded; for reading in order, iterate or use a Cursor.
  TraceEventData operator[](std::size_t i) const;
  void clear() noexcept;
  const_iterator begin() const;
  const_iterator end() const;
  // The bytes the packed events occupy (blocks as filled, not as reserved).
  std::size_t packed_bytes() const noexcept;

  // The fields that a record is packed against: those of the event before
  // it in its group.
  struct State {
    std::uint64_t pos[3] = {0, 0, 0};
    std::uint64_t heading = 0;
    std::uint32_t step = 0, ops_len = 0;
    std::uint8_t kind = 0, move_kind = 0;
    std::vector<std::array<std::uint64_t, kPackedMetaMax>> rows;  // last row of each layout
    void reset(std::size_t layouts);
  };

 private:
  friend struct MetaPacker;
  friend struct MetaUnpacker;
  struct At {
    std::uint32_t block = 0, offset = 0;
  };
  // Blocks of bytes that never move: a full block is not reallocated, the
  // next record starts a new one.
  struct Store {
    std::vector<std::vector<std::uint8_t>> blocks;
    At append(const std::vector<std::uint8_t>& bytes);
    std::size_t bytes() const noexcept;
  };
  // The long number lists recorded under one key with one element type. An
  // event may record a list that mostly repeats the one before it (the
  // wall-hug points of every resume hold all those of the resume before), so
  // each entry is stored as runs copied from the entry before and new
  // elements between them, or whole once its edits since the last whole one
  // would outweigh it: the lists cost about what they add.
  struct Series {
    std::uint32_t key = 0;
    std::uint8_t tag = 0, width = 0;
    std::vector<At> entries;
    std::vector<std::uint32_t> whole;  // per entry: the whole entry its edits start from
    std::vector<std::uint64_t> last;   // the last entry's words, to edit the next from
    std::size_t chain = 0, since_whole = 0, whole_bytes = 0;
  };
  void pack(const TraceEventData& event);
  std::uint32_t key_id(std::string_view key);
  std::uint32_t layout_id(const MetaLayout* layout);

  Store records_;
  std::vector<At> groups_;  // where each group's first event starts
  std::size_t packed_ = 0;
  std::optional<TraceEventData> tail_;
  std::vector<std::string> keys_;
  std::map<std::string, std::uint32_t, std::less<>> key_ids_;
  std::vector<const MetaLayout*> layouts_;
  std::vector<Series> series_;
  Store lists_;
  State state_;
  std::vector<std::uint8_t> scratch_;
};

// Reads a log's events in order from a given index.
class EventLog::Cursor {
 public:
  Cursor(const EventLog& log, std::size_t index);
  bool done() const noexcept { return index_ >= log_->size(); }
  std::size_t index() const noexcept { return index_; }
  // The event at index(), then moves on.
  TraceEventData next();

 private:
  friend struct MetaUnpacker;
  const EventLog* log_;
  std::size_t index_ = 0;
  At at_;
  State state_;
  // Per series, the last entry decoded and its words: reading in order edits
  // each list from the one before.
  std::vector<std::pair<std::size_t, std::vector<std::uint64_t>>> lists_;
};

class EventLog::const_iterator {
 public:
  using value_type = TraceEventData;
  using difference_type = std::ptrdiff_t;
  using reference = const TraceEventData&;
  using pointer = const TraceEventData*;
  using iterator_category = std::input_iterator_tag;

  const_iterator(const EventLog& log, std::size_t index);
  reference operator*() const { return *current_; }
  pointer operator->() const { return &*current_; }
  const_iterator& operator++();
  bool operator==(const const_iterator& o) const noexcept { return index_ == o.index_; }

 private:
  Cursor cursor_;
  std::size_t index_;
  std::optional<TraceEventData> current_;
};

}  // namespace tolvik::ops::assembly
