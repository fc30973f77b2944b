/*
 * Handles rings and polylines with z in two ways. Transforms, bounds, closest points, resampling,
 * filleting, polyline offsets and walks work on the points in space, whereas area, winding, hulls,
 * booleans and ring offsets look only at x and y. The booleans, hulls and ring offsets drop z,
 * call the 2D polygon functions and lift the flat result to one height taken from the first input
 * point, so varying heights are not carried through. Rings close implicitly from the last vertex
 * to the first.
 */
#include "geo/shape/polygon3d.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "geo/shape/polygon.hpp"
#include "lib/error.hpp"

namespace tolvik::geo::shape::polygon3d {

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// Needs a v of non-zero length; the callers test lengths or angles first, since a zero vector
// would turn into NaN components.
Point3 normalize(Point3 v) { return v * (1.0 / length(v)); }

// Unit vector left of d seen from +Z; for a vertical d, one in the YZ plane.
Point3 side(Point3 d) {
  // A unit direction within about 1e-6 of vertical has no usable left side in XY, so the result is
  // built from its y and z instead; d = (0,0,1) gives (0,-1,0).
  if (d.x * d.x + d.y * d.y <= 1e-12) return normalize(Point3{0.0, -d.z, d.y});
  return normalize(Point3{-d.y, d.x, 0.0});
}

// Keeps the count and order of the vertices, so an index into the input stays valid for the
// result.
template <class Map>
Polygon3 map_points(const Polygon3& polygon, Map&& f) {
  Polygon3 out;
  out.reserve(polygon.size());
  for (const Point3& p : polygon) out.push_back(f(p));
  return out;
}

template <class One>
Polygons3 map_group(const Polygons3& polygons, One&& f) {
  Polygons3 out;
  out.reserve(polygons.size());
  for (const Polygon3& p : polygons) out.push_back(f(p));
  return out;
}

// Saturating conversion; NaN gives 0.
std::int32_t saturate_i32(double v) {
  // Out-of-range values are caught before the cast, where they would be undefined behaviour; both
  // int32 limits are exact as doubles.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// 0 means leave the segment whole, which the negated test also yields for NaN. A length of 10 with
// max_len 3 gives ceil(3.33) = 4 pieces of 2.5 each.
std::int32_t resample_pieces(double len, double max_len) {
  if (!(len > max_len)) return 0;
  return saturate_i32(std::ceil(len / max_len));
}

// Parameter of s on a -> b and whether s lies on the segment.
bool on_segment(Point3 a, Point3 b, Point3 s, double& t) {
  Point3 ab = b - a;
  double len2 = dot(ab, ab);
  // Edges shorter than 1e-6 never match, which also protects the division by len2. The final test
  // accepts s within 1e-9 of the edge. t is written even when that test fails, so callers may read
  // it only after a true result.
  if (len2 < 1e-12) return false;
  t = std::clamp(dot(s - a, ab) / len2, 0.0, 1.0);
  Point3 d = a + t * ab - s;
  return dot(d, d) < 1e-18;
}

Point3 lerp(Point3 a, Point3 b, double s) { return a + s * (b - a); }

}  // namespace

// Vertex order is kept, so flipping exactly one of x and y reverses the winding and the sign of
// get_polygon_signed_area_3d; flipping z changes neither.
Polygon3 flip_polygon_3d(const Polygon3& polygon, bool flip_h, bool flip_v, bool flip_z) {
  const double fx = flip_h ? -1.0 : 1.0, fy = flip_v ? -1.0 : 1.0, fz = flip_z ? -1.0 : 1.0;
  return map_points(polygon, [&](Point3 p) { return Point3{p.x * fx, p.y * fy, p.z * fz}; });
}

Polygons3 flip_polygons_3d(const Polygons3& polygons, bool flip_h, bool flip_v, bool flip_z) {
  return map_group(polygons, [&](const Polygon3& p) { return flip_polygon_3d(p, flip_h, flip_v, flip_z); });
}

Polygon3 scale_polygon_3d(const Polygon3& polygon, double sx, double sy, double sz) {
  return map_points(polygon, [&](Point3 p) { return Point3{p.x * sx, p.y * sy, p.z * sz}; });
}

Polygon3 rotate_polygon_3d(const Polygon3& polygon, double angle_deg) {
  // Turns about the z axis, counter-clockwise seen from +Z for positive angles. The sine and
  // cosine are computed once for the whole ring.
  const double a = angle_deg * kDegToRad, c = std::cos(a), s = std::sin(a);
  return map_points(polygon, [&](Point3 p) { return Point3{p.x * c - p.y * s, p.x * s + p.y * c, p.z}; });
}

Polygons3 rotate_polygons_3d(const Polygons3& polygons, double angle_deg) {
  return map_group(polygons, [&](const Polygon3& p) { return rotate_polygon_3d(p, angle_deg); });
}

Polygon3 translate_polygon_3d(const Polygon3& polygon, double dx, double dy, double dz) {
  return map_points(polygon, [&](Point3 p) { return Point3{p.x + dx, p.y + dy, p.z + dz}; });
}

Polygons3 translate_polygons_3d(const Polygons3& polygons, double dx, double dy, double dz) {
  return map_group(polygons, [&](const Polygon3& p) { return translate_polygon_3d(p, dx, dy, dz); });
}

namespace {
// Signed area of the ring's projection onto XY, positive when counter-clockwise seen from +Z, so a
// ring standing upright measures 0. The modulo supplies the closing edge, and an empty ring never
// reaches it.
double shoelace(const Polygon3& polygon) {
  const std::size_t n = polygon.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point3& a = polygon[i];
    const Point3& b = polygon[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}
}  // namespace

double get_polygon_signed_area_3d(const Polygon3& polygon) {
  return polygon.size() < 3 ? 0.0 : shoelace(polygon);
}

double get_polygon_area_3d(const Polygon3& polygon) { return std::abs(get_polygon_signed_area_3d(polygon)); }

// Mixes two averages: x and y are the area centroid of the projection, while z is the plain mean
// of the vertex heights.
Point3 get_polygon_centroid_3d(const Polygon3& polygon) {
  const std::size_t n = polygon.size();
  if (n == 0) return {};
  double mx = 0.0, my = 0.0, mz = 0.0;
  for (const Point3& p : polygon) {
    mx += p.x;
    my += p.y;
    mz += p.z;
  }
  const double inv = 1.0 / static_cast<double>(n);
  const double area = shoelace(polygon);
  // Rings with almost no projected area, including one or two points, fall back to the vertex mean
  // because the formula below divides by area.
  if (std::abs(area) < 1e-9) return {mx * inv, my * inv, mz * inv};
  double cx = 0.0, cy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point3& a = polygon[i];
    const Point3& b = polygon[(i + 1) % n];
    const double c = a.x * b.y - b.x * a.y;
    cx += (a.x + b.x) * c;
    cy += (a.y + b.y) * c;
  }
  // The sign of area cancels that of the cross terms, so winding does not matter. A square from
  // (0,0) to (2,2) has area 4 and sums cx to 24, giving 24 / 24 = 1.
  return {cx / (6.0 * area), cy / (6.0 * area), mz * inv};
}

Point get_polyline_end_tangent_3d(const Polyline3& polyline) {
  const std::size_t n = polyline.size();
  if (n < 2) return {1.0, 0.0};
  // z is dropped before normalising, so a sloping end still gives a unit XY vector. A vertical
  // last segment falls back to +X, as a polyline that is too short does.
  Point d = (polyline[n - 1] - polyline[n - 2]).xy();
  const double len = length(d);
  if (len < 1e-12) return {1.0, 0.0};
  return d * (1.0 / len);
}

double get_polygon_perimeter_3d(const Polygon3& polygon) {
  const std::size_t n = polygon.size();
  if (n < 2) return 0.0;
  double sum = 0.0;
  // Lengths are measured in space, unlike the area. Two points count as a ring out and back, so
  // they give twice their distance.
  for (std::size_t i = 0; i < n; ++i) sum += distance(polygon[i], polygon[(i + 1) % n]);
  return sum;
}

namespace {
// The first point overwrites the whole box, so the values r held before never enter the minima and
// maxima.
void grow(Rect3& r, const Point3& p, bool first) {
  if (first) {
    r = {p.x, p.y, p.x, p.y, p.z, p.z};
    return;
  }
  r.x_min = std::min(r.x_min, p.x);
  r.y_min = std::min(r.y_min, p.y);
  r.x_max = std::max(r.x_max, p.x);
  r.y_max = std::max(r.y_max, p.y);
  r.z_min = std::min(r.z_min, p.z);
  r.z_max = std::max(r.z_max, p.z);
}
}  // namespace

Rect3 get_polygon_bounds_3d(const Polygon3& polygon) {
  Rect3 r;
  for (std::size_t i = 0; i < polygon.size(); ++i) grow(r, polygon[i], i == 0);
  return r;
}

Rect3 get_polygon_group_bounds_3d(const Polygons3& polygons) {
  Rect3 r;
  // The flag spans the whole group rather than one ring, so empty rings at the front do no harm.
  // With no points at all the default Rect3 is returned.
  bool first = true;
  for (const Polygon3& poly : polygons)
    for (const Point3& p : poly) {
      grow(r, p, first);
      first = false;
    }
  return r;
}

std::vector<std::pair<Point3, Point3>> get_polygon_edges_3d(const Polygon3& polygon) {
  std::vector<std::pair<Point3, Point3>> out;
  const std::size_t n = polygon.size();
  if (n < 2) return out;
  out.reserve(n);
  // Edge i starts at vertex i, and the closing edge comes last.
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(polygon[i], polygon[(i + 1) % n]);
  return out;
}

std::optional<ClosestPoint3> get_polygons_closest_point_3d(const Polygons3& polygons, Point3 query) {
  std::optional<ClosestPoint3> best;
  for (std::size_t pi = 0; pi < polygons.size(); ++pi) {
    const Polygon3& poly = polygons[pi];
    const std::size_t n = poly.size();
    if (n < 2) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const Point3 a = poly[i];
      const Point3 ab = poly[(i + 1) % n] - a;
      const double len2 = dot(ab, ab);
      double t = 0.0;
      // An edge of almost no length is measured as its start vertex, t = 0, instead of dividing by
      // len2.
      if (len2 >= 1e-18) t = std::clamp(dot(query - a, ab) / len2, 0.0, 1.0);
      const Point3 c = a + t * ab;
      const Point3 d = query - c;
      const double d2 = dot(d, d);
      // Strict less-than keeps the earliest ring and edge on ties. pi is the position in the
      // input, with skipped rings counted.
      if (!best || d2 < best->distance_sq) best = ClosestPoint3{pi, t, c, d2};
    }
  }
  return best;
}

