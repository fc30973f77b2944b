// tolvik.mesh.build: pocket meshes and prism meshes.
#include <nanobind/nanobind.h>

#include <string>
#include <utility>
#include <variant>

#include "mesh/build.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/interrupt.hpp"
#include "python/bind/module.hpp"
#include "python/mesh/convert.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

using mesh_bind::given;
using mesh_bind::raise_message;

// Binds three mesh builders that share one way of reading a polygon with holes. Each binding reads
// its rings, replaces omitted numbers by defaults and calls the core. The two triangle builders go
// through triangle_mesh, which polls for signals during the build; the prism builder calls the
// core directly. A core failure arrives as a string in a variant, which take turns into a
// ValueError.
struct Rings {
  geo::Polygon outer;
  geo::Polygons holes;
};

// Leaves holes empty when the argument is None, so the core gets an empty list and needs no
// separate case.
Rings read_rings(nb::handle outer, nb::handle holes) {
  Rings r;
  r.outer = arg("outer", to_tuple_point2d_seq, outer);
  if (given(holes)) r.holes = arg("holes", to_tuple_point2d_seq_seq, holes);
  return r;
}

// The string alternative is an error message; otherwise the value is moved out. raise_message does
// not return, so std::get runs only when a T is held. T must not be std::string itself, since
// lookup by type needs distinct alternatives.
template <class T>
T take(std::variant<T, std::string>&& result) {
  if (auto* err = std::get_if<std::string>(&result)) raise_message(PyExc_ValueError, *err);
  return std::move(std::get<T>(result));
}

// The build holds the interpreter lock, so it checks for Ctrl-C itself.
mesh::TriangleMesh triangle_mesh(const Rings& r, double tool_radius, double min_angle) {
  // The poll lambda holds this by reference, so it has to outlive the core call.
  Interrupt interrupt;
  return run_interruptible(interrupt, [&] {
    try {
      return take(mesh::build_triangle_mesh(r.outer, r.holes, tool_radius, min_angle,
                                            [&interrupt] { return interrupt.check_signals(); }));
    } catch (const std::runtime_error& e) {
      // The ValueError from take travels as nb::python_error, which derives from std::exception
      // and not from std::runtime_error, so this handler leaves it alone.
      raise_message(PyExc_RuntimeError, e.what());
    }
  });
}

}  // namespace

void register_mesh_build(Module& parent) {
  Module m = new_module("build", "Constrained Delaunay triangulation.");
  def(
      m, "build_triangle_mesh",
      [](nb::handle outer, nb::handle holes, nb::handle tool_radius, nb::handle min_angle) {
        const Rings r = read_rings(outer, holes);
        // The binding stores None as the default and the number is filled in here. The signature
        // text repeats that number, so change both together.
        const double tr = given(tool_radius) ? arg("tool_radius", to_float, tool_radius) : 0.0;
        const double ma = given(min_angle) ? arg("min_angle", to_float, min_angle) : 20.0;
        return triangle_mesh(r, tr, ma);
      },
      nb::arg("outer").none(), nb::arg("holes").none() = nb::none(), nb::arg("tool_radius").none() = nb::none(),
      nb::arg("min_angle").none() = nb::none(),
      nb::sig("def build_triangle_mesh(outer, holes=None, tool_radius=0.0, min_angle=20.0)"));
  def(
      m, "build_uniform_mesh",
      [](nb::handle outer, nb::handle holes, nb::handle tool_radius, nb::handle target_edge_len) {
        const Rings r = read_rings(outer, holes);
        const double tr = given(tool_radius) ? arg("tool_radius", to_float, tool_radius) : 0.0;
        const double len = given(target_edge_len) ? arg("target_edge_len", to_float, target_edge_len) : 1.0;
        // The wanted edge length is turned into a minimum angle from the outer ring alone, then
        // the build takes the same path as build_triangle_mesh.
        return triangle_mesh(r, tr, mesh::uniform_min_angle(r.outer, len));
      },
      nb::arg("outer").none(), nb::arg("holes").none() = nb::none(), nb::arg("tool_radius").none() = nb::none(),
      nb::arg("target_edge_len").none() = nb::none(),
      nb::sig("def build_uniform_mesh(outer, holes=None, tool_radius=0.0, target_edge_len=1.0)"));
  def(
      m, "build_prism_mesh",
      [](nb::handle outer, nb::handle holes, nb::handle thickness, nb::handle uv_scale, nb::handle z_top) {
        const Rings r = read_rings(outer, holes);
        const double th = given(thickness) ? arg("thickness", to_float, thickness) : 18.0;
        const double uv = given(uv_scale) ? arg("uv_scale", to_float, uv_scale) : 300.0;
        const double z = given(z_top) ? arg("z_top", to_float, z_top) : 0.0;
        // No poll is passed here, unlike in the triangle builders.
        return take(mesh::build_prism_mesh(r.outer, r.holes, th, uv, z));
      },
      nb::arg("outer").none(), nb::arg("holes").none() = nb::none(), nb::arg("thickness").none() = nb::none(),
      nb::arg("uv_scale").none() = nb::none(), nb::arg("z_top").none() = nb::none(),
      nb::sig("def build_prism_mesh(outer, holes=None, thickness=18.0, uv_scale=300.0, z_top=0.0)"));
  add_submodule(parent, m);
  enter_sys_modules("tolvik.mesh.build", m);
}

}  // namespace tolvik::py
