// tolvik.image.preprocess: binarisation and 8-connected components.
#include "image/preprocess.hpp"

#include <algorithm>
#include <cmath>

#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/image/image.hpp"

namespace tolvik::py {

namespace ib = image_bind;
namespace core_preprocess = image::preprocess;

namespace {

// Binds binarisation, clean-up and component measurement for single-channel images. An image
// argument is read into pixels with a width and height, passed to the core routine, and returned
// as an array of the same height and width or as a plain list of areas. Such a list can be fed
// back in to compute a threshold, and the helper here turns it into unsigned 32-bit values. No
// state is kept between calls.
std::vector<std::uint32_t> to_areas(nb::handle obj) {
  // A str satisfies the sequence protocol, so it has to be ruled out separately or its characters
  // would be taken for items.
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error(not_instance_message(obj, "Sequence"));
  // Working on a list gives a known length and indexed access for sequence types of any kind.
  nb::object list = ib::as_list(obj);
  const Py_ssize_t n = PyList_Size(list.ptr());
  std::vector<std::uint32_t> out(static_cast<std::size_t>(n));
  // PyList_GetItem returns a borrowed reference, so nothing is released here; the list object
  // keeps the items alive during the loop.
  for (Py_ssize_t k = 0; k < n; ++k)
    out[static_cast<std::size_t>(k)] = ib::to_int<std::uint32_t>(PyList_GetItem(list.ptr(), k));
  return out;
}

}  // namespace

void register_image_preprocess(Module& image) {
  Module m = new_module("preprocess");
  def(
      m, "grayscale_to_binary",
      [](nb::handle gray, nb::handle threshold, nb::handle invert, nb::handle auto_threshold) {
        const double t = arg("threshold", to_float, threshold);
        const bool inv = arg("invert", ib::to_bool, invert);
        const bool automatic = arg("auto_threshold", ib::to_bool, auto_threshold);
        // Maps a fraction to a byte code by truncation: 0.5 gives 127.5 and so 127, 1.0 gives 255,
        // and 1.7 is clamped to 255 too. NaN passes through clamp unchanged and its cast to an
        // integer is undefined, hence the separate case that yields 0.
        const auto code = std::isnan(t) ? std::uint8_t(0) : static_cast<std::uint8_t>(std::clamp(t, 0.0, 1.0) * 255.0);
        const ib::Image img = ib::read_image(gray);
        const ib::Output<std::uint8_t> out(img.pixels.size());
        // The code is passed even when automatic is true; the choice between them is left to the
        // core routine.
        core_preprocess::grayscale_to_binary(img.pixels, img.width, img.height, code, inv, automatic, out);
        return out.image(img.height, img.width);
      },
      nb::arg("gray").none(), nb::arg("threshold").none() = 0.5, nb::arg("invert").none() = false,
      nb::arg("auto_threshold").none() = true,
      nb::sig("def grayscale_to_binary(gray, threshold=0.5, invert=False, auto_threshold=True)"));
  def(
      m, "get_component_areas",
      [](nb::handle binary) {
        const ib::Image img = ib::read_image(binary);
        nb::list out;
        for (std::uint32_t a : core_preprocess::get_component_areas(img.pixels, img.width, img.height)) out.append(a);
        return out;
      },
      nb::arg("binary").none(), nb::sig("def get_component_areas(binary)"));
  def(
      m, "filter_components",
      [](nb::handle binary, nb::handle min_area) {
        const std::size_t min = arg("min_area", ib::to_size, min_area);
        const ib::Image img = ib::read_image(binary);
        // The core returns a flat result, so the shape has to be supplied again from the image
        // that was read.
        return ib::u8_image(core_preprocess::filter_components(img.pixels, img.width, img.height, min), img.height, img.width);
      },
      nb::arg("binary").none(), nb::arg("min_area").none(), nb::sig("def filter_components(binary, min_area)"));
  def(
      m, "denoise_binary",
      [](nb::handle binary) {
        const ib::Image img = ib::read_image(binary);
        return ib::u8_image(core_preprocess::denoise_binary(img.pixels, img.width, img.height), img.height, img.width);
      },
      nb::arg("binary").none(), nb::sig("def denoise_binary(binary)"));
  def(
      m, "compute_adaptive_threshold",
      [](nb::handle areas) { return core_preprocess::compute_adaptive_threshold(arg("areas", to_areas, areas)); },
      nb::arg("areas").none(), nb::sig("def compute_adaptive_threshold(areas)"));
  add_submodule(image, m);
  enter_sys_modules("tolvik.image.preprocess", m);
}

}  // namespace tolvik::py
