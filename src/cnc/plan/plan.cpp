/*
 * Turns an assembler spec of a known kind into a flat list of named parameters. spec_fields takes
 * the type-erased pointer out of the spec, tries the known kinds in turn and builds the list for
 * the first one that matches. The order of the entries is the report order, and an entry that ends
 * in false stays out of reports but still counts in the fingerprint. Values are copied and names
 * are string literals, so the list can outlive the spec.
 */
#include "cnc/plan/plan.hpp"

#include <any>

#include "ops/assembly/adaptive/clearing_params.hpp"
#include "ops/assembly/helix.hpp"
#include "ops/assembly/profile/options.hpp"
#include "ops/assembly/ramp.hpp"
#include "ops/assembly/slot.hpp"
#include "ops/assembly/spiral.hpp"
#include "ops/assembly/toroid.hpp"

namespace tolvik::cnc::plan {

namespace {

namespace assembly = ops::assembly;

// Matches only when the any holds exactly a const T*. std::any does no conversions, so a T* or a T
// held by value gives nullptr here, and the spec would then fall through to the empty list.
template <class T>
const T* as(const std::any& a) {
  // The pointer form of any_cast returns null on a type mismatch instead of throwing, which lets
  // spec_fields probe one kind after another.
  const T* const* p = std::any_cast<const T*>(&a);
  return p ? *p : nullptr;
}

std::string dir(bool ccw) { return ccw ? "CCW" : "CW"; }

}  // namespace

std::vector<SpecField> spec_fields(const assembly::Assembler& spec) {
  const std::any a = spec.as_any();
  if (const auto* s = as<assembly::helix::HelixSpec>(a))
    return {{"center", s->center},       {"start_radius", s->start_radius}, {"z_start", s->z_start},
            {"z_end", s->z_end},         {"pitch", s->pitch},               {"direction", dir(s->ccw)},
            {"angular_step", s->angular_step}};
  if (const auto* s = as<assembly::spiral::SpiralSpec>(a))
    return {{"center", s->center},           {"z", s->z},
            {"start_radius", s->start_radius}, {"end_radius", s->end_radius},
            {"revolutions", s->revolutions}, {"direction", dir(s->ccw)},
            {"angular_step", s->angular_step}, {"start_angle", s->start_angle}};
  // SpecValue has no enum alternative, so style goes in as its number. Renumbering the enum
  // therefore changes the fingerprint of steps that are otherwise the same.
  if (const auto* s = as<assembly::ramp::RampSpec>(a))
    return {{"start", s->start},
            {"end", s->end},
            {"z_start", s->z_start},
            {"z_end", s->z_end},
            {"max_ramp_angle_deg", s->max_ramp_angle_deg},
            {"lateral_amplitude", s->lateral_amplitude},
            {"style", static_cast<std::uint64_t>(s->style), false}};
  if (const auto* s = as<assembly::toroid::ToroidalClearSpec>(a))
    return {{"carrier", s->carrier},
            {"start", s->start},
            {"target_z", s->target_z},
            {"tool_radius", s->tool_radius},
            {"step_over", s->step_over},
            {"max_ramp_angle_deg", s->max_ramp_angle_deg},
            {"direction", dir(s->ccw)},
            {"angular_step", s->angular_step}};
  if (const auto* s = as<assembly::slot::SlotSpec>(a))
    return {{"carrier", s->carrier},
            {"tool_radius", s->tool_radius},
            {"target_z", s->target_z},
            {"ramp_angle_deg", s->ramp_angle_deg, false},
            {"min_ramp_length", s->min_ramp_length, false}};
  // The spec's tolerance is reported here under the name angular_step, while the profile branch
  // below keeps the name tolerance and leaves it unlisted.
  if (const auto* s = as<assembly::adaptive::AdaptiveClearingSpec>(a)) {
    std::vector<SpecField> f = {{"tool_radius", s->tool_radius},
                                {"step_over", s->step_over},
                                {"step_length", s->step_length},
                                {"target_z", s->target_z},
                                {"safe_z", s->safe_z},
                                {"max_deflection_deg", s->max_deflection_deg},
                                {"wall_margin", s->wall_margin},
                                {"area_tolerance", s->area_tolerance},
                                {"angular_step", s->tolerance},
                                {"ccw", s->ccw, false},
                                {"expansion_batch_size", s->expansion_batch_size, false},
                                {"has_start_pos", s->start_pos.has_value(), false}};
    // Optional values are appended only when set, so the list has 12 to 14 entries. Readers must
    // look them up by name, because the last entry may be either start_pos or start_heading.
    if (s->start_pos) f.push_back({"start_pos", *s->start_pos, false});
    if (s->start_heading) f.push_back({"start_heading", *s->start_heading, false});
    return f;
  }
  // A kind other than Inner is named Outer, so a third ProfileKind would need its own name here.
  if (const auto* s = as<assembly::profile::ProfileSpec>(a)) {
    std::vector<SpecField> f = {{"kind_name", std::string(s->kind == assembly::profile::ProfileKind::Inner ? "Inner" : "Outer")},
                                {"tool_radius", s->tool_radius},
                                {"step_over", s->step_over},
                                {"step_length", s->step_length},
                                {"target_z", s->target_z},
                                {"safe_z", s->safe_z},
                                {"wall_margin", s->wall_margin},
                                {"stock_to_leave", s->stock_to_leave},
                                {"tolerance", s->tolerance, false},
                                {"engagement_area_threshold", s->engagement_area_threshold, false},
                                {"engagement_angle_threshold", s->engagement_angle_threshold, false},
                                {"feed_reduction_factor", s->feed_reduction_factor, false},
                                {"has_start_pos", s->start_pos.has_value(), false}};
    if (s->start_pos) f.push_back({"start_pos", *s->start_pos, false});
    return f;
  }
  // An unknown kind yields no parameters, so two different specs of such a kind look alike to a
  // caller. A new spec kind needs a branch above.
  return {};
}

}  // namespace tolvik::cnc::plan
