#pragma once
// The machine command sequence: a copy-on-write shared list of OpNode, the
// last move-to point, and a per-sequence time-estimate cache.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "geo/types.hpp"
#include "ops/axis.hpp"
#include "ops/enums.hpp"
#include "ops/state.hpp"
#include "ops/types.hpp"

namespace tolvik::ops::container {

using geo::Point3;
using geo::Rect;

// Ceiling on the length of a sequence built by repetition, so that a huge
// repeat count fails instead of exhausting memory.
inline constexpr std::size_t kMaxRepeatedCommands = 50'000'000;

struct TimeParams {
  double default_feed_rate = 1000.0;  // mm/min
  double default_rapid_rate = 3000.0;  // mm/min
  double acceleration = 1000.0;        // mm/s^2; <= 0 is constant speed
};

struct TimeCache {
  std::optional<std::array<double, 3>> params;  // of the last build
  std::vector<double> index;                    // cumulative seconds after each command
  double total = 0.0;
  bool dirty = true;
};

// The cache, with the Ops lock held for as long as this lives.
struct LockedTimeCache {
  std::unique_lock<std::mutex> lock;
  TimeCache& cache;
};

struct OpsSection {
  std::vector<std::size_t> marker_indices;
  std::vector<std::size_t> content_indices;
  std::optional<SectionType> section_type;  // absent for an untyped run
  std::optional<RasterMode> raster_mode;
};

struct StateBlock {
  std::vector<std::size_t> marker_indices;
  std::vector<std::size_t> content_indices;
  Text name;  // null when the block has none
};

class Ops {
 public:
  Ops();
  // Shares the command block; copies last_move_to and the cache.
  Ops(const Ops& other);
  Ops& operator=(const Ops& other);
  Ops(Ops&& other) noexcept;
  Ops& operator=(Ops&& other) noexcept;
  ~Ops() = default;
  // A new Ops owning these commands (last_move_to at the origin, cache dirty).
  static Ops from_commands(std::vector<OpNode> commands);

  // Read access, no copy.
  const std::vector<OpNode>& cmds() const { return *commands_; }
  std::size_t size() const { return commands_->size(); }
  bool empty() const { return commands_->empty(); }
  const OpNode& operator[](std::size_t i) const { return (*commands_)[i]; }
  // Exclusive access for in-place edits: clones a shared list first. The
  // caller marks the cache dirty (invalidate_time_cache) when it changes commands.
  std::vector<OpNode>& cmds_mut();
  // Passes every command to `edit` (void(OpNode&)) for an in-place change and
  // marks the cache dirty. A list shared with a copy is not cloned first: each
  // command is copied into the new list and edited there while it is in cache,
  // one pass instead of two. An exception from a copy leaves the Ops unchanged.
  template <class Edit>
  void edit_each(Edit&& edit);
  // True when another Ops shares the command block.
  bool shares_commands_with(const Ops& other) const { return commands_ == other.commands_; }

  Point3 last_move_to() const { return last_move_to_; }
  void set_last_move_to(Point3 p) { last_move_to_ = p; }

  // New sequences (last_move_to at the origin, cache dirty).
  Ops operator+(const Ops& right) const;
  // Throws lib::ValueError when size() * n exceeds kMaxRepeatedCommands.
  Ops operator*(std::size_t n) const;
  // [start, end) when start < end <= size(), else empty.
  Ops extract_range(std::size_t start, std::size_t end) const;
  Ops without_state() const;

  // Whole-list edits.
  void clear();
  void extend(const Ops& other);
  void replace_all(const Ops& source);
  void replace_with(const Ops& source);  // also takes source.last_move_to()
  void copy_command_from(const Ops& source, std::size_t index);
  void transfer_command_from(const Ops& source, std::size_t index);
  // Appends one ready-made record (as the conversions and transforms build them).
  void push(OpNode node);

  // Moving builders.
  void move_to(double x, double y, double z = 0.0, std::optional<AxisValues> extra = std::nullopt);
  void line_to(double x, double y, double z = 0.0, std::optional<AxisValues> extra = std::nullopt);
  void arc_to(double x, double y, double i, double j, bool clockwise, double z = 0.0,
              std::optional<AxisValues> extra = std::nullopt);
  void bezier_to(Point3 control1, Point3 control2, Point3 end, std::optional<AxisValues> extra = std::nullopt);
  void quadratic_bezier_to(Point3 control, Point3 end, std::optional<AxisValues> extra = std::nullopt);
  void scan_to(double x, double y, double z, std::vector<std::uint8_t> power_values,
               std::optional<AxisValues> extra = std::nullopt);

