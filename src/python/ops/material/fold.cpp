// tolvik.ops.material.fold: fold_effects.
#include "ops/material/fold.hpp"

#include <nanobind/nanobind.h>

#include <string>
#include <variant>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/material/material.hpp"

namespace tolvik::py::material {

namespace {

// Returns a reference to the C++ object inside the Python instance, not a copy, so that the borrow
// count is raised on the very object whose setters check it.
PyMaterialFoldSpec& to_spec(nb::handle obj) {
  if (!nb::isinstance<PyMaterialFoldSpec>(obj)) raise_type_error(not_instance_message(obj, "MaterialFoldSpec"));
  return ready_cast<PyMaterialFoldSpec>(obj);
}

nb::object fold_effects_py(nb::handle spec_obj) {
  PyMaterialFoldSpec& py_spec = arg("spec", to_spec, spec_obj);
  // The copy is made while the interpreter lock is held, because to_core reads Python effect
  // objects. The fold then works on this copy alone.
  const ops::material::spec::MaterialFoldSpec spec = py_spec.to_core();

  // The spec stays borrowed while the lock is released.
  struct Borrow {
    // The count is a plain int, so it may change only under the interpreter lock. The guard is
    // built before the lock is released and destroyed after it is taken back, also when the fold
    // throws.
    int& n;
    explicit Borrow(int& c) : n(c) { ++n; }
    ~Borrow() { --n; }
  } borrow(py_spec.borrows);
  // Declared outside the block so that the result outlives it and is turned into Python objects
  // with the lock held again.
  std::variant<ops::material::state::MaterialState, std::string> result;
  {
    nb::gil_scoped_release unlocked;
    result = ops::material::fold::fold_effects(spec);
  }
  if (auto* err = std::get_if<std::string>(&result)) {
    PyErr_SetString(PyExc_ValueError, ("invalid fold spec: " + *err).c_str());
    throw nb::python_error();
  }
  return nb::cast(std::move(std::get<ops::material::state::MaterialState>(result)));
}

}  // namespace

void register_fold(Module& material) {
  Module m = new_module("fold", "The fold kernel: aggregate material effects against one stock.");
  def(m, "fold_effects", &fold_effects_py, nb::arg("spec").none(), nb::sig("def fold_effects(spec)"),
      "Fold the spec's entries against its stock into a MaterialState snapshot.\n\n"
      "Classifies through cuts, unions the voids and clips them to the stock,\n"
      "builds the burn surface map, and records provenance and escalation\n"
      "signals. The interpreter lock is released while folding.");
  add_submodule(material, m);
  enter_sys_modules("tolvik.ops.material.fold", m);
}

}  // namespace tolvik::py::material
