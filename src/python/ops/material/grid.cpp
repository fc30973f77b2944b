// tolvik.ops.material.grid: compute_power_uvs.
#include "ops/material/grid.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstring>
#include <memory>
#include <vector>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/compressed_array.hpp"
#include "python/ops/material/material.hpp"

namespace tolvik::py::material {

namespace {

// Makes the power-UV computation callable from Python. The binding converts its arguments under
// their parameter names, copies the vertex array into a flat float vector, calls the core function
// and wraps the returned vector as a NumPy array without copying it again. The size must be a
// tuple of exactly two ints, since a list fails the type test and another length gives ValueError.
// The registration step builds the child module and attaches it to the material package.
std::pair<std::uint64_t, std::uint64_t> to_size(nb::handle obj) {
  if (!PyTuple_Check(obj.ptr())) raise_type_error(not_instance_message(obj, "tuple"));
  const Py_ssize_t n = PyTuple_Size(obj.ptr());
  if (n != 2) {
    PyErr_SetString(PyExc_ValueError,
                    ("expected tuple of length 2, but got tuple of length " + std::to_string(n)).c_str());
    throw nb::python_error();
  }
  return {to_u64(PyTuple_GetItem(obj.ptr(), 0)), to_u64(PyTuple_GetItem(obj.ptr(), 1))};
}

nb::object compute_power_uvs_py(nb::handle positions, nb::handle origin_mm, nb::handle px_per_mm,
                                nb::handle size_px) {
  NumpyElements in(positions, compressed_array::DType::F32, 2);
  if (!in) raise_array_type("positions", compressed_array::DType::F32, 2);
  ops::material::spec::GridSpec grid;
  const auto o = arg("origin_mm", to_exact_tuple<2>, origin_mm);
  const auto p = arg("px_per_mm", to_exact_tuple<2>, px_per_mm);
  grid.size_px = arg("size_px", to_size, size_px);
  grid.origin_mm = {o[0], o[1]};
  grid.px_per_mm = {p[0], p[1]};
  // The shape test follows the conversions, so a bad origin_mm is reported before a wrong column
  // count.
  if (in.dim(1) != 3) {
    PyErr_SetString(PyExc_ValueError, "positions must be an (N, 3) array");
    throw nb::python_error();
  }
  const std::size_t n = in.dim(0);
  std::vector<float> flat(3 * n);
  // With no vertices there is nothing to copy, and the vector's data pointer may be null, which
  // memcpy does not accept.
  if (n) std::memcpy(flat.data(), in.bytes().data(), flat.size() * sizeof(float));
  auto uv = std::make_unique<std::vector<float>>(ops::material::grid::compute_power_uvs(flat, grid));
  float* data = uv->data();
  // The capsule takes ownership before uv lets go. If creating it throws, uv still frees the
  // vector, and after release the capsule's deleter does.
  nb::capsule owner(uv.get(), [](void* v) noexcept { delete static_cast<std::vector<float>*>(v); });
  uv.release();
  // Four vertices give 12 input floats and a flat array of 8, which reshape turns into (4, 2).
  nb::object arr = nb::ndarray<nb::numpy, float, nb::ndim<1>>(data, {2 * n}, owner).cast();
  return arr.attr("reshape")(n, 2);
}

}  // namespace

void register_grid(Module& material) {
  Module m = new_module("grid", "Burn-grid helpers: per-vertex power UVs for a stock mesh.");
  def(m, "compute_power_uvs", &compute_power_uvs_py, nb::arg("positions").none(), nb::arg("origin_mm").none(),
      nb::arg("px_per_mm").none(), nb::arg("size_px").none(),
      nb::sig("def compute_power_uvs(positions, origin_mm, px_per_mm, size_px)"),
      "Map stock mesh vertices onto a burn grid as texture coordinates.\n\n"
      "u = (x - origin_x) * px_per_mm_x / max(width, 1) and\n"
      "v = (y - origin_y) * px_per_mm_y / max(height, 1); z is not used and\n"
      "nothing is clamped. A vertex at the grid's origin corner maps to (0, 0)\n"
      "and one at the far corner to (1, 1). The result is a float32 array of\n"
      "shape (N, 2), index-aligned with positions.");
  add_submodule(material, m);
  enter_sys_modules("tolvik.ops.material.grid", m);
}

}  // namespace tolvik::py::material
