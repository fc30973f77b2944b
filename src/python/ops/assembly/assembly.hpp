#pragma once
// The assembler dispatch and the assembly result, for the bindings of the
// assemblers and of the pipeline.
#include <nanobind/nanobind.h>

#include <memory>
#include <string>

#include "ops/assembly/mod.hpp"
#include "ops/assembly/result.hpp"

namespace tolvik::py {

namespace nb = nanobind;

// Turns one spec class's instance into its core assembler.
using AssemblerConversion = std::unique_ptr<ops::assembly::Assembler> (*)(nb::handle spec);
// Adds the conversion for instances of `spec_type` to the dispatch; each spec
// class's binding calls it once when it registers the class.
void register_assembler_conversion(nb::handle spec_type, AssemblerConversion convert);

// A new core assembler for a spec object, or TypeError
// "Unknown assembler spec type: {qualified type name}".
std::unique_ptr<ops::assembly::Assembler> into_core(nb::handle spec);
// The `__qualname__` of an object's type; empty when it cannot be read.
std::string spec_type_name(nb::handle obj);

nb::object new_assembly_result(ops::assembly::AssemblyResult result);
nb::dict progress_event_to_py(ops::assembly::ProgressEvent event);

// The contents of the raster and material_test_grid children.
void fill_ops_assembly_raster(nb::module_ m);
void fill_ops_assembly_material_test_grid(nb::module_ m);

// Adds AssemblyResult to the package (between ramp and slot).
void register_ops_assembly_result(nb::module_& assembly);

}  // namespace tolvik::py
