#include "mesh/build.hpp"

#include <mapbox/earcut.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"
#include "mesh/cdt.hpp"
#include "mesh/poll.hpp"
#include "mesh/ring_locator.hpp"

namespace mapbox::util {
template <>
struct nth<0, tolvik::geo::Point> {
  static double get(const tolvik::geo::Point& p) { return p.x; }
};
template <>
struct nth<1, tolvik::geo::Point> {
  static double get(const tolvik::geo::Point& p) { return p.y; }
};
}  // namespace mapbox::util

namespace tolvik::mesh {
namespace {

namespace poly = geo::shape::polygon;

std::string validate_rings(const geo::Polygon& outer, const geo::Polygons& holes) {
  if (outer.size() < 3) return "outer boundary must have at least 3 vertices";
  for (std::size_t i = 0; i < holes.size(); ++i)
    if (holes[i].size() < 3) return "hole " + std::to_string(i) + " must have at least 3 vertices";
  return {};
}

struct Box {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -std::numeric_limits<double>::infinity(), y1 = x1;
};

// NaN coordinates are ignored (fmin/fmax drop them).
Box bounds(const geo::Polygon& ring) {
  Box b;
  for (const geo::Point& p : ring) {
    b.x0 = std::fmin(b.x0, p.x);
    b.x1 = std::fmax(b.x1, p.x);
    b.y0 = std::fmin(b.y0, p.y);
    b.y1 = std::fmax(b.y1, p.y);
  }
  return b;
}

double area_of(const geo::Polygons& rings) {
  double a = 0.0;
  for (const geo::Polygon& r : rings) a += poly::get_polygon_area(r);
  return a;
}

// Whether the hole lies partly inside and partly outside the ring.
bool straddles(const geo::Polygon& ring, const geo::Polygon& hole) {
  constexpr double kSliver = 1e-12;  // mm^2: below, a touch rather than an overlap
  return area_of(poly::get_polygons_intersection(ring, hole)) > kSliver &&
         area_of(poly::get_polygons_difference(hole, ring)) > kSliver;
}

// A cheap test that spares the two booleans of straddles() for the common
// island: one whose points all lie in the ring, with no point of the ring
// within its box, cannot reach out of the ring (a ring edge that cut it
// would leave some of its points outside; a dent of the ring into it would
// put a ring point within its box).
bool clearly_inside(const geo::Polygon& ring, const RingLocator& locator, const geo::Polygon& hole) {
  double x0 = hole[0].x, x1 = x0, y0 = hole[0].y, y1 = y0;
  for (const geo::Point& p : hole) {
    if (!locator.contains(p.x, p.y)) return false;
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  for (const geo::Point& p : ring)
    if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) return false;
  return true;
}

double segment_distance(const geo::Point& p, const geo::Point& a, const geo::Point& b) {
  const double ex = b.x - a.x, ey = b.y - a.y, ee = ex * ex + ey * ey;
  double t = ee > 0.0 ? ((p.x - a.x) * ex + (p.y - a.y) * ey) / ee : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * ex), p.y - (a.y + t * ey));
}

bool on_ring(const geo::Point& p, const geo::Polygon& ring, double tolerance) {
  for (std::size_t i = 0, n = ring.size(); i < n; ++i)
    if (segment_distance(p, ring[i], ring[(i + 1) % n]) <= tolerance) return true;
  return false;
}

// Saturating floor to an unsigned count (negative or NaN gives 0).
std::size_t floor_count(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 1e18) return static_cast<std::size_t>(1e18);
  return static_cast<std::size_t>(std::floor(v));
}


}  // namespace

