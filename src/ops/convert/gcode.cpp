#include "ops/convert/gcode.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>

#include "geo/shape/arc.hpp"
#include "geo/shape/bezier.hpp"
#include "lib/error.hpp"
#include "lib/json_reader.hpp"
#include "ops/container/linearize.hpp"
#include "ops/enums.hpp"

namespace tolvik::ops::convert {

void write_scaled(std::string& buf, double v, std::uint8_t precision) {
  std::size_t start = buf.size();
  fstring::append_fixed(buf, v, precision);
  // Only a finite value at a non-zero precision has a point.
  if (precision == 0 || !std::isfinite(v)) return;
  std::string_view part(buf.data() + start, buf.size() - start);
  std::size_t end = part.find_last_not_of('0');
  std::size_t keep = end == std::string_view::npos ? 0 : end + 1;
  while (keep > 0 && part[keep - 1] == '.') --keep;
  if (keep == 0 || (keep == 1 && part[0] == '-')) return;
  buf.resize(start + keep);
}

namespace {

// What one macro slot may expand to, include directives counted: includes
// that fan out multiply, and a document of a few kilobytes could otherwise
// ask for more lines than memory or time holds.
constexpr std::size_t kMaxMacroSteps = 1000000;

std::string circular_line(const std::string& name) {
  std::string l = "; ERROR: Circular dependency detected. Macro '";
  fstring::append_line_safe(l, name);
  return l + "' was included again.";
}

}  // namespace

// Expanded with a stack of its own rather than by recursion, so that a long
// chain of includes cannot exhaust the thread's stack.
std::vector<std::string> expand_macro(const Macro& macro, const MacroTable& table, const fstring::PathVars& vars,
                                      std::unordered_set<std::string>& visiting) {
  if (visiting.count(macro.name) != 0) return {circular_line(macro.name)};
  struct Frame {
    const Macro* macro;
    std::size_t next;
  };
  std::vector<Frame> stack{{&macro, 0}};
  visiting.insert(macro.name);
  std::vector<std::string> lines;
  std::size_t steps = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.macro->code.size()) {
      visiting.erase(f.macro->name);
      stack.pop_back();
      continue;
    }
    const std::string& line = f.macro->code[f.next++];
    if (++steps > kMaxMacroSteps) {
      for (const Frame& g : stack) visiting.erase(g.macro->name);
      throw lib::ValueError("macro '" + macro.name + "' expands to more than " + std::to_string(kMaxMacroSteps) +
                            " lines with its includes (the cap of one macro); includes that repeat an including "
                            "macro multiply its lines");
    }
    std::optional<std::string> include = fstring::parse_include_directive(line);
    if (!include) {
      lines.push_back(fstring::resolve_path_vars_in_line(line, vars));
      continue;
    }
    auto it = table.all_macros.find(*include);
    if (it == table.all_macros.end() || !it->second.enabled) {
      std::string l = "; WARNING: Macro '";
      fstring::append_line_safe(l, *include);
      lines.push_back(l + "' not found or disabled.");
    } else if (visiting.count(it->second.name) != 0) {
      lines.push_back(circular_line(it->second.name));
    } else {
      visiting.insert(it->second.name);
      stack.push_back({&it->second, 0});
    }
  }
  return lines;
}

std::vector<std::string> format_script_lines(const std::vector<std::string>& lines, const fstring::PathVars& vars) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& l : lines) out.push_back(fstring::resolve_path_vars_in_line(l, vars));
  return out;
}

namespace {

using container::Ops;

// Thrown out of the line writers when a template asks for a precision the
// number formatter cannot give.
struct TemplateFailure {};

constexpr double kZeroCoord = 1e-6;
constexpr double kSameValue = 1e-12;
// The most a line of a curve that turns a rotary axis may turn (radians), and
// how often such a curve is halved at most.
constexpr double kRotaryLineTurn = 2.0 * std::numbers::pi / 180.0;
constexpr unsigned kRotaryDepth = 12;
constexpr double kTinyArcRadius = 0.002;  // mm
// The most decimals a scan line's coordinates are widened to; a pixel finer
// than that is told of rather than written ever longer.
constexpr std::uint8_t kMaxScanPrecision = 9;
constexpr std::size_t kPooledCapacity = 256;

// The variables of move lines, in slot order.
enum Slot : int { kX, kY, kZ, kXCmd, kYCmd, kZCmd, kExtraCmd, kFCommand, kSCommand, kPower, kI, kJ, kP, kQ, kSlotCount };
const std::vector<std::string_view> kSlotNames = {"x",         "y",         "z",         "x_cmd",     "y_cmd",
                                                  "z_cmd",     "extra_cmd", "f_command", "s_command", "power",
                                                  "i",         "j",         "p",         "q"};

constexpr double kFarOffCircleMm = 1e15;

bool unchanged(double a, double b) { return !(std::fabs(a - b) > kSameValue); }
double snap(double v) { return std::fabs(v) < kZeroCoord ? 0.0 : v; }

char axis_letter(Axis a) {
  switch (a.bits) {
    case Axis::kX:
      return 'X';
    case Axis::kY:
      return 'Y';
    case Axis::kZ:
      return 'Z';
    case Axis::kA:
      return 'A';
    case Axis::kB:
      return 'B';
    case Axis::kC:
      return 'C';
    case Axis::kU:
      return 'U';
    default:
      return '?';
  }
}

class GcodeEncoder {
 public:
  GcodeEncoder(const GcodeDialectSpec& d, const EncodeContext& c)
      : d_(d),
        c_(c),
        prec_(std::max(d.gcode_precision, c.gcode_precision)),
        coord_prec_(prec_),
        path_vars_(c.path_vars),
        travel_t_(d.travel_move, kSlotNames),
        linear_t_(d.linear_move, kSlotNames),
        arc_cw_t_(d.arc_cw, kSlotNames),
        arc_ccw_t_(d.arc_ccw, kSlotNames),
        cubic_t_(d.bezier_cubic, kSlotNames) {}

