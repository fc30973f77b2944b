/*
 * Rewrites paths contour by contour according to their nesting, and works out how a set of closed
 * rings fills the plane. On the path side, winding is normalised from each contour's hierarchy
 * depth, so the external filter can tell solids from holes by the sign of the area, and hole
 * removal builds on that filter. On the ring side, read_ring_fill measures which rings cover which
 * and filled_region turns that into polygons, so both must get the same rings in the same order.
 */
#include "geo/algo/contour_ops.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <cstdint>

#include "geo/algo/analysis.hpp"
#include "geo/algo/contour.hpp"
#include "geo/shape/polygon.hpp"

namespace tolvik::geo::algo {

namespace {

// The result points into `contours`, so it is good only while that vector lives and is not
// resized.
std::vector<const Geometry*> refs(const std::vector<Geometry>& contours) {
  std::vector<const Geometry*> out;
  out.reserve(contours.size());
  for (const Geometry& c : contours) out.push_back(&c);
  return out;
}

double contour_area(const Geometry& contour) { return get_subpath_area_from_array(contour.commands, 0); }

void append_commands(std::vector<Command>& out, const Geometry& g) {
  out.insert(out.end(), g.commands.begin(), g.commands.end());
}

Rect vertex_bounds(const std::vector<Point>& v) {
  Rect r{v[0].x, v[0].y, v[0].x, v[0].y};
  for (const Point& p : v) {
    r.x_min = std::min(r.x_min, p.x);
    r.y_min = std::min(r.y_min, p.y);
    r.x_max = std::max(r.x_max, p.x);
    r.y_max = std::max(r.y_max, p.y);
  }
  return r;
}

}  // namespace

// A command's start is the end of the one before it, so Move A, Line B, Line C becomes Move C,
// Line B, Line A. Without a leading Move the first command would have no known start, hence the
// plain copy.
Geometry reverse_contour(const Geometry& contour) {
  const std::vector<Command>& in = contour.commands;
  if (in.empty() || !in.front().is_move()) return contour;
  Geometry out;
  out.commands.reserve(in.size());
  // Each subpath is reversed on its own and keeps its own Move.
  for (std::size_t begin = 0; begin < in.size();) {
    std::size_t end = begin + 1;
    while (end < in.size() && !in[end].is_move()) ++end;
    out.commands.push_back(Command::move(in[end - 1].end));
    for (std::size_t j = end - 1; j > begin; --j) {
      const Command& c = in[j];
      const Point3 e = c.end;
      const Point3 s = in[j - 1].end;
      switch (c.kind) {
        case CommandKind::Line:
          out.commands.push_back(Command::line(s));
          break;
        // The centre offset is relative to the arc's start: for s = (0, 0), e = (2, 0) and offset
        // (1, 0), the new offset is 1 + 0 - 2 = -1, again centre (1, 0). The negated normal
        // reverses the rotation, so the same arc is traced.
        case CommandKind::Arc:
          // Same centre (s + old offset), seen from the new start e.
          out.commands.push_back(
              Command::arc(s, {c.a.x + s.x - e.x, c.a.y + s.y - e.y, 0.0}, {-c.b.x, -c.b.y, -c.b.z}));
          break;
        case CommandKind::Bezier:
          out.commands.push_back(Command::bezier(c.b, c.a, s));
          break;
        case CommandKind::Move:
          break;
      }
    }
    begin = end;
  }
  out.last_move_to = in.front().end;
  out.uniform_scalable = true;
  return out;
}

std::vector<Geometry> normalize_winding_orders(const std::vector<const Geometry*>& contours) {
  std::vector<Geometry> out;
  if (contours.empty()) return out;
  const ContourHierarchy h = build_hierarchy(contours);
  out.reserve(contours.size());
  for (std::size_t i = 0; i < contours.size(); ++i) {
    const Geometry& c = *contours[i];
    const std::int32_t depth = h.depths[i];
    if (depth < 0) {
      // Dropping empty contours can make the result shorter than the input, so indices need not
      // match between the two.
      if (!c.empty()) out.push_back(c);
      continue;
    }
    const bool ccw = contour_area(c) > 0.0;
    const bool want_ccw = depth % 2 == 0;
    out.push_back(ccw == want_ccw ? c : reverse_contour(c));
  }
  return out;
}

std::vector<Geometry> normalize_winding_orders(const std::vector<Geometry>& contours) {
  return normalize_winding_orders(refs(contours));
}

// Of an outline, its hole and an island in that hole (depths 0, 1, 2), the first and third stay.
// Contours of negative depth arrive as drawn and face the same area test.
std::vector<Geometry> filter_to_external_contours(const std::vector<const Geometry*>& contours) {
  std::vector<Geometry> out;
  if (contours.empty()) return out;
  for (Geometry& c : normalize_winding_orders(contours)) {
    if (!c.empty() && contour_area(c) > 1e-9) out.push_back(std::move(c));
  }
  return out;
}

std::vector<Geometry> filter_to_external_contours(const std::vector<Geometry>& contours) {
  return filter_to_external_contours(refs(contours));
}

Geometry remove_inner_edges(const Geometry& geometry) {
  Geometry out;
  if (geometry.empty()) return out;
  const std::vector<Geometry> contours = split_into_contours(geometry);
  // Both lists point into `contours`, which has to stay alive and unmodified until the last
  // append. Contours that are not closed stay out of the hierarchy, so they neither contain others
  // nor get reversed.
  std::vector<const Geometry*> closed;
  std::vector<const Geometry*> others;
  for (const Geometry& c : contours) (is_contour_closed(c) ? closed : others).push_back(&c);
  out.commands.reserve(geometry.size());
  for (const Geometry& c : filter_to_external_contours(closed)) append_commands(out.commands, c);
  for (const Geometry* c : others) append_commands(out.commands, *c);
  out.last_move_to = geometry.last_move_to;
  out.uniform_scalable = true;
  return out;
}

Geometry close_all_contours(const Geometry& geometry) {
  if (geometry.empty()) return geometry;
  Geometry out;
  out.commands.reserve(geometry.size() + 1);
  for (const Geometry& c : split_into_contours(geometry)) {
    append_commands(out.commands, c);
    if (!is_contour_closed(c)) out.commands.push_back(Command::line(c.last_move_to));
  }
  out.last_move_to = geometry.last_move_to;
  out.uniform_scalable = true;
  return out;
}

std::vector<Geometry> split_into_components(const Geometry& geometry) {
  std::vector<Geometry> out;
  if (geometry.empty()) return out;
  const std::vector<Geometry> contours = split_into_contours(geometry);
  if (contours.size() < 2) {
    out.push_back(geometry);
    return out;
  }
  const std::vector<ValidContour> records = get_valid_contours_data(contours);
  const std::size_t n = records.size();
  if (n == 0) return out;

  // The point test answers false outside a ring's box, so testing the box
  // first skips most pairs without changing any answer.
  std::vector<Rect> boxes(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!records[i].vertices.empty()) boxes[i] = vertex_bounds(records[i].vertices);
  }
  // An undirected graph with a link wherever one ring holds another's first vertex. Links go both
  // ways so the search below reaches the whole component from whichever member comes first.
  std::vector<std::vector<std::size_t>> neighbours(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<Point>& ring = records[i].vertices;
    if (ring.empty()) continue;
    const Rect& box = boxes[i];
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i || records[j].vertices.empty()) continue;
      const Point p = records[j].vertices.front();
      if (p.x < box.x_min || p.x > box.x_max || p.y < box.y_min || p.y > box.y_max) continue;
      if (shape::polygon::is_point_in_polygon(ring, p.x, p.y)) {
        neighbours[i].push_back(j);
        neighbours[j].push_back(i);
      }
    }
  }

  std::vector<bool> visited(n, false);
  std::vector<std::size_t> stack;
  for (std::size_t q = 0; q < n; ++q) {
    if (visited[q]) continue;
    Geometry component;
    component.last_move_to = {0.0, 0.0, 0.0};
    component.uniform_scalable = geometry.uniform_scalable;
    visited[q] = true;
    // Depth-first search. Marking a contour when it is pushed keeps it from being appended twice
    // when several neighbours lead to it. Commands follow the order of the search, not that of the
    // input.
    stack.assign(1, q);
    while (!stack.empty()) {
      const std::size_t k = stack.back();
      stack.pop_back();
      append_commands(component.commands, *records[k].contour);
      for (std::size_t m : neighbours[k]) {
        if (!visited[m]) {
          visited[m] = true;
          stack.push_back(m);
        }
      }
    }
    out.push_back(std::move(component));
  }
  return out;
}

