#include "mesh/pde.hpp"

#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include "geo/algo/interp.hpp"
#include "mesh/gradient.hpp"
#include "mesh/vertex_pair.hpp"

namespace tolvik::mesh {
namespace {

constexpr int kNone = -1;

bool contains(const TriangleMesh& mesh, const Triangle& t, geo::Point p) {
  const geo::Point &a = mesh.vertices[t[0]], &b = mesh.vertices[t[1]], &c = mesh.vertices[t[2]];
  const double d1 = (a.y - b.y) * (p.x - b.x) - (a.x - b.x) * (p.y - b.y);
  const double d2 = (b.y - c.y) * (p.x - c.x) - (b.x - c.x) * (p.y - c.y);
  const double d3 = (c.y - a.y) * (p.x - a.x) - (c.x - a.x) * (p.y - a.y);
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// Open edges by direction, each with its first (triangle, edge) slots in
// mesh order: the first slot not in the current triangle is the one a scan
// of all other triangles would find, at constant cost per crossing.
class OpenEdges {
 public:
  explicit OpenEdges(const TriangleMesh& mesh) {
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
      for (int k = 0; k < 3; ++k) {
        if (mesh.adjacency[3 * t + k] != -1) continue;
        Slots& s = map_[{mesh.triangles[t][k], mesh.triangles[t][(k + 1) % 3]}];
        if (s.n < 4) s.at[s.n++] = {t, k};  // one triangle holds a directed edge up to 3 times
      }
  }
  // The first open edge from `from` to `to` outside triangle `skip`.
  bool find(std::uint64_t from, std::uint64_t to, std::size_t skip, std::size_t& t, int& k) const {
    auto it = map_.find({from, to});
    if (it == map_.end()) return false;
    for (int i = 0; i < it->second.n; ++i)
      if (it->second.at[i].first != skip) {
        t = it->second.at[i].first;
        k = it->second.at[i].second;
        return true;
      }
    return false;
  }

 private:
  struct Slots {
    std::pair<std::size_t, int> at[4];
    int n = 0;
  };
  std::unordered_map<VertexPair, Slots, VertexPairHash> map_;
};

}  // namespace

std::variant<std::vector<geo::Point3>, std::string> trace_spiral(const TriangleMesh& mesh, const std::vector<double>& u,
                                                                 double step_over,
                                                                 std::optional<geo::Point> start_point) {
  if (std::string err = field_length_message(mesh, u); !err.empty()) return err;
  if (step_over <= 0.0) return std::string("step_over must be positive");
  check_mesh(mesh, true);
  auto grad_or = compute_gradient_field(mesh, u);
  const auto& grad = std::get<std::vector<Gradient>>(grad_or);
  const auto& tris = mesh.triangles;
  const auto& vs = mesh.vertices;

  geo::Point p{};
  std::size_t cur = 0;
  int entry = kNone;
  bool found = false;
  if (start_point) {
    p = *start_point;
    for (std::size_t t = 0; t < tris.size() && !found; ++t)
      if (contains(mesh, tris[t], p)) {
        cur = t;
        found = true;
      }
    if (!found) return std::string("start point is outside the mesh domain");
  } else {
    for (std::size_t t = 0; t < tris.size() && !found; ++t)
      for (int k = 0; k < 3 && !found; ++k) {
        const std::uint64_t a = tris[t][k], b = tris[t][(k + 1) % 3];
        if (mesh.adjacency[3 * t + k] == -1 && mesh.boundary_tags[a] == BoundaryTag::Inner &&
            mesh.boundary_tags[b] == BoundaryTag::Inner) {
          p = {(vs[a].x + vs[b].x) * 0.5, (vs[a].y + vs[b].y) * 0.5};
          cur = t;
          entry = k;
          found = true;
        }
      }
    if (!found && !u.empty()) {
      std::size_t vmin = 0;
      for (std::size_t i = 1; i < u.size(); ++i)
        if (u[i] < u[vmin]) vmin = i;
      for (std::size_t t = 0; t < tris.size() && !found; ++t)
        if (tris[t][0] == vmin || tris[t][1] == vmin || tris[t][2] == vmin) {
          const geo::Point &a = vs[tris[t][0]], &b = vs[tris[t][1]], &c = vs[tris[t][2]];
          p = {(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
          cur = t;
          found = true;
        }
    }
    if (!found) return std::string("mesh has no triangles");
  }

  std::vector<geo::Point3> out;
  out.push_back({p.x, p.y, 0.0});
  std::optional<OpenEdges> open;  // built on the first crossing of an open edge
  struct Exit {
    int edge = kNone;
    double dist = 0.0;
    geo::Point q{};
  };
  // The nearest edge of triangle `tri` (not `skip`) that the traced direction
  // from p reaches; none when the gradient vanishes or no edge is ahead.
  auto find_exit = [&](std::size_t tri, int skip) {
    Exit ex;
    const auto [gx, gy] = grad[tri];
    const double gn = std::hypot(gx, gy);
    if (gn < 1e-12) return ex;
    const double hx = gx / gn, hy = gy / gn;
    const double k = step_over * gn / 6.283185307179586;
    const double dx = k * hx - hy, dy = k * hy + hx;
    for (int i = 0; i < 3; ++i) {
      if (i == skip) continue;
      const geo::Point &a = vs[tris[tri][i]], &b = vs[tris[tri][(i + 1) % 3]];
      const double ex_ = b.x - a.x, ey = b.y - a.y;
      const double ee = ex_ * ex_ + ey * ey;
      if (ee < 1e-24) continue;
      const double den = dx * ey - dy * ex_;
      if (std::fabs(den) < 1e-24) continue;
      const double t = ((a.x - p.x) * ey - (a.y - p.y) * ex_) / den;
      if (!(t > 1e-12)) continue;
      const geo::Point c{p.x + t * dx, p.y + t * dy};
      const double s = (ex_ * (c.x - a.x) + ey * (c.y - a.y)) / ee;
      if (!(s >= -1e-12 && s <= 1.000000000001)) continue;
      const double dist = std::hypot(c.x - p.x, c.y - p.y);
      if (!(dist > 1e-12)) continue;
      if (ex.edge == kNone || dist < ex.dist) ex = {i, dist, c};
    }
    return ex;
  };

  const std::size_t limit = 20 * tris.size();
  for (std::size_t crossings = 0; crossings != limit; ++crossings) {
    Exit ex = find_exit(cur, entry);
    if (ex.edge == kNone && crossings == 0) {
      // A start on an edge or a corner of its triangle, heading across it: the
      // walk begins in the first triangle holding the start that it can leave
      // (entered across the edge it shares with the first, where it has one).
      for (std::size_t t = 0; t < tris.size(); ++t) {
        if (t == cur || !contains(mesh, tris[t], p)) continue;
        int shared = kNone;
        for (int i = 0; i < 3; ++i)
          if (mesh.adjacency[3 * t + i] == static_cast<std::int64_t>(cur)) shared = i;
        ex = find_exit(t, shared);
        if (ex.edge != kNone) {
          cur = t;
          entry = shared;
          break;
        }
      }
    }
    if (ex.edge == kNone) break;
    const int exit = ex.edge;
    const double best = ex.dist;
    const geo::Point q = ex.q;

    const auto m = static_cast<std::size_t>(std::max(1.0, std::ceil(best / 0.2)));
    for (std::size_t j = 1; j <= m; ++j) {
      const double f = static_cast<double>(j) / static_cast<double>(m);
      const geo::Point3 at{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y), 0.0};
      out.push_back(j == m ? geo::Point3{q.x, q.y, 0.0} : at);
    }

    const std::int64_t across = mesh.adjacency[3 * cur + exit];
    std::size_t nt = 0;
    int nentry = kNone;
    if (across >= 0) {
      nt = static_cast<std::size_t>(across);
      if (nt >= tris.size()) break;
      for (int i = 0; i < 3 && nentry == kNone; ++i)
        if (mesh.adjacency[3 * nt + i] == static_cast<std::int64_t>(cur)) nentry = i;
      if (nentry == kNone) break;
    } else {
      if (!open) open.emplace(mesh);
      const std::uint64_t a = tris[cur][exit], b = tris[cur][(exit + 1) % 3];
      if (!open->find(b, a, cur, nt, nentry)) break;
    }
    cur = nt;
    entry = nentry;
    p = q;
    const Triangle& t = tris[cur];
    const double uq = geo::algo::interp::barycentric_interpolate(q, vs[t[0]], vs[t[1]], vs[t[2]], u[t[0]], u[t[1]],
                                                                 u[t[2]]);
    if (uq > 0.99) break;
  }
  return out;
}

}  // namespace tolvik::mesh
