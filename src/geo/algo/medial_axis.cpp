/*
 * Builds a tree of points lying between the boundaries of a region and answers travel-path queries
 * on it. compute triangulates the resampled rings, keeps circumcentres inside the region as nodes,
 * links nodes of neighbouring triangles and roots a breadth-first tree at the widest spot. Path
 * queries snap both ends to their nearest node and climb to a common one. Row 0 of the ancestor
 * tables is the parent array, and a node that is its own parent marks the top, where a climb must
 * stop.
 */
#include "geo/algo/medial_axis.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "geo/shape/polygon.hpp"
#include "geo/shape/ring_grid.hpp"
#include "lib/error.hpp"
#include "lib/prof.hpp"

namespace tolvik::geo::algo::medial_axis {
namespace {

using shape::polygon::is_point_in_polygon;

// The smaller index goes in the upper half, so (5, 2) and (2, 5) give the same key. Both indices
// must fit in 32 bits or keys would collide.
std::uint64_t pair_key(std::size_t a, std::size_t b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint64_t>(b);
}

bool inside_any(const Polygons& polygons, Point p) {
  for (const Polygon& poly : polygons)
    if (is_point_in_polygon(poly, p.x, p.y)) return true;
  return false;
}

// Highest clearance; the scan keeps the later node on ties.
std::size_t pick_root(const std::vector<MaNode>& nodes) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < nodes.size(); ++i)
    if (nodes[i].clearance >= nodes[best].clearance) best = i;
  return best;
}

// Only nodes connected to root get a parent; root itself and the nodes it cannot reach stay empty.
// root must be a valid index into adj, so callers rule out an empty graph first.
std::vector<std::optional<std::size_t>> bfs_parents(const std::vector<std::vector<std::size_t>>& adj,
                                                    std::size_t root) {
  std::vector<std::optional<std::size_t>> parent(adj.size());
  std::vector<bool> seen(adj.size(), false);
  std::deque<std::size_t> queue{root};
  seen[root] = true;
  while (!queue.empty()) {
    const std::size_t u = queue.front();
    queue.pop_front();
    for (std::size_t v : adj[u]) {
      if (seen[v]) continue;
      seen[v] = true;
      parent[v] = u;
      queue.push_back(v);
    }
  }
  return parent;
}

// Walks from each junction along its unvisited links to the next junction and makes a branch of
// each walk. The walk follows adj, which also holds links the tree left out, while junctions are
// judged by tree degree. Nodes the root cannot reach have tree degree 0, so each link among them
// becomes a two-node branch.
std::vector<MaBranch> contract_to_branches(const std::vector<MaNode>& nodes,
                                           const std::vector<std::vector<std::size_t>>& adj,
                                           const std::vector<std::size_t>& tree_degree, std::size_t root) {
  const std::size_t n = nodes.size();
  auto junction = [&](std::size_t v) { return v == root || tree_degree[v] != 2; };
  std::unordered_set<std::uint64_t> visited;
  std::vector<MaBranch> branches;
  for (std::size_t u = 0; u < n; ++u) {
    if (!junction(u)) continue;
    for (std::size_t v : adj[u]) {
      if (visited.count(pair_key(u, v))) continue;
      std::vector<std::size_t> chain{u};
      std::size_t prev = u, cur = v;
      bool dead_end = false;
      while (!junction(cur)) {
        chain.push_back(cur);
        visited.insert(pair_key(prev, cur));
        const auto next = std::find_if(adj[cur].begin(), adj[cur].end(), [&](std::size_t w) { return w != prev; });
        if (next == adj[cur].end()) {  // only when a tree-degree-2 node has a single neighbour
          dead_end = true;
          break;
        }
        prev = cur;
        cur = *next;
      }
      if (!dead_end) {
        chain.push_back(cur);
        visited.insert(pair_key(prev, cur));
      }
      MaBranch b;
      b.nodes = chain;
      for (std::size_t i : chain) {
        b.points.push_back(nodes[i].position);
        b.clearances.push_back(nodes[i].clearance);
      }
      // Branches run from the wider end to the narrower one: clearances 2, 3, 5 become 5, 3, 2.
      // Only the two ends are compared, so the values between may rise and fall.
      if (b.nodes.size() > 1 && b.clearances.front() < b.clearances.back()) {
        std::reverse(b.nodes.begin(), b.nodes.end());
        std::reverse(b.points.begin(), b.points.end());
        std::reverse(b.clearances.begin(), b.clearances.end());
      }
      branches.push_back(std::move(b));
    }
  }
  return branches;
}

