#pragma once
// tolvik.ops.convert: the parameter classes of the preview encoders
// (VertexSpec, SceneSpec, LayerConfig, TextureSpec, ViewSpec).
#include <nanobind/nanobind.h>

#include <memory>

#include "ops/convert/encoder.hpp"
#include "ops/convert/scene.hpp"
#include "ops/convert/view.hpp"

namespace tolvik::py::convert {

namespace nb = nanobind;

void bind_vertex_spec(nb::module_& m);
void bind_scene_spec(nb::module_& m);  // SceneSpec, then LayerConfig
void bind_texture_spec(nb::module_& m);
void bind_view_spec(nb::module_& m);

// The core encoder of a preview spec object, or null when it is none of them.
std::shared_ptr<const ops::convert::Encoder> preview_encoder_into_core(nb::handle spec);
// The ViewSpec of an argument, or the binding layer's TypeError naming `name`.
const ops::convert::ViewSpec& view_spec_arg(const char* name, nb::handle h);
// A sequence of sequences of numbers as a 4x4 matrix: extra rows and columns
// ignored, missing ones 0. Not a sequence raises TypeError.
ops::convert::Matrix4f to_matrix4f(nb::handle obj);

}  // namespace tolvik::py::convert