namespace {

namespace polygon = shape::polygon;

bool boxes_overlap(const Rect& a, const Rect& b) {
  return a.x_min < b.x_max && b.x_min < a.x_max && a.y_min < b.y_max && b.y_min < a.y_max;
}

// Area below which two rings count as not overlapping (shared edges, touching
// corners and the grid's rounding), mm^2.
double overlap_tolerance(double area_a, double area_b) { return 1e-9 + 1e-7 * std::min(area_a, area_b); }

Polygon ccw(Polygon ring) {
  if (polygon::get_polygon_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  return ring;
}

}  // namespace

// For A around B around C, covers is {}, {A}, {A, B}, so the depths are 0, 1, 2 and C is a hole of
// B but not of A. Unusable rings keep depth 0 and no holes, so check `usable` before reading a
// depth.
RingFill read_ring_fill(const Polygons& rings, double min_area) {
  const std::size_t n = rings.size();
  RingFill fill;
  std::vector<double> area(n);
  std::vector<Rect> box(n);
  fill.usable.assign(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    area[i] = polygon::get_polygon_area(rings[i]);
    box[i] = polygon::get_polygon_bounds(rings[i]);
    fill.usable[i] = rings[i].size() >= 3 && area[i] > min_area;
  }
  // covers[i]: the rings that cover ring i.
  std::vector<std::vector<std::size_t>> covers(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!fill.usable[i]) continue;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (!fill.usable[j] || !boxes_overlap(box[i], box[j])) continue;
      const double tol = overlap_tolerance(area[i], area[j]);
      double common = 0.0;
      // Signed areas are summed before the absolute value is taken, so result rings of opposite
      // direction subtract instead of adding.
      for (const Polygon& r : polygon::get_polygons_intersection(rings[i], rings[j]))
        common += polygon::get_polygon_signed_area(r);
      common = std::abs(common);
      if (common <= tol) continue;  // apart, or touching
      // A ring is covered when what it has outside the common area is within tolerance. With areas
      // 400 and 100 and 100 in common, tol is about 1e-5: 300 is left of i and 0 of j, so i covers
      // j.
      const bool i_in_j = area[i] - common <= tol, j_in_i = area[j] - common <= tol;
      // Recording both directions would give two equal rings depth 1 each; listing just the later
      // as covered gives 0 and 1.
      if (i_in_j && j_in_i) {
        fill.twice = true;
        covers[j].push_back(i);
      } else if (i_in_j) {
        covers[i].push_back(j);
      } else if (j_in_i) {
        covers[j].push_back(i);
      } else {
        fill.crossing = true;
      }
    }
  }
  fill.depth.resize(n);
  for (std::size_t i = 0; i < n; ++i) fill.depth[i] = covers[i].size();
  fill.holes.resize(n);
  for (std::size_t q = 0; q < n; ++q)
    for (std::size_t p : covers[q])
      if (fill.depth[q] == fill.depth[p] + 1) fill.holes[p].push_back(q);
  return fill;
}

// Each even ring loses just the rings one level deeper; an island two levels down is a piece of
// its own. Nested areas of 100, 36 and 4 give (100 - 36) + 4 = 68.
Polygons filled_region(const Polygons& rings, const RingFill& fill) {
  Polygons pieces;
  for (std::size_t p = 0; p < rings.size(); ++p) {
    if (!fill.usable[p] || fill.depth[p] % 2 != 0) continue;
    Polygons clip;
    for (std::size_t q : fill.holes[p]) clip.push_back(ccw(rings[q]));
    Polygons piece = clip.empty() ? Polygons{ccw(rings[p])} : polygon::get_polygons_group_difference({ccw(rings[p])}, clip);
    pieces.insert(pieces.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
  }
  return polygon::get_polygons_union(pieces);
}

}  // namespace tolvik::geo::algo