std::size_t nearest_node(const std::vector<MaNode>& nodes, Point p) {
  std::size_t best = 0;
  double best_d = INFINITY;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const double dx = nodes[i].position.x - p.x, dy = nodes[i].position.y - p.y;
    const double d = dx * dx + dy * dy;
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

// Rings that cross themselves or one another (a wavy outline folding over at a
// corner, a hole across the outline) have no constrained triangulation as they
// stand. Their region, the outer less the holes, is taken apart on the polygon
// grid into rings that meet at most at vertices, and those are resampled. The
// circumcentre tests still read the caller's rings.
Polygons resolved_rings(const Polygon& outer, const Polygons& holes, double spacing) {
  Polygons rings = shape::polygon::get_polygons_group_difference({outer}, holes);
  for (Polygon& ring : rings) ring = shape::polygon::resample_polygon(ring, spacing);
  return rings;
}

}  // namespace

// Depths come from climbing each unnumbered chain to a node of known depth, then climbing it again
// to write the numbers. Depth 0 stands for both the root and "not numbered yet"; nodes without a
// parent keep it too.
LcaCache MedialAxis::build_lca_cache(const std::vector<std::optional<std::size_t>>& parent, std::size_t n,
                                     std::size_t root) {
  LcaCache cache;
  cache.depth.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (i == root || !parent[i] || cache.depth[i] != 0) continue;
    std::uint32_t count = 0;
    std::size_t v = i;
    while (v != root && cache.depth[v] == 0 && parent[v]) {
      ++count;
      v = *parent[v];
    }
    // In the chain root, a, b, c entered at c, count is 3 and the second climb writes 3, 2, 1. A
    // later child d of b stops at b after one step and gets 1 + 2 = 3.
    count += cache.depth[v];
    v = i;
    while (v != root && parent[v] && cache.depth[v] == 0) {
      cache.depth[v] = count--;
      v = *parent[v];
    }
  }
  // Enough rows for any depth below n: 5 nodes give 3 rows with jumps of 1, 2 and 4, together 7,
  // while the deepest node is at most at depth 4.
  const std::size_t rows = std::max<std::size_t>(1, std::bit_width(n));
  cache.up.assign(rows, std::vector<std::uint32_t>(n));
  for (std::size_t v = 0; v < n; ++v)
    cache.up[0][v] = static_cast<std::uint32_t>((v == root || !parent[v]) ? v : *parent[v]);
  for (std::size_t k = 1; k < rows; ++k)
    for (std::size_t v = 0; v < n; ++v) cache.up[k][v] = cache.up[k - 1][cache.up[k - 1][v]];
  return cache;
}

