// tolvik.mesh.solid: the SolidMesh interchange record.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <string>

#include "mesh/types.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/module.hpp"
#include "python/registry.hpp"

namespace tolvik::py {

namespace {

using mesh::SolidMesh;

// Defines SolidMesh, a plain record of positions and triangle indices, together with the
// conversions that bring both in from Python. The constructor converts the two sequences
// completely before it builds the object. The getters go the other way and build new lists of
// tuples from the stored vectors on each access.
std::vector<std::array<double, 3>> to_positions(nb::handle obj) {
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error(not_instance_message(obj, "Sequence"));
  std::vector<std::array<double, 3>> out;
  for (nb::handle item : obj) out.push_back(to_float_tuple<3>(item));
  return out;
}

// Narrows an index to 32 bits. 4294967295 passes, while 4294967296 is refused, where a bare cast
// would wrap it to 0.
std::uint32_t to_u32(nb::handle obj) {
  const std::size_t v = to_unsigned_int(obj);
  if (v > 0xFFFFFFFFu) raise_type_error("index " + std::to_string(v) + " does not fit an unsigned 32-bit integer");
  return static_cast<std::uint32_t>(v);
}

std::vector<std::array<std::uint32_t, 3>> to_triangles(nb::handle obj) {
  // A str also passes PySequence_Check, so it is turned away explicitly; otherwise its characters
  // would be taken for triangles.
  if (PyUnicode_Check(obj.ptr()) || !PySequence_Check(obj.ptr()))
    raise_type_error(not_instance_message(obj, "Sequence"));
  std::vector<std::array<std::uint32_t, 3>> out;
  for (nb::handle item : obj) {
    // A list of three indices is refused: each item must be a tuple. The length is tested before
    // the reads below, because PyTuple_GetItem returns null for an index past the end.
    if (!PyTuple_Check(item.ptr())) raise_type_error(not_instance_message(item, "tuple"));
    if (PyTuple_Size(item.ptr()) != 3) raise_type_error("expected a tuple of 3 integers");
    out.push_back({to_u32(PyTuple_GetItem(item.ptr(), 0)), to_u32(PyTuple_GetItem(item.ptr(), 1)),
                   to_u32(PyTuple_GetItem(item.ptr(), 2))});
  }
  return out;
}

}  // namespace

void register_mesh_solid(Module& parent) {
  Module m = new_module("solid", "Plain-data closed-manifold triangle meshes for solid interchange.");
  nb::class_<SolidMesh>(m, "SolidMesh",
                        "A closed-manifold triangle mesh in millimetres.\n\n"
                        "The interchange format for solid geometry: 64-bit float positions plus\n"
                        "triangle indices, nothing else.")
      .def(
          "__init__",
          [](SolidMesh* self, nb::handle positions, nb::handle triangles) {
            // Both conversions finish before the placement new, so a bad argument throws while no
            // SolidMesh has been constructed in self.
            auto pos = arg("positions", to_positions, positions);
            auto tri = arg("triangles", to_triangles, triangles);
            new (self) SolidMesh{std::move(pos), std::move(tri)};
          },
          nb::arg("positions").none(), nb::arg("triangles").none(),
          nb::sig("def __init__(self, positions, triangles) -> None"))
      .def_prop_ro(
          "positions",
          [](const SolidMesh& s) {
            // A new list each time, so changing it does not alter the mesh.
            nb::list out;
            for (const auto& p : s.positions) out.append(nb::make_tuple(p[0], p[1], p[2]));
            return out;
          },
          "Vertex positions (world mm).")
      .def_prop_ro(
          "triangles",
          [](const SolidMesh& s) {
            nb::list out;
            for (const auto& t : s.triangles) out.append(nb::make_tuple(t[0], t[1], t[2]));
            return out;
          },
          "Triangles as indices into positions.")
      .def("__len__", [](const SolidMesh& s) { return s.triangles.size(); })
      .def("__repr__", [](const SolidMesh& s) {
        // Shows both counts, whereas len() gives the triangles alone. A cube of 8 vertices and 12
        // triangles has length 12.
        return "SolidMesh(vertices=" + std::to_string(s.positions.size()) +
               ", triangles=" + std::to_string(s.triangles.size()) + ")";
      });
  added_class(m, "SolidMesh");
  add_submodule(parent, m);
  enter_sys_modules("tolvik.mesh.solid", m);
}

}  // namespace tolvik::py
