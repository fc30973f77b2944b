#pragma once
// The Python class ToolPose (module tolvik.ops.cut.search).
#include <nanobind/nanobind.h>

#include "ops/cut/tool_pose.hpp"

namespace tolvik::py {

// Binds the class into `search` unless it is already bound.
void bind_tool_pose(nanobind::module_& search);
nanobind::object new_tool_pose(const ops::ToolPose& pose);

}  // namespace tolvik::py
