// tolvik.image: the raster package and the order of its children.
#include "python/image/image.hpp"

#include "python/bind/module.hpp"

namespace tolvik::py {

// Builds the image package by creating its module, letting each child register itself on it, and
// then attaching the finished package to the top module. The children receive the package as their
// parent, so it has to exist before the first of these calls. The public name list is fixed once
// they are all in place.
void register_image(Module& top) {
  Module m = new_module("image",
                        "Image processing functions for CNC engraving applications.\n\n"
                        "This module provides:\n"
                        "- sRGB to linear and linear to sRGB colour-space conversion\n"
                        "- RGBA buffer to grayscale conversion with alpha unpremultiplication\n"
                        "- RGBA buffer to binary image conversion\n"
                        "- Grayscale normalisation with auto-levels\n"
                        "- Dithering of grayscale to binary output (Floyd-Steinberg, Bayer, minimum run length)\n"
                        "- Rasterisation of the scan lines of an Ops into pixel buffers");
  register_image_composite(m);
  register_image_convert(m);
  register_image_srgb(m);
  register_image_grayscale(m);
  register_image_dither(m);
  register_image_pbr(m);
  register_image_preprocess(m);
  register_image_render(m);
  // This one adds a plain function to the package itself, not a submodule, so it has no module of
  // its own to enter in sys.modules.
  register_image_rasterize_scanlines(m);
  register_image_scan(m);
  register_image_transparency(m);
  // Set last: adding the children appends them to __all__ in their own order.
  set_all(m, {"composite", "convert", "dither", "grayscale", "pbr", "preprocess", "rasterize_scanlines", "render",
              "scan", "srgb", "transparency"});
  add_submodule(top, m);
  enter_sys_modules("tolvik.image", m);
}

}  // namespace tolvik::py
