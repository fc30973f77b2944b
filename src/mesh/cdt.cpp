// The CDT headers stay in this file so the rest of the build does not pay for them.
#include <CDT.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "geo/algo/cdt_point.hpp"
#include "mesh/cdt.hpp"

namespace tolvik::mesh {
namespace {

using geo::algo::cdt_point::in_range;
using geo::algo::cdt_point::PointKey;
using geo::algo::cdt_point::PointKeyHash;

// The library's messages carry its source location; a caller gets what
// went wrong with the outline instead.
[[noreturn]] void fail(const std::exception& e) {
  if (dynamic_cast<const CDT::IntersectingConstraintsError*>(&e))
    throw std::runtime_error("triangulation failed: boundary edges cross (a self-crossing outline or crossing rings)");
  if (const auto* cdt = dynamic_cast<const CDT::Error*>(&e))
    throw std::runtime_error("triangulation failed: " + cdt->description());
  throw std::runtime_error(std::string("triangulation failed: ") + e.what());
}

}  // namespace

struct Triangulation::Impl {
  CDT::Triangulation<double> cdt{CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::NotAllowed, 0.0};
  std::unordered_map<PointKey, Handle, PointKeyHash> handle_of;
  std::size_t count = 0;
  std::vector<CDT::V2d<double>> vertices;  // not yet inserted
  std::vector<CDT::Edge> edges;            // not yet inserted

  // Points and constraints go in batches in the order they were given, so a
  // point added after a constraint that it lies on splits that constraint.
  void flush() {
    try {
      if (!vertices.empty()) cdt.insertVertices(vertices);
      vertices.clear();
      if (!edges.empty()) cdt.insertEdges(edges);
      edges.clear();
    } catch (const std::exception& e) {
      fail(e);
    }
  }
};

Triangulation::Triangulation() : impl_(std::make_unique<Impl>()) {}
Triangulation::~Triangulation() = default;

std::optional<Triangulation::Handle> Triangulation::insert(geo::Point p) {
  if (!in_range(p.x) || !in_range(p.y)) return std::nullopt;
  if (impl_->count >= 0xFFFFFFF0u) return std::nullopt;
  const PointKey key{p.x + 0.0, p.y + 0.0};  // -0.0 and 0.0 are one point
  auto [it, fresh] = impl_->handle_of.try_emplace(key, static_cast<Handle>(impl_->count));
  if (fresh) {
    if (!impl_->edges.empty()) impl_->flush();
    impl_->vertices.emplace_back(key.x, key.y);
    ++impl_->count;
  }
  return it->second;
}

void Triangulation::add_constraint(Handle a, Handle b) {
  if (a != b) impl_->edges.emplace_back(a, b);
}

std::vector<std::array<Triangulation::Handle, 3>> Triangulation::triangulate() {
  std::vector<std::array<Handle, 3>> faces;
  if (impl_->count < 3) return faces;
  impl_->flush();
  try {
    impl_->cdt.eraseSuperTriangle();
  } catch (const std::exception& e) {
    fail(e);
  }
  faces.reserve(impl_->cdt.triangles.size());
  for (const CDT::Triangle& t : impl_->cdt.triangles) faces.push_back({t.vertices[0], t.vertices[1], t.vertices[2]});
  return faces;
}

}  // namespace tolvik::mesh