std::variant<TriangleMesh, std::string> build_triangle_mesh(const geo::Polygon& outer, const geo::Polygons& holes,
                                                            double tool_radius, double min_angle,
                                                            const std::function<bool()>& cancelled) {
  if (std::string err = validate_rings(outer, holes); !err.empty()) return err;
  Poll poll(cancelled);

  geo::Polygon ring = outer;
  if (std::fabs(tool_radius) > 1e-12) {  // false for NaN
    try {
      geo::Polygons off = poly::offset_polygon(outer, poly::JoinStyle::Miter, -tool_radius);
      // A tool too wide for the pocket reaches no point of it: meshing the
      // un-offset ring instead would lead the tool centre along the walls.
      if (off.empty()) return TriangleMesh{};
      ring = std::move(off.front());
    } catch (const lib::ValueError&) {
      // A ring the offset refuses (non-finite points) is meshed as given; the
      // triangulation then refuses its points.
    }
  }

  // An island that the inward offset runs into (closer to the wall than the
  // tool radius) would cross the working ring, and the triangulation would
  // refuse the pocket; the part of the island within the ring becomes a bay
  // of the ring instead, its points tagged inner.
  std::vector<char> in_bay(holes.size(), 0);
  geo::Polygons bays;
  if (ring.size() != outer.size() || !std::equal(ring.begin(), ring.end(), outer.begin(), [](auto& a, auto& b) {
        return a.x == b.x && a.y == b.y;
      })) {
    const RingLocator ring_locator(ring);
    for (std::size_t i = 0; i < holes.size(); ++i)
      if (!clearly_inside(ring, ring_locator, holes[i]) && straddles(ring, holes[i]) && !straddles(outer, holes[i])) {
        in_bay[i] = 1;
        bays.push_back(holes[i]);
      }
  }
  if (!bays.empty()) {
    const geo::Polygons pieces = poly::get_polygons_group_difference({ring}, bays);
    // Where the island cuts the region apart, the largest piece is meshed:
    // the others are corners the island leaves over.
    const geo::Polygon* largest = nullptr;
    for (const geo::Polygon& r : pieces)
      if (poly::get_polygon_signed_area(r) > 0.0 &&
          (!largest || poly::get_polygon_area(r) > poly::get_polygon_area(*largest)))
        largest = &r;
    if (largest) {
      ring = *largest;
    } else {
      in_bay.assign(holes.size(), 0);
      bays.clear();
    }
  }

  poll.now();
  TriangleMesh mesh;
  Triangulation cdt(cancelled);
  HandleIndex index_of;
  auto insert_boundary = [&](const geo::Polygon& r, auto tag_of) {
    std::vector<Triangulation::Handle> handles;
    handles.reserve(r.size());
    for (const geo::Point& p : r) {
      const auto h = cdt.insert(p);
      if (!h) throw std::runtime_error("triangulation refused a boundary point");
      index_of.set(*h, mesh.vertices.size());
      mesh.vertices.push_back(p);
      mesh.boundary_tags.push_back(tag_of(p));
      handles.push_back(*h);
    }
    return handles;
  };
  {
    // The difference's points lie on the island within its grid of 1e-7 mm.
    const auto hs = insert_boundary(ring, [&](const geo::Point& p) {
      for (const geo::Polygon& b : bays)
        if (on_ring(p, b, 1e-6)) return BoundaryTag::Inner;
      return BoundaryTag::Outer;
    });
    for (std::size_t i = 1; i <= hs.size(); ++i) cdt.add_constraint(hs[i - 1], hs[i % hs.size()]);
  }
  for (std::size_t k = 0; k < holes.size(); ++k) {
    if (in_bay[k]) continue;
    const geo::Polygon& hole = holes[k];
    const auto hs = insert_boundary(hole, [](const geo::Point&) { return BoundaryTag::Inner; });
    for (std::size_t j = 0; j < hs.size(); ++j) cdt.add_constraint(hs[j], hs[(j + 1) % hs.size()]);
  }

  const RingLocator in_ring(ring);
  std::vector<RingLocator> in_holes(holes.begin(), holes.end());
  const Box b = bounds(ring);
  const double w = b.x1 - b.x0, h = b.y1 - b.y0;
  const double q = min_angle / 200.0;
  const double fraction = std::isnan(q) ? 0.025 : std::max(q, 0.025);
  const double side = std::fmin(w, h);
  const double prod = side * fraction;
  const double spacing = std::isnan(prod) ? 0.5 : std::max(prod, 0.5);
  const std::size_t nx = std::clamp<std::size_t>(floor_count(w / spacing), 3, 200);
  const std::size_t ny = std::clamp<std::size_t>(floor_count(h / spacing), 3, 200);
  const double dx = w / static_cast<double>(nx), dy = h / static_cast<double>(ny);
  mesh.vertices.reserve(mesh.vertices.size() + (nx - 1) * (ny - 1));
  for (std::size_t i = 1; i < nx; ++i) {
    poll.now();
    for (std::size_t j = 1; j < ny; ++j) {
      const geo::Point p{b.x0 + static_cast<double>(i) * dx, b.y0 + static_cast<double>(j) * dy};
      if (!in_ring.contains(p.x, p.y) || any_contains(in_holes, p.x, p.y)) continue;
      const auto hd = cdt.insert(p);
      if (!hd) continue;
      // A grid point on a boundary vertex leaves that vertex its handle, so
      // the vertex stays tagged and held at its boundary value.
      if (!index_of.set_first(*hd, mesh.vertices.size())) continue;
      mesh.vertices.push_back(p);
      mesh.boundary_tags.push_back(BoundaryTag::Free);
    }
  }

  for (const auto& f : cdt.triangulate()) {
    poll.every();
    Triangle t;
    bool mapped = true;
    for (int k = 0; k < 3; ++k) {
      t[k] = index_of.get(f[k]);
      if (t[k] == HandleIndex::kNone) {
        mapped = false;
        break;
      }
    }
    if (!mapped) continue;
    const geo::Point &p0 = mesh.vertices[t[0]], &p1 = mesh.vertices[t[1]], &p2 = mesh.vertices[t[2]];
    const double cx = ((p0.x + p1.x) + p2.x) / 3.0, cy = ((p0.y + p1.y) + p2.y) / 3.0;
    if (!in_ring.contains(cx, cy) || any_contains(in_holes, cx, cy)) continue;
    mesh.triangles.push_back(t);
  }
  poll.now();
  mesh.adjacency = build_adjacency(mesh.triangles);
  return mesh;
}

