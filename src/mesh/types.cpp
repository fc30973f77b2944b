#include "mesh/types.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "mesh/vertex_pair.hpp"

namespace tolvik::mesh {

const char* boundary_tag_name(BoundaryTag tag) noexcept {
  switch (static_cast<std::uint8_t>(tag)) {
    case 0: return "outer";
    case 1: return "inner";
    default: return "free";
  }
}

void check_mesh(const TriangleMesh& mesh, bool with_adjacency) {
  if (mesh.boundary_tags.size() < mesh.vertices.size())
    throw std::out_of_range("mesh has fewer boundary tags than vertices");
  if (with_adjacency && mesh.adjacency.size() < mesh.triangles.size() * 3)
    throw std::out_of_range("mesh adjacency is too short");
  for (const Triangle& t : mesh.triangles)
    for (std::uint64_t i : t)
      if (i >= mesh.vertices.size()) throw std::out_of_range("triangle index out of range");
}

std::vector<std::int64_t> build_adjacency(const std::vector<Triangle>& triangles) {
  std::vector<std::int64_t> adj(triangles.size() * 3, -1);
  // Every triangle side keyed by its undirected edge, sorted: the sides of
  // one edge lie together in the order of the triangles, and are paired off
  // first with second, third with fourth.
  struct Side {
    VertexPair edge;
    std::size_t slot;  // 3 * triangle + side
  };
  std::vector<Side> sides;
  sides.reserve(triangles.size() * 3);
  for (std::size_t t = 0; t < triangles.size(); ++t)
    for (std::size_t k = 0; k < 3; ++k)
      sides.push_back({undirected(triangles[t][k], triangles[t][(k + 1) % 3]), 3 * t + k});
  std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
    return x.edge != y.edge ? x.edge < y.edge : x.slot < y.slot;
  });
  for (std::size_t i = 0; i + 1 < sides.size();) {
    if (sides[i].edge == sides[i + 1].edge) {
      adj[sides[i].slot] = static_cast<std::int64_t>(sides[i + 1].slot / 3);
      adj[sides[i + 1].slot] = static_cast<std::int64_t>(sides[i].slot / 3);
      i += 2;
    } else {
      ++i;
    }
  }
  return adj;
}

}  // namespace tolvik::mesh
