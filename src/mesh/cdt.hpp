#pragma once
// A constrained Delaunay triangulation behind a small interface, so the CDT
// headers stay in one file.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::mesh {

class Triangulation {
 public:
  using Handle = std::uint32_t;
  Triangulation();
  ~Triangulation();
  Triangulation(const Triangulation&) = delete;
  Triangulation& operator=(const Triangulation&) = delete;

  // The vertex handle of p; a point equal to an earlier one gets its handle.
  // Refused (nullopt): a coordinate outside the range the exact predicates take.
  std::optional<Handle> insert(geo::Point p);
  // A constraint edge; one that crosses another throws std::runtime_error
  // from the next insert() or triangulate().
  void add_constraint(Handle a, Handle b);
  // The bounded faces, each counter-clockwise; call once.
  std::vector<std::array<Handle, 3>> triangulate();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvik::mesh
