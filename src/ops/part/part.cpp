#include "ops/part/part.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "geo/algo/contour.hpp"
#include "geo/algo/linearize.hpp"
#include "geo/shape/polygon.hpp"
#include "geo/shape/polygon_loops.hpp"
#include "lib/panic.hpp"

namespace tolvik::ops::part::part {

namespace polygon = geo::shape::polygon;

namespace {

bool crosses_zero(double a, double b) { return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0); }

bool within_box(geo::Point q, geo::Point a, geo::Point b) {
  return std::min(a.x, b.x) <= q.x && q.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= q.y &&
         q.y <= std::max(a.y, b.y);
}

// Whether edges a-b and c-d cross or touch.
bool edges_meet(geo::Point a, geo::Point b, geo::Point c, geo::Point d) {
  const double o1 = geo::cross(b - a, c - a), o2 = geo::cross(b - a, d - a);
  const double o3 = geo::cross(d - c, a - c), o4 = geo::cross(d - c, b - c);
  if (crosses_zero(o1, o2) && crosses_zero(o3, o4)) return true;
  return (o1 == 0.0 && within_box(c, a, b)) || (o2 == 0.0 && within_box(d, a, b)) ||
         (o3 == 0.0 && within_box(a, c, d)) || (o4 == 0.0 && within_box(b, c, d));
}

// Whether every edge turns the same way round the ring's vertex centroid and
// the ring goes round it once (the x offsets from it change sign at most
// twice): then each edge keeps to a sector of its own and none can meet
// another. Convex and star-like rings, most of a drawing's, need no sweep.
bool winds_once_round_centre(const geo::Polygon& ring) {
  const std::size_t n = ring.size();
  geo::Point c{0.0, 0.0};
  for (geo::Point p : ring) c = c + p;
  c = c * (1.0 / static_cast<double>(n));
  int turn = 0, x_changes = 0;
  double first_dx = 0.0, last_dx = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const geo::Point u = ring[k] - c, v = ring[k + 1 == n ? 0 : k + 1] - c;
    const double t = geo::cross(u, v);
    if (!(t != 0.0)) return false;
    const int side = t > 0.0 ? 1 : -1;
    if (turn != 0 && side != turn) return false;
    turn = side;
    if (u.x == 0.0) continue;
    if (first_dx == 0.0)
      first_dx = u.x;
    else if ((u.x > 0.0) != (last_dx > 0.0))
      ++x_changes;
    last_dx = u.x;
  }
  if (first_dx != 0.0 && (first_dx > 0.0) != (last_dx > 0.0)) ++x_changes;
  return x_changes <= 2;
}

// Whether two edges of the ring that share no corner meet: a sweep along x
// over the edges' extents, so that a simple ring costs about its edge count.
// Neighbouring edges are not tested: folding back over each other (a spike)
// leaves the fill as the signed area says.
bool ring_meets_itself(const geo::Polygon& ring) {
  const std::size_t n = ring.size();
  if (n < 4) return false;
  struct Edge {
    double x_min, x_max, y_min, y_max;
    std::size_t i;
  };
  if (winds_once_round_centre(ring)) return false;
  // Kept from ring to ring: a drawing's rings come one after another.
  thread_local std::vector<Edge> edges;
  thread_local std::vector<const Edge*> active;
  edges.resize(n);
  active.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const geo::Point a = ring[i], b = ring[(i + 1) % n];
    edges[i] = {std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), i};
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.x_min < r.x_min; });
  for (const Edge& e : edges) {
    std::size_t kept = 0;
    for (const Edge* o : active) {
      if (o->x_max < e.x_min) continue;
      active[kept++] = o;
      if (o->y_max < e.y_min || e.y_max < o->y_min) continue;
      if ((o->i + 1) % n == e.i || (e.i + 1) % n == o->i) continue;
      if (edges_meet(ring[o->i], ring[(o->i + 1) % n], ring[e.i], ring[(e.i + 1) % n])) return true;
    }
    active.resize(kept);
    active.push_back(&e);
  }
  return false;
}

// Each ring that self_crossing_fill resolves gives way to its pieces, in
// place; pieces of the other kind (a hole in an outer ring's fill, material
// in an inner ring's) join the other list.
void resolve_self_crossing(geo::Polygons& same, geo::Polygons& other) {
  geo::Polygons kept;
  kept.reserve(same.size());
  for (geo::Polygon& ring : same) {
    std::optional<geo::Polygons> pieces = self_crossing_fill(ring);
    if (!pieces) {
      kept.push_back(std::move(ring));
      continue;
    }
    for (geo::Polygon& piece : *pieces)
      (polygon::get_polygon_signed_area(piece) > 0.0 ? kept : other).push_back(std::move(piece));
  }
  same = std::move(kept);
}

