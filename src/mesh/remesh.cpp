/*
 * Refines a triangle mesh once: midpoints of its long edges become new vertices, and the whole
 * point set is triangulated again with the edges between tagged vertices held as constraints.
 * Control runs from the edge scan, through vertices, constraints and midpoints going into the
 * triangulation, to a filter that drops faces by their centroid. Vertex numbers link these steps:
 * input vertices keep theirs, midpoints follow on, and `index_of` turns triangulation handles back
 * into them. Islands are recovered from the input mesh, whose triangles leave them open.
 */
#include "mesh/remesh.hpp"

#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "mesh/cdt.hpp"
#include "mesh/poll.hpp"
#include "mesh/ring_locator.hpp"
#include "mesh/vertex_pair.hpp"

namespace tolvik::mesh {
namespace {

using PairSet = std::unordered_set<VertexPair, VertexPairHash>;

// The islands of a mesh: its boundary edges (no triangle across) whose ends
// are both inner, chained into loops in their triangles' direction. An island
// that is a bay of the outer boundary gives an open chain, closed here by the
// chord between its ends; each chain is walked from its head, so that it
// comes out whole.
geo::Polygons island_rings(const TriangleMesh& mesh) {
  // Built afresh from the triangles, because remesh does not have the length of mesh.adjacency
  // checked.
  const std::vector<std::int64_t> adj = build_adjacency(mesh.triangles);
  // A multimap, since two islands touching at one vertex give it two outgoing edges.
  std::unordered_multimap<std::uint64_t, std::uint64_t> next;
  std::unordered_map<std::uint64_t, std::size_t> incoming;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const std::uint64_t a = mesh.triangles[t][k], b = mesh.triangles[t][(k + 1) % 3];
      if (adj[3 * t + k] == -1 && a != b && mesh.boundary_tags[a] == BoundaryTag::Inner &&
          mesh.boundary_tags[b] == BoundaryTag::Inner) {
        next.emplace(a, b);
        ++incoming[b];
      }
    }
  }
  std::vector<std::uint64_t> heads;
  // A head with two outgoing edges is listed twice, once for each chain that leaves it.
  for (const auto& [a, b] : next)
    if (!incoming.count(a)) heads.push_back(a);
  geo::Polygons rings;
  auto walk = [&](std::uint64_t start) {
    auto it = next.find(start);
    geo::Polygon ring;
    std::uint64_t v = start;
    while (it != next.end()) {
      ring.push_back(mesh.vertices[v]);
      v = it->second;
      // Erasing the edge just taken keeps it out of any other ring and makes the walk end even
      // where loops share a vertex.
      next.erase(it);
      if (v == start) break;
      it = next.find(v);
    }
    if (v != start) ring.push_back(mesh.vertices[v]);  // the open chain's last point
    // A lone boundary edge gives two points, which enclose nothing.
    if (ring.size() >= 3) rings.push_back(std::move(ring));
  };
  for (std::uint64_t h : heads) walk(h);
  while (!next.empty()) walk(next.begin()->first);
  return rings;
}

}  // namespace

