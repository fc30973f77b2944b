// tolvik.image.convert: host BGRA buffers to grayscale and binary images.
#include "image/convert.hpp"

#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;
namespace core_convert = image::convert;

namespace {

// Binds three conversions of a pixel buffer with a row stride and gathers them in one Python
// submodule. Each call first turns its loose Python arguments into plain sizes, then reads the
// buffer as bytes and passes both to the core routine. Two of the calls check the buffer against
// the sizes and return new arrays, while the third edits a copy and writes it back to the source
// array. The submodule is filled first, then attached to the package and entered in sys.modules.
struct Dims {
  std::size_t width, height, stride;
};

Dims dims(nb::handle width, nb::handle height, nb::handle stride) {
  // Braces evaluate from left to right, so when several sizes are bad the error concerns width
  // first, then height, then stride.
  return {arg("width", ib::to_size, width), arg("height", ib::to_size, height), arg("stride", ib::to_size, stride)};
}

}  // namespace

void register_image_convert(Module& image) {
  Module m = new_module("convert");
  def(
      m, "rgba_to_grayscale",
      [](nb::handle rgba, nb::handle width, nb::handle height, nb::handle stride) {
        const Dims d = dims(width, height, stride);
        const ib::Input<std::uint8_t> px = ib::u8_input(ib::asarray(rgba));
        // The check must stay ahead of the allocations below, which trust width * height.
        core_convert::require_pixel_buffer(px.size(), d.width, d.height, d.stride);
        const ib::Output<std::uint8_t> gray(d.width * d.height);
        const ib::Output<float> alpha(d.width * d.height);
        core_convert::rgba_to_grayscale(px, d.width, d.height, d.stride, gray, alpha);
        // Shapes put rows first: width 4 and height 3 give 12 elements shaped (3, 4). Both outputs
        // share this one shape object.
        nb::object shape = nb::make_tuple(d.height, d.width);
        return nb::make_tuple(gray.shaped(shape), alpha.shaped(shape));
      },
      nb::arg("rgba").none(), nb::arg("width").none(), nb::arg("height").none(), nb::arg("stride").none(),
      nb::sig("def rgba_to_grayscale(rgba, width, height, stride)"));
  def(
      m, "rgba_to_binary",
      [](nb::handle rgba, nb::handle width, nb::handle height, nb::handle stride, nb::handle threshold,
         nb::handle invert) {
        const Dims d = dims(width, height, stride);
        // The target type is an unsigned byte, so the threshold is a pixel code from 0 to 255 and
        // not a fraction.
        const auto t = arg("threshold", ib::to_int<std::uint8_t>, threshold);
        const bool inv = arg("invert", ib::to_bool, invert);
        const ib::Input<std::uint8_t> px = ib::u8_input(ib::asarray(rgba));
        core_convert::require_pixel_buffer(px.size(), d.width, d.height, d.stride);
        const ib::Output<std::uint8_t> out(d.width * d.height);
        core_convert::rgba_to_binary(px, d.width, d.height, d.stride, t, inv, out);
        return out.image(d.height, d.width);
      },
      nb::arg("rgba").none(), nb::arg("width").none(), nb::arg("height").none(), nb::arg("stride").none(),
      nb::arg("threshold").none() = 128, nb::arg("invert").none() = false,
      nb::sig("def rgba_to_binary(rgba, width, height, stride, threshold=128, invert=False)"));
  def(
      m, "rgba_to_grayscale_inplace",
      [](nb::handle rgba, nb::handle width, nb::handle height, nb::handle stride) {
        const Dims d = dims(width, height, stride);
        // The array is held in a variable because copy_back needs the same object the elements
        // were read from.
        nb::object a = ib::asarray(rgba);
        // The core works on this separate vector, so an exception from it leaves the array as it
        // was.
        std::vector<std::uint8_t> px = ib::u8_elements(a);
        core_convert::rgba_to_grayscale_inplace(px, d.width, d.height, d.stride);
        ib::copy_back(a, std::move(px));
      },
      nb::arg("rgba").none(), nb::arg("width").none(), nb::arg("height").none(), nb::arg("stride").none(),
      nb::sig("def rgba_to_grayscale_inplace(rgba, width, height, stride)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.convert", m);
}

}  // namespace tolvik::py
