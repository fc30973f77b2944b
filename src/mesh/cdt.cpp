// The CDT headers stay in this file so the rest of the build does not pay for them.
#include <CDT.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "geo/algo/cdt_point.hpp"
#include "lib/error.hpp"
#include "mesh/cdt.hpp"

namespace tolvik::mesh {
namespace {

using geo::algo::cdt_point::in_range;
using geo::algo::cdt_point::PointKey;
using geo::algo::cdt_point::PointKeyHash;

[[noreturn]] void cancel() { throw lib::TolvikError(lib::ErrorKind::Cancelled, "cancelled"); }

// The library's point locator, polling for cancellation: points inserted one
// by one into a triangulation that has some already (every batch after the
// first) each ask it where to start their walk. Throwing out of the library
// leaves its triangulation half built, which is then only destroyed.
class PollingLocator : public CDT::LocatorKDTree<double> {
 public:
  const std::function<bool()>* cancelled = nullptr;
  CDT::VertInd nearPoint(const CDT::V2d<double>& pos, const std::vector<CDT::V2d<double>>& points) const {
    if (cancelled && *cancelled && (++calls_ & 1023) == 0 && (*cancelled)()) cancel();
    return LocatorKDTree<double>::nearPoint(pos, points);
  }

 private:
  mutable std::size_t calls_ = 0;
};

// The library's messages carry its source location; a caller gets what
// went wrong with the outline instead.
[[noreturn]] void fail(const std::exception& e) {
  if (const auto* t = dynamic_cast<const lib::TolvikError*>(&e)) throw *t;
  if (dynamic_cast<const CDT::IntersectingConstraintsError*>(&e))
    throw std::runtime_error("triangulation failed: boundary edges cross (a self-crossing outline or crossing rings)");
  if (const auto* cdt = dynamic_cast<const CDT::Error*>(&e))
    throw std::runtime_error("triangulation failed: " + cdt->description());
  throw std::runtime_error(std::string("triangulation failed: ") + e.what());
}

}  // namespace

struct Triangulation::Impl {
  std::function<bool()> cancelled;
  CDT::Triangulation<double, PollingLocator> cdt;
  std::unordered_map<PointKey, Handle, PointKeyHash> handle_of;
  std::size_t count = 0;
  std::vector<CDT::V2d<double>> vertices;  // not yet inserted
  std::vector<CDT::Edge> edges;            // not yet inserted

  explicit Impl(std::function<bool()> c)
      : cancelled(std::move(c)),
        cdt(CDT::VertexInsertionOrder::Auto, locator(), CDT::IntersectingConstraintEdges::NotAllowed, 0.0) {}

  PollingLocator locator() const {
    PollingLocator l;
    l.cancelled = &cancelled;
    return l;
  }

  void poll() const {
    if (cancelled && cancelled()) cancel();
  }

  // All points go in at once, then the constraints: in one batch the
  // library orders the points by a k-d tree, each lands near the last and
  // few edges flip, where points added to a triangulation of the boundary
  // alone flip its long thin triangles by the hundred. A constraint that
  // runs through a point is split there. Constraints go in one after
  // another whatever the batch, so their run is cut where cancellation is
  // polled.
  void insert_all() {
    try {
      poll();
      cdt.insertVertices(vertices);
      vertices = {};
      constexpr std::size_t kEdgesPerPoll = 8192;
      for (std::size_t i = 0; i < edges.size(); i += kEdgesPerPoll) {
        poll();
        const auto from = edges.begin() + static_cast<std::ptrdiff_t>(i);
        cdt.insertEdges(from, from + static_cast<std::ptrdiff_t>(std::min(kEdgesPerPoll, edges.size() - i)),
                        CDT::edge_get_v1, CDT::edge_get_v2);
      }
      edges = {};
    } catch (const std::exception& e) {
      fail(e);
    }
    refuse_crossings_at_points();
  }

  // Two constraints that cross where a point lies are each split there
  // instead of being refused as crossing (as they are where no point is):
  // a point inside two different constraints is such a crossing.
  void refuse_crossings_at_points() const {
    std::unordered_map<CDT::VertInd, CDT::Edge> inside_of;
    for (const auto& [piece, originals] : cdt.pieceToOriginals)
      for (const CDT::Edge& o : originals)
        for (const CDT::VertInd v : {piece.v1(), piece.v2()}) {
          if (v == o.v1() || v == o.v2()) continue;
          const auto [it, fresh] = inside_of.try_emplace(v, o);
          if (!fresh && !(it->second == o))
            fail(CDT::IntersectingConstraintsError(o, it->second, CDT::SourceLocation("", "", 0)));
        }
  }
};

Triangulation::Triangulation(std::function<bool()> cancelled) : impl_(std::make_unique<Impl>(std::move(cancelled))) {}
Triangulation::~Triangulation() = default;

std::optional<Triangulation::Handle> Triangulation::insert(geo::Point p) {
  if (!in_range(p.x) || !in_range(p.y)) return std::nullopt;
  if (impl_->count >= 0xFFFFFFF0u) return std::nullopt;
  const PointKey key{p.x + 0.0, p.y + 0.0};  // -0.0 and 0.0 are one point
  auto [it, fresh] = impl_->handle_of.try_emplace(key, static_cast<Handle>(impl_->count));
  if (fresh) {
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
  impl_->insert_all();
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
