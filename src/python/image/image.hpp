#pragma once
// The children of tolvik.image, each registered with the package as parent.
#include "python/registry.hpp"

namespace tolvik::py {

void register_image_composite(Module& image);
void register_image_convert(Module& image);
void register_image_srgb(Module& image);
void register_image_grayscale(Module& image);
void register_image_dither(Module& image);
void register_image_pbr(Module& image);
void register_image_preprocess(Module& image);
void register_image_render(Module& image);
void register_image_scan(Module& image);
void register_image_transparency(Module& image);

}  // namespace tolvik::py
