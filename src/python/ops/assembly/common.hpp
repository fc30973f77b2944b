#pragma once
// Argument reading shared by the bindings of the assemblers: the Part, its
// default face, and the plain floats, texts and flags of the spec fields.
#include <nanobind/nanobind.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "ops/assembly/result.hpp"
#include "ops/part/part.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"

namespace tolvik::py::assembly_args {

namespace nb = nanobind;

// The face with the empty id; ValueError "no default face" when it is missing.
const ops::part::part::FaceState& default_face(const ops::part::part::Part& part);

// A float (ints accepted), a str and a bool only; TypeError naming the argument.
double float_arg(const char* name, nb::handle obj);
std::string str_arg(const char* name, nb::handle obj);
bool bool_arg(const char* name, nb::handle obj);
// A str of a choice: any text is kept and takes the `fallback` meaning when it
// is none of `allowed` (ASCII case-insensitive unless `exact`), but a misspelt
// choice would otherwise cut another way without a word, so it is warned of.
std::string choice_arg(const char* name, nb::handle obj, std::initializer_list<const char*> allowed,
                       const char* fallback, bool exact = false);
// The choices of a cut side and of a cut order, with their fallbacks.
std::string cut_side_arg(nb::handle obj);
std::string cut_order_arg(nb::handle obj);

// A result of these Ops alone: zero poses, no attributes, no trace events.
nb::object ops_result(ops::container::Ops ops);

}  // namespace tolvik::py::assembly_args

namespace tolvik::py {

namespace nb = nanobind;

// Fill the modules contour, frame and shrinkwrap of the package
// tolvik.ops.assembly (created empty by the package's registration).
void fill_ops_assembly_contour(nb::module_& assembly);
void fill_ops_assembly_frame(nb::module_& assembly);
void fill_ops_assembly_shrinkwrap(nb::module_& assembly);
inline void fill_ops_assembly_outlines(nb::module_& assembly) {
  fill_ops_assembly_contour(assembly);
  fill_ops_assembly_frame(assembly);
  fill_ops_assembly_shrinkwrap(assembly);
}

}  // namespace tolvik::py

namespace tolvik::py::assembly_args {

// The child module `leaf` of the package, already in sys.modules.
nb::module_ child_module(nb::module_& assembly, const char* leaf);

// Completes a spec class: `==` and `!=` between two instances (its
// operator==, anything else NotImplemented), its `__module__`, its entry in
// the module's `__all__`, and its row of the assembler dispatch (a copy).
template <class Spec>
void finish_spec_class(nb::module_& m, nb::class_<Spec>& cls, const char* name, const char* dotted_module) {
  cls.def(
      "__eq__",
      [](const Spec& a, nb::handle b) -> nb::object {
        if (!nb::isinstance<Spec>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        return nb::bool_(a == ready_cast<const Spec>(b));
      },
      nb::is_operator());
  cls.def(
      "__ne__",
      [](const Spec& a, nb::handle b) -> nb::object {
        if (!nb::isinstance<Spec>(b) || !nb::inst_ready(b)) return nb::borrow(Py_NotImplemented);
        return nb::bool_(!(a == ready_cast<const Spec>(b)));
      },
      nb::is_operator());
  cls.attr("__module__") = dotted_module;
  added_class(m, name);
  register_assembler_conversion(cls, [](nb::handle spec) -> std::unique_ptr<ops::assembly::Assembler> {
    return std::make_unique<Spec>(ready_cast<const Spec>(spec));
  });
}

}  // namespace tolvik::py::assembly_args
