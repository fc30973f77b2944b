// tolvik.image.srgb: sRGB codes <-> linear light.
#include "image/srgb.hpp"

#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;

// Exposes the two sRGB conversions to Python. Each binding turns its argument into an array, views
// it as a typed run of elements, lets the core fill an output of the same element count, and
// returns that output under the shape of the input array.
void register_image_srgb(Module& image) {
  Module m = new_module("srgb");
  def(
      m, "srgb_to_linear",
      [](nb::handle array) {
        nb::object a = ib::asarray(array);
        const ib::Input<std::uint8_t> codes = ib::u8_input(a);
        const ib::Output<float> out(codes.size());
        image::srgb::srgb_to_linear(codes, out);
        return out.shaped(a.attr("shape"));
      },
      nb::arg("array").none(), nb::sig("def srgb_to_linear(array)"));
  def(
      m, "linear_to_srgb",
      [](nb::handle array, nb::handle dither) {
        // Converted before the array, so a bad dither argument is reported first.
        const bool d = arg("dither", ib::to_bool, dither);
        nb::object a = ib::asarray(array);
        const ib::Input<float> values = ib::f32_input(a);
        const ib::Output<std::uint8_t> out(values.size());
        if (d) {
          // The generator is made without a seed on each call, so two dithered runs on the same
          // input can differ. The noise has one value per element, drawn from [-0.5, 0.5).
          nb::object rng = nb::module_::import_("numpy.random").attr("default_rng")();
          const ib::Input<float> noise = ib::f32_input(rng.attr("uniform")(-0.5, 0.5, values.size()));
          image::srgb::linear_to_srgb_dithered(values, out, noise);
        } else {
          image::srgb::linear_to_srgb(values, out);
        }
        return out.shaped(a.attr("shape"));
      },
      nb::arg("array").none(), nb::arg("dither").none() = false, nb::sig("def linear_to_srgb(array, dither=False)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.srgb", m);
}

}  // namespace tolvik::py
