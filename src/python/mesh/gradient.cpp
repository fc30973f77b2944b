// tolvik.mesh.gradient: per-triangle gradients of a vertex field.
#include <nanobind/nanobind.h>

#include "mesh/gradient.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/mesh/convert.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

// Binds the gradient computation: it borrows the mesh, reads the field into a vector of doubles,
// runs the core and turns the result into a list of (gx, gy) tuples. The core answers with either
// the gradients or an error string, and the string becomes a ValueError.
void register_mesh_gradient(Module& parent) {
  Module m = new_module("gradient", "Gradient field computation on triangle meshes.");
  def(
      m, "compute_gradient_field",
      [](nb::handle mesh, nb::handle u_field) {
        // A reference into the Python object, not a copy; the call's own argument keeps that
        // object alive.
        const mesh::TriangleMesh& in = arg("mesh", mesh_bind::to_triangle_mesh, mesh);
        const std::vector<double> u = arg("u_field", to_float_seq, u_field);
        auto result = mesh::compute_gradient_field(in, u);
        if (auto* err = std::get_if<std::string>(&result)) mesh_bind::raise_message(PyExc_ValueError, *err);
        nb::list out;
        for (const auto& [gx, gy] : std::get<std::vector<mesh::Gradient>>(result)) out.append(nb::make_tuple(gx, gy));
        return out;
      },
      nb::arg("mesh").none(), nb::arg("u_field").none(), nb::sig("def compute_gradient_field(mesh, u_field)"));
  add_submodule(parent, m);
  enter_sys_modules("tolvik.mesh.gradient", m);
}

}  // namespace tolvik::py
