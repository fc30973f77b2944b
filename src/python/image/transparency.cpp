// tolvik.image.transparency: alpha knock-out of BGRA buffers.
#include "image/transparency.hpp"

#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;
namespace core_transparency = image::transparency;

// Binds two in-place edits of a BGRA pixel buffer. Both convert the sizes and colour values first,
// copy the array's bytes into a vector, let the core change that copy, and write it back as the
// last step. They return None, so the outcome is in the array and not in a return value.
void register_image_transparency(Module& image) {
  Module m = new_module("transparency");
  def(
      m, "make_transparent_by_brightness",
      [](nb::handle rgba, nb::handle width, nb::handle height, nb::handle stride, nb::handle threshold) {
        // Declarators are initialised left to right, so a call with several bad sizes fails on
        // width first, then height, then stride.
        const std::size_t w = arg("width", ib::to_size, width), h = arg("height", ib::to_size, height),
                          s = arg("stride", ib::to_size, stride);
        const auto t = arg("threshold", ib::to_int<std::uint8_t>, threshold);
        nb::object a = ib::asarray(rgba);
        std::vector<std::uint8_t> px = ib::u8_elements(a);
        core_transparency::make_transparent_by_brightness(px, w, h, s, t);
        // Reached only when the core call did not throw, so a failure there leaves the array as it
        // was.
        ib::copy_back(a, std::move(px));
      },
      nb::arg("rgba").none(), nb::arg("width").none(), nb::arg("height").none(), nb::arg("stride").none(),
      nb::arg("threshold").none() = 250,
      nb::sig("def make_transparent_by_brightness(rgba, width, height, stride, threshold=250)"));
  def(
      m, "make_transparent_except_color",
      [](nb::handle rgba, nb::handle width, nb::handle height, nb::handle stride, nb::handle target_r,
         nb::handle target_g, nb::handle target_b) {
        const std::size_t w = arg("width", ib::to_size, width), h = arg("height", ib::to_size, height),
                          s = arg("stride", ib::to_size, stride);
        // The arguments come in red, green, blue order while the pixels are stored as BGRA. Keep
        // r, g, b in this order when passing them on.
        const auto r = arg("target_r", ib::to_int<std::uint8_t>, target_r);
        const auto g = arg("target_g", ib::to_int<std::uint8_t>, target_g);
        const auto b = arg("target_b", ib::to_int<std::uint8_t>, target_b);
        nb::object a = ib::asarray(rgba);
        std::vector<std::uint8_t> px = ib::u8_elements(a);
        core_transparency::make_transparent_except_color(px, w, h, s, r, g, b);
        ib::copy_back(a, std::move(px));
      },
      nb::arg("rgba").none(), nb::arg("width").none(), nb::arg("height").none(), nb::arg("stride").none(),
      nb::arg("target_r").none(), nb::arg("target_g").none(), nb::arg("target_b").none(),
      nb::sig("def make_transparent_except_color(rgba, width, height, stride, target_r, target_g, target_b)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.transparency", m);
}

}  // namespace tolvik::py