// The tree covers just what the root reaches, so nodes cut off from it, say by a neck narrower
// than min_clearance, stay in nodes without an edge, and path queries to them from the main tree
// give nothing.
std::variant<MedialAxis, std::string> MedialAxis::compute(const Polygon& outer, const Polygons& holes,
                                                          double min_clearance, double sampling_spacing) {
  TOLVIK_PROF("tolvik::geo::algo::medial_axis::compute");
  // The caller's mistakes; the other failures are the domain's.
  if (outer.size() < 3) throw lib::ValueError("outer boundary must have at least 3 vertices");
  if (!(sampling_spacing > 0)) throw lib::ValueError("sampling_spacing must be positive");
  lib::require_positive(sampling_spacing, "sampling_spacing");  // an infinite spacing

  const std::optional<Polygon> cleaned = shape::polygon::clean_polygon(outer, 0.0);
  if (!cleaned || cleaned->empty()) return std::string("failed to clean outer boundary");
  const Polygon outer_rs = shape::polygon::resample_polygon(*cleaned, sampling_spacing);

  Polygons holes_clean, holes_rs;
  for (const Polygon& hole : holes) {
    if (hole.size() < 3) continue;
    std::optional<Polygon> ch = shape::polygon::clean_polygon(hole, 0.0);
    if (!ch || ch->size() < 3) continue;
    Polygon rs = shape::polygon::resample_polygon(*ch, sampling_spacing);
    holes_clean.push_back(std::move(*ch));
    // A hole with a sample outside the outline sits out the first attempt, where crossing
    // constraints would make it fail. It stays in holes_clean for the second, and in_region tests
    // the caller's holes either way.
    const bool inside = std::all_of(rs.begin(), rs.end(),
                                    [&](const Point& p) { return is_point_in_polygon(*cleaned, p.x, p.y); });
    if (inside) holes_rs.push_back(std::move(rs));
  }

  auto built = try_build_cdt(outer_rs, holes_rs);
  if (std::holds_alternative<std::string>(built)) {
    const Polygons rings = resolved_rings(*cleaned, holes_clean, sampling_spacing);
    // try_build_cdt treats all rings alike, so it does not matter which one is passed as the
    // outer. With no rings left, built still holds the first error.
    if (!rings.empty()) built = try_build_cdt(rings.front(), Polygons(rings.begin() + 1, rings.end()));
    if (auto* err = std::get_if<std::string>(&built)) return *err;
  }
  const CdtTriangulation& cdt = std::get<CdtTriangulation>(built);
  if (cdt.triangles.empty()) return std::string("CDT produced no triangles");

  // Every circumcentre is tested against the caller's rings: through an edge
  // grid of them, since a test of each ring's every edge would cost the
  // triangle count times the vertex count.
  Polygons rings{outer};
  rings.insert(rings.end(), holes.begin(), holes.end());
  const shape::polygon::RingGrid grid(rings);
  std::vector<std::uint32_t> holding;
  auto in_region = [&](Point u) {
    if (!grid.usable()) return is_point_in_polygon(outer, u.x, u.y) && !inside_any(holes, u);
    grid.rings_containing(u, holding);
    // Ring 0 is the outer; a hole too small for the grid is still tested.
    if (holding.size() != 1 || holding[0] != 0) return false;
    for (const Polygon& h : holes)
      if (h.size() < 3 && is_point_in_polygon(h, u.x, u.y)) return false;
    return true;
  };
  MedialAxis ma;
  std::vector<std::optional<std::size_t>> tri_node(cdt.triangles.size());
  for (std::size_t t = 0; t < cdt.triangles.size(); ++t) {
    const Point a = cdt.points[cdt.triangles[t][0]], b = cdt.points[cdt.triangles[t][1]],
                c = cdt.points[cdt.triangles[t][2]];
    // Zero when the three points lie on a line, where no circumcentre exists. For (0,0), (2,0),
    // (0,2) d is 8, the centre (1,1) and the clearance the square root of 2.
    const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (std::fabs(d) < 1e-30) continue;
    const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
    const Point u{(a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d,
                  (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d};
    if (!in_region(u)) continue;
    // All three corners are equally far from the centre, so one is enough. This measures to
    // boundary samples, not to the edges between them, so it depends on the sampling spacing.
    const double clearance = std::hypot(u.x - a.x, u.y - a.y);
    if (clearance >= min_clearance) {
      tri_node[t] = ma.nodes.size();
      ma.nodes.push_back({u, clearance});
    }
  }
  if (ma.nodes.empty())
    return std::string("no valid medial axis nodes found — try smaller sampling_spacing or smaller min_clearance");
  lib::require_count_at_most(static_cast<double>(ma.nodes.size()), kMaxNodes, "medial axis node count");
  const std::size_t n = ma.nodes.size();

  std::vector<std::vector<std::size_t>> adj(n);
  // An edge waits here until its second triangle turns up, then links the two nodes and is
  // removed. Matching works because try_build_cdt gives equal points one index. Triangles without
  // a node are passed over, so an edge beside one links nothing.
  std::unordered_map<std::uint64_t, std::size_t> open_edges;
  for (std::size_t t = 0; t < cdt.triangles.size(); ++t) {
    if (!tri_node[t]) continue;
    const auto& tri = cdt.triangles[t];
    for (int e = 0; e < 3; ++e) {
      const std::uint64_t key = pair_key(tri[e], tri[(e + 1) % 3]);
      auto it = open_edges.find(key);
      if (it == open_edges.end()) {
        open_edges.emplace(key, t);
        continue;
      }
      if (const auto& other = tri_node[it->second]) {
        adj[*tri_node[t]].push_back(*other);
        adj[*other].push_back(*tri_node[t]);
      }
      open_edges.erase(it);
    }
  }
  for (auto& list : adj) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }

  ma.root = pick_root(ma.nodes);
  const auto parent = bfs_parents(adj, ma.root);
  std::vector<std::size_t> tree_degree(n, 0);
  // Each reached node adds the one link to its parent, which leaves out the links that close
  // loops. Nodes running round a hole are thus cut open somewhere, and a path may have to go the
  // long way round.
  for (std::size_t v = 0; v < n; ++v) {
    if (!parent[v]) continue;
    ma.edges.emplace_back(*parent[v], v);
    ++tree_degree[v];
    ++tree_degree[*parent[v]];
  }
  ma.branches = contract_to_branches(ma.nodes, adj, tree_degree, ma.root);
  ma.lca_cache = build_lca_cache(parent, n, ma.root);
  return ma;
}

// Lifts the deeper node to the other's depth, then both together until they are children of the
// meeting node. Nodes in separate trees still give some index, so callers must check that both
// ends really reach it.
std::size_t MedialAxis::find_lca(std::size_t a, std::size_t b) const {
  const auto& up = lca_cache.up;
  std::uint32_t da = lca_cache.depth[a], db = lca_cache.depth[b];
  if (da < db) {
    std::swap(a, b);
    std::swap(da, db);
  }
  std::uint32_t diff = da - db;
  // The binary digits of diff choose the jumps: 5 = 1 + 4 uses rows 0 and 2.
  for (std::size_t k = 0; diff != 0 && k < up.size(); ++k, diff >>= 1)
    if (diff & 1u) a = up[k][a];
  if (a == b) return a;
  for (std::size_t k = up.size(); k-- > 0;) {
    if (up[k][a] != up[k][b]) {
      a = up[k][a];
      b = up[k][b];
    }
  }
  return up[0][a];
}

// The path holds node positions only; from and to themselves are not added. Nothing is returned
// when the two nearest nodes are in separate trees.
std::optional<std::vector<Point>> MedialAxis::path_between(Point from, Point to) const {
  TOLVIK_PROF("tolvik::geo::algo::medial_axis::path_between");
  if (nodes.empty()) return std::nullopt;
  const std::size_t a = nearest_node(nodes, from), b = nearest_node(nodes, to);
  if (a == b) return std::vector<Point>{nodes[a].position};
  const std::size_t m = find_lca(a, b);
  const auto& parent = lca_cache.up[0];
  auto walk = [&](std::size_t v, std::vector<std::size_t>& out) {
    while (v != m) {
      out.push_back(v);
      if (parent[v] == v) return false;
      v = parent[v];
    }
    return true;
  };
  std::vector<std::size_t> first, second;
  if (!walk(a, first) || !walk(b, second)) return std::nullopt;
  first.push_back(m);
  first.insert(first.end(), second.rbegin(), second.rend());
  std::vector<Point> path;
  path.reserve(first.size());
  for (std::size_t v : first) path.push_back(nodes[v].position);
  return path;
}

std::vector<bool> MedialAxis::build_cleared_mask(const Polygons& cleared) const {
  TOLVIK_PROF("tolvik::geo::algo::medial_axis::build_cleared_mask");
  std::vector<bool> mask(nodes.size());
  // Many nodes against a long record: an edge grid reads only the edges near
  // each node instead of every ring's every edge.
  const shape::polygon::RingGrid grid(cleared);
  if (!grid.usable()) {
    for (std::size_t i = 0; i < nodes.size(); ++i) mask[i] = inside_any(cleared, nodes[i].position);
    return mask;
  }
  std::vector<std::uint32_t> holding;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    grid.rings_containing(nodes[i].position, holding);
    mask[i] = !holding.empty();
  }
  return mask;
}