std::optional<geo::Polygon> contour_polygon(const Geometry& contour) {
  for (const auto& sub : contour.segments()) {
    std::vector<geo::Point> pts;
    pts.reserve(sub.size());
    for (const geo::Point3& p : sub) pts.push_back(p.xy());
    if (auto poly = polygon::get_polygon_from_points(pts, 1e-5 * 0.01))
      return polygon::without_small_loops(std::move(*poly), polygon::kDrawingLoopTolerance);
  }
  return std::nullopt;
}

// The outer and inner polygons of the contour hierarchy (even and odd depth),
// with every self-crossing ring resolved into the pieces it fills. A ring
// whose lobes cancel in its signed area (a bow-tie) has no place in the
// hierarchy; its pieces take the depth of the rings around their centroid.
std::pair<geo::Polygons, geo::Polygons> outer_and_inner_polygons(const Geometry& geometry) {
  Geometry flat = geometry;
  if (!flat.commands.empty()) flat.commands = geo::algo::linearize_data(flat.commands, 0.1);
  const std::vector<Geometry> contours = geo::algo::split_into_contours(flat);
  const auto [inner, outer] = geo::algo::split_inner_and_outer_contours(contours);
  geo::Polygons outers, inners;
  for (std::size_t i : outer)
    if (auto poly = contour_polygon(contours[i])) outers.push_back(std::move(*poly));
  for (std::size_t i : inner)
    if (auto poly = contour_polygon(contours[i])) inners.push_back(std::move(*poly));
  resolve_self_crossing(outers, inners);
  resolve_self_crossing(inners, outers);
  if (inner.size() + outer.size() == contours.size()) return {std::move(outers), std::move(inners)};

  std::vector<bool> placed(contours.size(), false);
  for (std::size_t i : inner) placed[i] = true;
  for (std::size_t i : outer) placed[i] = true;
  geo::Polygons unplaced;
  for (std::size_t i = 0; i < contours.size(); ++i) {
    if (placed[i] || !geo::algo::is_contour_closed(contours[i])) continue;
    // A ring the grid cannot hold (a NaN or far-off vertex) is left out, as the hierarchy leaves it.
    if (!std::all_of(contours[i].commands.begin(), contours[i].commands.end(), [](const geo::Command& c) {
          return std::fabs(c.end.x) <= polygon::GeoScale::max_length &&
                 std::fabs(c.end.y) <= polygon::GeoScale::max_length;
        }))
      continue;
    if (auto poly = contour_polygon(contours[i]))
      if (auto pieces = self_crossing_fill(*poly))
        unplaced.insert(unplaced.end(), std::make_move_iterator(pieces->begin()),
                        std::make_move_iterator(pieces->end()));
  }
  const std::size_t placed_outers = outers.size(), placed_inners = inners.size();
  for (geo::Polygon& piece : unplaced) {
    const geo::Point c = polygon::get_polygon_centroid(piece);
    std::size_t around = 0;
    for (std::size_t k = 0; k < placed_outers; ++k) around += polygon::is_point_in_polygon(outers[k], c.x, c.y);
    for (std::size_t k = 0; k < placed_inners; ++k) around += polygon::is_point_in_polygon(inners[k], c.x, c.y);
    const bool material = (polygon::get_polygon_signed_area(piece) > 0.0) == (around % 2 == 0);
    (material ? outers : inners).push_back(std::move(piece));
  }
  return {std::move(outers), std::move(inners)};
}

}  // namespace

std::optional<geo::Polygons> self_crossing_fill(const geo::Polygon& ring) {
  for (geo::Point p : ring)
    if (!(std::fabs(p.x) <= polygon::GeoScale::max_length && std::fabs(p.y) <= polygon::GeoScale::max_length))
      return std::nullopt;
  if (!ring_meets_itself(ring)) return std::nullopt;
  // The group of the ring twice: a lone ring would come back as drawn.
  geo::Polygons fill = polygon::get_polygons_union({ring, ring});
  double filled = 0.0;
  for (const geo::Polygon& piece : fill) filled += polygon::get_polygon_signed_area(piece);
  const double drawn = std::fabs(polygon::get_polygon_signed_area(ring));
  // Rings that touch or fold onto themselves fill as drawn, up to the grid's rounding.
  const double tol = 1e-9 + 1e-7 * (std::max(filled, drawn) + polygon::get_polygon_perimeter(ring));
  if (std::fabs(filled - drawn) <= tol) return std::nullopt;
  return fill;
}

