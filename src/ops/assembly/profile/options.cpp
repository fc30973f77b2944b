/*
 * Runs one profile from the stored spec and turns the outcome into a result value: poses on
 * success, a message string on cancellation or a caught library error. The face's cleared record
 * is read only after the walk returns, so the reported effect describes the face as the walk left
 * it.
 */
#include "ops/assembly/profile/options.hpp"

#include <variant>

#include "lib/error.hpp"
#include "lib/prof.hpp"
#include "ops/assembly/profile/inner.hpp"
#include "ops/material/effect.hpp"

namespace tolvik::ops::assembly::profile {

const char* profile_name(ProfileKind kind) { return kind == ProfileKind::Outer ? "profile_outer" : "profile_inner"; }

AssembleResult ProfileAssembler::assemble(AssembleCtx& ctx) const {
  const std::string label = name();
  if (ctx.callbacks) ctx.callbacks->report_progress(0.0, label + ": assemble");
  if (ctx.callbacks && ctx.callbacks->is_cancelled()) return std::string(CANCELLED);
  const State state = ctx.state ? *ctx.state : State{};
  // Every walk step polls the stage's cancellation.
  ProfileSpec polled = spec_;
  // A cancel_check already in the spec wins. Capturing ctx by reference holds because polled ends
  // with this call.
  if (!polled.cancel_check && ctx.callbacks) polled.cancel_check = [&ctx] { return ctx.callbacks->is_cancelled(); };
  Poses poses;
  try {
    poses = spec_.kind == ProfileKind::Outer ? profile_outer(*ctx.face, *ctx.tracelet, polled, state)
                                             : profile_inner(*ctx.face, *ctx.tracelet, polled, state);
  } catch (const lib::TolvikError& e) {
    // Returning here skips both the effect and the final progress report.
    return e.message();
  } catch (const lib::ValueError& e) {
    return std::string(e.what());
  }
  geo::Polygons fragments;
  {
    TOLVIK_PROF("tolvik::ops::part::cleared_area::fragments");
    // Copied, so the move below leaves the face's own record intact.
    fragments = ctx.face->cleared.fragments;
  }
  if (!fragments.empty() && ctx.effects)
    ctx.effects->push_back(material::VectorEffect{std::move(fragments), std::nullopt, spec_.target_z});
  if (ctx.callbacks) ctx.callbacks->report_progress(1.0, label + ": done");
  return poses;
}

}  // namespace tolvik::ops::assembly::profile
