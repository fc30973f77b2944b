/*
 * Splits a command list at its Moves, finds which contours close and enclose area, and nests those
 * by containment. build_hierarchy gathers a flattened ring and a box per contour, lets an R-tree
 * propose containers and confirms them with point tests. Results refer to contours by their index
 * in the input list, and an invalid contour keeps its slot with depth -1 so the indices stay
 * aligned. filter_parents may then correct links between crossing contours, and has to run before
 * the solids and holes are grouped if that grouping is to reflect it. The polygon functions
 * linearize the geometry first.
 */
#include "geo/algo/contour.hpp"

#include "geo/algo/box_rtree.hpp"

#include "geo/shape/polygon.hpp"

#include <algorithm>
#include <cmath>

#include "geo/algo/analysis.hpp"
#include "geo/algo/linearize.hpp"

namespace tolvik::geo::algo {

namespace {

// The square of 1e-6, because is_contour_closed compares a squared length and so needs no root.
constexpr double kClosedDistSq = 1e-12;
constexpr double kMinBoxArea = 1e-9;
constexpr double kMinArea = 1e-9;
constexpr double kOnEdgeEps = 1e-9;
constexpr double kInf = std::numeric_limits<double>::infinity();

double box_area(const Rect& r) { return (r.x_max - r.x_min) * (r.y_max - r.y_min); }

bool box_holds(const Rect& r, Point p) {
  return p.x >= r.x_min && p.x <= r.x_max && p.y >= r.y_min && p.y <= r.y_max;
}

Rect points_box(const std::vector<Point>& pts) {
  if (pts.empty()) return {};
  // Starts inverted, so the first point sets all four sides. The early return above keeps this
  // inverted box from reaching a caller.
  Rect r{kInf, kInf, -kInf, -kInf};
  for (const Point& p : pts) {
    r.x_min = std::min(r.x_min, p.x);
    r.y_min = std::min(r.y_min, p.y);
    r.x_max = std::max(r.x_max, p.x);
    r.y_max = std::max(r.y_max, p.y);
  }
  return r;
}

// The box test is needed because the cross product is zero along the whole infinite line through a
// and b. The cross product equals distance times edge length, so the same limit means 1e-10 on an
// edge 10 long.
bool on_edge(Point p, Point a, Point b) {
  if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x) || p.y < std::min(a.y, b.y) ||
      p.y > std::max(a.y, b.y))
    return false;
  return std::abs((b.y - a.y) * (p.x - a.x) - (b.x - a.x) * (p.y - a.y)) < kOnEdgeEps;
}

// Even-odd ray cast towards +x over the implicitly closed ring.
bool ray_cast_inside(const std::vector<Point>& ring, Point p) {
  bool inside = false;
  const std::size_t m = ring.size();
  // prev starts at the last point, which brings in the closing edge. On an empty ring m - 1 wraps,
  // but the loop body never runs.
  for (std::size_t k = 0, prev = m - 1; k < m; prev = k++) {
    const Point a = ring[prev];
    const Point b = ring[k];
    // A vertex level with p counts as not above it, so a ray through a vertex where the ring
    // passes upward or downward toggles once. Horizontal edges fail the first test, which also
    // rules out a zero divisor. For the square 0..10 and p = (5, 5), only the side at x = 10 lies
    // to the right: one toggle, inside.
    if ((a.y > p.y) != (b.y > p.y) && (p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x > p.x) inside = !inside;
  }
  return inside;
}

bool on_ring(const std::vector<Point>& ring, Point p) {
  const std::size_t m = ring.size();
  for (std::size_t k = 0, prev = m - 1; k < m; prev = k++)
    if (on_edge(p, ring[prev], ring[k])) return true;
  return false;
}

// A point on the boundary is not inside; `ring_box` is the box of the ring's points.
bool strictly_inside(const std::vector<Point>& ring, const Rect& ring_box, Point p) {
  // The box goes first as the cheap rejection. The boundary check must come before the ray cast,
  // which would answer differently on opposite sides of the ring.
  if (!box_holds(ring_box, p)) return false;
  if (on_ring(ring, p)) return false;
  return ray_cast_inside(ring, p);
}

bool ring_inside_box(const std::vector<Point>& ring, const std::vector<Point>& container, const Rect& container_box) {
  if (ring.empty()) return strictly_inside(container, container_box, Point{});
  // No value means the point is on the boundary and decides nothing. The first point with a
  // verdict settles the whole ring, so a ring that crosses the container can still count as
  // inside; filter_parents deals with crossings.
  auto judge = [&](Point p) -> std::optional<bool> {
    if (box_holds(container_box, p) && on_ring(container, p)) return std::nullopt;
    return strictly_inside(container, container_box, p);
  };
  for (const Point& p : ring)
    if (const auto inside = judge(p)) return *inside;
  // Reached when every vertex touches the boundary. The diamond (5, 0), (10, 5), (5, 10), (0, 5)
  // in the square 0..10 is settled by its first edge midpoint (7.5, 2.5), which is inside.
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const Point a = ring[k], b = ring[(k + 1) % ring.size()];
    if (const auto inside = judge(Point{(a.x + b.x) / 2, (a.y + b.y) / 2})) return *inside;
  }
  return false;
}