namespace {

// The outer polygon of largest area (the later of equal ones; NaN counts as
// equal), every inner polygon, and how many outer polygons are left out.
struct Outline {
  std::optional<geo::Polygon> boundary;
  geo::Polygons islands;
  std::size_t left_out = 0;
};

Outline read_outline(const Geometry& geometry) {
  auto [outers, inners] = outer_and_inner_polygons(geometry);
  Outline out;
  out.left_out = outers.size() > 1 ? outers.size() - 1 : 0;
  double best = 0.0;
  for (geo::Polygon& outer : outers) {
    const double a = polygon::get_polygon_area(outer);
    if (!out.boundary || !(best > a)) {
      out.boundary = std::move(outer);
      best = a;
    }
  }
  out.islands = std::move(inners);
  return out;
}

}  // namespace

FaceState FaceState::new_face(std::optional<Geometry> geometry, std::size_t* shapes_left_out) {
  FaceState face;
  if (geometry) {
    Outline outline = read_outline(*geometry);
    if (outline.boundary) face.stock_region.boundary = std::move(*outline.boundary);
    face.stock_region.islands = std::move(outline.islands);
    if (shapes_left_out) *shapes_left_out = outline.left_out;
  } else if (shapes_left_out) {
    *shapes_left_out = 0;
  }
  face.geometry = std::move(geometry);
  return face;
}

std::pair<std::optional<geo::Polygon>, geo::Polygons> FaceState::boundary_and_islands(const Geometry& geometry) {
  Outline outline = read_outline(geometry);
  return {std::move(outline.boundary), std::move(outline.islands)};
}

void FaceState::seed_circle(double x, double y, double r, double r_min) {
  if (r <= 0.0 || !cleared.fragments.empty()) return;
  const double radius = std::fmax(0.25 * r, r_min);
  cleared.set_fragments({polygon::get_circle_polygon({x, y}, radius, 32)});
}

FaceState FaceState::scoped_to(const geo::Polygon& region) const {
  auto inside = [&](const geo::Polygon& ring) {
    const geo::Point c = polygon::get_polygon_centroid(ring);
    return polygon::is_point_in_polygon(region, c.x, c.y);
  };
  FaceState face;
  face.stock_region.boundary = region;
  for (const geo::Polygon& island : stock_region.islands)
    if (inside(island)) face.stock_region.islands.push_back(island);
  geo::Polygons kept;
  for (const geo::Polygon& f : cleared.fragments)
    if (inside(f)) kept.push_back(f);
  face.cleared = ClearedArea::with_fragments(kept);
  return face;
}

namespace {

std::optional<std::uint64_t> numeric_id(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::strong_ordering compare_face_ids(std::string_view a, std::string_view b) {
  if (a == b) return std::strong_ordering::equal;
  if (a.empty()) return std::strong_ordering::less;
  if (b.empty()) return std::strong_ordering::greater;
  const auto na = numeric_id(a), nb = numeric_id(b);
  if (na && nb) return *na <=> *nb;
  if (na) return std::strong_ordering::less;
  if (nb) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

Part::Part(const Part& other)
    : faces(other.faces), size_mm(other.size_mm), pixels_per_mm(other.pixels_per_mm) {}

Part& Part::operator=(const Part& other) {
  if (this != &other) {
    faces = other.faces;
    size_mm = other.size_mm;
    pixels_per_mm = other.pixels_per_mm;
    image_source.reset();
  }
  return *this;
}

Part Part::new_part(std::optional<Geometry> geometry, std::pair<double, double> size, std::size_t* shapes_left_out) {
  Part p;
  p.faces.emplace(std::string(), FaceState::new_face(std::move(geometry), shapes_left_out));
  p.size_mm = size;
  return p;
}

FaceState& Part::add_face(const std::string& id, std::optional<Geometry> geometry) {
  if (faces.count(id) != 0) throw lib::Panic("face " + id + " already exists");
  return faces.emplace(id, FaceState::new_face(std::move(geometry))).first->second;
}

FaceState& Part::face_mut(const std::string& id) {
  auto it = faces.find(id);
  if (it == faces.end()) it = faces.emplace(id, FaceState::new_face(std::nullopt)).first;
  return it->second;
}

std::vector<std::string> Part::face_ids_ordered() const {
  std::vector<std::string> ids;
  ids.reserve(faces.size());
  for (const auto& [id, face] : faces) ids.push_back(id);
  std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    return compare_face_ids(a, b) == std::strong_ordering::less;
  });
  return ids;
}

}  // namespace tolvik::ops::part::part
