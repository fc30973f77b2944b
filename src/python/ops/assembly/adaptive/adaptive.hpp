#pragma once
// The content of tolvik.ops.assembly.adaptive made by this binding: the tool
// resume and routing submodules, AdaptiveClearingSpec and
// target_area_per_distance.
#include <nanobind/nanobind.h>

#include "ops/assembly/adaptive/clearing_params.hpp"

namespace tolvik::py {

// Fills the module the assembly package created.
void fill_ops_assembly_adaptive(nanobind::module_& adaptive);

// The resume and routing child modules.
void register_adaptive_resume(nanobind::module_& adaptive);
void register_adaptive_routing(nanobind::module_& adaptive);

// The core record of an AdaptiveClearingSpec object; TypeError
// "argument '<name>': ..." for any other object.
ops::assembly::adaptive::AdaptiveClearingSpec adaptive_spec_into_core(const char* name, nanobind::handle spec);

}  // namespace tolvik::py
