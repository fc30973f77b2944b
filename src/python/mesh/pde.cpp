// tolvik.mesh.pde: the spiral traced along a field.
#include <nanobind/nanobind.h>

#include <optional>

#include "mesh/pde.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/mesh/convert.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Binds the spiral tracer. Mesh, field, step-over and an optional start point are converted in
// that order before any tracing starts, and the trace then runs under run_interruptible with a
// poll for signals. The core returns either a list of 3D points or an error string.
void register_mesh_pde(Module& parent) {
  Module m = new_module("pde", "PDE-based spiral toolpath tracing on triangle meshes.");
  def(
      m, "trace_spiral",
      [](nb::handle mesh, nb::handle u_field, nb::handle step_over, nb::handle start_point) {
        const mesh::TriangleMesh& in = arg("mesh", mesh_bind::to_triangle_mesh, mesh);
        const std::vector<double> u = arg("u_field", to_float_seq, u_field);
        const double so = arg("step_over", to_float, step_over);
        // Stays empty when start_point is None, which leaves the start to the core.
        std::optional<geo::Point> start;
        if (mesh_bind::given(start_point)) start = arg("start_point", to_tuple_point2d, start_point);
        Interrupt interrupt;
        auto result = run_interruptible(interrupt, [&] {
          return mesh::trace_spiral(in, u, so, start, [&interrupt] { return interrupt.check_signals(); });
        });
        // A failed trace is raised as RuntimeError, whereas the gradient binding raises ValueError
        // for its error string.
        if (auto* err = std::get_if<std::string>(&result)) mesh_bind::raise_message(PyExc_RuntimeError, *err);
        return to_py(std::get<std::vector<geo::Point3>>(result));
      },
      nb::arg("mesh").none(), nb::arg("u_field").none(), nb::arg("step_over").none(),
      nb::arg("start_point").none() = nb::none(),
      nb::sig("def trace_spiral(mesh, u_field, step_over, start_point=None)"));
  add_submodule(parent, m);
  enter_sys_modules("tolvik.mesh.pde", m);
}

}  // namespace tolvik::py
