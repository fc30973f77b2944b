#pragma once
// One command of an Ops sequence. Kept small: rare or large payloads live in
// owned heap blocks (copied on clone) and bulky immutable ones in shared
// blocks (referenced on clone), so copying a sequence never copies them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geo/types.hpp"
#include "ops/axis.hpp"
#include "ops/enums.hpp"
#include "ops/state.hpp"

namespace tolvik::ops {

using geo::Point3;

// A heap block with value semantics: copying the holder copies the value.
template <class T>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Owned(const Owned& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Owned(Owned&&) noexcept = default;
  Owned& operator=(const Owned& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Owned& operator=(Owned&&) noexcept = default;
  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

// Shared immutable payloads; null is "absent".
using Text = std::shared_ptr<const std::string>;
using PowerBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using ExtraAxes = std::shared_ptr<const AxisValues>;

inline Text make_text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

struct ArcParams {
  double i = 0.0;  // offset from the start point to the centre
  double j = 0.0;
  bool clockwise = false;
};
struct BezierControls {
  Point3 control1;
  Point3 control2;
};

namespace cmd {
// Moving kinds.
struct MoveTo {
  Point3 end;
};
struct LineTo {
  Point3 end;
};
struct ArcTo {
  Point3 end;
  Owned<ArcParams> arc;
};
struct BezierTo {
  Point3 end;
  Owned<BezierControls> controls;
};
struct QuadraticBezierTo {
  Point3 end;
  Point3 control;
};
struct ScanLine {
  Point3 end;
  PowerBytes power_values;  // never null
};
// State kinds.
struct SetPower {
  double power;
};
struct SetFeedRate {
  std::int32_t rate;
};
struct SetRapidRate {
  std::int32_t rate;
};
struct Dwell {
  double ms;
};
struct SetHead {
  Text uid;  // never null
};
struct SetFrequency {
  std::int32_t frequency;
};
struct SetPulseWidth {
  double width;
};
struct SetSpindleRpm {
  std::uint32_t rpm;
};
struct SetCoolant {
  CoolantMode mode;
};
struct SetAirAssist {
  AirAssistMode mode;
};
struct SetHeadCoolant {
  HeadCoolantMode mode;
};
struct SetPowerMode {
  PowerMode mode;
};
// Markers.
struct JobStart {};
struct JobEnd {};
struct LayerStart {
  Text uid;
};
struct LayerEnd {
  Text uid;
};
struct WorkpieceStart {
  Text uid;
};
struct WorkpieceEnd {
  Text uid;
};
struct OpsSectionStart {
  SectionType section_type;
  std::optional<RasterMode> raster_mode;
  Text workpiece_uid;
};
struct OpsSectionEnd {
  SectionType section_type;
  std::optional<RasterMode> raster_mode;
  Text workpiece_uid;  // room for one; every constructor leaves it null
};
struct StateBlockStart {
  Text name;
};
struct StateBlockEnd {};
}  // namespace cmd

// Alternatives 0-5 are the moving kinds, 6-17 the state kinds and 18-27 the
// markers, each group in its declaration order (the sub-kind index).
using OpCategory =
    std::variant<cmd::MoveTo, cmd::LineTo, cmd::ArcTo, cmd::BezierTo, cmd::QuadraticBezierTo, cmd::ScanLine,
                 cmd::SetPower, cmd::SetFeedRate, cmd::SetRapidRate, cmd::Dwell, cmd::SetHead, cmd::SetFrequency,
                 cmd::SetPulseWidth, cmd::SetSpindleRpm, cmd::SetCoolant, cmd::SetAirAssist, cmd::SetHeadCoolant,
                 cmd::SetPowerMode, cmd::JobStart, cmd::JobEnd, cmd::LayerStart, cmd::LayerEnd, cmd::WorkpieceStart,
                 cmd::WorkpieceEnd, cmd::OpsSectionStart, cmd::OpsSectionEnd, cmd::StateBlockStart,
                 cmd::StateBlockEnd>;

inline constexpr std::size_t kFirstStateKind = 6;
inline constexpr std::size_t kFirstMarkerKind = 18;

struct OpNode {
  OpCategory category;
  Owned<State> state;    // attached state; empty when none
  ExtraAxes extra_axes;  // null when none were given

  static OpNode move_to(double x, double y, double z, std::optional<AxisValues> extra = std::nullopt);
  static OpNode line_to(double x, double y, double z, std::optional<AxisValues> extra = std::nullopt);
  static OpNode arc_to(double x, double y, double i, double j, bool clockwise, double z,
                       std::optional<AxisValues> extra = std::nullopt);
  static OpNode bezier_to(Point3 control1, Point3 control2, Point3 end, std::optional<AxisValues> extra = std::nullopt);
  static OpNode quadratic_bezier_to(Point3 control, Point3 end, std::optional<AxisValues> extra = std::nullopt);
  static OpNode scan_to(double x, double y, double z, std::vector<std::uint8_t> power_values,
                        std::optional<AxisValues> extra = std::nullopt);
  // Throw the InvalidCommand TolvikError when the raster mode does not fit
  // the section type (a raster fill needs one, a vector outline forbids one).
  static OpNode ops_section_start(SectionType section_type, std::string workpiece_uid,
                                  std::optional<RasterMode> raster_mode);
  static OpNode ops_section_end(SectionType section_type, std::optional<RasterMode> raster_mode);
  // Any other kind, no state and no extra axes.
  static OpNode of(OpCategory category) { return OpNode{std::move(category), {}, {}}; }

  CommandType command_type() const noexcept;
  CommandCategory command_category() const noexcept;
  bool is_moving() const noexcept { return category.index() < kFirstStateKind; }
  bool is_state() const noexcept {
    return category.index() >= kFirstStateKind && category.index() < kFirstMarkerKind;
  }
  bool is_marker() const noexcept { return category.index() >= kFirstMarkerKind; }
  // True for every moving kind but MoveTo.
  bool is_cutting() const noexcept { return is_moving() && category.index() != 0; }
  // The end point of a moving command, else null.
  const Point3* end() const noexcept;
  Point3* end() noexcept;

  void set_state(const State& s) { state = Owned<State>(s); }
  void set_extra_axes(ExtraAxes axes) { extra_axes = std::move(axes); }
  OpNode clone() const { return *this; }
};

ExtraAxes make_extra_axes(std::optional<AxisValues> extra);

}  // namespace tolvik::ops