Polyline3 deduplicate_polyline_3d(const Polyline3& polyline) {
  Polyline3 out;
  out.reserve(polyline.size());
  for (const Point3& p : polyline) {
    if (!out.empty()) {
      // The comparison is with the last point kept, not the previous input point, so many tiny
      // steps cannot all vanish. At x = 0, 0.6e-6 and 1.2e-6 the second point is dropped and the
      // third is kept.
      const Point3 d = p - out.back();
      if (dot(d, d) < 1e-12) continue;
    }
    out.push_back(p);
  }
  return out;
}

void resample_polyline_3d(const Polyline3& polyline, bool is_closed, Polyline3& out, double max_len) {
  // out must be a different vector from polyline, because it is cleared before polyline is read.
  out.clear();
  const std::size_t n = polyline.size();
  if (n == 0) return;
  const std::size_t segments = is_closed ? n : n - 1;
  auto seg_end = [&](std::size_t i) { return polyline[(i + 1) % n]; };
  // A zero length would cut every segment into the saturated count of pieces.
  if (max_len == 0.0) lib::require_positive(max_len, "max_segment_length");
  // A first pass counts the result as a double, which a saturated piece count cannot overflow, so
  // the limit is checked before memory is reserved. An open line with segments of 10 and 2 and
  // max_len 4 counts 3 + 2 = 5 points.
  double total = static_cast<double>(n);
  for (std::size_t i = 0; i < segments; ++i) {
    const std::int32_t k = resample_pieces(distance(polyline[i], seg_end(i)), max_len);
    if (k >= 2) total += k - 1;
  }
  lib::require_count_at_most(total, kMaxResamplePoints, "resample_polyline_3d point count");

  out.reserve(static_cast<std::size_t>(total));
  out.push_back(polyline[0]);
  for (std::size_t i = 0; i < segments; ++i) {
    const Point3 a = polyline[i];
    const Point3 b = seg_end(i);
    const std::int32_t k = resample_pieces(distance(a, b), max_len);
    // Each point is computed from a and b by its index, so rounding does not build up along the
    // segment. A k of 0 or 1 adds none.
    for (std::int32_t j = 1; j < k; ++j) out.push_back(lerp(a, b, static_cast<double>(j) / k));
    // b is copied as given, which keeps the original vertices exact. On a closed line the last b
    // is the first point and is left out.
    if (!(is_closed && i == n - 1)) out.push_back(b);
  }
}

