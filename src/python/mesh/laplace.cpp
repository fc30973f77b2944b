// tolvik.mesh.laplace: the Laplace solve.
#include <nanobind/nanobind.h>

#include "mesh/laplace.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/mesh/convert.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

// Binds the iterative Laplace solver in two forms, one returning the solution and one returning it
// together with a history. Both read their arguments through read_args, run the core under
// run_interruptible with a poll for signals, and copy the resulting vectors into Python lists.
nb::list floats(const std::vector<double>& v) {
  nb::list out;
  for (double x : v) out.append(x);
  return out;
}

// Keeps the defaults for both solvers in one place. The mesh pointer is borrowed from the Python
// argument, so this must not outlive the binding call.
struct SolveArgs {
  const mesh::TriangleMesh* mesh;
  std::size_t max_iter = 1000;
  double tolerance = 1e-8;
};

SolveArgs read_args(nb::handle mesh, nb::handle max_iter, nb::handle tolerance) {
  // This is the address of the mesh inside the Python object, not of a temporary. The other two
  // members start at 1000 and 1e-8 and change only if an argument is given.
  SolveArgs a{&arg("mesh", mesh_bind::to_triangle_mesh, mesh)};
  if (mesh_bind::given(max_iter)) a.max_iter = arg("max_iter", to_unsigned_int, max_iter);
  if (mesh_bind::given(tolerance)) a.tolerance = arg("tolerance", to_float, tolerance);
  return a;
}

}  // namespace

void register_mesh_laplace(Module& parent) {
  Module m = new_module("laplace", "FEM Laplace equation solver on triangle meshes.");
  def(
      m, "solve_laplace",
      [](nb::handle mesh, nb::handle max_iter, nb::handle tolerance) {
        const SolveArgs a = read_args(mesh, max_iter, tolerance);
        // The solve holds the interpreter lock, so it checks for Ctrl-C itself.
        Interrupt interrupt;
        return floats(run_interruptible(interrupt, [&] {
          return mesh::solve_laplace(*a.mesh, a.max_iter, a.tolerance,
                                     [&interrupt] { return interrupt.check_signals(); });
        }));
      },
      nb::arg("mesh").none(), nb::arg("max_iter").none() = nb::none(), nb::arg("tolerance").none() = nb::none(),
      nb::sig("def solve_laplace(mesh, max_iter=1000, tolerance=1e-8)"));
  def(
      m, "solve_laplace_with_history",
      [](nb::handle mesh, nb::handle max_iter, nb::handle tolerance) {
        const SolveArgs a = read_args(mesh, max_iter, tolerance);
        // Declared before the solve because the poll lambda captures it by reference.
        Interrupt interrupt;
        // Both vectors come from a single run and are handed on in the order the core returns
        // them.
        auto [x, h] = run_interruptible(interrupt, [&] {
          return mesh::solve_laplace_with_history(*a.mesh, a.max_iter, a.tolerance,
                                                  [&interrupt] { return interrupt.check_signals(); });
        });
        return nb::make_tuple(floats(x), floats(h));
      },
      nb::arg("mesh").none(), nb::arg("max_iter").none() = nb::none(), nb::arg("tolerance").none() = nb::none(),
      nb::sig("def solve_laplace_with_history(mesh, max_iter=1000, tolerance=1e-8)"));
  add_submodule(parent, m);
  enter_sys_modules("tolvik.mesh.laplace", m);
}

}  // namespace tolvik::py
