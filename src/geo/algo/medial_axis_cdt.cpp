// The CDT headers stay in this file so the rest of the build does not pay for them.
#include <CDT.h>

#include <cmath>
#include <exception>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "geo/algo/cdt_point.hpp"
#include "geo/algo/medial_axis.hpp"

namespace tolvik::geo::algo::medial_axis {
namespace {

// One text for every exception, whatever went wrong; compute answers the first one by trying again
// on resolved rings.
constexpr const char* kFailure = "CDT construction panicked";

using cdt_point::in_range;
using cdt_point::PointKey;
using cdt_point::PointKeyHash;

}  // namespace

// All rings enter as constraints, outer and holes alike, and the triangles fill holes and the
// notches outside the outline too. compute sorts them out afterwards by testing circumcentres.
std::variant<CdtTriangulation, std::string> try_build_cdt(const Polygon& outer, const Polygons& holes) {
  try {
    // CDT refuses duplicate vertices, so equal points share one vertex here.
    std::unordered_map<PointKey, CDT::VertInd, PointKeyHash> vertex_of;
    std::vector<CDT::V2d<double>> vertices;
    // Every triangle at a shared vertex names the same point index, which compute relies on to
    // match edges. If points 0 and 4 are equal, both are named 4.
    std::unordered_map<CDT::VertInd, std::uint32_t> index_of;  // vertex -> last point index
    std::vector<CDT::VertInd> vertex_list;
    CdtTriangulation out;
    std::vector<CDT::Edge> edges;

    auto add_ring = [&](const Polygon& ring) {
      const std::size_t s = vertex_list.size();
      for (const Point& p : ring) {
        if (!in_range(p.x) || !in_range(p.y)) throw std::runtime_error("coordinate out of range");
        const PointKey key{p.x + 0.0, p.y + 0.0};  // -0.0 and 0.0 are one point
        auto [it, fresh] = vertex_of.try_emplace(key, static_cast<CDT::VertInd>(vertices.size()));
        if (fresh) vertices.emplace_back(key.x, key.y);
        index_of[it->second] = static_cast<std::uint32_t>(out.points.size());
        vertex_list.push_back(it->second);
        out.points.push_back(p);
      }
      const std::size_t m = ring.size();
      for (std::size_t i = 0; i < m; ++i) {
        // The modulo closes the ring: with 4 points the last edge joins point 3 to point 0. Equal
        // neighbours share a vertex and would give an edge from a vertex to itself, so that pair
        // is skipped.
        const CDT::VertInd a = vertex_list[s + i], b = vertex_list[s + (i + 1) % m];
        if (a != b) edges.emplace_back(a, b);
      }
    };
    add_ring(outer);
    for (const Polygon& hole : holes) add_ring(hole);
    if (out.points.size() > 0xFFFFFFFFu) throw std::runtime_error("too many points");
    if (vertices.size() < 3) return out;  // nothing to triangulate

    CDT::Triangulation<double> cdt(CDT::VertexInsertionOrder::Auto, CDT::IntersectingConstraintEdges::NotAllowed,
                                   0.0);
    cdt.insertVertices(vertices);
    cdt.insertEdges(edges);
    // The super triangle brings three vertices of its own; erasing it puts the triangle indices
    // back in line with vertices, which the index_of lookups need.
    cdt.eraseSuperTriangle();
    out.triangles.reserve(cdt.triangles.size());
    for (const CDT::Triangle& t : cdt.triangles) {
      out.triangles.push_back({index_of.at(t.vertices[0]), index_of.at(t.vertices[1]), index_of.at(t.vertices[2])});
    }
    return out;
  } catch (...) {
    return std::string(kFailure);
  }
}

}  // namespace tolvik::geo::algo::medial_axis
