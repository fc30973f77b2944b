#pragma once
// tolvik.cnc.plan at the binding layer: Plan and PlanStep wrap the core
// records themselves.
#include <nanobind/nanobind.h>

#include <vector>

#include "cnc/plan/plan.hpp"
#include "python/registry.hpp"

namespace tolvik::py::cnc_plan {

namespace nb = nanobind;

// Needs the interpreter lock.
nb::object new_plan(cnc::plan::Plan plan);
nb::list new_steps(std::vector<cnc::plan::PlanStep> steps);
// A Plan argument, read in place; TypeError naming `name` otherwise.
const cnc::plan::Plan& plan_arg(const char* name, nb::handle obj);
// A float argument; TypeError naming `name` otherwise.
double real_arg(const char* name, nb::handle obj);

void register_clearing(Module& plan);
void register_entry(Module& plan);

}  // namespace tolvik::py::cnc_plan