  bool run(const Ops& ops, Callbacks& cb, EncodeResult& res, std::string& error) {
    const auto& cmds = ops.cmds();
    out_.reserve(cmds.size() * 32);
    res.op_to_machine_code.reserve(cmds.size());
    res.machine_code_to_op.reserve(cmds.size());
    try {
      for (std::size_t i = 0; i < cmds.size(); ++i) {
        if (i % 1000 == 0 && cb.is_cancelled()) {
          error = kCancelled;
          return false;
        }
        std::size_t before = lines_;
        index_ = i;
        require_finite(cmds[i], i);
        require_sound_state(cmds[i], i);
        adopt_snapshot(cmds[i]);
        coord_prec_ = prec_;
        if (cmds[i].is_moving()) coord_prec_ = lead_in_precision(cmds, i);
        handle(cmds[i]);
        coord_prec_ = prec_;
        res.op_to_machine_code.push_back(
            {static_cast<std::uint32_t>(before), static_cast<std::uint32_t>(lines_ - before)});
        res.machine_code_to_op.insert(res.machine_code_to_op.end(), lines_ - before, i);
      }
    } catch (const TemplateFailure&) {
      error = fstring::kPrecisionError;
      return false;
    }
    if (out_.size() > 1 && out_[out_.size() - 1] == '\n' && out_[out_.size() - 2] == '\n') out_.pop_back();
    res.machine_code_to_op.resize(lines_, kNoCommand);
    res.text = std::move(out_);
    collect_warnings(res.warnings);
    return true;
  }

  // Rejects, before anything is written, a context whose unit scale would
  // zero or mirror every coordinate.
  static void require_sound_context(const EncodeContext& c) {
    if (std::isfinite(c.unit_scale) && c.unit_scale > 0.0) return;
    throw lib::ValueError("encode context key 'unit_scale' must be a positive finite number (1 writes millimetres, "
                          "1/25.4 inches), got " +
                          fstring::plain_number(c.unit_scale));
  }

