// tolvik.mesh.types: TriangleMesh and PrismMesh.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>

#include "mesh/types.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/image/arrays.hpp"
#include "python/mesh/convert.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace mesh_bind {

// Binds the two mesh classes and supplies the helpers with which the other mesh bindings borrow a
// TriangleMesh and raise a message. TriangleMesh hands out its data as new Python lists and
// PrismMesh as numpy arrays built from copies of its flat vectors, so edits to a returned value do
// not reach the mesh. The reference from to_triangle_mesh points into the Python object and is
// valid only while that object lives.
const mesh::TriangleMesh& to_triangle_mesh(nb::handle obj) {
  if (!nb::isinstance<mesh::TriangleMesh>(obj)) raise_type_error(not_instance_message(obj, "TriangleMesh"));
  return *nb::inst_ptr<mesh::TriangleMesh>(obj);
}

// The error must be set before the throw, because the python_error constructor takes over the
// pending Python error. The message is passed as a C string, so it ends at the first null byte.
void raise_message(PyObject* type, const std::string& msg) {
  PyErr_SetString(type, msg.c_str());
  throw nb::python_error();
}

}  // namespace mesh_bind

namespace {

// Shapes a flat vector into rows: 12 floats with cols 3 give (4, 3), and an empty vector gives (0,
// 3). The size has to be a multiple of cols, or shape and data would disagree. The vector is
// copied because the array takes ownership of what it is given and the mesh keeps its own.
nb::object f32_rows(const std::vector<float>& flat, std::size_t cols) {
  const std::size_t n = flat.size() / cols;
  return image_bind::owned_array(std::vector<float>(flat), nb::make_tuple(n, cols));
}

}  // namespace

void register_mesh_types(Module& parent) {
  using mesh::PrismMesh;
  using mesh::TriangleMesh;
  Module m = new_module("types", "Mesh data types (TriangleMesh, PrismMesh).");

  // Python can create an empty TriangleMesh, but the properties have no setters, so a filled one
  // comes from the core builders.
  nb::class_<TriangleMesh>(m, "TriangleMesh")
      .def(nb::init<>(), nb::sig("def __init__(self) -> None"))
      .def_prop_ro("vertices",
                   [](const TriangleMesh& t) {
                     nb::list out;
                     for (const auto& p : t.vertices) out.append(nb::make_tuple(p.x, p.y));
                     return out;
                   })
      .def_prop_ro("triangles",
                   [](const TriangleMesh& t) {
                     nb::list out;
                     for (const auto& f : t.triangles) out.append(nb::make_tuple(f[0], f[1], f[2]));
                     return out;
                   })
      .def_prop_ro("adjacency",
                   [](const TriangleMesh& t) {
                     nb::list out;
                     for (std::int64_t a : t.adjacency) out.append(a);
                     return out;
                   })
      .def_prop_ro("boundary_tags",
                   [](const TriangleMesh& t) {
                     nb::list out;
                     // Tags reach Python as names and not as enum values, so the strings of
                     // boundary_tag_name are part of what callers see.
                     for (mesh::BoundaryTag g : t.boundary_tags) out.append(nb::str(mesh::boundary_tag_name(g)));
                     return out;
                   })
      .def("__repr__", [](const TriangleMesh& t) {
        return "TriangleMesh(vertices=" + std::to_string(t.vertices.size()) +
               ", triangles=" + std::to_string(t.triangles.size()) + ")";
      });
  added_class(m, "TriangleMesh");

  // No constructor is bound, so Python code gets a PrismMesh only from a function that returns
  // one.
  nb::class_<PrismMesh>(m, "PrismMesh",
                        "GPU-ready prism mesh returned by build_prism_mesh.\n\n"
                        "Buffers are per face vertex: caps and walls share no vertex, so each\n"
                        "vertex carries its own face's normal. All getters return fresh numpy\n"
                        "arrays: positions and normals float32 (N, 3), uvs float32 (N, 2),\n"
                        "indices uint32 (3T,).")
      .def_prop_ro(
          "positions", [](const PrismMesh& p) { return f32_rows(p.positions, 3); },
          "Flat XYZ vertex positions as a float32 array of shape (N, 3).")
      .def_prop_ro(
          "normals", [](const PrismMesh& p) { return f32_rows(p.normals, 3); },
          "Flat XYZ vertex normals as a float32 array of shape (N, 3).")
      .def_prop_ro(
          "uvs", [](const PrismMesh& p) { return f32_rows(p.uvs, 2); },
          "Flat XY UV coordinates as a float32 array of shape (N, 2).")
      .def_prop_ro(
          "indices",
          [](const PrismMesh& p) {
            // Copied so that the array owns its data. The one-element tuple makes it
            // one-dimensional: two triangles give shape (6,).
            return image_bind::owned_array(std::vector<std::uint32_t>(p.indices), nb::make_tuple(p.indices.size()));
          },
          "Flat triangle vertex indices as a uint32 array of shape (3T,).")
      .def("__repr__", [](const PrismMesh& p) {
        // Both vectors are flat with three numbers per entry, so 72 position floats and 36 indices
        // print as vertices=24, triangles=12.
        return "PrismMesh(vertices=" + std::to_string(p.positions.size() / 3) +
               ", triangles=" + std::to_string(p.indices.size() / 3) + ")";
      });
  added_class(m, "PrismMesh");

  add_submodule(parent, m);
  enter_sys_modules("tolvik.mesh.types", m);
}

}  // namespace tolvik::py
