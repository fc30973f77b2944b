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

// The trace's thresholds.
constexpr double kFlatGradient = 1e-12;      // below: no direction to follow
constexpr double kTwoPi = 6.283185307179586;  // one turn of the spiral per step-over of field
constexpr double kDegenerate = 1e-24;        // squared edge length or ray-edge determinant that counts as none
constexpr double kAhead = 1e-12;             // ray parameter and distance past which an exit is ahead
constexpr double kEdgeSlack = 1e-12;         // edge parameter slack at either end
constexpr double kSampleSpacing = 0.2;       // longest output step along a crossing
constexpr double kTopOfField = 0.99;         // the trace ends where the field reaches this
constexpr std::size_t kCrossingsPerTriangle = 20;
constexpr std::size_t kCrossingsPerPoll = 4096;    // between looks at the caller's cancel check

// One spiral trace: from its start, across triangle after triangle in the
// direction that turns the field's level curve up its gradient, until the
// field's top, the mesh's rim or the crossing budget ends it.
class SpiralTrace {
 public:
  SpiralTrace(const TriangleMesh& mesh, const std::vector<double>& u, double step_over,
              std::vector<Gradient> grad)
      : mesh_(mesh), tris_(mesh.triangles), vs_(mesh.vertices), u_(u), step_over_(step_over), grad_(std::move(grad)) {}

  // The start: the given point in the first triangle holding it, else the
  // midpoint of the first open edge between inner-boundary vertices, else the
  // centroid of the first triangle at the lowest field value.
  bool start_at(geo::Point p) {
    // A NaN makes every edge function NaN, which no sign test rejects.
    if (std::isnan(p.x) || std::isnan(p.y)) return false;
    p_ = p;
    for (std::size_t t = 0; t < tris_.size(); ++t)
      if (contains(mesh_, tris_[t], p)) {
        cur_ = t;
        return true;
      }
    return false;
  }

  bool start_anywhere() { return start_on_inner_edge() || start_at_lowest(); }

  std::vector<geo::Point3> run(const std::function<bool()>& cancelled) {
    out_.push_back({p_.x, p_.y, 0.0});
    const std::size_t limit = kCrossingsPerTriangle * tris_.size();
    for (std::size_t crossings = 0; crossings != limit; ++crossings) {
      if (cancelled && crossings % kCrossingsPerPoll == kCrossingsPerPoll - 1 && cancelled()) break;
      Exit ex = find_exit(cur_, entry_);
      if (ex.edge == kNone && crossings == 0) ex = leave_start();
      if (ex.edge == kNone) {
        // The directions on both sides of the entry edge point into it (the
        // field's gradient is constant per triangle): the path runs along that
        // edge to the corner it heads for and goes on from there, where
        // stopping would end the spiral laps short of the outer boundary.
        if (!slide_along_entry()) break;
        continue;
      }
      emit_crossing(ex.q, ex.dist);
      if (!cross(ex.edge)) break;
      p_ = ex.q;
      if (field_at(ex.q) > kTopOfField) break;
    }
    return std::move(out_);
  }

 private:
  struct Exit {
    int edge = kNone;
    double dist = 0.0;
    geo::Point q{};
  };

  bool start_on_inner_edge() {
    for (std::size_t t = 0; t < tris_.size(); ++t)
      for (int k = 0; k < 3; ++k) {
        const std::uint64_t a = tris_[t][k], b = tris_[t][(k + 1) % 3];
        if (mesh_.adjacency[3 * t + k] == -1 && mesh_.boundary_tags[a] == BoundaryTag::Inner &&
            mesh_.boundary_tags[b] == BoundaryTag::Inner) {
          p_ = {(vs_[a].x + vs_[b].x) * 0.5, (vs_[a].y + vs_[b].y) * 0.5};
          cur_ = t;
          entry_ = k;
          return true;
        }
      }
    return false;
  }