// Keeps references to nodes and cleared and a pointer to the grid, so all of them must outlive the
// mask. Without a given grid, grid_ points into this object's own_, so use the mask where it was
// built and do not copy it.
LazyClearedMask::LazyClearedMask(const std::vector<MaNode>& nodes, const Polygons& cleared,
                                 const shape::polygon::RingGrid* grid)
    : nodes_(nodes), cleared_(cleared), state_(nodes.size(), 0) {
  if (grid) {
    grid_ = grid;
  } else {
    own_.emplace(cleared);
    grid_ = &*own_;
  }
}

// The first read of a node stores its answer in state_, so this const operator writes to the
// object: one mask must not be read from two threads at once.
bool LazyClearedMask::operator[](std::size_t v) const {
  if (state_[v] == 0) {
    const Point p = nodes_[v].position;
    bool in = false;
    if (grid_->usable()) {
      grid_->rings_containing(p, holding_);
      in = !holding_.empty();
    } else {
      in = inside_any(cleared_, p);
    }
    state_[v] = in ? 2 : 1;
  }
  return state_[v] == 2;
}

namespace {
// Up the tree to the first cleared node, nothing when a self-parent is reached uncleared.
template <class Mask>
std::optional<std::size_t> lift_to_cleared(const std::vector<std::uint32_t>& parent, const Mask& mask, std::size_t v) {
  while (!mask[v]) {
    if (parent[v] == v) return std::nullopt;
    v = parent[v];
  }
  return v;
}

// Collects the cleared nodes from start up to meet, leaping over uncleared stretches, so
// neighbours in the list need not be linked in the tree. meet should be cleared: a lift can pass
// over an uncleared one, and the climb then ends at the top with nothing. When start is meet the
// mask is not read.
template <class Mask>
std::optional<std::vector<std::size_t>> cleared_path_to_meeting(const MedialAxis& axis, std::size_t start,
                                                                std::size_t meet, const Mask& cleared) {
  if (start == meet) return std::vector<std::size_t>{start};
  const auto& parent = axis.lca_cache.up[0];
  const auto s = lift_to_cleared(parent, cleared, start);
  if (!s) return std::nullopt;
  if (*s == meet) return std::vector<std::size_t>{meet};
  std::vector<std::size_t> list{*s};
  std::size_t cur = *s;
  for (;;) {
    std::size_t p = parent[cur];
    if (p == cur) return std::nullopt;
    if (p == meet) break;
    if (!cleared[p]) {
      const auto lifted = lift_to_cleared(parent, cleared, p);
      if (!lifted) return std::nullopt;
      p = *lifted;
      if (p == meet) break;
    }
    list.push_back(p);
    cur = p;
  }
  list.push_back(meet);
  return list;
}
}  // namespace

