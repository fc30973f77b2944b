#include "ops/part/part.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "geo/algo/contour.hpp"
#include "geo/shape/polygon.hpp"
#include "lib/panic.hpp"

namespace tolvik::ops::part::part {

namespace polygon = geo::shape::polygon;

FaceState FaceState::new_face(std::optional<Geometry> geometry) {
  FaceState face;
  if (geometry) {
    auto [boundary, islands] = boundary_and_islands(*geometry);
    if (boundary) face.stock_region.boundary = std::move(*boundary);
    face.stock_region.islands = std::move(islands);
  }
  face.geometry = std::move(geometry);
  return face;
}

std::pair<std::optional<geo::Polygon>, geo::Polygons> FaceState::boundary_and_islands(const Geometry& geometry) {
  auto [outers, inners] = geo::algo::split_inner_and_outer_polygons(geometry);
  std::optional<geo::Polygon> boundary;
  double best = 0.0;
  for (geo::Polygon& outer : outers) {
    const double a = polygon::get_polygon_area(outer);
    // The later polygon wins unless the current one is strictly larger (NaN counts as equal).
    if (!boundary || !(best > a)) {
      boundary = std::move(outer);
      best = a;
    }
  }
  return {std::move(boundary), std::move(inners)};
}

std::size_t FaceState::shapes_left_out(const Geometry& geometry) {
  const std::size_t outers = geo::algo::split_inner_and_outer_polygons(geometry).first.size();
  return outers > 1 ? outers - 1 : 0;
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

Part Part::new_part(std::optional<Geometry> geometry, std::pair<double, double> size) {
  Part p;
  p.faces.emplace(std::string(), FaceState::new_face(std::move(geometry)));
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