// Replaces an inner vertex by points on an arc of the given radius that touches both edges, in the
// plane of the corner. The two end points stay, and a corner that fails one of the tests below
// keeps its vertex.
Polyline3 fillet_polyline_3d(const Polyline3& polyline, double radius) {
  const std::size_t n = polyline.size();
  if (n < 3 || !(radius > 0.0)) return polyline;
  Polyline3 out;
  out.reserve(n);
  out.push_back(polyline[0]);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const Point3 q = polyline[i];
    const Point3 a = polyline[i - 1] - q;
    const Point3 b = polyline[i + 1] - q;
    const double la = length(a), lb = length(b);
    if (la < 1e-12 || lb < 1e-12) {
      out.push_back(q);
      continue;
    }
    const Point3 u = a * (1.0 / la), w = b * (1.0 / lb);
    const double phi = std::acos(std::clamp(dot(u, w), -1.0, 1.0));
    // phi is the angle between the two edges at q: near 0 the path doubles back, near pi it runs
    // straight. Both are skipped, the second also because u + w nearly vanishes and could not be
    // normalised.
    if (phi < 1e-6 || std::abs(phi - std::numbers::pi) < 1e-6) {
      out.push_back(q);
      continue;
    }
    // Distance from q to each tangent point. A right angle with radius 1 gives c = 1, a centre
    // sqrt(2) away and theta = pi/2, so k = ceil(6.28) = 7 and 8 points replace q.
    const double c = radius / std::tan(phi / 2.0);
    if (la < c || lb < c) {
      out.push_back(q);
      continue;
    }
    const Point3 t1 = q + c * u, t2 = q + c * w;
    const double theta = std::numbers::pi - phi;
    const Point3 centre = q + (radius / std::sin(phi / 2.0)) * normalize(u + w);
    const int k = std::clamp(static_cast<int>(std::ceil(4.0 * theta)), 4, 64);
    out.push_back(t1);
    const double st = std::sin(theta);
    if (std::abs(st) > 1e-10) {
      const Point3 r1 = t1 - centre, r2 = t2 - centre;
      for (int j = 1; j < k; ++j) {
        const double s = static_cast<double>(j) / k;
        // Spherical interpolation between the two radii: it turns r1 into r2 at an even rate and
        // holds the length at radius, which a straight blend would not.
        out.push_back(centre + (std::sin((1.0 - s) * theta) / st) * r1 + (std::sin(s * theta) / st) * r2);
      }
    }
    out.push_back(t2);
  }
  out.push_back(polyline[n - 1]);
  return out;
}

