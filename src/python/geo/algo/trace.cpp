// tolvik.geo.algo.trace: boundary loops of the regions of a boolean image.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geo/algo/contour_trace.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

struct Image {
  std::vector<std::uint8_t> pixels;
  std::size_t width = 0, height = 0;
};

// numpy's own conversions, so any array-like (and any dtype numpy can cast to
// uint8) is accepted the way numpy would take it.
Image read_image(nb::handle obj) {
  nb::module_ np = nb::module_::import_("numpy");
  nb::object arr = np.attr("asarray")(obj);
  nb::tuple shape = nb::borrow<nb::tuple>(arr.attr("shape"));
  if (shape.size() != 2) {
    PyErr_SetString(PyExc_ValueError,
                    ("expected tuple of length 2, but got tuple of length " + std::to_string(shape.size())).c_str());
    throw nb::python_error();
  }
  Image img;
  img.height = nb::cast<std::size_t>(shape[0]);
  img.width = nb::cast<std::size_t>(shape[1]);
  nb::object contiguous = np.attr("ascontiguousarray")(arr, "uint8");
  Py_buffer view;
  if (PyObject_GetBuffer(contiguous.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
  const std::size_t n = img.width * img.height;
  img.pixels.resize(n);
  if (n > 0) std::memcpy(img.pixels.data(), view.buf, n);
  PyBuffer_Release(&view);
  return img;
}

}  // namespace

void register_geo_algo_trace(Module& algo) {
  Module m = new_module("trace",
                        "Contour extraction from binary images.\n\n"
                        "Provides boundary tracing of foreground regions in a boolean image,\n"
                        "returning ordered point loops around each component in pixel\n"
                        "coordinates (y increases downward).");

  def(
      m, "find_external_contours",
      [](nb::handle boolean_image) {
        const Image img = read_image(boolean_image);
        return to_py(geo::algo::trace::find_external_contours(img.pixels, img.width, img.height));
      },
      nb::arg("boolean_image").none(), nb::sig("def find_external_contours(boolean_image)"),
      "Trace the outer boundary of each foreground region.\n\n"
      "Pixels with value 0 are background, non-zero values foreground. Each\n"
      "contour is an ordered loop of (x, y) points in pixel coordinates;\n"
      "contours with fewer than 3 points are dropped.\n\n"
      ":param boolean_image: 2D boolean array.\n"
      ":returns: List of contours, each a list of (x, y) points.\n"
      ":complexity: O(w*h) time, O(w*h) space where w*h is the image size");

  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.trace", m);
}

}  // namespace tolvik::py