std::optional<std::vector<std::size_t>> MedialAxis::collect_cleared_path_to_meeting(
    std::size_t start, std::size_t meet, const std::vector<bool>& cleared) const {
  return cleared_path_to_meeting(*this, start, meet, cleared);
}

std::optional<std::vector<Point>> MedialAxis::path_between_cleared(const Polygons& cleared, Point from, Point to,
                                                                   const shape::polygon::RingGrid* grid) const {
  TOLVIK_PROF("tolvik::geo::algo::medial_axis::path_between_cleared");
  if (nodes.empty()) return std::nullopt;
  std::size_t a = nearest_node(nodes, from), b = nearest_node(nodes, to);
  const LazyClearedMask mask(nodes, cleared, grid);
  TOLVIK_PROF("tolvik::geo::algo::medial_axis::path_between_indices_cleared");
  if (a == b) {
    if (!mask[a]) return std::nullopt;
    return std::vector<Point>{nodes[a].position};
  }
  const auto& parent = lca_cache.up[0];
  const auto ca = lift_to_cleared(parent, mask, a), cb = lift_to_cleared(parent, mask, b);
  if (!ca || !cb) return std::nullopt;
  // The common ancestor may itself be uncleared; its first cleared ancestor is still above both
  // ends and so can serve as the meeting node.
  const auto m = lift_to_cleared(parent, mask, find_lca(*ca, *cb));
  if (!m) return std::nullopt;
  auto first = cleared_path_to_meeting(*this, *ca, *m, mask);
  auto second = cleared_path_to_meeting(*this, *cb, *m, mask);
  if (!first || !second) return std::nullopt;
  // Both lists end in the meeting node; dropping it here keeps it from appearing twice.
  second->pop_back();
  first->insert(first->end(), second->rbegin(), second->rend());
  std::vector<Point> path;
  path.reserve(first->size());
  for (std::size_t v : *first) path.push_back(nodes[v].position);
  return path;
}

// Keeps the nodes inside any of the polygons, with their old clearance, and builds a new tree from
// the links whose two ends are both kept. Trimming can split the tree, and then lca_cache joins
// only the part holding the new root. The result carries no branches.
MedialAxis MedialAxis::trim_to_polygons(const Polygons& polygons) const {
  TOLVIK_PROF("tolvik::geo::algo::medial_axis::trim_to_polygons");
  MedialAxis out;
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  std::vector<std::size_t> renumber(nodes.size(), kDropped);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!inside_any(polygons, nodes[i].position)) continue;
    renumber[i] = out.nodes.size();
    out.nodes.push_back(nodes[i]);
  }
  // No node kept: an empty axis on which every path query gives nothing.
  if (out.nodes.empty()) return out;
  for (const auto& [p, c] : edges)
    if (renumber[p] != kDropped && renumber[c] != kDropped) out.edges.emplace_back(renumber[p], renumber[c]);
  out.root = pick_root(out.nodes);
  std::vector<std::vector<std::size_t>> adj(out.nodes.size());
  // Links go in both directions because the new root may lie below a pair's old parent.
  for (const auto& [p, c] : out.edges) {
    adj[p].push_back(c);
    adj[c].push_back(p);
  }
  out.lca_cache = build_lca_cache(bfs_parents(adj, out.root), out.nodes.size(), out.root);
  return out;
}

}  // namespace tolvik::geo::algo::medial_axis
