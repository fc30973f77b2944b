// tolvik.ops.assembly.AssemblyResult: what the assembly functions return,
// its trace dict and its trace-file export.
#include <nanobind/stl/string.h>

#include <cstdio>
#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/ops/assembly/assembly.hpp"
#include "python/ops/cut/tool_pose.hpp"
#include "python/ops/ops_support.hpp"
#include "python/trace/meta.hpp"

namespace tolvik::py {

namespace core_assembly = ops::assembly;

namespace {

ops::ToolPose pose_arg(const char* name, nb::handle h) {
  auto p = arg(name, to_float_tuple<3>, h);
  return ops::ToolPose{{p[0], p[1], p[2]}, 0.0};
}

nb::dict event_to_py(const core_assembly::TraceEventData& e) {
  nb::dict d;
  const char* kind = trace::event_kind_name(e.kind);
  d["kind"] = kind ? kind : "unknown";
  if (e.move_kind != core_assembly::NO_MOVE_KIND) d["move_kind"] = trace::move_kind_name(e.move_kind);
  if (e.tool) {
    nb::dict t;
    t["pos_x"] = e.tool->pos_x, t["pos_y"] = e.tool->pos_y, t["pos_z"] = e.tool->pos_z;
    t["heading"] = e.tool->heading;
    t["prev_x"] = e.tool->prev_x, t["prev_y"] = e.tool->prev_y, t["prev_z"] = e.tool->prev_z;
    d["tool"] = t;
  }
  if (e.progress) {
    nb::dict p;
    p["step_idx"] = e.progress->step_idx, p["ops_len"] = e.progress->ops_len, p["status"] = e.progress->status;
    d["progress"] = p;
  }
  d["meta"] = meta_to_py_dict(e.meta);
  return d;
}

std::string position(const ops::ToolPose& p) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.3f,%.3f,%.3f)", p.pos.x, p.pos.y, p.pos.z);
  return buf;
}

}  // namespace

nb::object new_assembly_result(core_assembly::AssemblyResult result) { return nb::cast(std::move(result), nb::rv_policy::move); }

nb::dict progress_event_to_py(core_assembly::ProgressEvent event) {
  nb::dict d;
  if (auto* s = std::get_if<core_assembly::StepStart>(&event)) {
    d["kind"] = "step_start", d["step_index"] = s->step_index, d["label"] = s->label;
  } else if (auto* c = std::get_if<core_assembly::OpsChunk>(&event)) {
    d["kind"] = "ops", d["ops_count"] = c->commands.size(), d["ops_total"] = c->ops_total;
  } else {
    d["kind"] = "step_end", d["step_index"] = std::get<core_assembly::StepEnd>(event).step_index;
  }
  return d;
}

void register_ops_assembly_result(nb::module_& m) {
  nb::class_<core_assembly::AssemblyResult>(m, "AssemblyResult",
                                "The universal return type of every assembly-level generator.\n\n"
                                "generate_helix, generate_toroidal_clear, generate_slot and all other\n"
                                "assembly-level motion functions return it: it holds the generated Ops and the\n"
                                "tool pose at the start and at the end of the path.")
      .def(nb::init<>(), nb::sig("def __init__(self)"))
      .def_static(
          "from_ops",
          [](nb::handle ops, nb::handle start, nb::handle end) {
            ops_class::OpsArg o;
            ops_class::take_ops_arg("ops", ops, o);
            core_assembly::AssemblyResult r;
            r.ops = *o.ops;
            r.start = pose_arg("start", start);
            r.end = pose_arg("end", end);
            return r;
          },
          nb::arg("ops").none(), nb::arg("start").none(), nb::arg("end").none(), nb::sig("def from_ops(ops, start, end)"),
          "Construct an AssemblyResult from ops, start, and end poses.")
      .def_prop_ro(
          "ops", [](const core_assembly::AssemblyResult& r) { return r.ops; }, "The generated Ops.")
      .def_prop_ro(
          "start", [](const core_assembly::AssemblyResult& r) { return new_tool_pose(r.start); }, "Tool pose at the start.")
      .def_prop_ro(
          "end", [](const core_assembly::AssemblyResult& r) { return new_tool_pose(r.end); }, "Tool pose at the end.")
      .def_prop_ro(
          "trace",
          [](const core_assembly::AssemblyResult& r) -> nb::object {
            if (!r.attrs && r.events.empty()) return nb::none();
            nb::dict d;
            d["attrs"] = meta_to_py_dict(r.attrs);
            nb::list events;
            for (const auto& e : r.events) events.append(event_to_py(e));
            d["events"] = events;
            return d;
          },
          "The recorded trace: {\"attrs\": dict, \"events\": [dict, ...]}, or None when empty.")
      .def(
          "write_trace",
          [](const core_assembly::AssemblyResult& r, nb::handle path, nb::handle source, nb::handle label) {
            std::string p = str_arg("path", path), s = str_arg("source", source), l = str_arg("label", label);
            std::optional<std::string> err;
            try {
              err = core_assembly::write_trace(r, p, s, l);
            } catch (const trace::TraceIoError& e) {
              err = e.what();
            }
            if (err) {
              PyErr_SetString(PyExc_OSError, err->c_str());
              throw nb::python_error();
            }
          },
          nb::arg("path").none(), nb::arg("source").none(), nb::arg("label").none(), nb::sig("def write_trace(self, path, source, label)"),
          "Write the trace events to a trace file.\n\n"
          "The file holds a root \"workplan\" span with one child assembler span that holds\n"
          "either the recorded events or a minimal init/exit pair.")
      .def("__repr__", [](const core_assembly::AssemblyResult& r) {
        return "AssemblyResult(ops=" + std::to_string(r.ops.size()) + " commands, start=" + position(r.start) +
               ", end=" + position(r.end) + ")";
      });
  nb::type<core_assembly::AssemblyResult>().attr("__module__") = "tolvik.ops.assembly";
}

}  // namespace tolvik::py
