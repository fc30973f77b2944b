#pragma once
// The mesh records of the subsystem: a boundary-tagged pocket mesh, a flat
// prism mesh for renderers and the plain solid interchange record.
#include <array>
#include <cstdint>
#include <vector>

#include "geo/types.hpp"

namespace tolvik::mesh {

enum class BoundaryTag : std::uint8_t { Outer = 0, Inner = 1, Free = 2 };

// "outer", "inner", and "free" for every other byte.
const char* boundary_tag_name(BoundaryTag tag) noexcept;

using Triangle = std::array<std::uint64_t, 3>;

struct TriangleMesh {
  std::vector<geo::Point> vertices;
  std::vector<Triangle> triangles;
  // Three entries per triangle: the triangle across edge k (corner k to
  // corner k+1), or -1.
  std::vector<std::int64_t> adjacency;
  std::vector<BoundaryTag> boundary_tags;
};

// Per face vertex: caps and walls share no vertex, so every face keeps its normal.
struct PrismMesh {
  std::vector<float> positions;  // xyz per vertex
  std::vector<float> normals;    // xyz per vertex
  std::vector<float> uvs;        // uv per vertex
  std::vector<std::uint32_t> indices;
};

struct SolidMesh {
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// Throws std::out_of_range for a mesh whose producer broke its invariants:
// a triangle index not below the vertex count, fewer tags than vertices or
// (when `with_adjacency`) fewer adjacency entries than triangles need.
void check_mesh(const TriangleMesh& mesh, bool with_adjacency);

// First come, first paired: a third triangle on an edge already paired waits
// for a fourth and keeps -1 if none comes.
std::vector<std::int64_t> build_adjacency(const std::vector<Triangle>& triangles);

}  // namespace tolvik::mesh