double uniform_min_angle(const geo::Polygon& outer, double target_edge_len) {
  const Box b = bounds(outer);
  const double w = std::fmin(b.x1 - b.x0, b.y1 - b.y0);  // an empty ring gives -inf
  const double m = target_edge_len * 200.0 / w;
  if (std::isnan(m)) return m;
  return std::min(std::max(m, 0.5), 20.0);
}

geo::Polygon to_ccw(const geo::Polygon& ring) {
  if (ring.empty()) return {};
  double a = 0.0;
  for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
    const geo::Point &p = ring[i], &q = ring[(i + 1) % n];
    a += p.x * q.y - p.y * q.x;
  }
  if (0.5 * a < 0.0) return geo::Polygon(ring.rbegin(), ring.rend());
  return ring;
}

namespace {
void push_vertex(PrismMesh& m, double x, double y, double z, double nx, double ny, double nz, double uv_scale) {
  m.positions.insert(m.positions.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
  m.normals.insert(m.normals.end(), {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)});
  m.uvs.insert(m.uvs.end(), {static_cast<float>(x / uv_scale), static_cast<float>(y / uv_scale)});
}
}  // namespace

void push_ring_walls(PrismMesh& mesh, const geo::Polygon& ring, bool flip, std::uint32_t& next_index, double z_top,
                     double z_bot, double uv_scale) {
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const geo::Point &f = ring[i], &g = ring[(i + 1) % n];
    const double dx = g.x - f.x, dy = g.y - f.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len < 1e-12) continue;
    const double nx = flip ? -dy / len : dy / len, ny = flip ? dx / len : -dx / len;
    push_vertex(mesh, f.x, f.y, z_bot, nx, ny, 0.0, uv_scale);
    push_vertex(mesh, g.x, g.y, z_bot, nx, ny, 0.0, uv_scale);
    push_vertex(mesh, g.x, g.y, z_top, nx, ny, 0.0, uv_scale);
    push_vertex(mesh, f.x, f.y, z_top, nx, ny, 0.0, uv_scale);
    const std::uint32_t m = next_index;
    if (!flip)
      mesh.indices.insert(mesh.indices.end(), {m, m + 1, m + 2, m, m + 2, m + 3});
    else
      mesh.indices.insert(mesh.indices.end(), {m + 2, m + 1, m, m + 2, m, m + 3});
    next_index += 4;
  }
}

std::variant<PrismMesh, std::string> build_prism_mesh(const geo::Polygon& outer, const geo::Polygons& holes,
                                                      double thickness, double uv_scale, double z_top) {
  if (std::string err = validate_rings(outer, holes); !err.empty()) return err;
  // NaN fails these tests too: it would fill the positions or UVs with NaN.
  if (!(thickness > 0.0)) return std::string("thickness must be positive");
  if (!(uv_scale > 0.0)) return std::string("uv_scale must be positive");
  if (!std::isfinite(thickness)) return std::string("thickness must be finite");
  if (!std::isfinite(z_top)) return std::string("z_top must be finite");

  std::vector<geo::Polygon> rings;
  rings.reserve(holes.size() + 1);
  rings.push_back(to_ccw(outer));
  for (const geo::Polygon& h : holes) rings.push_back(to_ccw(h));
  std::vector<std::uint32_t> cap = mapbox::earcut<std::uint32_t>(rings);
  cap.resize(cap.size() / 3 * 3);

  std::size_t n = 0;
  for (const geo::Polygon& r : rings) n += r.size();
  const std::size_t walls = n * 4;
  if (2 * n + walls > 0xFFFFFFFFu) return std::string("polygon has too many vertices");
  const double z_bot = z_top - thickness;
  PrismMesh mesh;
  const std::size_t nv = 2 * n + walls;
  mesh.positions.reserve(nv * 3);
  mesh.normals.reserve(nv * 3);
  mesh.uvs.reserve(nv * 2);
  mesh.indices.reserve(cap.size() * 2 + n * 6);
  for (const geo::Polygon& r : rings)
    for (const geo::Point& p : r) push_vertex(mesh, p.x, p.y, z_top, 0.0, 0.0, 1.0, uv_scale);
  mesh.indices.insert(mesh.indices.end(), cap.begin(), cap.end());
  for (const geo::Polygon& r : rings)
    for (const geo::Point& p : r) push_vertex(mesh, p.x, p.y, z_bot, 0.0, 0.0, -1.0, uv_scale);
  const auto off = static_cast<std::uint32_t>(n);
  for (std::size_t t = 0; t < cap.size(); t += 3)
    mesh.indices.insert(mesh.indices.end(), {cap[t] + off, cap[t + 2] + off, cap[t + 1] + off});

  std::uint32_t next_index = 2 * off;
  push_ring_walls(mesh, rings[0], false, next_index, z_top, z_bot, uv_scale);
  for (std::size_t i = 1; i < rings.size(); ++i)
    push_ring_walls(mesh, rings[i], true, next_index, z_top, z_bot, uv_scale);
  return mesh;
}

}  // namespace tolvik::mesh