std::optional<ContourInfo> contour_info(const Geometry& g) {
  if (!is_contour_closed(g)) return std::nullopt;
  const double area = get_subpath_area_from_array(g.commands, 0);
  // The absolute value lets either sign of area pass, and the negated comparison also rejects a
  // NaN area.
  if (!(std::abs(area) >= kMinArea)) return std::nullopt;
  ContourInfo info;
  // The ring as flattened for its area: a circle drawn as two arcs has only
  // two end points, which enclose nothing.
  info.points = get_subpath_vertices_from_array(g.commands, 0);
  info.bbox = geometry_rect(g);
  info.first_point = info.points.empty() ? Point{} : info.points.front();
  return info;
}

template <class Contours, class Get>
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_by_parity(const Contours& contours, Get get) {
  std::pair<std::vector<std::size_t>, std::vector<std::size_t>> out;
  if (contours.empty()) return out;
  std::vector<const Geometry*> refs;
  refs.reserve(contours.size());
  for (const auto& c : contours) refs.push_back(get(c));
  const ContourHierarchy h = build_hierarchy(refs);
  for (std::size_t i = 0; i < h.depths.size(); ++i) {
    // Needed because -1 % 2 is -1 in C++, not 1: without the skip an invalid contour would land in
    // the second, outer list.
    if (h.depths[i] < 0) continue;
    (h.depths[i] % 2 == 1 ? out.first : out.second).push_back(i);
  }
  return out;
}

}  // namespace

bool ring_inside(const std::vector<Point>& ring, const std::vector<Point>& container) {
  return container.size() >= 3 && ring_inside_box(ring, container, points_box(container));
}

std::vector<Geometry> split_into_contours(const Geometry& geometry) {
  std::vector<Geometry> out;
  const auto& cmds = geometry.commands;
  if (cmds.empty()) return out;
  std::vector<std::size_t> moves;
  for (std::size_t i = 0; i < cmds.size(); ++i)
    if (cmds[i].is_move()) moves.push_back(i);
  // Copies the half-open range [begin, end), which must not be empty because its first command is
  // read.
  auto emit = [&](std::size_t begin, std::size_t end) {
    Geometry g;
    g.commands.assign(cmds.begin() + static_cast<std::ptrdiff_t>(begin),
                      cmds.begin() + static_cast<std::ptrdiff_t>(end));
    g.last_move_to = g.commands.front().end;
    g.uniform_scalable = true;
    out.push_back(std::move(g));
  };
  if (moves.empty()) {
    emit(0, cmds.size());
    return out;
  }
  out.reserve(moves.size() + 1);
  if (moves.front() != 0) emit(0, moves.front());
  // A contour runs up to the next Move or the end of the list. With Moves at 1 and 4 among 6
  // commands the ranges are [0, 1), [1, 4) and [4, 6). Two Moves in a row give a contour of one
  // command, which is_contour_closed rejects.
  for (std::size_t k = 0; k < moves.size(); ++k) emit(moves[k], k + 1 < moves.size() ? moves[k + 1] : cmds.size());
  return out;
}

// Looks at the first and last command alone, so a geometry with several subpaths has to be split
// before it is tested.
bool is_contour_closed(const Geometry& contour) {
  const auto& c = contour.commands;
  if (c.size() < 2 || !c.front().is_move()) return false;
  const Point3 d = c.back().end - c.front().end;
  return dot(d, d) < kClosedDistSq;
}

