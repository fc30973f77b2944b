#pragma once
// Vertex-index pairs as hash keys: edges, directed or not.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

namespace tolvik::mesh {

using VertexPair = std::pair<std::uint64_t, std::uint64_t>;

struct VertexPairHash {
  std::size_t operator()(const VertexPair& k) const noexcept {
    return std::hash<std::uint64_t>{}(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
  }
};

// The key of an undirected edge.
inline VertexPair undirected(std::uint64_t a, std::uint64_t b) { return {std::min(a, b), std::max(a, b)}; }

}  // namespace tolvik::mesh