  // Only vertices that some triangle uses count: a hole's vertices outside
  // the kept triangles (an island in the band that a tool radius takes off)
  // would otherwise make a mesh with triangles look like one without.
  bool start_at_lowest() {
    if (u_.empty() || tris_.empty()) return false;
    std::vector<char> used(u_.size(), 0);
    for (const Triangle& t : tris_)
      for (std::uint64_t i : t) used[i] = 1;
    std::size_t vmin = u_.size();
    for (std::size_t i = 0; i < u_.size(); ++i)
      if (used[i] && (vmin == u_.size() || u_[i] < u_[vmin])) vmin = i;
    for (std::size_t t = 0; t < tris_.size(); ++t)
      if (tris_[t][0] == vmin || tris_[t][1] == vmin || tris_[t][2] == vmin) {
        const geo::Point &a = vs_[tris_[t][0]], &b = vs_[tris_[t][1]], &c = vs_[tris_[t][2]];
        p_ = {(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0};
        cur_ = t;
        return true;
      }
    return false;
  }

  // The nearest edge of triangle `tri` (not `skip`) that the traced direction
  // from p reaches; none when the gradient vanishes or no edge is ahead.
  Exit find_exit(std::size_t tri, int skip) const {
    Exit ex;
    const auto [gx, gy] = grad_[tri];
    const double gn = std::hypot(gx, gy);
    if (gn < kFlatGradient) return ex;
    const double hx = gx / gn, hy = gy / gn;
    const double k = step_over_ * gn / kTwoPi;
    const double dx = k * hx - hy, dy = k * hy + hx;
    for (int i = 0; i < 3; ++i) {
      if (i == skip) continue;
      const geo::Point &a = vs_[tris_[tri][i]], &b = vs_[tris_[tri][(i + 1) % 3]];
      const double ex_ = b.x - a.x, ey = b.y - a.y;
      const double ee = ex_ * ex_ + ey * ey;
      if (ee < kDegenerate) continue;
      const double den = dx * ey - dy * ex_;
      if (std::fabs(den) < kDegenerate) continue;
      const double t = ((a.x - p_.x) * ey - (a.y - p_.y) * ex_) / den;
      if (!(t > kAhead)) continue;
      const geo::Point c{p_.x + t * dx, p_.y + t * dy};
      const double s = (ex_ * (c.x - a.x) + ey * (c.y - a.y)) / ee;
      if (!(s >= -kEdgeSlack && s <= 1.0 + kEdgeSlack)) continue;
      const double dist = std::hypot(c.x - p_.x, c.y - p_.y);
      if (!(dist > kAhead)) continue;
      if (ex.edge == kNone || dist < ex.dist) ex = {i, dist, c};
    }
    return ex;
  }

  // A start on an edge or a corner of its triangle, heading across it: the
  // walk begins in the first triangle holding the start that it can leave
  // (entered across the edge it shares with the first, where it has one).
  Exit leave_start() {
    for (std::size_t t = 0; t < tris_.size(); ++t) {
      if (t == cur_ || !contains(mesh_, tris_[t], p_)) continue;
      int shared = kNone;
      for (int i = 0; i < 3; ++i)
        if (mesh_.adjacency[3 * t + i] == static_cast<std::int64_t>(cur_)) shared = i;
      const Exit ex = find_exit(t, shared);
      if (ex.edge != kNone) {
        cur_ = t;
        entry_ = shared;
        return ex;
      }
    }
    return {};
  }

  // The traced direction in triangle t: its gradient turned a quarter
  // counter-clockwise plus the climb; (0, 0) where the gradient is flat.
  geo::Point direction(std::size_t t) const {
    const auto [gx, gy] = grad_[t];
    const double gn = std::hypot(gx, gy);
    if (!(gn >= kFlatGradient)) return {0.0, 0.0};
    const double hx = gx / gn, hy = gy / gn;
    const double k = step_over_ * gn / kTwoPi;
    return {k * hx - hy, k * hy + hx};
  }

  // Along the entry edge of the current triangle to the corner that the
  // traced direction leans to. From there the path goes on in the first
  // triangle at that corner (mesh order) that the direction leaves through
  // its far edge; where none does, along the edge from the corner that some
  // triangle's direction follows most closely, as the next entry edge.
  bool slide_along_entry() {
    if (entry_ == kNone) return false;
    const geo::Point d = direction(cur_);
    const std::uint64_t a = tris_[cur_][entry_], b = tris_[cur_][(entry_ + 1) % 3];
    const double along = d.x * (vs_[b].x - vs_[a].x) + d.y * (vs_[b].y - vs_[a].y);
    if (!(std::fabs(along) > kDegenerate)) return false;
    const std::uint64_t v = along > 0 ? b : a, back = along > 0 ? a : b;
    const geo::Point q = vs_[v];
    const double dist = std::hypot(q.x - p_.x, q.y - p_.y);
    if (!(dist > kAhead)) return false;
    emit_crossing(q, dist);
    p_ = q;
    // A corner at the field's top ends the path there, as a crossing would.
    if (!(u_[v] <= kTopOfField)) return false;
    std::size_t next = 0;
    int next_entry = kNone;
    double best = 0.5;  // within 60 degrees of the direction
    for (std::size_t t : fan_of(v)) {
      if (find_exit(t, kNone).edge != kNone) {
        cur_ = t;
        entry_ = kNone;
        return true;
      }
      const geo::Point dt = direction(t);
      const double dn = std::hypot(dt.x, dt.y);
      if (!(dn > 0.0)) continue;
      for (int k = 0; k < 3; ++k) {
        const std::uint64_t e0 = tris_[t][k], e1 = tris_[t][(k + 1) % 3];
        if (e0 != v && e1 != v) continue;
        const std::uint64_t w = e0 == v ? e1 : e0;
        if (w == back) continue;
        const double wx = vs_[w].x - q.x, wy = vs_[w].y - q.y, wl = std::hypot(wx, wy);
        if (!(wl > kAhead)) continue;
        const double score = (dt.x * wx + dt.y * wy) / (dn * wl);
        if (score > best) {
          best = score;
          next = t;
          next_entry = k;
        }
      }
    }
    if (next_entry == kNone) return false;
    cur_ = next;
    entry_ = next_entry;
    return true;
  }

  // The triangles at vertex v, in mesh order.
  const std::vector<std::size_t>& fan_of(std::uint64_t v) {
    if (fans_.empty()) {
      fans_.resize(vs_.size());
      for (std::size_t t = 0; t < tris_.size(); ++t)
        for (int k = 0; k < 3; ++k)
          if (fans_[tris_[t][k]].empty() || fans_[tris_[t][k]].back() != t) fans_[tris_[t][k]].push_back(t);
    }
    return fans_[v];
  }

  // The straight run from p to q in steps of at most kSampleSpacing, ending exactly on q.
  void emit_crossing(geo::Point q, double dist) {
    const auto m = static_cast<std::size_t>(std::max(1.0, std::ceil(dist / kSampleSpacing)));
    for (std::size_t j = 1; j <= m; ++j) {
      const double f = static_cast<double>(j) / static_cast<double>(m);
      const geo::Point3 at{p_.x + f * (q.x - p_.x), p_.y + f * (q.y - p_.y), 0.0};
      out_.push_back(j == m ? geo::Point3{q.x, q.y, 0.0} : at);
    }
  }

  // Into the triangle across edge `exit`: its neighbour, or across an open
  // edge the triangle holding it the other way; false where there is none.
  bool cross(int exit) {
    const std::int64_t across = mesh_.adjacency[3 * cur_ + exit];
    std::size_t nt = 0;
    int nentry = kNone;
    if (across >= 0) {
      nt = static_cast<std::size_t>(across);
      if (nt >= tris_.size()) return false;
      for (int i = 0; i < 3 && nentry == kNone; ++i)
        if (mesh_.adjacency[3 * nt + i] == static_cast<std::int64_t>(cur_)) nentry = i;
      if (nentry == kNone) return false;
    } else {
      if (!open_) open_.emplace(mesh_);
      const std::uint64_t a = tris_[cur_][exit], b = tris_[cur_][(exit + 1) % 3];
      if (!open_->find(b, a, cur_, nt, nentry)) return false;
    }
    cur_ = nt;
    entry_ = nentry;
    return true;
  }

  double field_at(geo::Point q) const {
    const Triangle& t = tris_[cur_];
    return geo::algo::interp::barycentric_interpolate(q, vs_[t[0]], vs_[t[1]], vs_[t[2]], u_[t[0]], u_[t[1]],
                                                      u_[t[2]]);
  }

  const TriangleMesh& mesh_;
  const std::vector<Triangle>& tris_;
  const std::vector<geo::Point>& vs_;
  const std::vector<double>& u_;
  const double step_over_;
  const std::vector<Gradient> grad_;
  geo::Point p_{};
  std::size_t cur_ = 0;
  int entry_ = kNone;
  std::optional<OpenEdges> open_;  // built on the first crossing of an open edge
  std::vector<std::vector<std::size_t>> fans_;  // built on the first slide
  std::vector<geo::Point3> out_;
};

}  // namespace

std::variant<std::vector<geo::Point3>, std::string> trace_spiral(const TriangleMesh& mesh, const std::vector<double>& u,
                                                                 double step_over,
                                                                 std::optional<geo::Point> start_point,
                                                                 const std::function<bool()>& cancelled) {
  if (std::string err = field_length_message(mesh, u); !err.empty()) return err;
  if (step_over <= 0.0) return std::string("step_over must be positive");
  check_mesh(mesh, true);
  auto grad = std::get<std::vector<Gradient>>(compute_gradient_field(mesh, u));
  SpiralTrace trace(mesh, u, step_over, std::move(grad));
  if (start_point) {
    if (!trace.start_at(*start_point)) return std::string("start point is outside the mesh domain");
  } else if (!trace.start_anywhere()) {
    return std::string("mesh has no triangles");
  }
  return trace.run(cancelled);
}

}  // namespace tolvik::mesh