// The results point at elements of `contours`, so that vector must outlive them and must not
// reallocate meanwhile.
std::vector<ValidContour> get_valid_contours_data(const std::vector<Geometry>& contours) {
  std::vector<ValidContour> out;
  for (const Geometry& g : contours) {
    if (!is_contour_closed(g)) continue;
    // This measures the box, not the enclosed area: a line from (0, 0) to (10, 10) and back has a
    // box of 100 and passes here, while contour_info rejects it for its area of 0.
    if (!(box_area(geometry_rect(g)) > kMinBoxArea)) continue;
    out.push_back(ValidContour{&g, get_subpath_vertices_from_array(g.commands, 0), true});
  }
  return out;
}

// Depth is the number of contours that contain this one, and the parent is the container with the
// smallest box. With nested squares of side 30, 20 and 10, the innermost has containers of area
// 900 and 400, so its depth is 2 and its parent is the square of side 20.
ContourHierarchy build_hierarchy(const std::vector<const Geometry*>& contours) {
  const std::size_t n = contours.size();
  ContourHierarchy h;
  h.contours.reserve(n);
  for (const Geometry* g : contours) h.contours.push_back(g ? contour_info(*g) : std::nullopt);
  h.depths.assign(n, -1);
  h.parents.assign(n, kNoParent);

  std::vector<ContourEnvelope> envelopes;
  std::vector<Rect> envelope_boxes;
  std::vector<Rect> ring_boxes(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!h.contours[i]) continue;
    // Invalid contours are not entered, so a position in this list differs from the contour's own
    // index, which is stored beside the box.
    envelopes.push_back({h.contours[i]->bbox, i});
    envelope_boxes.push_back(h.contours[i]->bbox);
    // Kept apart from bbox because the ring tests run on the flattened points, whose box can be
    // smaller than the exact box of a curve.
    ring_boxes[i] = points_box(h.contours[i]->points);
  }
  const BoxRTree tree(envelope_boxes);
  std::vector<std::size_t> hits;

  for (std::size_t i = 0; i < n; ++i) {
    if (!h.contours[i]) continue;
    const Point p = h.contours[i]->first_point;
    std::int32_t depth = 0;
    std::size_t best = kNoParent;
    double best_area = kInf;
    tree.query(p, hits);
    for (std::size_t hit : hits) {
      const std::size_t j = envelopes[hit].index;
      if (j == i || !h.contours[j] || h.contours[j]->points.size() < 3) continue;
      // A box hit is just a candidate until the ring test confirms it. Two equal squares do not
      // contain each other, since a ring wholly on the boundary is not inside, so neither adds to
      // the other's depth.
      if (!ring_inside_box(h.contours[i]->points, h.contours[j]->points, ring_boxes[j])) continue;
      ++depth;
      const double area = box_area(h.contours[j]->bbox);
      if (area < best_area) {
        best = j;
        best_area = area;
      }
    }
    h.depths[i] = depth;
    h.parents[i] = best;
  }
  return h;
}

// The pointers are needed only during the call: the hierarchy holds its own points and boxes, not
// references to `contours`.
ContourHierarchy build_hierarchy(const std::vector<Geometry>& contours) {
  std::vector<const Geometry*> refs;
  refs.reserve(contours.size());
  for (const Geometry& g : contours) refs.push_back(&g);
  return build_hierarchy(refs);
}

void ContourHierarchy::filter_parents(const std::function<bool(std::size_t, std::size_t)>& crosses) {
  if (parents.empty()) return;
  const std::size_t n = parents.size();
  auto info = [&](std::size_t k) -> const ContourInfo* {
    return k < contours.size() && contours[k] ? &*contours[k] : nullptr;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t q = parents[i];
    // The callback takes the contour first and its possible container second.
    if (q == kNoParent || !crosses(i, q)) continue;
    parents[i] = kNoParent;
    // Provisional, as the last loop derives the depth again. In a hierarchy from build_hierarchy a
    // contour with a parent has depth 1 or more, so this cannot make it look invalid to the scan
    // below.
    if (i < depths.size()) depths[i] -= 1;
    const ContourInfo* ci = info(i);
    if (!ci) continue;
    const Point p = ci->first_point;
    std::size_t best = kNoParent;
    double best_area = kInf;
    for (std::size_t j = 0; j < n; ++j) {
      const ContourInfo* cj = info(j);
      if (j == i || !cj || j >= depths.size() || depths[j] < 0) continue;
      // The new container is judged by the first point alone, unlike in build_hierarchy; the
      // callback then rules out those that cross.
      if (!box_holds(cj->bbox, p) || !shape::polygon::is_point_in_polygon(cj->points, p.x, p.y)) continue;
      if (crosses(i, j)) continue;
      const double area = box_area(cj->bbox);
      if (area < best_area) {
        best = j;
        best_area = area;
      }
    }
    parents[i] = best;
  }
  // Runs over every valid contour, since detaching one also changes the depth of those nested in
  // it. If 2 lies in 1 and 1 in 0, and 1 loses its parent without finding another, 1 gets depth 0
  // and 2 gets depth 1.
  for (std::size_t j = 0; j < depths.size(); ++j) {
    if (depths[j] < 0) continue;
    std::int32_t steps = 0;
    std::size_t k = j;
    // Bounded walk: a cycle in the parent links cannot hang it; a link outside
    // the hierarchy ends the chain.
    while (static_cast<std::size_t>(steps) < n && k < n && parents[k] != kNoParent && parents[k] < n) {
      k = parents[k];
      ++steps;
    }
    depths[j] = steps;
  }
}

