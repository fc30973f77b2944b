// The CDT headers stay in this file so the rest of the build does not pay for them.
#include <CDT.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "mesh/cdt.hpp"

namespace tolvik::mesh {
namespace {

struct PointKey {
  double x, y;
  bool operator==(const PointKey& o) const noexcept { return x == o.x && y == o.y; }
};
struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const noexcept {
    return std::hash<double>{}(k.x) * 1000003u ^ std::hash<double>{}(k.y);
  }
};

// The range the exact predicates handle without underflow or overflow.
bool in_range(double v) {
  if (!std::isfinite(v)) return false;
  const double a = std::fabs(v);
  return a == 0.0 || (a >= std::ldexp(1.0, -142) && a <= std::ldexp(1.0, 201));
}

}  // namespace

struct Triangulation::Impl {
  std::unordered_map<PointKey, Handle, PointKeyHash> handle_of;
  std::vector<CDT::V2d<double>> vertices;
  std::vector<CDT::Edge> edges;
};

Triangulation::Triangulation() : impl_(std::make_unique<Impl>()) {}
Triangulation::~Triangulation() = default;

std::optional<Triangulation::Handle> Triangulation::insert(geo::Point p) {
  if (!in_range(p.x) || !in_range(p.y)) return std::nullopt;
  if (impl_->vertices.size() >= 0xFFFFFFF0u) return std::nullopt;
  const PointKey key{p.x + 0.0, p.y + 0.0};  // -0.0 and 0.0 are one point
  auto [it, fresh] = impl_->handle_of.try_emplace(key, static_cast<Handle>(impl_->vertices.size()));
  if (fresh) impl_->vertices.emplace_back(key.x, key.y);
  return it->second;
}

void Triangulation::add_constraint(Handle a, Handle b) {
  if (a != b) impl_->edges.emplace_back(a, b);
}

std::vector<std::array<Triangulation::Handle, 3>> Triangulation::triangulate() {
  std::vector<std::array<Handle, 3>> faces;
  if (impl_->vertices.size() < 3) return faces;
  try {
    // Every point goes in before the constraints: a constraint through a
    // vertex is then split there, which is what inserting on it would do.
    CDT::Triangulation<double> cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::NotAllowed,
                                   0.0);
    cdt.insertVertices(impl_->vertices);
    cdt.insertEdges(impl_->edges);
    cdt.eraseSuperTriangle();
    faces.reserve(cdt.triangles.size());
    for (const CDT::Triangle& t : cdt.triangles) faces.push_back({t.vertices[0], t.vertices[1], t.vertices[2]});
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("triangulation failed: ") + e.what());
  }
  return faces;
}

}  // namespace tolvik::mesh