  // State builders.
  void set_power(double power);
  void set_feed_rate(std::int32_t rate);
  void set_rapid_rate(std::int32_t rate);
  void dwell(double ms);
  void set_head(std::string uid);
  void set_frequency(std::int32_t frequency);
  void set_pulse_width(double width);
  void set_spindle_rpm(std::uint32_t rpm);
  void set_coolant(CoolantMode mode);
  void set_air_assist(AirAssistMode mode);
  void set_head_coolant(HeadCoolantMode mode);
  void set_power_mode(PowerMode mode);

  // Marker builders. The section builders throw the InvalidCommand TolvikError
  // and leave the Ops (and its cache) unchanged.
  void job_start();
  void job_end();
  void layer_start(std::string uid);
  void layer_end(std::string uid);
  void workpiece_start(std::string uid);
  void workpiece_end(std::string uid);
  void ops_section_start(SectionType section_type, std::string workpiece_uid,
                         std::optional<RasterMode> raster_mode);
  void ops_section_end(SectionType section_type, std::optional<RasterMode> raster_mode);
  void state_block_start(std::optional<std::string> name);
  void state_block_end();

  // State bookkeeping. Index arguments below size() are a precondition: a
  // larger one throws the InternalError TolvikError before anything changes.
  void apply_state(const State& state);
  static void apply_state_at(State& running, const OpNode& node);
  State state_at(std::size_t index) const;
  void preload_state();
  void set_state_on_moving(const State& state);
  void set_state_at(std::size_t index, const State& state);
  void set_extra_axes(std::size_t index, AxisValues axes);

  // Per-command queries (same index precondition).
  CommandCategory category(std::size_t index) const;
  CommandType command_type(std::size_t index) const;
  bool is_cutting(std::size_t index) const;
  std::vector<std::uint8_t> scanline_data(std::size_t index) const;

  // XY bounds of the moving commands; absent when nothing contributed.
  std::optional<Rect> rect(bool include_travel) const;

  // Structure (rescanned on every call).
  std::vector<OpsSection> iter_sections() const;
  std::vector<OpsSection> iter_section_ranges() const { return iter_sections(); }
  std::vector<OpsSection> sections_by_type(SectionType type) const;
  std::vector<OpsSection> sections_by_mode(RasterMode mode) const;
  // Throw the InvalidCommand TolvikError on bad nesting; section indices must
  // be below size() (InternalError otherwise).
  std::vector<StateBlock> state_blocks(const OpsSection& section) const;
  std::vector<StateBlock> state_blocks_all() const;
  std::vector<StateBlock> state_blocks_by_name(const OpsSection& section, std::string_view pattern) const;
  std::vector<std::vector<std::size_t>> segment_indices() const;
  std::vector<std::vector<std::size_t>> subpath_indices() const;

  // Time estimation (seconds).
  double estimate_time(const TimeParams& p) const;
  std::vector<double> estimate_command_times(const TimeParams& p) const;
  LockedTimeCache ensure_time_index(const TimeParams& p) const;
  std::vector<double> build_cumulative_time_index(const TimeParams& p) const;
  double get_cumulative_time_at(std::size_t index, const TimeParams& p) const;
  std::size_t find_index_at_time(double t, const TimeParams& p) const;
  void invalidate_time_cache();
  // A copy of the cache, taken under the lock.
  TimeCache time_cache() const;

 private:
  void append(OpNode node);
  void mark_dirty();
  void check_index(std::size_t index, const char* what) const;

  std::shared_ptr<std::vector<OpNode>> commands_;
  Point3 last_move_to_;
  mutable std::mutex time_mutex_;
  mutable TimeCache time_cache_;
};

// An empty list with room for n commands; a large block is asked for huge
// pages before it is first written (a fresh block costs a page fault per
// page, and most of a list copy's time went there).
std::vector<OpNode> reserved_commands(std::size_t n);

template <class Edit>
void Ops::edit_each(Edit&& edit) {
  if (commands_.use_count() == 1) {
    for (OpNode& n : *commands_) edit(n);
  } else {
    auto fresh = std::make_shared<std::vector<OpNode>>(reserved_commands(commands_->size()));
    for (const OpNode& n : *commands_) edit(fresh->emplace_back(n));
    commands_ = std::move(fresh);
  }
  mark_dirty();
}

// A new Ops holding clones of the commands at `indices`, in that order.
// Indices must be below ops.size() (InternalError otherwise).
Ops ops_from_indices(const Ops& ops, std::span<const std::size_t> indices);

}  // namespace tolvik::ops::container