namespace {

// Offset of a vertex with both neighbours.
Point3 two_sided_offset(Point3 p, Point3 q, Point3 nx, double dist) {
  const Point3 v = q - p, w = nx - q;
  const double lv = length(v), lw = length(w);
  // With one edge of no length the other alone sets the direction; with neither, the vertex stays
  // where it is.
  if (lv < 1e-12 || lw < 1e-12) {
    if (lw >= 1e-12) return dist * side(w * (1.0 / lw));
    if (lv >= 1e-12) return dist * side(v * (1.0 / lv));
    return {};
  }
  const Point3 d1 = v * (1.0 / lv), d2 = w * (1.0 / lw);
  const Point3 m = cross(d1, d2);
  const double lm = length(m);
  // Parallel edges have no turn normal to build on, so side(d1) chooses the direction.
  if (lm < 1e-10) return dist * side(d1);
  const Point3 nrm = m * (1.0 / lm);
  const double s = 1.0 + std::clamp(dot(d1, d2), -1.0, 1.0);
  // The sum of both edge normals divided by 1 + cos of the turn puts the vertex at dist from both
  // edge lines. For d1 = (1,0,0) and d2 = (0,1,0) the divisor is 1 and the offset is dist *
  // (-1,1,0).
  if (s >= 1e-8) return dist * ((cross(nrm, d1) + cross(nrm, d2)) * (1.0 / s));
  // Close to a full reversal the miter would grow without bound, so the offset is held to the
  // length dist.
  return dist * cross(nrm, normalize(d1 + d2));
}

// Offset of an open end along its single unit edge d; m is the turn normal
// with the neighbouring edge, when that edge has a direction.
Point3 end_offset(Point3 d, Point3 m, bool have_m, double dist) {
  // Uses the same cross product as two_sided_offset, so the end edge moves parallel to itself. A
  // nearly straight neighbour leaves m close to zero, and side(d) decides instead.
  if (have_m && dot(m, m) > 1e-12) return dist * cross(normalize(m), d);
  return dist * side(d);
}

}  // namespace

