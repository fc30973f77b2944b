// tolvik.geo.algo.cylindrical: flat rotary geometry wrapped onto its cylinder.
#include "geo/algo/cylindrical.hpp"

#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <optional>
#include <vector>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/bind/numpy.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

namespace cyl = geo::algo::cylindrical;
using namespace nb::literals;

// numpy.asarray(obj).flatten() as 32-bit floats: a float array is cast in
// one step, anything else element by element through its tolist() values.
std::vector<float> to_f32_list(nb::handle obj) {
  nb::module_ np = nb::module_::import_("numpy");
  nb::object arr = np.attr("asarray")(obj);
  // The dtype is compared by its name, so float16, integer, boolean and object arrays take the
  // tolist() path further down.
  const std::string kind = nb::cast<std::string>(nb::str(arr.attr("dtype").attr("name")));
  std::vector<float> out;
  if (kind == "float32" || kind == "float64") {
    // The cast to float32 and the C-contiguous layout together let the bytes be copied as plain
    // floats; a strided or float64 array could not be copied that way.
    nb::object flat = np.attr("ascontiguousarray")(arr.attr("ravel")(), "dtype"_a = np.attr("float32"));
    Py_buffer buf{};
    // A failed buffer request leaves a Python exception set, and nb::python_error carries that one
    // on to the caller.
    if (PyObject_GetBuffer(flat.ptr(), &buf, PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
    // buf.len counts bytes, not elements: 24 bytes make 6 floats.
    out.resize(static_cast<std::size_t>(buf.len) / sizeof(float));
    // The data pointer of an empty vector may be null, which memcpy does not allow even for a
    // length of zero.
    if (!out.empty()) std::memcpy(out.data(), buf.buf, out.size() * sizeof(float));
    PyBuffer_Release(&buf);
    return out;
  }
  nb::object items = arr.attr("flatten")().attr("tolist")();
  iterate_items(items, [&](nb::handle v) { out.push_back(static_cast<float>(to_float(v))); });
  return out;
}

// A flat list as an (n / cols, cols) array, or one-dimensional for cols 0.
template <class T>
nb::object array_of(std::vector<T>&& v, std::size_t cols) {
  // The length is taken before v is moved from, as the shape still needs it afterwards.
  const std::size_t n = v.size();
  if (cols == 0) return adopt_array(std::move(v), {n});
  // Integer division gives the rows: 12 floats with cols 3 become shape (4, 3). The length has to
  // be a multiple of cols for the shape to cover the data.
  return adopt_array(std::move(v), {n / cols, cols});
}

nb::tuple transform_to_cylinder(nb::handle verts, nb::handle diameter, nb::handle colors, nb::handle degrees_input,
                                nb::handle radial_offset) {
  const std::vector<float> v = to_f32_list(verts);
  const double d = arg("diameter", to_float, diameter);
  std::optional<std::vector<float>> c;
  if (!colors.is_none()) c = to_f32_list(colors);
  const bool degrees = arg("degrees_input", to_strict_bool, degrees_input);
  const double offset = arg("radial_offset", to_float, radial_offset);
  // The span only views the floats that c owns, so c has to live until the transform returns. With
  // colors=None it stays unset, which differs from a set span of length zero.
  std::optional<std::span<const float>> cs;
  if (c) cs = std::span<const float>(*c);
  cyl::CylinderResult r = cyl::transform_to_cylinder(v, d, cs, degrees, offset);
  // Colours come back as rows of four values, or as None when the result holds none.
  nb::object colours = r.colours ? array_of(std::move(*r.colours), 4) : nb::none();
  return nb::make_tuple(array_of(std::move(r.vertices), 3), colours, array_of(std::move(r.cum_subs), 0));
}

}  // namespace

void register_geo_algo_cylindrical(Module& algo) {
  Module m = new_module("cylindrical", "Cylindrical coordinate transformation utilities.");
  // The nb::arg defaults take effect, while the nb::sig text is only shown, so a changed default
  // has to be edited in both.
  def(m, "transform_to_cylinder", &transform_to_cylinder, nb::arg("verts").none(), nb::arg("diameter").none(),
      nb::arg("colors").none() = nb::none(), nb::arg("degrees_input").none() = false,
      nb::arg("radial_offset").none() = 0.0,
      nb::sig("def transform_to_cylinder(verts, diameter, colors=None, degrees_input=False, radial_offset=0.0)"),
      "Wrap flat rotary line geometry onto a cylinder.\n\n"
      "The input has angular values on axis 1 (Y) and linear position on axis 0 (X); the output\n"
      "maps to X = linear position along the cylinder, Y = r * sin(theta), Z = r * cos(theta).\n"
      "Line segments are subdivided to follow the cylinder surface instead of cutting through\n"
      "the interior.");
  add_submodule(algo, m);
  enter_sys_modules("tolvik.geo.algo.cylindrical", m);
}

}  // namespace tolvik::py