SolidHoleMap group_solids_and_holes(const ContourHierarchy& hierarchy) {
  SolidHoleMap map;
  for (std::size_t i = 0; i < hierarchy.depths.size(); ++i) {
    const std::int32_t d = hierarchy.depths[i];
    if (d < 0) continue;
    if (d % 2 == 0) {
      // Gives a solid without holes an entry too, and leaves an existing list alone. That matters
      // when a hole comes before its solid: with the hole at 0 and the solid at 1, map[1] already
      // holds 0 here.
      map.try_emplace(i);
    } else if (i < hierarchy.parents.size() && hierarchy.parents[i] != kNoParent) {
      map[hierarchy.parents[i]].push_back(i);
    }
  }
  return map;
}

std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_inner_and_outer_contours(
    const std::vector<const Geometry*>& contours) {
  return split_by_parity(contours, [](const Geometry* g) { return g; });
}

std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_inner_and_outer_contours(
    const std::vector<Geometry>& contours) {
  return split_by_parity(contours, [](const Geometry& g) { return &g; });
}

namespace {

std::vector<Point> drop_z(const std::vector<Point3>& pts) {
  std::vector<Point> out;
  out.reserve(pts.size());
  for (const Point3& p : pts) out.push_back(p.xy());
  return out;
}

// Works on a copy, so the caller's geometry keeps its curves.
Geometry linearized(const Geometry& g, double tolerance) {
  Geometry copy = g;
  if (!copy.empty()) copy.commands = linearize_data(copy.commands, tolerance);
  return copy;
}

}  // namespace

std::vector<Polygon> to_polygons(const Geometry& g, double tolerance) {
  std::vector<Polygon> out;
  for (const auto& sub : linearized(g, tolerance).segments()) {
    // The polygon step gets a hundredth of the linearization tolerance, for example 0.001 for 0.1.
    // Subpaths that give no polygon are left out, so positions in the result need not match
    // subpath numbers.
    if (auto poly = shape::polygon::get_polygon_from_points(drop_z(sub), tolerance * 0.01))
      out.push_back(std::move(*poly));
  }
  return out;
}

std::pair<std::vector<Polygon>, std::vector<Polygon>> split_inner_and_outer_polygons(const Geometry& g) {
  // Linearizing before the split means that nesting is judged on the same straight pieces the
  // polygons are built from.
  std::vector<Geometry> contours = split_into_contours(linearized(g, 0.1));
  auto [inner, outer] = split_inner_and_outer_contours(contours);
  // Adds the first polygon the contour yields and stops, so a contour contributes one polygon at
  // most, or none.
  auto polygon_of = [&](std::size_t index, std::vector<Polygon>& into) {
    for (const auto& sub : contours[index].segments()) {
      if (auto poly = shape::polygon::get_polygon_from_points(drop_z(sub), 1e-5 * 0.01)) {
        into.push_back(std::move(*poly));
        return;
      }
    }
  };
  std::pair<std::vector<Polygon>, std::vector<Polygon>> out;
  // The order flips here: the index split returns inner before outer, while this result puts the
  // outer polygons first.
  for (std::size_t i : outer) polygon_of(i, out.first);
  for (std::size_t i : inner) polygon_of(i, out.second);
  return out;
}

}  // namespace tolvik::geo::algo
