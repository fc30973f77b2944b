// tolvik.image.grayscale: auto-levels and level stretching.
#include "image/grayscale.hpp"

#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;

// Binds the two halves of a level stretch: one call derives a black and a white point from the
// pixel codes, the other maps an image between two such points. The pair returned by the first can
// be passed to the second, provided black is below white. Neither keeps state between calls, and
// the codes are handled as a flat run.
void register_image_grayscale(Module& image) {
  Module m = new_module("grayscale");
  def(
      m, "compute_auto_levels",
      [](nb::handle gray_image, nb::handle clip_percent) {
        const auto clip = static_cast<float>(arg("clip_percent", to_float, clip_percent));
        const ib::Input<std::uint8_t> codes = ib::u8_input(ib::asarray(gray_image));
        const auto [black, white] = image::grayscale::compute_auto_levels(codes, clip);
        return nb::make_tuple(int(black), int(white));
      },
      nb::arg("gray_image").none(), nb::arg("clip_percent").none() = 1.0,
      nb::sig("def compute_auto_levels(gray_image, clip_percent=1.0)"));
  def(
      m, "normalize_grayscale",
      [](nb::handle gray_image, nb::handle black_point, nb::handle white_point) {
        const auto black = arg("black_point", ib::to_int<std::uint8_t>, black_point);
        const auto white = arg("white_point", ib::to_int<std::uint8_t>, white_point);
        // Equal points are refused as well, since they leave no range to stretch: 100 and 100
        // fails, 100 and 101 passes.
        if (black >= white) ib::raise_value_error("black_point must be less than white_point");
        // Kept in a variable because the flat output takes its shape from this array at the end,
        // whatever its number of dimensions.
        nb::object a = ib::asarray(gray_image);
        const ib::Input<std::uint8_t> codes = ib::u8_input(a);
        const ib::Output<std::uint8_t> out(codes.size());
        image::grayscale::normalize_grayscale(codes, black, white, out);
        return out.shaped(a.attr("shape"));
      },
      nb::arg("gray_image").none(), nb::arg("black_point").none() = 0, nb::arg("white_point").none() = 255,
      nb::sig("def normalize_grayscale(gray_image, black_point=0, white_point=255)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.grayscale", m);
}

}  // namespace tolvik::py
