/*
 * Builds the nodes of a command sequence and answers what kind a node is and where it ends. The
 * factories for moves share one helper that leaves the attached state empty, while those for
 * sections check the raster mode first. Kind, category and end point all follow from the index of
 * the active variant alternative, so a change to the order of OpCategory must be carried into the
 * table and the switch here.
 */
#include "ops/types.hpp"

#include "lib/error.hpp"

namespace tolvik::ops {

namespace {

// Looked up by variant index: index 6 must be SetPower, as in OpCategory.
constexpr CommandType kTypeOfKind[] = {
    CommandType::MoveTo,          CommandType::LineTo,          CommandType::ArcTo,
    CommandType::BezierTo,        CommandType::QuadraticBezierTo, CommandType::ScanLine,
    CommandType::SetPower,        CommandType::SetFeedRate,     CommandType::SetRapidRate,
    CommandType::Dwell,           CommandType::SetHead,         CommandType::SetFrequency,
    CommandType::SetPulseWidth,   CommandType::SetSpindleRpm,   CommandType::SetCoolant,
    CommandType::SetAirAssist,    CommandType::SetHeadCoolant,  CommandType::SetPowerMode,
    CommandType::JobStart,        CommandType::JobEnd,          CommandType::LayerStart,
    CommandType::LayerEnd,        CommandType::WorkpieceStart,  CommandType::WorkpieceEnd,
    CommandType::OpsSectionStart, CommandType::OpsSectionEnd,   CommandType::StateBlockStart,
    CommandType::StateBlockEnd,
};
// Catches a missing or surplus entry, but not two swapped ones, which would still compile.
static_assert(std::size(kTypeOfKind) == std::variant_size_v<OpCategory>);

OpNode moving(OpCategory c, std::optional<AxisValues> extra) {
  return OpNode{std::move(c), {}, make_extra_axes(std::move(extra))};
}

void check_section(SectionType type, std::optional<RasterMode> mode, const char* what) {
  // Section types other than the two tested here pass with or without a mode. The caller's "end "
  // carries its own trailing space so that the message joins up.
  if (type == SectionType::RasterFill && !mode)
    throw lib::TolvikError(lib::ErrorKind::InvalidCommand,
                           std::string("RasterFill section ") + what + "without raster_mode is invalid");
  if (type == SectionType::VectorOutline && mode)
    throw lib::TolvikError(lib::ErrorKind::InvalidCommand, std::string("VectorOutline section ") + what +
                                                               "with raster_mode=" + variant_name(*mode) +
                                                               " is invalid");
}

}  // namespace

ExtraAxes make_extra_axes(std::optional<AxisValues> extra) {
  // No value gives null, whereas a present but empty AxisValues still gets a block, so the two
  // stay distinguishable.
  if (!extra) return nullptr;
  return std::make_shared<const AxisValues>(std::move(*extra));
}

OpNode OpNode::move_to(double x, double y, double z, std::optional<AxisValues> extra) {
  return moving(cmd::MoveTo{{x, y, z}}, std::move(extra));
}
OpNode OpNode::line_to(double x, double y, double z, std::optional<AxisValues> extra) {
  return moving(cmd::LineTo{{x, y, z}}, std::move(extra));
}
OpNode OpNode::arc_to(double x, double y, double i, double j, bool clockwise, double z,
                      std::optional<AxisValues> extra) {
  // Here z follows the direction flag in the parameter list, unlike in the other factories, but
  // still lands in the end point.
  return moving(cmd::ArcTo{{x, y, z}, Owned<ArcParams>(ArcParams{i, j, clockwise})}, std::move(extra));
}
OpNode OpNode::bezier_to(Point3 control1, Point3 control2, Point3 end, std::optional<AxisValues> extra) {
  return moving(cmd::BezierTo{end, Owned<BezierControls>(BezierControls{control1, control2})}, std::move(extra));
}
OpNode OpNode::quadratic_bezier_to(Point3 control, Point3 end, std::optional<AxisValues> extra) {
  return moving(cmd::QuadraticBezierTo{end, control}, std::move(extra));
}
OpNode OpNode::scan_to(double x, double y, double z, std::vector<std::uint8_t> power_values,
                       std::optional<AxisValues> extra) {
  // An empty vector still gets a block, which keeps power_values non-null.
  return moving(cmd::ScanLine{{x, y, z}, std::make_shared<const std::vector<std::uint8_t>>(std::move(power_values))},
                std::move(extra));
}

OpNode OpNode::ops_section_start(SectionType section_type, std::string workpiece_uid,
                                 std::optional<RasterMode> raster_mode) {
  check_section(section_type, raster_mode, "");
  return of(cmd::OpsSectionStart{section_type, raster_mode, make_text(std::move(workpiece_uid))});
}

OpNode OpNode::ops_section_end(SectionType section_type, std::optional<RasterMode> raster_mode) {
  check_section(section_type, raster_mode, "end ");
  return of(cmd::OpsSectionEnd{section_type, raster_mode, nullptr});
}

CommandType OpNode::command_type() const noexcept { return kTypeOfKind[category.index()]; }

CommandCategory OpNode::command_category() const noexcept {
  // The tests split the index range in order: 0 to 5 is moving, 6 to 17 state, and what remains is
  // a marker.
  if (is_moving()) return CommandCategory::Moving;
  if (is_state()) return CommandCategory::State;
  return CommandCategory::Marker;
}

// Casting const away is sound because the other overload only picks an address and writes nothing.
const Point3* OpNode::end() const noexcept { return const_cast<OpNode*>(this)->end(); }

Point3* OpNode::end() noexcept {
  // Each alternative is a separate type, so each needs its own std::get. The pointer leads into
  // this node's variant and dangles once the node is destroyed or its category switches to another
  // kind.
  switch (category.index()) {
    case 0: return &std::get<0>(category).end;
    case 1: return &std::get<1>(category).end;
    case 2: return &std::get<2>(category).end;
    case 3: return &std::get<3>(category).end;
    case 4: return &std::get<4>(category).end;
    case 5: return &std::get<5>(category).end;
    default: return nullptr;
  }
}

}  // namespace tolvik::ops