TriangleMesh remesh(const TriangleMesh& mesh, const geo::Polygon& outer, double max_edge_len,
                    const std::function<bool()>& cancelled) {
  check_mesh(mesh, false);
  Poll poll(cancelled);
  const std::size_t n = mesh.vertices.size();
  const double limit2 = max_edge_len * max_edge_len;
  PairSet seen;
  seen.reserve(mesh.triangles.size() * 2);
  std::vector<geo::Point> mids;
  static constexpr int kSplitOrder[3][2] = {{0, 1}, {1, 2}, {0, 2}};
  for (const Triangle& t : mesh.triangles) {
    poll.every();
    for (const auto& e : kSplitOrder) {
      const std::uint64_t a = t[e[0]], b = t[e[1]];
      // An edge shared by two triangles is met twice; the set lets it through once, so it gets one
      // midpoint.
      if (!seen.insert(undirected(a, b)).second) continue;
      // An edge between two tagged vertices stays whole at any length; the same test picks the
      // constraints below.
      if (mesh.boundary_tags[a] != BoundaryTag::Free && mesh.boundary_tags[b] != BoundaryTag::Free) continue;
      const geo::Point &p = mesh.vertices[a], &q = mesh.vertices[b];
      const double dx = q.x - p.x, dy = q.y - p.y;
      // With max_edge_len 2, an edge from (0, 0) to (3, 0) has 9 > 4 and yields (1.5, 0); a length
      // of exactly 2 is not split.
      if (dx * dx + dy * dy > limit2) mids.push_back({(p.x + q.x) * 0.5, (p.y + q.y) * 0.5});
    }
  }
  // Nothing to split: the copy keeps the input's triangles and adjacency as they were.
  if (mids.empty()) return mesh;

  poll.now();
  Triangulation cdt(cancelled);
  std::vector<Triangulation::Handle> handle(n);
  HandleIndex index_of;
  index_of.reserve(n + mids.size());
  for (std::size_t i = 0; i < n; ++i) {
    poll.every();
    const auto h = cdt.insert(mesh.vertices[i]);
    if (!h) throw std::runtime_error("triangulation rejected a vertex");
    handle[i] = *h;
    index_of.set(*h, i);
  }
  PairSet constrained;
  for (const Triangle& t : mesh.triangles) {
    poll.every();
    for (int k = 0; k < 3; ++k) {
      const std::uint64_t a = t[k], b = t[(k + 1) % 3];
      if (mesh.boundary_tags[a] == BoundaryTag::Free || mesh.boundary_tags[b] == BoundaryTag::Free) continue;
      if (constrained.insert(undirected(a, b)).second) cdt.add_constraint(handle[a], handle[b]);
    }
  }
  TriangleMesh out;
  out.vertices = mesh.vertices;
  out.boundary_tags = mesh.boundary_tags;
  out.vertices.reserve(n + mids.size());
  for (std::size_t j = 0; j < mids.size(); ++j) {
    poll.every();
    const auto h = cdt.insert(mids[j]);
    if (!h) throw std::runtime_error("triangulation rejected a vertex");
    // Midpoint j becomes vertex n + j, so the pushes below must keep the order of `mids`.
    index_of.set(*h, n + j);
    out.vertices.push_back(mids[j]);
    out.boundary_tags.push_back(BoundaryTag::Free);
  }

  // Islands stay empty: without this their faces would be kept, and the
  // Laplace field and the spiral would run across them.
  poll.now();
  const geo::Polygons island_loops = island_rings(mesh);
  const std::vector<RingLocator> islands(island_loops.begin(), island_loops.end());
  const RingLocator in_outer(outer);
  for (const auto& f : cdt.triangulate()) {
    poll.every();
    Triangle t;
    bool mapped = true;
    // Stops at the first corner whose handle has no vertex number; such a face is skipped before
    // its indices are used.
    for (int k = 0; k < 3 && mapped; ++k) {
      t[k] = index_of.get(f[k]);
      mapped = t[k] != HandleIndex::kNone;
    }
    if (!mapped) continue;
    const geo::Point &p0 = out.vertices[t[0]], &p1 = out.vertices[t[1]], &p2 = out.vertices[t[2]];
    const double cx = (p0.x + p1.x + p2.x) / 3.0, cy = (p0.y + p1.y + p2.y) / 3.0;
    // A centroid exactly on a ring counts as inside it, so it passes the outer test but fails the
    // island test.
    if (in_outer.contains(cx, cy) && !any_contains(islands, cx, cy)) out.triangles.push_back(t);
  }
  poll.now();
  // Sides whose neighbour was filtered out get -1 here and so become boundary.
  out.adjacency = build_adjacency(out.triangles);
  return out;
}

}  // namespace tolvik::mesh
