// tolvik.geo.algo.trace: boundary loops of the regions of a boolean image.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "geo/algo/contour_trace.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

void register_geo_algo_trace(Module& algo) {
  Module m = new_module("trace",
                        "Contour extraction from binary images.\n\n"
                        "Provides boundary tracing of foreground regions in a boolean image,\n"
                        "returning ordered point loops around each component in pixel\n"
                        "coordinates (y increases downward).");

  def(
      m, "find_external_contours",
      [](nb::handle boolean_image) {
        const U8Image img = read_u8_image(boolean_image);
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
