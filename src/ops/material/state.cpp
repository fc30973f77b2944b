/*
 * Gives the fold enums their text names; a value added to either enum would get the second name.
 */
#include "ops/material/state.hpp"

namespace tolvik::ops::material::state {

const char* profile_name(FoldProfile p) noexcept {
  return p == FoldProfile::Prismatic ? "prismatic" : "cylindrical";
}

const char* escalation_name(EscalationKind k) noexcept {
  return k == EscalationKind::TopOpenViolation ? "top_open_violation" : "solid_profile_required";
}

}  // namespace tolvik::ops::material::state