Polyline3 offset_polyline_3d(const Polyline3& polyline, bool closed, double distance) {
  const std::size_t n = polyline.size();
  if (distance == 0.0 || n < 2) return polyline;
  // Neighbours are read from polyline and results written to this copy, so no offset builds on a
  // vertex already moved, and endpoints skipped below keep their place.
  Polyline3 out(polyline);
  if (closed) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = polyline[i] + two_sided_offset(polyline[(i + n - 1) % n], polyline[i], polyline[(i + 1) % n], distance);
    return out;
  }
  for (std::size_t i = 1; i + 1 < n; ++i)
    out[i] = polyline[i] + two_sided_offset(polyline[i - 1], polyline[i], polyline[i + 1], distance);

  // A zero-length end edge gives no direction: that endpoint stays in place.
  const Point3 first_edge = polyline[1] - polyline[0];
  if (length(first_edge) >= 1e-12) {
    const Point3 d = normalize(first_edge);
    Point3 m;
    bool have_m = false;
    if (n >= 3) {
      const Point3 e_raw = polyline[2] - polyline[1];
      if (length(e_raw) >= 1e-12) {
        m = cross(d, normalize(e_raw));
        have_m = true;
      }
    }
    out[0] = polyline[0] + end_offset(d, m, have_m, distance);
  }
  const Point3 last_edge = polyline[n - 1] - polyline[n - 2];
  if (length(last_edge) >= 1e-12) {
    const Point3 d = normalize(last_edge);
    Point3 m;
    bool have_m = false;
    if (n >= 3) {
      const Point3 e_raw = polyline[n - 2] - polyline[n - 3];
      if (length(e_raw) >= 1e-12) {
        // The earlier edge is the first operand, as it is at the other end; swapping them would
        // reverse m and move this end to the opposite side.
        m = cross(normalize(e_raw), d);
        have_m = true;
      }
    }
    out[n - 1] = polyline[n - 1] + end_offset(d, m, have_m, distance);
  }
  return out;
}