 private:
  // A NaN would read as "unchanged" and drop the axis from every later line,
  // an infinity would be written as "inf": neither may reach a program.
  void require_finite(const OpNode& node, std::size_t index) const {
    if (!node.is_moving()) return;
    const auto check = [&](const char* what, double v) {
      if (std::isfinite(v) && std::isfinite(v * c_.unit_scale)) return;
      std::string msg = "command " + std::to_string(index) + " (" + variant_name(node.command_type()) + "): " +
                        what + " is ";
      if (std::isfinite(v))
        msg += lib::json_float_text(v) + ", beyond the number range at unit_scale " + lib::json_float_text(c_.unit_scale);
      else
        msg += fstring::plain_number(v);
      throw lib::ValueError(msg + "; a G-code program takes finite coordinates only");
    };
    const auto point = [&](const char* x, const char* y, const char* z, const Point3& p) {
      check(x, p.x);
      check(y, p.y);
      check(z, p.z);
    };
    point("X", "Y", "Z", *node.end());
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, cmd::ArcTo>) {
            check("the arc centre offset I", k.arc->i);
            check("the arc centre offset J", k.arc->j);
            // An end this far off the circle leaves the arc no path to write:
            // beyond 1e15 mm a double cannot place a point to a tenth of a
            // millimetre, and the lines that stand for such an arc run out to
            // infinity or NaN.
            const double r0 = std::hypot(k.arc->i, k.arc->j);
            const double r1 = std::hypot(k.end.x - pos_.x - k.arc->i, k.end.y - pos_.y - k.arc->j);
            if (!(std::fabs(r1 - r0) < kFarOffCircleMm))
              throw lib::ValueError("command " + std::to_string(index) + " (" + variant_name(node.command_type()) +
                                    "): the arc's end lies " + lib::json_float_text(std::fabs(r1 - r0)) +
                                    " mm off its circle (radius " + lib::json_float_text(r0) +
                                    "), so no finite path leads there; a G-code program takes finite "
                                    "coordinates only");
          } else if constexpr (std::is_same_v<K, cmd::BezierTo>) {
            point("control point 1 X", "control point 1 Y", "control point 1 Z", k.controls->control1);
            point("control point 2 X", "control point 2 Y", "control point 2 Z", k.controls->control2);
          } else if constexpr (std::is_same_v<K, cmd::QuadraticBezierTo>) {
            point("the control point X", "the control point Y", "the control point Z", k.control);
          }
        },
        node.category);
    if (node.extra_axes)
      for (const auto& [axis, v] : *node.extra_axes) {
        if (std::isfinite(v)) continue;
        const std::string what = std::string("axis ") + axis_letter(axis);
        check(what.c_str(), v);
      }
  }

  static std::string command_label(const OpNode& node, std::size_t index) {
    return "command " + std::to_string(index) + " (" + variant_name(node.command_type()) + ")";
  }
  // A power is a fraction of the head's max_power and a feed, dwell or power
  // is never negative: a controller refuses or clamps anything else, so it
  // must not reach a program silently.
  static void require_power(const std::string& where, const char* what, double p) {
    if (p >= 0.0 && p <= 1.0) return;
    std::string msg = where + ": " + what + " is " + fstring::plain_number(p);
    if (std::isfinite(p) && p > 1.0 && p <= 100.0)
      msg += ", outside 0..1; a power is a fraction of the head's max_power (" + fstring::plain_number(p / 100.0) +
             " for " + fstring::plain_number(p) + " %)";
    else
      msg += "; a power is a finite fraction from 0 to 1 of the head's max_power";
    throw lib::ValueError(msg);
  }
  static void require_feed(const std::string& where, const char* what, double f) {
    if (f >= 0.0) return;
    throw lib::ValueError(where + ": " + what + " is " + fstring::plain_number(f) +
                          " mm/min; a feed rate is a non-negative number of mm/min");
  }
  void require_sound_state(const OpNode& node, std::size_t index) const {
    if (const auto* p = std::get_if<cmd::SetPower>(&node.category)) {
      require_power(command_label(node, index), "power", p->power);
    } else if (const auto* f = std::get_if<cmd::SetFeedRate>(&node.category)) {
      require_feed(command_label(node, index), "feed rate", double(f->rate));
    } else if (const auto* d = std::get_if<cmd::Dwell>(&node.category)) {
      if (!(d->ms >= 0.0 && std::isfinite(d->ms)))
        throw lib::ValueError(command_label(node, index) + ": duration_ms is " + fstring::plain_number(d->ms) +
                              "; a dwell is a finite, non-negative number of milliseconds");
    } else if (node.is_moving() && node.state) {
      require_power(command_label(node, index), "the attached state's power", node.state->power);
      if (node.state->feed_rate)
        require_feed(command_label(node, index), "the attached state's feed rate", double(*node.state->feed_rate));
    }
  }
  // A State attached to a move (set_state_on_moving) is the state it is cut
  // with, but state commands rule once they have set a value: a field takes
  // the snapshot's value only while no command has set it.
  void adopt_snapshot(const OpNode& node) {
    if (!node.is_moving() || !node.state) return;
    if (!power_ && node.state->power != 0.0) set_power(node.state->power);
    if (!feed_ && node.state->feed_rate) feed_ = double(*node.state->feed_rate);
  }

  void collect_warnings(std::vector<std::string>& out) const {
    if (unscaled_power_)
      out.push_back("command " + std::to_string(*unscaled_power_) + " cuts at power " +
                    fstring::plain_number(unscaled_value_) +
                    (unscaled_head_.empty()
                         ? std::string(" but the encode context names no laser head to scale it")
                         : " but the laser head '" + unscaled_head_ + "' is not in the encode context's heads") +
                    ", so every S word and {power} is 0: add to the context \"heads\": [{\"uid\": \"laser\", "
                    "\"tool_number\": 0, \"max_power\": 1000}] and \"default_head_uid\": \"laser\" "
                    "(max_power is the S value of full power)");
    if (silent_laser_)
      out.push_back("command " + std::to_string(*silent_laser_) +
                    " switches the laser on but the dialect's laser_on template is empty, so no laser-on line is "
                    "written: give GcodeDialectSpec a laser_on such as \"M4 S{power:.0f}\"");
    if (silent_laser_off_)
      out.push_back("command " + std::to_string(*silent_laser_off_) +
                    " switches the laser off but the dialect's laser_off template is empty, so no laser-off line is "
                    "written and the beam stays on through the travel that follows: give GcodeDialectSpec a "
                    "laser_off such as \"M5\"");
    if (z_dropped_)
      out.push_back("command " + std::to_string(*z_dropped_) +
                    " moves Z but the encode context has no Z axis (\"has_z_axis\": false), so no Z word is "
                    "written and every depth of the job is lost: encode it with \"has_z_axis\": true");
    if (silent_spindle_)
      out.push_back("command " + std::to_string(*silent_spindle_) +
                    " starts the spindle but the dialect's spindle_on_cw template is empty, so no spindle-on line "
                    "is written: give GcodeDialectSpec a spindle_on_cw such as \"M3 S{rpm}\"");
    if (coarse_scan_)
      out.push_back("command " + std::to_string(*coarse_scan_) + " is a scan line whose pixels are " +
                    short_number(coarse_pitch_) + " mm long, too short for " +
                    std::to_string(std::max(prec_, kMaxScanPrecision)) +
                    " decimals to place: its burns may land a pixel off");
    if (no_feed_count_)
      out.push_back("command " + std::to_string(*first_no_feed_) +
                    " is a cutting move with no positive feed rate in force (" + std::to_string(no_feed_count_) +
                    " such moves), which a controller refuses: call set_feed_rate(mm_per_min) before the first cut");
  }

  static std::string short_number(double v) {
    std::array<char, 32> b{};
    std::snprintf(b.data(), b.size(), "%.3g", v);
    return b.data();
  }

  // Output primitives.
  // A host's text holding line feeds is several lines of the program, and
  // the line maps count each of them.
  void line(std::string_view s) {
    out_ += s;
    out_ += '\n';
    lines_ += 1 + static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
  }
  void verbatim(const std::string& field) {
    if (!field.empty()) line(field);
  }
  void one_off(const std::string& tpl, fstring::NamedVars& vars) {
    scratch_.clear();
    if (!fstring::render_named_into(scratch_, tpl, vars)) throw TemplateFailure{};
    if (!scratch_.empty()) line(scratch_);
  }
  void one_off(const std::string& tpl, std::string_view name, std::string value) {
    one_vars_.clear();
    one_vars_.set(name, std::move(value));
    one_off(tpl, one_vars_);
  }
  // A move line: always written; its variable buffers stay for the next line
  // unless one grew large.
  void emit_line(const fstring::SlotTemplate& tpl) {
    const std::size_t from = out_.size();
    if (!tpl.render_into(out_, slots_.data(), set_)) throw TemplateFailure{};
    lines_ += 1 + static_cast<std::size_t>(std::count(out_.begin() + static_cast<std::ptrdiff_t>(from), out_.end(),
                                                      '\n'));
    out_ += '\n';
    for (std::string& v : slots_)
      if (v.capacity() > kPooledCapacity) std::string().swap(v);
    set_ = 0;
  }
  // The emptied buffer of a variable of the next move line.
  std::string& var(Slot s) {
    set_ |= std::uint64_t{1} << s;
    slots_[s].clear();
    return slots_[s];
  }
  void scaled_var(Slot s, double v) { write_scaled(var(s), snap(v * c_.unit_scale), prec_); }

  // State.
  double head_factor() {
    if (!active_head_) active_head_ = c_.default_head_uid;
    for (const LaserHeadSpec& h : c_.heads)
      if (h.uid == *active_head_) {
        // A negative factor would write negative S words, which no controller
        // takes for a power.
        if (h.max_power < 0.0)
          throw lib::ValueError("command " + std::to_string(index_) + " cuts with the laser head '" + h.uid +
                                "' whose max_power in the encode context is " + fstring::plain_number(h.max_power) +
                                "; max_power is the S value of full power and is not negative");
        return h.max_power;
      }
    return 0.0;
  }
  void note_unscaled(double factor) {
    if (factor != 0.0 || unscaled_power_ || !power_ || !(*power_ > 0.0)) return;
    unscaled_power_ = index_;
    unscaled_value_ = *power_;
    unscaled_head_ = active_head_.value_or("");
  }
  void render_laser_on() {
    double factor = head_factor();
    note_unscaled(factor);
    const std::string& tpl =
        pmode_ == PowerMode::Constant && !d_.focus_laser_on.empty() ? d_.focus_laser_on : d_.laser_on;
    if (tpl.empty() && power_ && *power_ > 0.0 && !silent_laser_) silent_laser_ = index_;
    one_off(tpl, "power", fstring::plain_number(factor * power_.value_or(0.0)));
  }
  void speed_rule(double r) {
    if (d_.set_speed.empty() || (last_speed_ && *last_speed_ == r)) return;
    one_off(d_.set_speed, "speed", fstring::plain_number(r * c_.unit_scale));
    last_speed_ = r;
  }
  void laser_off() {
    if (d_.laser_off.empty() && !d_.laser_on.empty() && !silent_laser_off_) silent_laser_off_ = index_;
    verbatim(d_.laser_off);
    laser_on_ = false;
  }

  void build_coords(const Point3& end, const ExtraAxes& extra) {
    // Where the machine stands at program start is unknown, so the first motion
    // line writes every axis it has.
    const bool omit = d_.omit_unchanged_coords && moved_;
    moved_ = true;
    const double target[3] = {end.x, end.y, end.z};
    const double current[3] = {pos_.x, pos_.y, pos_.z};
    for (int k = 0; k < 3; ++k) {
      std::string& text = var(static_cast<Slot>(kX + k));
      write_scaled(text, snap(target[k] * c_.unit_scale), coord_prec_);
      std::string& word = var(static_cast<Slot>(kXCmd + k));
      if (k == 2 && !c_.has_z_axis) {
        // Where the first move stands in Z is the machine's own; a change
        // after it is a depth the program cannot carry.
        if (omit_z_seen_ && !unchanged(target[2], last_z_) && !z_dropped_) z_dropped_ = index_;
        omit_z_seen_ = true;
        last_z_ = target[2];
        continue;
      }
      word += ' ';
      word += static_cast<char>('X' + k);
      word += text;
    }
    std::string& extra_cmd = var(kExtraCmd);
    if (extra) {
      for (const auto& [axis, value] : *extra) {
        if (omit && std::fabs(value - axis_value(axis)) < kSameValue) continue;
        extra_cmd += ' ';
        extra_cmd += axis_letter(axis);
        write_scaled(extra_cmd, snap(value), prec_);
      }
    }
    if (omit) {
      bool same[3];
      for (int k = 0; k < 3; ++k) same[k] = unchanged(target[k], current[k]);
      if (same[1]) var(kYCmd);
      if (same[2]) var(kZCmd);
      if (same[0] && (!same[1] || !same[2])) var(kXCmd);
    }
  }
  double axis_value(Axis a) const {
    if (a.bits == Axis::kX) return pos_.x;
    if (a.bits == Axis::kY) return pos_.y;
    if (a.bits == Axis::kZ) return pos_.z;
    for (const auto& [axis, v] : extra_)
      if (axis == a) return v;
    return 0.0;
  }
  void update_pos(const Point3& end, const ExtraAxes& extra) {
    pos_ = end;
    if (!extra) return;
    for (const auto& [axis, v] : *extra) {
      if (axis.bits == Axis::kX) {
        pos_.x = v;
      } else if (axis.bits == Axis::kY) {
        pos_.y = v;
      } else if (axis.bits == Axis::kZ) {
        pos_.z = v;
      } else {
        auto it = std::find_if(extra_.begin(), extra_.end(), [&](const auto& p) { return p.first == axis; });
        if (it == extra_.end())
          extra_.emplace_back(axis, v);
        else
          it->second = v;
      }
    }
  }

  void build_cut_vars(const Point3& end, const ExtraAxes& extra) {
    if (!laser_on_ && ((power_ && *power_ > 0) || d_.continuous_laser_mode)) {
      render_laser_on();
      laser_on_ = true;
    }
    speed_rule(feed_.value_or(0.0));
    if (!(feed_ && *feed_ > 0.0)) {
      if (!first_no_feed_) first_no_feed_ = index_;
      ++no_feed_count_;
    }
    std::string& f = var(kFCommand);
    if (d_.modal_feedrate) {
      if (feed_ && (!last_f_ || std::fabs(*feed_ - *last_f_) > kSameValue)) {
        f = " F";
        write_scaled(f, *feed_ * c_.unit_scale, prec_);
        last_f_ = feed_;
      }
    } else if (feed_) {
      f = " F";
      write_scaled(f, *feed_ * c_.unit_scale, prec_);
    }
    std::string& s = var(kSCommand);
    if (power_ && (*power_ > 0 || d_.continuous_laser_mode)) {
      const double factor = head_factor();
      note_unscaled(factor);
      double value = *power_ * factor;
      s = " S";
      write_scaled(s, value, prec_);
      fstring::append_plain(var(kPower), value);
    } else {
      var(kPower).push_back('0');
    }
    build_coords(end, extra);
  }

  void travel(const cmd::MoveTo& m, const ExtraAxes& extra) {
    if (laser_on_ && !d_.continuous_laser_mode) laser_off();
    build_coords(m.end, extra);
    std::string& f = var(kFCommand);
    // Without a rapid rate in force a travel goes at the machine's own rapid:
    // no speed line, no F word (an F0 would stop a controller).
    if (d_.can_g0_with_speed && rapid_ && *rapid_ > 0.0) {
      speed_rule(*rapid_);
      f = " F";
      write_scaled(f, *rapid_ * c_.unit_scale, prec_);
      last_f_.reset();
    }
    var(kSCommand) = laser_on_ && d_.continuous_laser_mode ? " S0" : "";
    emit_line(travel_t_);
    update_pos(m.end, extra);
  }
  void cut_line(const Point3& end, const ExtraAxes& extra) {
    build_cut_vars(end, extra);
    emit_line(linear_t_);
    update_pos(end, extra);
  }
  void cubic(const Point3& c1, const Point3& c2, const Point3& end, const ExtraAxes& extra) {
    build_cut_vars(end, extra);
    scaled_var(kI, c1.x - pos_.x);
    scaled_var(kJ, c1.y - pos_.y);
    scaled_var(kP, c2.x - end.x);
    scaled_var(kQ, c2.y - end.y);
    emit_line(cubic_t_);
    update_pos(end, extra);
  }
  // The straight pieces of a curve or scan line, handled as commands of their own.
  void linearized(const OpNode& node) {
    pieces_.clear();
    const bool curve =
        std::holds_alternative<cmd::BezierTo>(node.category) || std::holds_alternative<cmd::QuadraticBezierTo>(node.category);
    if (curve && turns_rotary_axis(node.extra_axes))
      flatten_for_rotary(node);
    else
      container::append_linearized(node, pos_, pieces_);
    if (node.extra_axes && curve) step_extra_axes(node.extra_axes);
    emit_pieces(node);
  }
  // Whether a move turns an axis other than X, Y and Z from where it stands.
  bool turns_rotary_axis(const ExtraAxes& extra) const {
    if (!extra) return false;
    for (const auto& [axis, v] : *extra) {
      if (axis.bits == Axis::kX || axis.bits == Axis::kY || axis.bits == Axis::kZ) continue;
      const auto it = std::find_if(extra_.begin(), extra_.end(), [&](const auto& q) { return q.first == axis; });
      if (it != extra_.end() && std::fabs(v - it->second) > kSameValue) return true;
    }
    return false;
  }
  // A rotary axis turns evenly along each line, while the curve's heading
  // turns through it: a tangential blade is off the line it cuts by up to half
  // the line's turn (on a tight curve flattened to 0.01 mm, a dozen degrees).
  // Such a curve is flattened until no line turns by more than a small angle,
  // as judged by its control polygon, which bounds its tangents; lines a few
  // written units long stay whole, as finer ones would round onto each other.
  void flatten_for_rotary(const OpNode& node) {
    Point3 c1, c2;
    const Point3 e = *node.end();
    if (const auto* b = std::get_if<cmd::BezierTo>(&node.category)) {
      c1 = b->controls->control1;
      c2 = b->controls->control2;
    } else {
      const Point3 q = std::get<cmd::QuadraticBezierTo>(node.category).control;
      c1 = pos_ + (q - pos_) * (2.0 / 3.0);
      c2 = e + (q - e) * (2.0 / 3.0);
    }
    const double shortest = 4.0 * std::pow(10.0, -static_cast<double>(prec_)) / c_.unit_scale;
    flatten_turning(pos_, c1, c2, e, shortest, 0, node.extra_axes);
  }
  void flatten_turning(Point3 p0, Point3 p1, Point3 p2, Point3 p3, double shortest, unsigned depth,
                       const ExtraAxes& extra) {
    const bool flat = geo::shape::bezier::get_bezier_flatness_sq(p0, p1, p2, p3) <= 1e-4;
    const bool short_enough = std::hypot(p3.x - p0.x, p3.y - p0.y) <= shortest;
    if (depth >= kRotaryDepth || (flat && (short_enough || polygon_turn(p0, p1, p2, p3) <= kRotaryLineTurn))) {
      OpNode l = OpNode::of(cmd::LineTo{p3});
      l.extra_axes = extra;
      pieces_.push_back(std::move(l));
      return;
    }
    const Point3 m01 = (p0 + p1) * 0.5, m12 = (p1 + p2) * 0.5, m23 = (p2 + p3) * 0.5;
    const Point3 m012 = (m01 + m12) * 0.5, m123 = (m12 + m23) * 0.5, mid = (m012 + m123) * 0.5;
    flatten_turning(p0, m01, m012, mid, shortest, depth + 1, extra);
    flatten_turning(mid, m123, m23, p3, shortest, depth + 1, extra);
  }
  // The turn of a cubic's control polygon in XY, in radians: its tangents lie
  // within it.
  static double polygon_turn(Point3 p0, Point3 p1, Point3 p2, Point3 p3) {
    const std::array<Point3, 4> p{p0, p1, p2, p3};
    double turn = 0.0, lx = 0.0, ly = 0.0;
    bool have = false;
    for (std::size_t k = 1; k < 4; ++k) {
      const double dx = p[k].x - p[k - 1].x, dy = p[k].y - p[k - 1].y;
      if (!(std::hypot(dx, dy) > 1e-12)) continue;
      if (have) turn += std::fabs(std::atan2(lx * dy - ly * dx, lx * dx + ly * dy));
      lx = dx;
      ly = dy;
      have = true;
    }
    return turn;
  }
  // Rounding every written coordinate to the precision moves a scan line's
  // power changes by up to half a unit on each axis, which at a pixel pitch
  // near the unit burns pixels out of place (at 1000 px/mm and 3 decimals, up
  // to half of them). A scan line whose pixels are shorter than four units
  // (more on a turned line, which rounds on both axes) is written with the
  // decimals that make them so: the step between two power changes is then
  // off by a quarter pixel at most. Coarser pixels keep the precision.
  std::uint8_t scan_precision(const Point3& from, const cmd::ScanLine& s) {
    const double dx = std::fabs(s.end.x - from.x), dy = std::fabs(s.end.y - from.y);
    const double length = std::hypot(dx, dy);
    const std::size_t n = s.power_values->size();
    if (n == 0 || !(length > 0.0) || !std::isfinite(length)) return prec_;
    // The largest written unit u with u (|ux| + |uy|) <= pitch / 4.
    const double limit = length * length * c_.unit_scale / (4.0 * static_cast<double>(n) * (dx + dy));
    std::uint8_t q = prec_;
    while (q < kMaxScanPrecision && std::pow(10.0, -static_cast<double>(q)) > limit) ++q;
    if (std::pow(10.0, -static_cast<double>(q)) > limit && !coarse_scan_) {
      coarse_scan_ = index_;
      coarse_pitch_ = length / static_cast<double>(n);
    }
    return q;
  }
  // A move whose end is where a scan line starts places that scan line's
  // first pixel, so it is written as finely as the scan line.
  std::uint8_t lead_in_precision(const std::vector<OpNode>& cmds, std::size_t i) {
    const OpNode& node = cmds[i];
    if (!std::holds_alternative<cmd::MoveTo>(node.category) && !std::holds_alternative<cmd::LineTo>(node.category))
      return prec_;
    for (std::size_t j = i + 1; j < cmds.size(); ++j) {
      if (!cmds[j].is_moving()) continue;
      const auto* s = std::get_if<cmd::ScanLine>(&cmds[j].category);
      if (!s) return prec_;
      const std::optional<std::size_t> told = coarse_scan_;
      const std::uint8_t q = scan_precision(*node.end(), *s);
      coarse_scan_ = told;  // the scan line tells of itself
      return q;
    }
    return prec_;
  }
  // An arc as lines about two written units long (no shorter than the
  // linearisation's own chords): finer ones would round onto each other.
  void arc_as_lines(const OpNode& node, const cmd::ArcTo& a) {
    const double unit = std::pow(10.0, -static_cast<double>(prec_)) / c_.unit_scale;
    thread_local geo::shape::ArcSegments segs;
    geo::shape::linearize_arc_capped(a.end, {a.arc->i, a.arc->j, 0.0}, {0.0, 0.0, a.arc->clockwise ? -1.0 : 1.0},
                                     pos_, std::max(container::kArcResolution, 2.0 * unit), segs);
    pieces_.clear();
    for (const auto& sg : segs) {
      OpNode l = OpNode::of(cmd::LineTo{sg.second});
      l.extra_axes = node.extra_axes;
      pieces_.push_back(std::move(l));
    }
    if (node.extra_axes) step_extra_axes(node.extra_axes);
    emit_pieces(node);
  }
  void emit_pieces(const OpNode& node) {
    for (const OpNode& p : pieces_) {
      if (const auto* l = std::get_if<cmd::LineTo>(&p.category))
        cut_line(l->end, p.extra_axes);
      else if (const auto* power = std::get_if<cmd::SetPower>(&p.category))
        set_power(power->power);
    }
    update_pos(*node.end(), node.extra_axes);
  }
  // The pieces of a flattened curve move its rotary axes along with it, in
  // step with the length run, as a controller moves them along one curved
  // line: a tangential knife's blade turns through the curve, not all at its
  // first piece. An axis with no value before the curve keeps the curve's.
  void step_extra_axes(const ExtraAxes& end) {
    double total = 0.0;
    Point3 at = pos_;
    for (const OpNode& p : pieces_)
      if (const auto* l = std::get_if<cmd::LineTo>(&p.category)) {
        total += std::hypot(l->end.x - at.x, l->end.y - at.y, l->end.z - at.z);
        at = l->end;
      }
    if (!(total > 0.0)) return;
    AxisValues from = *end;
    for (auto& [axis, v] : from) {
      if (axis.bits == Axis::kX || axis.bits == Axis::kY || axis.bits == Axis::kZ) continue;
      const auto it = std::find_if(extra_.begin(), extra_.end(), [&](const auto& q) { return q.first == axis; });
      if (it != extra_.end()) v = it->second;
    }
    double run = 0.0;
    at = pos_;
    for (OpNode& p : pieces_) {
      const auto* l = std::get_if<cmd::LineTo>(&p.category);
      if (!l) continue;
      run += std::hypot(l->end.x - at.x, l->end.y - at.y, l->end.z - at.z);
      at = l->end;
      const double f = std::min(1.0, run / total);
      AxisValues v = *end;
      for (std::size_t k = 0; k < v.size(); ++k) v[k].second = from[k].second + (v[k].second - from[k].second) * f;
      p.extra_axes = std::make_shared<const AxisValues>(std::move(v));
    }
  }
  // A coordinate as the controller reads it back from the program.
  double as_written(double v) const {
    std::string t;
    write_scaled(t, snap(v * c_.unit_scale), prec_);
    double r = 0.0;
    std::from_chars(t.data(), t.data() + t.size(), r);
    return r;
  }
  // An arc the written numbers cannot carry goes out as the straight line to
  // its end, which lies within the arc's radius of it: one whose radius as
  // written is below what controllers take for an arc (LinuxCNC refuses radii
  // under 0.00127 mm), and a short arc whose ends round to one point, which a
  // controller reads as a full circle.
  bool arc_as_line(const cmd::ArcTo& a) const {
    // Rounding moves each written number by half a unit, the radius and the
    // chord by a few units at most: most arcs are clear of both cases at once.
    const double unit = std::pow(10.0, -static_cast<double>(prec_)), scale = c_.unit_scale;
    if (std::hypot(a.arc->i, a.arc->j) * scale > kTinyArcRadius * scale + 3.0 * unit &&
        std::hypot(a.end.x - pos_.x, a.end.y - pos_.y) * scale > 3.0 * unit)
      return false;
    const double sx = as_written(pos_.x), sy = as_written(pos_.y);
    const double ex = as_written(a.end.x), ey = as_written(a.end.y);
    const double cx = sx + as_written(a.arc->i), cy = sy + as_written(a.arc->j);
    const double r = std::min(std::hypot(cx - sx, cy - sy), std::hypot(cx - ex, cy - ey));
    if (r < kTinyArcRadius * c_.unit_scale) return true;
    if (sx != ex || sy != ey) return false;
    // The arc's own sweep: ends at one angle make a full turn.
    const double ox = pos_.x + a.arc->i, oy = pos_.y + a.arc->j;
    double d = std::atan2(a.end.y - oy, a.end.x - ox) - std::atan2(pos_.y - oy, pos_.x - ox);
    if (std::fabs(d) < 1e-9) return false;
    if (a.arc->clockwise && d > 0.0) d -= 2.0 * std::numbers::pi;
    if (!a.arc->clockwise && d < 0.0) d += 2.0 * std::numbers::pi;
    return std::fabs(d) < std::numbers::pi;
  }
  // Whether a controller takes an arc whose radii at its two ends, as
  // written, are rs and re. LinuxCNC refuses ends whose radii differ by more
  // than 0.0028 in (0.028 mm) and by more than 0.1 % of the radius, and any
  // difference beyond 0.28 in (2.8 mm); these bounds keep a margin below.
  bool radii_agree(double rs, double re, double slack = 0.0) const {
    const bool inches = c_.unit_scale < 0.5;
    const double d = std::fabs(rs - re) + slack;
    return d <= (inches ? 0.2 : 2.0) &&
           d <= std::max(inches ? 0.002 : 0.02, 0.0009 * (std::max(rs, re) - slack));
  }
  static double sweep(double sx, double sy, double ex, double ey, double cx, double cy, bool clockwise) {
    double d = std::atan2(ey - cy, ex - cx) - std::atan2(sy - cy, sx - cx);
    if (std::fabs(d) < 1e-9) return clockwise ? -2.0 * std::numbers::pi : 2.0 * std::numbers::pi;
    if (clockwise && d > 0.0) d -= 2.0 * std::numbers::pi;
    if (!clockwise && d < 0.0) d += 2.0 * std::numbers::pi;
    return d;
  }
  enum class ArcCentre { kAsIs, kMoved, kNone };
  // Rounding the ends and the centre offset can leave the arc's two radii
  // further apart than a controller takes (most arcs at two decimals in
  // inches). The centre offset is then moved by a unit or two of the written
  // precision to a point where they agree, keeping the arc's length within a
  // few units; where no such point is near (ij), the arc goes out as lines.
  ArcCentre arc_centre_as_written(const cmd::ArcTo& a, double& iw, double& jw) const {
    // Rounding moves each written number by half a unit, so the radii by
    // under three units: most arcs agree whatever the rounding does.
    const double unit = std::pow(10.0, -static_cast<double>(prec_)), scale = c_.unit_scale;
    if (radii_agree(std::hypot(a.arc->i, a.arc->j) * scale,
                    std::hypot(a.end.x - pos_.x - a.arc->i, a.end.y - pos_.y - a.arc->j) * scale, 3.0 * unit + 1e-5))
      return ArcCentre::kAsIs;
    const double sx = as_written(pos_.x), sy = as_written(pos_.y);
    const double ex = as_written(a.end.x), ey = as_written(a.end.y);
    iw = as_written(a.arc->i);
    jw = as_written(a.arc->j);
    if (radii_agree(std::hypot(iw, jw), std::hypot(ex - sx - iw, ey - sy - jw))) return ArcCentre::kAsIs;
    const double cx = (pos_.x + a.arc->i) * scale, cy = (pos_.y + a.arc->j) * scale;
    const double r = std::hypot(a.arc->i, a.arc->j) * scale;
    const double want = sweep(pos_.x * scale, pos_.y * scale, a.end.x * scale, a.end.y * scale, cx, cy,
                              a.arc->clockwise) *
                        r;
    const double i0 = iw, j0 = jw;
    double best = std::numeric_limits<double>::infinity();
    for (int k = -2; k <= 2; ++k)
      for (int m = -2; m <= 2; ++m) {
        const double i = i0 + k * unit, j = j0 + m * unit;
        const double rs = std::hypot(i, j);
        if (!radii_agree(rs, std::hypot(ex - sx - i, ey - sy - j))) continue;
        if (std::fabs(sweep(sx, sy, ex, ey, sx + i, sy + j, a.arc->clockwise) * rs - want) > 4.0 * unit) continue;
        const double off = std::hypot(sx + i - cx, sy + j - cy);
        if (off < best) {
          best = off;
          iw = i;
          jw = j;
        }
      }
    return best < std::numeric_limits<double>::infinity() ? ArcCentre::kMoved : ArcCentre::kNone;
  }
  void set_power(double p) {
    if (power_ && std::fabs(*power_ - p) < kSameValue) return;
    power_ = p;
    if (laser_on_ && !d_.continuous_laser_mode) {
      if (p > 0)
        render_laser_on();
      else
        laser_off();
    }
  }

  void emit_macros(const std::optional<Macro>& m) {
    if (!m || !m->enabled) return;
    std::unordered_set<std::string> visiting;
    for (const std::string& l : expand_macro(*m, c_.macros, path_vars_, visiting)) line(l);
  }
  void add_path_vars(const std::unordered_map<std::string, TextMap>& table, const Text& uid) {
    if (!uid) return;
    auto it = table.find(*uid);
    if (it == table.end()) return;
    for (const auto& [k, v] : it->second) path_vars_.insert_or_assign(k, v);
  }

  void handle(const OpNode& node) {
    const ExtraAxes& extra = node.extra_axes;
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, cmd::MoveTo>) {
            travel(k, extra);
          } else if constexpr (std::is_same_v<K, cmd::LineTo>) {
            cut_line(k.end, extra);
          } else if constexpr (std::is_same_v<K, cmd::ArcTo>) {
            double iw = 0.0, jw = 0.0;
            const bool as_line = arc_as_line(k);
            const ArcCentre centre = as_line ? ArcCentre::kAsIs : arc_centre_as_written(k, iw, jw);
            if (centre == ArcCentre::kNone) {
              arc_as_lines(node, k);
              return;
            }
            build_cut_vars(k.end, extra);
            if (as_line) {
              emit_line(linear_t_);
            } else {
              if (centre == ArcCentre::kMoved) {
                write_scaled(var(kI), iw, prec_);
                write_scaled(var(kJ), jw, prec_);
              } else {
                scaled_var(kI, k.arc->i);
                scaled_var(kJ, k.arc->j);
              }
              emit_line(k.arc->clockwise ? arc_cw_t_ : arc_ccw_t_);
            }
            update_pos(k.end, extra);
          } else if constexpr (std::is_same_v<K, cmd::BezierTo>) {
            if (!d_.bezier_cubic.empty())
              cubic(k.controls->control1, k.controls->control2, k.end, extra);
            else
              linearized(node);
          } else if constexpr (std::is_same_v<K, cmd::QuadraticBezierTo>) {
            // Raised exactly to a cubic where the dialect writes cubics.
            if (!d_.bezier_cubic.empty()) {
              const Point3& s = pos_;
              const Point3& q = k.control;
              const Point3& e = k.end;
              Point3 c1{s.x + 2.0 / 3.0 * (q.x - s.x), s.y + 2.0 / 3.0 * (q.y - s.y), s.z + 2.0 / 3.0 * (q.z - s.z)};
              Point3 c2{e.x + 2.0 / 3.0 * (q.x - e.x), e.y + 2.0 / 3.0 * (q.y - e.y), e.z + 2.0 / 3.0 * (q.z - e.z)};
              cubic(c1, c2, e, extra);
            } else {
              linearized(node);
            }
          } else if constexpr (std::is_same_v<K, cmd::ScanLine>) {
            // Without power bytes nothing moves, so the position stays.
            if (!k.power_values->empty()) {
              coord_prec_ = scan_precision(pos_, k);
              linearized(node);
            }
          } else if constexpr (std::is_same_v<K, cmd::SetPower>) {
            set_power(k.power);
          } else if constexpr (std::is_same_v<K, cmd::SetFeedRate>) {
            feed_ = static_cast<double>(k.rate);
          } else if constexpr (std::is_same_v<K, cmd::SetRapidRate>) {
            double r = static_cast<double>(k.rate);
            rapid_ = std::isnan(c_.max_travel_speed) ? r : std::min(r, c_.max_travel_speed);
            // Travel lines carry the rapid rate as an F word, never a negative one.
            if (d_.can_g0_with_speed && *rapid_ < 0.0) {
              if (r < 0.0)
                throw lib::ValueError(command_label(node, index_) + ": rapid rate is " + fstring::plain_number(r) +
                                      " mm/min; a rapid rate is a non-negative number of mm/min");
              throw lib::ValueError("encode context key 'max_travel_speed' is " +
                                    fstring::plain_number(c_.max_travel_speed) +
                                    " mm/min; travel lines would carry it as a negative F word");
            }
          } else if constexpr (std::is_same_v<K, cmd::Dwell>) {
            if (!d_.dwell.empty()) {
              one_vars_.clear();
              one_vars_.set("seconds", fstring::plain_number(k.ms / 1000.0));
              one_vars_.set("milliseconds", fstring::plain_number(k.ms));
              one_off(d_.dwell, one_vars_);
            }
          } else if constexpr (std::is_same_v<K, cmd::SetHead>) {
            if (active_head_ && *active_head_ == *k.uid) return;
            for (const LaserHeadSpec& h : c_.heads) {
              if (h.uid == *k.uid) {
                one_off(d_.tool_change, "tool_number", std::to_string(h.tool_number));
                active_head_ = *k.uid;
                return;
              }
            }
          } else if constexpr (std::is_same_v<K, cmd::SetFrequency>) {
            frequency_ = k.frequency;
          } else if constexpr (std::is_same_v<K, cmd::SetPulseWidth>) {
            pulse_width_ = k.width;
          } else if constexpr (std::is_same_v<K, cmd::SetSpindleRpm>) {
            if (k.rpm != 0) {
              if (spindle_ != 0 && spindle_ != k.rpm) verbatim(d_.spindle_off);
              if (d_.spindle_on_cw.empty() && !silent_spindle_) silent_spindle_ = index_;
              one_off(d_.spindle_on_cw, "rpm", std::to_string(k.rpm));
              spindle_ = k.rpm;
            } else if (spindle_ != 0) {
              verbatim(d_.spindle_off);
              spindle_ = 0;
            }
          } else if constexpr (std::is_same_v<K, cmd::SetCoolant>) {
            auto m = static_cast<std::uint8_t>(k.mode);
            if (m == coolant_) return;
            verbatim(k.mode == CoolantMode::Off     ? d_.coolant_off
                     : k.mode == CoolantMode::Flood ? d_.coolant_flood
                                                    : d_.coolant_mist);
            coolant_ = m;
          } else if constexpr (std::is_same_v<K, cmd::SetAirAssist>) {
            if (k.mode == air_) return;
            air_ = k.mode;
            verbatim(air_ == AirAssistMode::On ? d_.air_assist_on : d_.air_assist_off);
          } else if constexpr (std::is_same_v<K, cmd::SetPowerMode>) {
            if (k.mode == pmode_) return;
            pmode_ = k.mode;
            if (laser_on_ && !d_.continuous_laser_mode && power_ && *power_ > 0) render_laser_on();
          } else if constexpr (std::is_same_v<K, cmd::JobStart>) {
            for (const std::string& l : format_script_lines(d_.preamble, path_vars_)) line(l);
            if (d_.inject_wcs_after_preamble && !c_.active_wcs.empty()) {
              line(c_.active_wcs);
              active_wcs_ = c_.active_wcs;
            }
          } else if constexpr (std::is_same_v<K, cmd::JobEnd>) {
            if (laser_on_ && !d_.continuous_laser_mode) laser_off();
            if (air_ == AirAssistMode::On) {
              verbatim(d_.air_assist_off);
              air_ = AirAssistMode::Off;
            }
            if (spindle_ != 0) {
              verbatim(d_.spindle_off);
              spindle_ = 0;
            }
            if (coolant_ == static_cast<std::uint8_t>(CoolantMode::Flood) ||
                coolant_ == static_cast<std::uint8_t>(CoolantMode::Mist)) {
              verbatim(d_.coolant_off);
              coolant_ = static_cast<std::uint8_t>(CoolantMode::Off);
            }
            for (const std::string& l : format_script_lines(d_.postscript, path_vars_)) line(l);
          } else if constexpr (std::is_same_v<K, cmd::LayerStart>) {
            add_path_vars(c_.layer_path_vars, k.uid);
            if (k.uid && d_.inject_wcs_after_preamble) {
              auto it = c_.layer_wcs.find(*k.uid);
              if (it != c_.layer_wcs.end()) {
                if (!(active_wcs_ && *active_wcs_ == it->second) && !it->second.empty()) line(it->second);
                active_wcs_ = it->second;
              }
            }
            emit_macros(c_.macros.layer_start);
          } else if constexpr (std::is_same_v<K, cmd::LayerEnd>) {
            emit_macros(c_.macros.layer_end);
          } else if constexpr (std::is_same_v<K, cmd::WorkpieceStart>) {
            add_path_vars(c_.workpiece_path_vars, k.uid);
            emit_macros(c_.macros.workpiece_start);
          } else if constexpr (std::is_same_v<K, cmd::WorkpieceEnd>) {
            emit_macros(c_.macros.workpiece_end);
          }
        },
        node.category);
  }

  const GcodeDialectSpec& d_;
  const EncodeContext& c_;
  std::uint8_t prec_;
  std::uint8_t coord_prec_;  // of the X, Y and Z words of the command being encoded
  std::optional<double> power_, feed_, rapid_, last_speed_, last_f_, pulse_width_;
  std::optional<std::int32_t> frequency_;
  Point3 pos_{0.0, 0.0, 0.0};
  bool moved_ = false;  // a motion line has been written
  AxisValues extra_;
  std::optional<std::string> active_head_, active_wcs_;
  std::uint32_t spindle_ = 0;
  AirAssistMode air_ = AirAssistMode::Off;
  PowerMode pmode_ = PowerMode::Dynamic;
  bool laser_on_ = false;
  std::uint8_t coolant_ = 255;
  fstring::PathVars path_vars_;
  fstring::NamedVars one_vars_;
  fstring::SlotTemplate travel_t_, linear_t_, arc_cw_t_, arc_ccw_t_, cubic_t_;
  std::array<std::string, kSlotCount> slots_;
  std::uint64_t set_ = 0;
  std::vector<OpNode> pieces_;
  std::string out_, scratch_;
  std::size_t lines_ = 0;
  std::size_t index_ = 0;  // the command being encoded
  std::optional<std::size_t> unscaled_power_, silent_laser_, silent_spindle_, first_no_feed_, coarse_scan_;
  std::optional<std::size_t> silent_laser_off_, z_dropped_;
  bool omit_z_seen_ = false;
  double last_z_ = 0.0;
  double unscaled_value_ = 0.0, coarse_pitch_ = 0.0;
  std::string unscaled_head_;
  std::size_t no_feed_count_ = 0;
};

}  // namespace

bool encode_gcode(const Ops& ops, const GcodeDialectSpec& dialect, const EncodeContext& context, Callbacks& callbacks,
                  EncodeResult& out, std::string& error) {
  GcodeEncoder::require_sound_context(context);
  GcodeEncoder enc(dialect, context);
  return enc.run(ops, callbacks, out, error);
}

EncodeOutcome GcodeSpecEncoder::encode(const Ops& ops, Callbacks& callbacks) const {
  callbacks.report_progress(0.0, "gcode: parse context");
  EncodeContext context;
  std::string error;
  if (!read_encode_context(context_json_, context, error))
    return EncodeOutcome::failure("failed to deserialise encode context: " + error);
  callbacks.report_progress(0.5, "gcode: encode");
  EncodeResult result;
  try {
    if (!encode_gcode(ops, dialect_, context, callbacks, result, error)) return EncodeOutcome::failure(error);
  } catch (const lib::ValueError& e) {
    return EncodeOutcome::failure(e.what());
  }
  callbacks.report_progress(1.0, "gcode: done");
  return {EncodeOutput{MachineCode{std::move(result)}}, {}};
}

}  // namespace tolvik::ops::convert
