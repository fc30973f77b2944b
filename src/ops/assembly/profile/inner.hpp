#pragma once
// Inner and outer profiles: the contours the engine walks, in order.
#include "ops/assembly/profile/engine.hpp"
#include "ops/assembly/profile/options.hpp"

namespace tolvik::ops::assembly::profile {

// The engine's parameters from the spec.
ProfileParams profile_params(const ProfileSpec& spec);

// The pocket wall inset by tool radius and margins, then each accessible
// island grown by the same distance, nearest first. Zero poses and nothing
// written when nothing remains to walk.
Poses profile_inner(part::part::FaceState& face, Tracelet& tracelet, const ProfileSpec& spec, const State& state);
// The face geometry's boundary grown by the same distance; DegenerateGeometry
// without geometry or without an offset.
Poses profile_outer(part::part::FaceState& face, Tracelet& tracelet, const ProfileSpec& spec, const State& state);

}  // namespace tolvik::ops::assembly::profile
