#pragma once
// The Python class Ops is created in ops_class.cpp; its conversion methods
// (geometry, dict and numpy forms) are added by bind_ops_conversion_methods.
#include <nanobind/nanobind.h>

#include "ops/container/ops.hpp"

namespace tolvik::py {
void bind_ops_conversion_methods(nanobind::class_<ops::container::Ops>& cls);
// The transform methods (affine edits, splitting, linearisation, reversal,
// multipass, transformer batches) and the text dump.
void bind_ops_transform_methods(nanobind::class_<ops::container::Ops>& cls);
// Ops.to_gcode.
void bind_ops_gcode_method(nanobind::class_<ops::container::Ops>& cls);
// Cropping to regions, gap cuts and holding tabs.
void bind_ops_clip_methods(nanobind::class_<ops::container::Ops>& cls);
// transform_moving and transform_layers (ops_callbacks.cpp).
void bind_ops_callback_methods(nanobind::class_<ops::container::Ops>& cls);
// Travel optimisation and contour post-processing (ops_travel.cpp).
void bind_ops_travel_methods(nanobind::class_<ops::container::Ops>& cls);
// The raster constructors (ops_image.cpp).
void bind_ops_image_methods(nanobind::class_<ops::container::Ops>& cls);
}  // namespace tolvik::py
