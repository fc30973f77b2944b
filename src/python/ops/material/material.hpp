#pragma once
// Shared pieces of the tolvik.ops.material bindings: the effect classes'
// conversions, the fold spec's binding type and the child registers.
#include <nanobind/nanobind.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geo/matrix.hpp"
#include "geo/types.hpp"
#include "ops/material/effect.hpp"
#include "ops/material/fold_inputs.hpp"
#include "python/registry.hpp"

namespace tolvik::py::material {

namespace nb = nanobind;

// A new VectorEffect, RasterEffect or VolumeEffect holding a copy.
nb::object effect_to_py(const ops::material::MaterialEffect& effect);
// A copy of the held effect; TypeError "effects must be VectorEffect,
// RasterEffect, or VolumeEffect" for any other object.
ops::material::MaterialEffect effect_from_py(nb::handle obj);

// The Python FoldEntry: its effects stay Python objects until a fold.
struct PyFoldEntry {
  std::string source_key;
  geo::Matrix placement;
  std::vector<nb::object> effects;
};

struct PyMaterialFoldSpec {
  std::vector<PyFoldEntry> entries;
  ops::material::spec::FoldStock stock;
  ops::material::spec::GridBudget grid;
  double wavelength_nm = 0.0;
  double max_power_watts = 0.0;
  // Running folds; the setters refuse to change a borrowed spec.
  int borrows = 0;

  // Converts every entry's effects; the first foreign object raises its TypeError.
  ops::material::spec::MaterialFoldSpec to_core() const;
};

// A non-negative int within 64 bits (OverflowError otherwise).
std::uint64_t to_u64(nb::handle obj);
// The items of a sequence other than a str, in order.
std::vector<nb::object> to_objects(nb::handle obj);

// Strict polygon list: a sequence (not a str) of sequences of (x, y) tuples.
geo::Polygons to_polygon_list(nb::handle obj);
void register_spec(Module& material);
void register_state(Module& material);
void register_fold(Module& material);
void register_grid(Module& material);

}  // namespace tolvik::py::material
