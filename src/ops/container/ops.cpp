/*
 * Builds, copies and edits a command list whose storage several Ops values can share until one of
 * them writes. Edits here reach the list through cmds_mut(), which first splits off a shared
 * block, and edits that add, drop or replace commands then flag the time estimate as stale. The
 * builders each make one record and hand it to append(). Machine state is derived by replaying
 * commands in order through apply_state_at(), and apply_state() turns a state back into commands.
 * The mutex covers the time cache alone, so the list and the last move-to point need outside
 * ordering between threads.
 */
#include "ops/container/ops.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <sys/mman.h>

#include "geo/shape/arc.hpp"
#include "lib/error.hpp"

namespace tolvik::ops::container {

namespace {

std::shared_ptr<std::vector<OpNode>> new_block() { return std::make_shared<std::vector<OpNode>>(); }

}  // namespace

Ops::Ops() : commands_(new_block()) {}

// Only the cache is read under the source's lock; the block pointer and the last move-to point are
// copied without it. The new object gets a mutex of its own.
Ops::Ops(const Ops& other) : commands_(other.commands_), last_move_to_(other.last_move_to_) {
  std::lock_guard<std::mutex> lock(other.time_mutex_);
  time_cache_ = other.time_cache_;
}

Ops& Ops::operator=(const Ops& other) {
  if (this == &other) return *this;
  // Takes the cache copy and releases the source's lock before our own is taken. Holding both
  // could deadlock when two threads assign a pair of objects in opposite directions.
  TimeCache cache = other.time_cache();
  commands_ = other.commands_;
  last_move_to_ = other.last_move_to_;
  std::lock_guard<std::mutex> lock(time_mutex_);
  time_cache_ = std::move(cache);
  return *this;
}

// The source receives a fresh empty block, because the other methods dereference commands_ without
// a null test. It also gets a default, dirty cache but keeps its last move-to point.
Ops::Ops(Ops&& other) noexcept
    : commands_(std::exchange(other.commands_, new_block())), last_move_to_(other.last_move_to_) {
  std::lock_guard<std::mutex> lock(other.time_mutex_);
  time_cache_ = std::exchange(other.time_cache_, TimeCache{});
}

Ops& Ops::operator=(Ops&& other) noexcept {
  if (this == &other) return *this;
  TimeCache cache;
  {
    // This scope ends the source's lock before our own is taken below, so the two are not held
    // together.
    std::lock_guard<std::mutex> lock(other.time_mutex_);
    cache = std::exchange(other.time_cache_, TimeCache{});
  }
  commands_ = std::exchange(other.commands_, new_block());
  last_move_to_ = other.last_move_to_;
  std::lock_guard<std::mutex> lock(time_mutex_);
  time_cache_ = std::move(cache);
  return *this;
}

Ops Ops::from_commands(std::vector<OpNode> commands) {
  Ops ops;
  *ops.commands_ = std::move(commands);
  return ops;
}

std::vector<OpNode> reserved_commands(std::size_t n) {
  std::vector<OpNode> out;
  out.reserve(n);
#ifdef MADV_HUGEPAGE
  // Below a few huge pages the advice buys nothing; a refusal changes nothing.
  constexpr std::size_t kAdviseFrom = std::size_t{8} << 20;
  // Measured from the capacity actually reserved, which may exceed n.
  const std::size_t bytes = out.capacity() * sizeof(OpNode);
  if (bytes >= kAdviseFrom) {
    constexpr std::uintptr_t kPage = 4096;
    const auto data = reinterpret_cast<std::uintptr_t>(out.data());
    // madvise needs a page-aligned start, so the range shrinks inward to whole pages inside the
    // block: data at 4112 gives a begin of 8192. The end is rounded down for the same reason, to
    // stay clear of neighbouring memory.
    const std::uintptr_t begin = (data + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (data + bytes) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
  return out;
}

// A use count above 1 means another Ops, or a local holder such as the one in extend(), still
// reads this block, so the commands are copied and the old block is left to it. A reference taken
// from cmds() before this call may then refer to the old block; fetch it again afterwards.
std::vector<OpNode>& Ops::cmds_mut() {
  if (commands_.use_count() != 1) {
    auto fresh = std::make_shared<std::vector<OpNode>>(reserved_commands(commands_->size()));
    fresh->insert(fresh->end(), commands_->begin(), commands_->end());
    commands_ = std::move(fresh);
  }
  return *commands_;
}

void Ops::mark_dirty() {
  std::lock_guard<std::mutex> lock(time_mutex_);
  // Only the flag changes; the old index, total and parameters stay in the cache.
  time_cache_.dirty = true;
}

void Ops::invalidate_time_cache() { mark_dirty(); }

TimeCache Ops::time_cache() const {
  std::lock_guard<std::mutex> lock(time_mutex_);
  return time_cache_;
}

void Ops::check_index(std::size_t index, const char* what) const {
  // An index equal to size() fails too, so an empty list rejects every index. The caller's name in
  // `what` opens the message.
  if (index >= size())
    throw lib::TolvikError(lib::ErrorKind::InternalError, std::string(what) + ": index " + std::to_string(index) +
                                                              " out of range for " + std::to_string(size()) +
                                                              " commands");
}

// Takes the record by value, so it is complete before the list is touched: a builder that throws
// while making its record leaves both list and cache as they were.
void Ops::append(OpNode node) {
  cmds_mut().push_back(std::move(node));
  mark_dirty();
}

void Ops::push(OpNode node) { append(std::move(node)); }

Ops Ops::operator+(const Ops& right) const {
  std::vector<OpNode> out;
  out.reserve(size() + right.size());
  out.insert(out.end(), cmds().begin(), cmds().end());
  out.insert(out.end(), right.cmds().begin(), right.cmds().end());
  return from_commands(std::move(out));
}

Ops Ops::operator*(std::size_t n) const {
  // The product is checked in floating point, since the integer product could wrap to a small
  // number and pass. With 1,000 commands, n = 60,000 asks for 60,000,000 and is refused. The
  // integer multiplication for reserve() further down relies on this check having run.
  if (n != 0 && size() != 0)
    lib::require_count_at_most(static_cast<double>(size()) * static_cast<double>(n),
                               static_cast<double>(kMaxRepeatedCommands), "repeated Ops length");
  std::vector<OpNode> out;
  if (size() == 0) return from_commands(std::move(out));
  out.reserve(size() * n);
  for (std::size_t k = 0; k < n; ++k) out.insert(out.end(), cmds().begin(), cmds().end());
  return from_commands(std::move(out));
}

Ops Ops::extract_range(std::size_t start, std::size_t end) const {
  // Written as one negated condition so that reversed, empty and overlong ranges all give an empty
  // Ops rather than an error.
  if (!(start < end && end <= size())) return Ops();
  return from_commands(std::vector<OpNode>(cmds().begin() + static_cast<std::ptrdiff_t>(start),
                                           cmds().begin() + static_cast<std::ptrdiff_t>(end)));
}

Ops Ops::without_state() const {
  std::vector<OpNode> out;
  out.reserve(size());
  for (const OpNode& n : cmds())
    if (!n.is_state()) out.push_back(n.clone());
  return from_commands(std::move(out));
}

// Other Ops that shared the block keep their commands, and the last move-to point stays as it was.
void Ops::clear() {
  cmds_mut().clear();
  mark_dirty();
}

void Ops::extend(const Ops& other) {
  // Nothing is added, so a shared block stays shared and a valid time cache stays valid.
  if (other.empty()) return;
  // Holding the source block keeps it intact when it is our own.
  auto source = other.commands_;
  // When both sides use the same block, the holder above raises its use count to at least 2. This
  // call therefore clones, and the insert reads the old block instead of the vector it is growing.
  auto& mine = cmds_mut();
  mine.insert(mine.end(), source->begin(), source->end());
  mark_dirty();
}

void Ops::replace_all(const Ops& source) {
  // The same hold as in extend(): without it, replacing a list with itself would clear the
  // commands before they were copied.
  auto src = source.commands_;
  auto& mine = cmds_mut();
  mine.clear();
  mine.insert(mine.end(), src->begin(), src->end());
  mark_dirty();
}

void Ops::replace_with(const Ops& source) {
  Point3 p = source.last_move_to_;
  replace_all(source);
  last_move_to_ = p;
}

void Ops::copy_command_from(const Ops& source, std::size_t index) {
  source.check_index(index, "copy_command_from");
  // Cloned into a local first, because source may be this object and growing the list would
  // invalidate a reference into it.
  OpNode node = source[index].clone();
  append(std::move(node));
}

// The source is const and keeps its command, so the effect is that of a copy.
void Ops::transfer_command_from(const Ops& source, std::size_t index) { copy_command_from(source, index); }

void Ops::move_to(double x, double y, double z, std::optional<AxisValues> extra) {
  // Among the builders, only this one updates the last move-to point. A MoveTo added through
  // push() or extend() does not, so such callers set it themselves if they need it.
  last_move_to_ = {x, y, z};
  append(OpNode::move_to(x, y, z, std::move(extra)));
}
void Ops::line_to(double x, double y, double z, std::optional<AxisValues> extra) {
  append(OpNode::line_to(x, y, z, std::move(extra)));
}
void Ops::arc_to(double x, double y, double i, double j, bool clockwise, double z, std::optional<AxisValues> extra) {
  append(OpNode::arc_to(x, y, i, j, clockwise, z, std::move(extra)));
}
void Ops::bezier_to(Point3 control1, Point3 control2, Point3 end, std::optional<AxisValues> extra) {
  append(OpNode::bezier_to(control1, control2, end, std::move(extra)));
}
void Ops::quadratic_bezier_to(Point3 control, Point3 end, std::optional<AxisValues> extra) {
  append(OpNode::quadratic_bezier_to(control, end, std::move(extra)));
}
void Ops::scan_to(double x, double y, double z, std::vector<std::uint8_t> power_values,
                  std::optional<AxisValues> extra) {
  append(OpNode::scan_to(x, y, z, std::move(power_values), std::move(extra)));
}

// The state builders only record a command. Its value reaches later moves when the list is
// replayed in order, as state_at() and preload_state() do.
void Ops::set_power(double power) { append(OpNode::of(cmd::SetPower{power})); }
void Ops::set_feed_rate(std::int32_t rate) { append(OpNode::of(cmd::SetFeedRate{rate})); }
void Ops::set_rapid_rate(std::int32_t rate) { append(OpNode::of(cmd::SetRapidRate{rate})); }
void Ops::dwell(double ms) { append(OpNode::of(cmd::Dwell{ms})); }
void Ops::set_head(std::string uid) { append(OpNode::of(cmd::SetHead{make_text(std::move(uid))})); }
void Ops::set_frequency(std::int32_t frequency) { append(OpNode::of(cmd::SetFrequency{frequency})); }
void Ops::set_pulse_width(double width) { append(OpNode::of(cmd::SetPulseWidth{width})); }
void Ops::set_spindle_rpm(std::uint32_t rpm) { append(OpNode::of(cmd::SetSpindleRpm{rpm})); }
void Ops::set_coolant(CoolantMode mode) { append(OpNode::of(cmd::SetCoolant{mode})); }
void Ops::set_air_assist(AirAssistMode mode) { append(OpNode::of(cmd::SetAirAssist{mode})); }
void Ops::set_head_coolant(HeadCoolantMode mode) { append(OpNode::of(cmd::SetHeadCoolant{mode})); }
void Ops::set_power_mode(PowerMode mode) { append(OpNode::of(cmd::SetPowerMode{mode})); }

void Ops::job_start() { append(OpNode::of(cmd::JobStart{})); }
void Ops::job_end() { append(OpNode::of(cmd::JobEnd{})); }
void Ops::layer_start(std::string uid) { append(OpNode::of(cmd::LayerStart{make_text(std::move(uid))})); }
void Ops::layer_end(std::string uid) { append(OpNode::of(cmd::LayerEnd{make_text(std::move(uid))})); }
void Ops::workpiece_start(std::string uid) { append(OpNode::of(cmd::WorkpieceStart{make_text(std::move(uid))})); }
void Ops::workpiece_end(std::string uid) { append(OpNode::of(cmd::WorkpieceEnd{make_text(std::move(uid))})); }
void Ops::ops_section_start(SectionType section_type, std::string workpiece_uid,
                            std::optional<RasterMode> raster_mode) {
  append(OpNode::ops_section_start(section_type, std::move(workpiece_uid), raster_mode));
}
void Ops::ops_section_end(SectionType section_type, std::optional<RasterMode> raster_mode) {
  append(OpNode::ops_section_end(section_type, raster_mode));
}
void Ops::state_block_start(std::optional<std::string> name) {
  append(OpNode::of(cmd::StateBlockStart{name ? make_text(std::move(*name)) : nullptr}));
}
void Ops::state_block_end() { append(OpNode::of(cmd::StateBlockEnd{})); }

void Ops::apply_state(const State& s) {
  // Build the run first so that one lock marks the cache once.
  std::vector<OpNode> run;
  // Power is a plain number, so it is written even when it is 0. The other fields are written only
  // when set, which leaves an earlier command's value in force: a state with power 0.5 and feed
  // rate 1200 alone gives two commands. The dwell time is not written.
  run.push_back(OpNode::of(cmd::SetPower{s.power}));
  if (s.feed_rate) run.push_back(OpNode::of(cmd::SetFeedRate{*s.feed_rate}));
  if (s.rapid_rate) run.push_back(OpNode::of(cmd::SetRapidRate{*s.rapid_rate}));
  if (s.spindle_rpm) run.push_back(OpNode::of(cmd::SetSpindleRpm{*s.spindle_rpm}));
  if (s.coolant) run.push_back(OpNode::of(cmd::SetCoolant{*s.coolant}));
  if (s.air_assist) run.push_back(OpNode::of(cmd::SetAirAssist{*s.air_assist}));
  if (s.head_coolant) run.push_back(OpNode::of(cmd::SetHeadCoolant{*s.head_coolant}));
  if (s.power_mode) run.push_back(OpNode::of(cmd::SetPowerMode{*s.power_mode}));
  if (s.frequency) run.push_back(OpNode::of(cmd::SetFrequency{*s.frequency}));
  if (s.pulse_width) run.push_back(OpNode::of(cmd::SetPulseWidth{*s.pulse_width}));
  if (s.active_head_uid) run.push_back(OpNode::of(cmd::SetHead{make_text(*s.active_head_uid)}));
  auto& mine = cmds_mut();
  for (OpNode& n : run) mine.push_back(std::move(n));
  mark_dirty();
}

// Folds one command into the running state, the latest value winning. Moves and markers match no
// branch and leave it unchanged, so callers can pass every command without filtering.
void Ops::apply_state_at(State& s, const OpNode& node) {
  const OpCategory& c = node.category;
  if (auto* v = std::get_if<cmd::SetPower>(&c)) s.power = v->power;
  else if (auto* v = std::get_if<cmd::SetFeedRate>(&c)) s.feed_rate = v->rate;
  else if (auto* v = std::get_if<cmd::SetRapidRate>(&c)) s.rapid_rate = v->rate;
  else if (auto* v = std::get_if<cmd::Dwell>(&c)) s.dwell_ms = v->ms;
  else if (auto* v = std::get_if<cmd::SetHead>(&c)) s.active_head_uid = *v->uid;
  else if (auto* v = std::get_if<cmd::SetFrequency>(&c)) s.frequency = v->frequency;
  else if (auto* v = std::get_if<cmd::SetPulseWidth>(&c)) s.pulse_width = v->width;
  else if (auto* v = std::get_if<cmd::SetSpindleRpm>(&c)) s.spindle_rpm = v->rpm;
  else if (auto* v = std::get_if<cmd::SetCoolant>(&c)) s.coolant = v->mode;
  else if (auto* v = std::get_if<cmd::SetAirAssist>(&c)) s.air_assist = v->mode;
  else if (auto* v = std::get_if<cmd::SetHeadCoolant>(&c)) s.head_coolant = v->mode;
  else if (auto* v = std::get_if<cmd::SetPowerMode>(&c)) s.power_mode = v->mode;
}

State Ops::state_at(std::size_t index) const {
  check_index(index, "state_at");
  State s;
  // The command at index itself counts. For SetPower 0.2, a line, SetPower 0.8, index 1 gives 0.2
  // and index 2 gives 0.8. Each call replays from the start, so asking for every index in turn
  // costs quadratic time.
  for (std::size_t i = 0; i <= index; ++i) apply_state_at(s, cmds()[i]);
  return s;
}

// Gives each moving command a snapshot of the state in force at its place, in one pass. Commands
// that are neither state nor moving are passed over.
void Ops::preload_state() {
  State running;
  bool power_set = false;
  for (OpNode& n : cmds_mut()) {
    if (n.is_state()) {
      apply_state_at(running, n);
      // Power has no unset value, so this flag records whether a SetPower has been seen. Once true
      // it stays true for the rest of the list.
      power_set = power_set || std::holds_alternative<cmd::SetPower>(n.category);
    } else if (n.is_moving()) {
      if (!n.state) {
        // With nothing attached there is nothing to keep, so the whole running state is taken,
        // default power included if no SetPower came before.
        n.set_state(running);
        continue;
      }
      // A state a host attached (set_state_on_moving) keeps the fields that no
      // state command has set yet: refreshing the snapshots must not drop the
      // power and feed a job is cut with.
      State merged = *n.state;
      // A move with attached power 0.6 and feed rate 800, preceded only by SetFeedRate 1200, ends
      // with power 0.6 and feed rate 1200.
      if (power_set) merged.power = running.power;
      // Copies a field only when some earlier command set it; otherwise the attached value stands.
      const auto take = [](auto& to, const auto& from) {
        if (from) to = from;
      };
      take(merged.feed_rate, running.feed_rate);
      take(merged.rapid_rate, running.rapid_rate);
      take(merged.active_head_uid, running.active_head_uid);
      take(merged.frequency, running.frequency);
      take(merged.pulse_width, running.pulse_width);
      take(merged.dwell_ms, running.dwell_ms);
      take(merged.spindle_rpm, running.spindle_rpm);
      take(merged.coolant, running.coolant);
      take(merged.air_assist, running.air_assist);
      take(merged.head_coolant, running.head_coolant);
      take(merged.power_mode, running.power_mode);
      n.set_state(merged);
    }
  }
}

// Overwrites whatever snapshot a move already has. A later preload_state() merges into this state,
// so fields that no command sets survive it.
void Ops::set_state_on_moving(const State& state) {
  for (OpNode& n : cmds_mut())
    if (n.is_moving()) n.set_state(state);
}

void Ops::set_state_at(std::size_t index, const State& state) {
  // Checked before cmds_mut(), so a bad index does not clone a shared list.
  check_index(index, "set_state_at");
  cmds_mut()[index].set_state(state);
}

void Ops::set_extra_axes(std::size_t index, AxisValues axes) {
  check_index(index, "set_extra_axes");
  // The values sit behind a pointer to const, so changing them later means attaching a new list.
  cmds_mut()[index].set_extra_axes(std::make_shared<const AxisValues>(std::move(axes)));
}

CommandCategory Ops::category(std::size_t index) const {
  check_index(index, "category");
  return cmds()[index].command_category();
}

CommandType Ops::command_type(std::size_t index) const {
  check_index(index, "command_type");
  return cmds()[index].command_type();
}

bool Ops::is_cutting(std::size_t index) const {
  check_index(index, "is_cutting");
  return cmds()[index].is_cutting();
}

std::vector<std::uint8_t> Ops::scanline_data(std::size_t index) const {
  check_index(index, "scanline_data");
  // Hands back a copy of the bytes. A scan line without bytes and a command of another kind both
  // give an empty result, so use command_type() to tell them apart.
  if (auto* s = std::get_if<cmd::ScanLine>(&cmds()[index].category)) return *s->power_values;
  return {};
}

std::optional<Rect> Ops::rect(bool include_travel) const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Inverted infinities let the first point set all four limits.
  double x0 = inf, y0 = inf, x1 = -inf, y1 = -inf;
  bool any = false;
  auto add = [&](double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
    any = true;
  };
  geo::Point cur = include_travel ? geo::Point{last_move_to_.x, last_move_to_.y} : geo::Point{0.0, 0.0};
  for (const OpNode& n : cmds()) {
    const Point3* e = n.end();
    // Commands without an end point leave the current position alone.
    if (!e) continue;
    geo::Point end{e->x, e->y};
    const OpCategory& c = n.category;
    if (std::holds_alternative<cmd::MoveTo>(c)) {
      // Travel widens the box only on request, but the position advances below either way, so the
      // next cut is measured from where the move ended.
      if (include_travel) {
        add(cur.x, cur.y);
        add(end.x, end.y);
      }
    } else {
      add(cur.x, cur.y);
      add(end.x, end.y);
      if (auto* a = std::get_if<cmd::ArcTo>(&c)) {
        double r = std::hypot(a->arc->i, a->arc->j);
        // Start and end coincide, so the arc is a full circle and its box is the centre plus and
        // minus the radius. From (10, 0) with offset (-5, 0) the radius is 5 and the corners are
        // (0, -5) and (10, 5).
        if (std::abs(cur.x - end.x) <= 1e-9 && std::abs(cur.y - end.y) <= 1e-9 && r > 1e-9) {
          double cx = cur.x + a->arc->i, cy = cur.y + a->arc->j;
          add(cx - r, cy - r);
          add(cx + r, cy + r);
        } else {
          // A partial arc can bulge past both of its end points, so these alone would not bound
          // it.
          Rect b = geo::shape::get_arc_bounds(a->arc->clockwise, cur, end, {a->arc->i, a->arc->j});
          add(b.x_min, b.y_min);
          add(b.x_max, b.y_max);
        }
      } else if (auto* b = std::get_if<cmd::BezierTo>(&c)) {
        // A Bézier curve stays within the hull of its control points, so the box encloses it but
        // can be too large: from (0, 0) through (0, 4) and (4, 4) to (4, 0) the box reaches y = 4,
        // the curve only y = 3.
        add(b->controls->control1.x, b->controls->control1.y);
        add(b->controls->control2.x, b->controls->control2.y);
      } else if (auto* q = std::get_if<cmd::QuadraticBezierTo>(&c)) {
        add(q->control.x, q->control.y);
      }
    }
    cur = end;
  }
  // Without this test the untouched infinities would be returned as a rectangle.
  if (!any) return std::nullopt;
  return Rect{x0, y0, x1, y1};
}

Ops ops_from_indices(const Ops& ops, std::span<const std::size_t> indices) {
  std::vector<OpNode> out;
  out.reserve(indices.size());
  // Indices may repeat and come in any order: 2, 2, 0 gives three commands. A bad index throws
  // partway, which discards only the local list.
  for (std::size_t i : indices) {
    if (i >= ops.size())
      throw lib::TolvikError(lib::ErrorKind::InternalError,
                             "ops_from_indices: index " + std::to_string(i) + " out of range for " +
                                 std::to_string(ops.size()) + " commands");
    out.push_back(ops[i].clone());
  }
  return Ops::from_commands(std::move(out));
}

}  // namespace tolvik::ops::container
