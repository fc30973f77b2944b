/*
 * Wraps the preview conversions as encoders that return an outcome instead of a bare result. Three
 * of them pass their conversion as a callable to a shared frame, which handles cancellation and
 * progress; the view encoder calls its renderer directly and turns an empty result into a failure.
 */
#include "ops/convert/preview_encoders.hpp"

#include "lib/error.hpp"
#include "ops/convert/gcode.hpp"
#include "ops/convert/texture.hpp"

namespace tolvik::ops::convert {

namespace {

// The shared frame of the encoders that poll once and report two steps.
template <class Work>
EncodeOutcome run(const std::string& name, Callbacks& cb, const char* step, Work&& work) {
  // Cancellation is polled before the work starts, so once the conversion runs it goes to its end.
  if (cb.is_cancelled()) return EncodeOutcome::failure(kCancelled);
  cb.report_progress(0.0, name + ": " + step);
  EncodeOutput out = work();
  cb.report_progress(1.0, name + ": done");
  return {std::move(out), {}};
}

}  // namespace

EncodeOutcome VertexEncoder::encode(const container::Ops& ops, Callbacks& cb) const {
  return run(name(), cb, "encode", [&] { return EncodeOutput{to_vertex_arrays(ops)}; });
}

EncodeOutcome TextureEncoder::encode(const container::Ops& ops, Callbacks& cb) const {
  return run(name(), cb, "encode", [&] {
    return EncodeOutput{TextureOutput{
        to_texture(ops, spec_.width_px, spec_.height_px, 0, spec_.px_per_mm, spec_.origin_mm), spec_.width_px,
        spec_.height_px}};
  });
}

EncodeOutcome ViewEncoder::encode(const container::Ops& ops, Callbacks&) const {
  std::optional<RenderResult> r = render_ops(ops, spec_);
  if (!r) return EncodeOutcome::failure("no geometry to render");
  return {EncodeOutput{std::move(*r)}, {}};
}

EncodeOutcome SceneEncoder::encode(const container::Ops& ops, Callbacks& cb) const {
  // A rotary layer that cannot be wrapped fails the encoding with its reason.
  try {
    return run(name(), cb, "compile", [&] { return EncodeOutput{compile_scene_3d(ops, spec_)}; });
  } catch (const lib::ValueError& e) {
    // Only ValueError becomes a failure; progress then stays at 0.0, and other exceptions pass
    // through to the caller.
    return EncodeOutcome::failure(e.what());
  }
}

}  // namespace tolvik::ops::convert
