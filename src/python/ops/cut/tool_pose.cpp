/*
 * Exposes the C++ tool pose to Python as a read-only value built from a position and a heading,
 * and turns poses made in C++ into Python objects. The binding has to run before new_tool_pose is
 * first used, because the cast there looks up the registered class.
 */
#include "python/ops/cut/tool_pose.hpp"

#include <nanobind/stl/string.h>

#include <cstdio>
#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"

namespace tolvik::py {

void bind_tool_pose(nb::module_& search) {
  // nb::type gives an invalid handle for an unbound type, so a repeated call leaves here instead
  // of registering the class twice.
  if (nb::type<ops::ToolPose>().is_valid()) return;
  nb::class_<ops::ToolPose>(search, "ToolPose")
      .def(
          "__init__",
          [](ops::ToolPose* self, nb::handle pos, nb::handle heading) {
            auto p = arg("pos", to_exact_tuple<3>, pos);
            double h = arg("heading", to_float, heading);
            // nanobind hands over raw storage, so the pose is constructed in place, and only once
            // both arguments have converted.
            new (self) ops::ToolPose{{p[0], p[1], p[2]}, h};
          },
          nb::arg("pos"), nb::arg("heading"), nb::sig("def __init__(self, pos, heading)"))
      .def_prop_ro("pos", [](const ops::ToolPose& t) { return to_py(t.pos); })
      .def_ro("heading", &ops::ToolPose::heading)
      .def("__repr__", [](const ops::ToolPose& t) {
        // snprintf cuts the text at the buffer's end and still terminates it, so very large
        // coordinates shorten the result.
        char buf[160];
        std::snprintf(buf, sizeof buf, "ToolPose(pos=(%.3f,%.3f,%.3f), heading=%.3f)", t.pos.x, t.pos.y, t.pos.z,
                      t.heading);
        return std::string(buf);
      });
  nb::type<ops::ToolPose>().attr("__module__") = "tolvik.ops.cut.search";
}

// The copy policy gives the Python object its own pose, so the argument may go out of scope
// afterwards.
nb::object new_tool_pose(const ops::ToolPose& pose) { return nb::cast(pose, nb::rv_policy::copy); }

}  // namespace tolvik::py
