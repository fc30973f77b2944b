#include "mesh/types.hpp"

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
  std::unordered_map<VertexPair, std::pair<std::size_t, int>, VertexPairHash> waiting;
  waiting.reserve(triangles.size() * 2);
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    const Triangle& tri = triangles[t];
    for (int k = 0; k < 3; ++k) {
      const std::uint64_t a = tri[k], b = tri[(k + 1) % 3];
      const VertexPair key = undirected(a, b);
      auto it = waiting.find(key);
      if (it != waiting.end()) {
        const auto [t2, k2] = it->second;
        adj[3 * t + k] = static_cast<std::int64_t>(t2);
        adj[3 * t2 + k2] = static_cast<std::int64_t>(t);
        waiting.erase(it);
      } else {
        waiting.emplace(key, std::pair<std::size_t, int>{t, k});
      }
    }
  }
  return adj;
}

}  // namespace tolvik::mesh
