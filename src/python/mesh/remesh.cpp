// tolvik.mesh.remesh: one refinement pass.
#include <nanobind/nanobind.h>

#include <stdexcept>

#include "mesh/remesh.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/mesh/convert.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Binds one refinement pass over a triangle mesh. The input mesh is borrowed as const and the
// refined mesh is returned by value as a separate object. The outer ring is read as a list of
// points, and the edge length limit falls back to 1.0 when it is None.
void register_mesh_remesh(Module& parent) {
  Module m = new_module("remesh", "Uniform mesh refinement.");
  def(
      m, "remesh",
      [](nb::handle mesh, nb::handle outer, nb::handle max_edge_len) {
        const mesh::TriangleMesh& in = arg("mesh", mesh_bind::to_triangle_mesh, mesh);
        const geo::Polygon o = arg("outer", to_tuple_point2d_seq, outer);
        const double len = mesh_bind::given(max_edge_len) ? arg("max_edge_len", to_float, max_edge_len) : 1.0;
        // The pass holds the interpreter lock, so it checks for Ctrl-C itself.
        Interrupt interrupt;
        return run_interruptible(interrupt, [&] {
          try {
            return mesh::remesh(in, o, len, [&interrupt] { return interrupt.check_signals(); });
          } catch (const std::runtime_error& e) {
            // Gives a core std::runtime_error the matching Python type. raise_message does not
            // return, so the lambda needs no value on this path.
            mesh_bind::raise_message(PyExc_RuntimeError, e.what());
          }
        });
      },
      nb::arg("mesh").none(), nb::arg("outer").none(), nb::arg("max_edge_len").none() = nb::none(),
      nb::sig("def remesh(mesh, outer, max_edge_len=1.0)"));
  add_submodule(parent, m);
  enter_sys_modules("tolvik.mesh.remesh", m);
}

}  // namespace tolvik::py
