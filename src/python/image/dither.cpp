// tolvik.image.dither: ordered and error-diffusion dithering, minimum runs.
#include "image/dither.hpp"

#include <string>

#include "lib/error.hpp"
#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;
namespace core_dither = image::dither;

// Binds two ways of dithering a grayscale image to a binary one and a pass that enforces a minimum
// run length. Each call converts its scalar options before it reads the image, so a bad option
// fails before any pixel work. The dithers write into a fresh output of the same pixel count,
// whereas the run-length pass edits the pixels it has just read and returns that same storage.
// Results come back shaped as height by width.
void register_image_dither(Module& image) {
  Module m = new_module("dither");
  def(
      m, "apply_floyd_steinberg_dither",
      [](nb::handle grayscale, nb::handle invert) {
        const bool inv = arg("invert", ib::to_bool, invert);
        const ib::Image img = ib::read_image(grayscale);
        // One output byte per input pixel; the image itself is const here and is not written by
        // the binding.
        const ib::Output<std::uint8_t> out(img.pixels.size());
        core_dither::apply_floyd_steinberg_dither(img.pixels, img.width, img.height, inv, out);
        return out.image(img.height, img.width);
      },
      nb::arg("grayscale").none(), nb::arg("invert").none(),
      nb::sig("def apply_floyd_steinberg_dither(grayscale, invert)"));
  def(
      m, "apply_minimum_run_length",
      [](nb::handle binary, nb::handle min_run_length) {
        const std::size_t min_run = arg("min_run_length", ib::to_size, min_run_length);
        // Not const, unlike the image in the dithers, because its pixels are moved out on the next
        // line.
        ib::Image img = ib::read_image(binary);
        // After this img.pixels must not be read again; width and height are plain values and stay
        // valid for the calls below.
        std::vector<std::uint8_t> px = std::move(img.pixels).take();
        core_dither::apply_minimum_run_length(px, img.width, img.height, min_run);
        return ib::u8_image(std::move(px), img.height, img.width);
      },
      nb::arg("binary").none(), nb::arg("min_run_length").none(),
      nb::sig("def apply_minimum_run_length(binary, min_run_length)"));
  def(
      m, "apply_bayer_dither",
      [](nb::handle grayscale, nb::handle bayer_matrix, nb::handle invert, nb::handle cell_size) {
        const bool inv = arg("invert", ib::to_bool, invert);
        const std::size_t cell = arg("cell_size", ib::to_size, cell_size);
        const ib::Image img = ib::read_image(grayscale);
        nb::object matrix = ib::asarray(bayer_matrix);
        std::size_t n = 0, cols = 0;
        // n becomes the row count and also the side of the threshold square. A (4, 8) matrix gives
        // n = 4 and passes the check below, and its first 16 of 32 elements are used; a (4, 2)
        // matrix holds 8 and is refused.
        ib::shape_pair(matrix, n, cols);
        // Its first n * n elements are the n x n thresholds, row-major: a wider
        // matrix is read as if it had n columns. A narrower one holds too few.
        if (cols < n)
          throw lib::ValueError("bayer_matrix holds fewer than n * n thresholds, got shape (" + std::to_string(n) +
                                ", " + std::to_string(cols) + ")");
        const ib::Input<float> thresholds = ib::f32_input(matrix);
        const ib::Output<std::uint8_t> out(img.pixels.size());
        core_dither::apply_bayer_dither(img.pixels, img.width, img.height, thresholds, n, inv, cell, out);
        return out.image(img.height, img.width);
      },
      nb::arg("grayscale").none(), nb::arg("bayer_matrix").none(), nb::arg("invert").none(),
      nb::arg("cell_size").none() = 1, nb::sig("def apply_bayer_dither(grayscale, bayer_matrix, invert, cell_size=1)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.dither", m);
}

}  // namespace tolvik::py