Point3 walk_along_polygon_3d(const Polygon3& polygon, Point3 start, bool forward, double distance) {
  const std::size_t n = polygon.size();
  if (n < 3) throw lib::ValueError("polygon must have at least 3 vertices");
  // fmod of a non-finite distance is NaN, which no edge would ever absorb.
  if (!std::isfinite(distance)) throw lib::ValueError("distance must be finite");
  std::vector<double> lens(n);
  double perimeter = 0.0;
  // The length is stored in lens[i] and added in one expression. geo:: is needed because the
  // parameter named distance hides the function.
  for (std::size_t i = 0; i < n; ++i) perimeter += lens[i] = geo::distance(polygon[i], polygon[(i + 1) % n]);

  std::size_t edge = n;
  double t = 0.0;
  // The first match wins and ends the loop with its t intact; a start at vertex 1 is found on edge
  // 0 with t = 1.
  for (std::size_t i = 0; i < n && edge == n; ++i)
    if (on_segment(polygon[i], polygon[(i + 1) % n], start, t)) edge = i;
  if (edge == n) throw lib::ValueError("start point must lie on the polygon");

  // A negative distance walks the other way round, so the result stays on the ring.
  if (distance < 0.0) {
    distance = -distance;
    forward = !forward;
  }
  // Whole laps drop out. The matched edge is at least 1e-6 long, so neither perimeter nor len is
  // zero. On the square (0,0), (1,0), (1,1), (0,1) from (0.5,0) with distance 5.25, f is 1.25;
  // going forward, 0.5 reaches the corner and the remaining 0.75 ends at (1,0.75).
  double f = std::fmod(distance, perimeter);
  const Point3 a = polygon[edge], b = polygon[(edge + 1) % n];
  const double len = lens[edge];
  auto pt = [&](std::size_t c) { return polygon[c % n]; };

  if (forward) {
    // The slack lets a walk that ends on the corner finish here in spite of rounding.
    if (f <= (1.0 - t) * len + 1e-12) return lerp(a, b, t + f / len);
    f -= (1.0 - t) * len;
    std::size_t c = (edge + 1) % n;
    for (std::size_t step = 0; step < n; ++step, c = (c + 1) % n) {
      if (lens[c] < 1e-12) continue;
      if (f <= lens[c]) return lerp(pt(c), pt(c + 1), f / lens[c]);
      f -= lens[c];
      if (f <= 1e-12) return pt(c + 1);
    }
    // Reached only when rounding leaves a remainder after a full round of edges.
    return b;
  }
  if (f <= t * len + 1e-12) return lerp(a, b, t - f / len);
  f -= t * len;
  std::size_t c = (edge + n - 1) % n;
  for (std::size_t step = 0; step < n; ++step, c = (c + n - 1) % n) {
    if (lens[c] < 1e-12) continue;
    // Edges keep their stored direction when walked backwards, so the remaining distance is taken
    // off from the end, hence 1 - f / lens[c].
    if (lens[c] >= f) return lerp(pt(c), pt(c + 1), 1.0 - f / lens[c]);
    f -= lens[c];
    if (f <= 1e-12) return pt(c);
  }
  return a;
}

Point3 walk_along_polyline_3d(const Polyline3& polyline, Point3 start, bool forward, double distance) {
  const std::size_t n = polyline.size();
  if (n < 2) throw lib::ValueError("polyline must have at least 2 vertices");
  // NaN would fail every comparison below. Infinity is accepted and ends at the last point going
  // forward or the first going backward.
  if (std::isnan(distance)) throw lib::ValueError("distance must not be NaN");
  // Index of the vertex that ends the matched segment; 0 cannot be such a vertex and so means none
  // found.
  std::size_t f = 0;
  double t = 0.0;
  for (std::size_t i = 1; i < n && f == 0; ++i)
    if (on_segment(polyline[i - 1], polyline[i], start, t)) f = i;
  if (f == 0) throw lib::ValueError("start point must lie on the polyline");

  // A negative distance stays at the start point instead of leaving the polyline.
  distance = std::max(distance, 0.0);
  const Point3 a = polyline[f - 1], b = polyline[f];
  const double len = geo::distance(a, b);

  if (forward) {
    if ((1.0 - t) * len >= distance) return lerp(a, b, t + distance / len);
    double x = distance - (1.0 - t) * len;
    if (x <= 1e-12) return b;
    for (std::size_t g = f + 1; g < n; ++g) {
      const double l = geo::distance(polyline[g - 1], polyline[g]);
      if (l < 1e-12) continue;
      if (l >= x) return lerp(polyline[g - 1], polyline[g], x / l);
      x -= l;
      if (x <= 1e-12) return polyline[g];
    }
    return polyline[n - 1];
  }
  if (t * len >= distance) return lerp(a, b, t - distance / len);
  if (f == 1) return polyline[0];
  double x = distance - t * len;
  if (x <= 1e-12) return a;
  // Testing before the decrement lets the unsigned index reach 0 without wrapping, and the first
  // pass takes the segment that ends at a. With points 0, 4 and 10 on a line, start 6 and distance
  // 5, the loop begins with 3 left and returns 1.
  for (std::size_t g = f - 1; g-- > 0;) {
    const double l = geo::distance(polyline[g], polyline[g + 1]);
    if (l < 1e-12) continue;
    if (l >= x) return lerp(polyline[g], polyline[g + 1], 1.0 - x / l);
    if (g == 0) return polyline[0];
    x -= l;
    if (x <= 1e-12) return polyline[g];
  }
  return polyline[0];
}

