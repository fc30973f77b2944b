// tolvik.geo.algo.trace: boundary loops of the regions of a boolean image.
#include <nanobind/nanobind.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "geo/algo/contour_trace.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace trace = geo::algo::trace;

trace::PixelLoops trace_image(nb::handle obj) {
  const U8View img(obj);
  return trace::trace_pixel_loops(img.pixels(), img.width, img.height);
}

// A large result is hundreds of thousands of (x, y) pairs. Their coordinates
// are whole pixel numbers, so each pair shares one float object per value;
// the pairs can hold no cycle and are untracked at once, and the collector
// stays off while they are made (it would walk the growing lists again and
// again and find nothing).
nb::list to_py(const trace::PixelLoops& loops) {
  struct CollectorOff {
    int was = PyGC_Disable();
    ~CollectorOff() {
      if (was) PyGC_Enable();
    }
  } off;
  std::size_t top = 0;
  for (std::size_t v : loops.xy) top = std::max(top, v);
  std::vector<nb::object> floats(std::min<std::size_t>(top + 1, std::size_t{1} << 20));
  auto coordinate = [&](std::size_t v) -> PyObject* {
    if (v < floats.size()) {
      if (!floats[v].is_valid()) {
        PyObject* f = PyFloat_FromDouble(static_cast<double>(v));
        if (!f) throw nb::python_error();
        floats[v] = nb::steal(f);
      }
      return floats[v].inc_ref().ptr();
    }
    PyObject* f = PyFloat_FromDouble(static_cast<double>(v));
    if (!f) throw nb::python_error();
    return f;
  };
  nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(loops.loops.size())));
  if (!out.is_valid()) throw nb::python_error();
  for (std::size_t k = 0; k < loops.loops.size(); ++k) {
    const auto& l = loops.loops[k];
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(l.count));
    if (!list) throw nb::python_error();
    PyList_SetItem(out.ptr(), static_cast<Py_ssize_t>(k), list);
    for (std::size_t i = 0; i < l.count; ++i) {
      PyObject* t = PyTuple_New(2);
      if (!t) throw nb::python_error();
      PyList_SetItem(list, static_cast<Py_ssize_t>(i), t);
      PyTuple_SetItem(t, 0, coordinate(loops.xy[2 * (l.first + i)]));
      PyTuple_SetItem(t, 1, coordinate(loops.xy[2 * (l.first + i) + 1]));
      PyObject_GC_UnTrack(t);
    }
  }
  return out;
}

}  // namespace

void register_geo_algo_trace(Module& algo) {
  Module m = new_module("trace",
                        "Contour extraction from binary images.\n\n"
                        "Provides boundary tracing of foreground regions in a boolean image,\n"
                        "returning ordered point loops around each component in pixel\n"
                        "coordinates (y increases downward).");

  def(
      m, "find_external_contours", [](nb::handle boolean_image) { return to_py(trace_image(boolean_image)); },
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