Polygon project(const Polygon3& polygon) {
  Polygon out;
  out.reserve(polygon.size());
  for (const Point3& p : polygon) out.push_back(p.xy());
  return out;
}

Polygons project_group(const Polygons3& polygons) {
  Polygons out;
  out.reserve(polygons.size());
  for (const Polygon3& p : polygons) out.push_back(project(p));
  return out;
}

std::pair<Polygons, Polygons> project_subject_clip(const Polygons3& subject, const Polygons3& clip) {
  return {project_group(subject), project_group(clip)};
}

Polygon3 lift_single(const Polygon& polygon, double height) {
  Polygon3 out;
  out.reserve(polygon.size());
  for (const Point& p : polygon) out.push_back({p.x, p.y, height});
  return out;
}

Polygons3 lift(const Polygons& polygons, double height) {
  Polygons3 out;
  out.reserve(polygons.size());
  for (const Polygon& p : polygons) out.push_back(lift_single(p, height));
  return out;
}

// Only the very first vertex counts. If the first ring is empty the height is 0, even when later
// rings have points.
double group_lift_height(const Polygons3& polygons) {
  if (polygons.empty() || polygons[0].empty()) return 0.0;
  return polygons[0][0].z;
}

namespace p2 = geo::shape::polygon;

namespace {

double first_z(const Polygon3& polygon) { return polygon.empty() ? 0.0 : polygon[0].z; }

}  // namespace

Polygons3 offset_polygon_3d(const Polygon3& polygon, double offset) {
  // Fewer than 3 points give no rings, and the test also keeps polygon[0] valid below.
  if (polygon.size() < 3) return {};
  return lift(p2::offset_polygon(project(polygon), p2::JoinStyle::Miter, offset), polygon[0].z);
}

Polygons3 get_polygons_union_3d(const Polygons3& polygons) {
  if (polygons.empty()) return {};
  return lift(p2::get_polygons_union(project_group(polygons)), group_lift_height(polygons));
}

Polygons3 get_polygons_difference_3d(const Polygon3& subject, const Polygon3& clip) {
  // The clip acts only through its XY outline; its height is ignored, so rings at different levels
  // still cut each other.
  return lift(p2::get_polygons_difference(project(subject), project(clip)), first_z(subject));
}

Polygons3 get_polygons_intersection_3d(const Polygon3& a, const Polygon3& b) {
  return lift(p2::get_polygons_intersection(project(a), project(b)), first_z(a));
}

Polygons3 get_polygons_group_difference_3d(const Polygons3& subject, const Polygons3& clip) {
  // An empty clip takes no shortcut: the subject still passes through the 2D call and comes back
  // at a single height.
  if (subject.empty()) return {};
  auto [s, c] = project_subject_clip(subject, clip);
  return lift(p2::get_polygons_group_difference(s, c), group_lift_height(subject));
}

Polygons3 get_polygons_group_intersection_3d(const Polygons3& subject, const Polygons3& clip) {
  if (subject.empty() || clip.empty()) return {};
  auto [s, c] = project_subject_clip(subject, clip);
  return lift(p2::get_polygons_group_intersection(s, c), group_lift_height(subject));
}

Polygon3 get_polygon_convex_hull_3d(const Polygon3& polygon) {
  // One or two points come back as given with their own heights, whereas a larger input is
  // flattened to the height of its first vertex.
  if (polygon.size() <= 2) return polygon;
  return lift_single(p2::get_polygon_convex_hull(project(polygon)), polygon[0].z);
}

}  // namespace tolvik::geo::shape::polygon3d
